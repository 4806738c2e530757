#pragma once
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "engine/math.h"

namespace shiftrace::app {

// The screen as automation sees it: tap targets by handler name and injected fingers, over the engine's UI
// and input of the current process.
struct TapTarget {
    engine::Vec2 centre;
};
std::vector<TapTarget> FindTapTargets(std::string_view handler);
void PointerDown(engine::Vec2 at);
void PointerUp(engine::Vec2 at);
void SetJoystick(float h, float v);
// Writes what the screen shows now as a PNG.
bool Screenshot(const std::filesystem::path& file, std::string* error);

}  // namespace shiftrace::app
