/*
 * Captures the screen of the current process as a pixel array and answers questions about its
 * colours. Taking a shot makes the app draw and save a PNG, then copies the painter's frame, so
 * later checks read the copy and are unaffected by further drawing. Lookups convert between the
 * top-left origin of the pixels and the bottom-left origin of UI coordinates.
 */
#include "tests/support/screenshot.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <unordered_map>

#include "app/driver.h"
#include "app/screen.h"
#include "app/surface.h"
#include "engine/runtime.h"

namespace engine {

// As the painter stores a colour: cairo keeps 16 bits a channel and drops the low byte.
Rgba8 ToRgba8(Color c) {
    auto q = [](float v) {
        // Written as a negation so that NaN, which fails every comparison, lands here too.
        if (!(v > 0)) return std::uint8_t{0};
        if (v >= 1) return std::uint8_t{255};
        // Scales to 16 bits with rounding, then keeps the high byte: 0.1 becomes 6554 and then 25,
        // where rounding straight to 8 bits would give 26.
        return static_cast<std::uint8_t>(static_cast<unsigned>(static_cast<double>(v) * 65535.0 + 0.5) >> 8);
    };
    return {q(c.r), q(c.g), q(c.b), q(c.a)};
}

}  // namespace engine

namespace shiftrace::testing {

using engine::Rgba8;

Rgba8 ScreenPixels::At(int x, int y) const {
    if (x < 0 || y < 0 || x >= width || y >= height) return {};
    return pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)];
}

Rgba8 ScreenPixels::AtScreen(engine::Vec2 p) const {
    // With height 100, a y of 0.5 gives row 99, the bottom one. Floor matters left of the screen:
    // x = -0.5 becomes -1 and reads as out of range, where a plain cast would give column 0.
    return At(static_cast<int>(std::floor(p.x)), static_cast<int>(std::floor(static_cast<float>(height) - p.y)));
}

int ScreenPixels::Count(Rgba8 c, engine::UIRect within) const {
    if (within.Empty()) within = {0, 0, static_cast<float>(width), static_cast<float>(height)};
    // A pixel belongs to the rectangle when its centre does: x from 10 to 12.5 covers columns 10
    // and 11, since the centre of column 12 lies on the excluded right edge. Rectangles that share
    // an edge therefore don't count a pixel twice. For rows the flip makes yMax the first row.
    const int x0 = std::max(0, static_cast<int>(std::ceil(within.xMin - 0.5f)));
    const int x1 = std::min(width, static_cast<int>(std::ceil(within.xMax - 0.5f)));
    const int y0 = std::max(0, static_cast<int>(std::ceil(static_cast<float>(height) - within.yMax - 0.5f)));
    const int y1 = std::min(height, static_cast<int>(std::ceil(static_cast<float>(height) - within.yMin - 0.5f)));
    int n = 0;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x) n += At(x, y) == c;
    return n;
}

double ScreenPixels::DominantShare() const {
    if (pixels.empty()) return 1;
    std::unordered_map<std::uint32_t, int> counts;
    int best = 0;
    for (Rgba8 c : pixels) {
        const std::uint32_t key = (std::uint32_t{c.r} << 24) | (std::uint32_t{c.g} << 16) | (std::uint32_t{c.b} << 8) | c.a;
        best = std::max(best, ++counts[key]);
    }
    return static_cast<double>(best) / static_cast<double>(pixels.size());
}

ScreenPixels TakeScreenshot(engine::Runtime& rt, std::string_view name) {
    ScreenPixels shot;
    // The screenshot call takes no runtime and works on the current one, so another runtime would
    // yield the wrong picture. The result is then an empty shot, with zero size and no file.
    if (!engine::Runtime::HasCurrent() || &engine::Runtime::Current() != &rt) {
        ADD_FAILURE() << "TakeScreenshot: the runtime is not the current process";
        return shot;
    }
    const std::filesystem::path dir = ArtefactDir();
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    shot.file = dir / (std::string(name) + ".png");
    std::string error;
    // The failure is recorded without stopping, and the pixels are still copied from the painter's
    // frame.
    if (!app::Screenshot(shot.file, &error)) ADD_FAILURE() << "screenshot " << shot.file << ": " << error;
    const app::PaintedFrame& fb = app::Screen().painter().frame();  // the frame the screenshot just drew
    shot.width = fb.width;
    shot.height = fb.height;
    shot.pixels.resize(static_cast<std::size_t>(shot.width) * static_cast<std::size_t>(shot.height));
    for (int y = 0; y < shot.height; ++y)
        for (int x = 0; x < shot.width; ++x) {
            std::uint8_t px[4];
            fb.At(x, y, px);
            shot.pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(shot.width) + static_cast<std::size_t>(x)] =
                {px[0], px[1], px[2], px[3]};
        }
    return shot;
}

ScreenPixels TakeScreenshot(app::Launch& launch, std::string_view name) { return TakeScreenshot(launch.runtime(), name); }

bool Near(Rgba8 a, Rgba8 b, int t) {
    // The 8-bit channels widen to int before the subtraction, so a negative difference doesn't
    // wrap.
    return std::abs(a.r - b.r) <= t && std::abs(a.g - b.g) <= t && std::abs(a.b - b.b) <= t && std::abs(a.a - b.a) <= t;
}

std::string Describe(Rgba8 c) {
    return "(" + std::to_string(c.r) + "," + std::to_string(c.g) + "," + std::to_string(c.b) + "," +
           std::to_string(c.a) + ")";
}

}  // namespace shiftrace::testing
