#pragma once
#include <filesystem>
#include <string_view>
#include <vector>

#include <cstdint>
#include <string>

#include "engine/display_list.h"
#include "engine/ui.h"
#include "tests/support/artefacts.h"

namespace engine {
class Runtime;

// A pixel as a screenshot holds it: straight 8-bit r, g, b, a.
struct Rgba8 {
    std::uint8_t r = 0, g = 0, b = 0, a = 0;
    friend bool operator==(Rgba8, Rgba8) = default;
};
// Clamped to 0..1 and quantised as the painter stores a colour; NaN reads 0.
Rgba8 ToRgba8(Color c);
}  // namespace engine
namespace shiftrace::app {
class Launch;
}

namespace shiftrace::testing {

// One composed screen: what the window shows and the `screenshot` command writes.
struct ScreenPixels {
    int width = 0, height = 0;
    std::vector<engine::Rgba8> pixels;  // rows top first
    std::filesystem::path file;         // the PNG written for a person to look at

    // Pixel space (origin top-left, y down); out of range reads transparent black.
    engine::Rgba8 At(int x, int y) const;
    // UI screen space (origin bottom-left, y up), as widget rectangles and taps use.
    engine::Rgba8 AtScreen(engine::Vec2 p) const;
    engine::Rgba8 AtCentre(const engine::UIRect& r) const { return AtScreen(r.center()); }
    // Pixels of exactly this colour inside a screen-space rectangle (the whole screen when empty).
    int Count(engine::Rgba8 c, engine::UIRect within = {}) const;
    // Share of the screen the commonest colour covers (1 for a blank screen).
    double DominantShare() const;
};

// Takes a screenshot of the current process through the app's own `screenshot` path (same composer and painter
// as the window), writes ArtefactDir()/<name>.png and returns the pixels. A failure to write is a test failure.
// The display list the picture was drawn from stays in app::Screen().list() for assertions on what was drawn.
ScreenPixels TakeScreenshot(engine::Runtime& rt, std::string_view name);
ScreenPixels TakeScreenshot(app::Launch& launch, std::string_view name);

// Colour comparison with a per-channel tolerance (blending rounds).
bool Near(engine::Rgba8 a, engine::Rgba8 b, int tolerance = 2);
std::string Describe(engine::Rgba8 c);

}  // namespace shiftrace::testing
