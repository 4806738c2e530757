#pragma once
#include <filesystem>
#include <memory>
#include <string>

#include "engine/raster.h"

namespace shiftrace::app {

// Opens a TrueType font for the renderer through SDL2_ttf (which needs no video device), for the window and
// headless alike. When the file cannot be opened or the build has no SDL2_ttf, the cache draws its block font
// and says why.
std::unique_ptr<engine::GlyphCache> OpenGlyphCache(const std::filesystem::path& font = engine::GlyphCache::kDefaultFont);

}  // namespace shiftrace::app
