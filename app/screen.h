#pragma once
#include <filesystem>
#include <string>
#include <vector>

#include "engine/raster.h"
#include "engine/ui.h"

namespace engine {
class Camera;
class ShapeRenderer;
}  // namespace engine

namespace shiftrace::app {

// Composes one frame of the phone's screen, UI::ScreenSize() pixels: the world through Camera::Main() (its
// background, then every drawn ShapeRenderer it shows), then every UI canvas in drawing order, then the
// phone's visible toast near the bottom. Its buffers are kept between frames, so composing a steady screen
// allocates nothing. The same state gives the same bytes.
class ScreenComposer {
public:
    explicit ScreenComposer(const std::filesystem::path& font = engine::GlyphCache::kDefaultFont);

    // Composes the current process's screen; the frame stays valid until the next call.
    const engine::Framebuffer& Compose();
    const engine::Framebuffer& frame() const { return fb_; }
    engine::GlyphCache& glyphs() { return glyphs_; }

    // Where the toast box goes for a screen of `screen` pixels and a text of `textSize` pixels (pixel space,
    // top-left origin).
    static engine::PixelRect ToastBox(engine::Vec2 screen, engine::Vec2 textSize, int fontPixels);
    static int ToastFontPixels(engine::Vec2 screen);

private:
    struct ShapeItem {
        engine::ShapeRenderer* renderer;
        float distance;
    };
    void DrawWorld(engine::Vec2 screen);
    void DrawShape(const engine::Camera& cam, const engine::ShapeRenderer& s, engine::Vec2 screen);
    void DrawNode(const engine::UIDrawNode& node);
    void DrawToast(engine::Vec2 screen);

    engine::Framebuffer fb_;
    engine::Raster raster_{fb_};
    engine::GlyphCache glyphs_;
    std::vector<ShapeItem> shapes_;
    std::vector<engine::TextRun> toastRun_;
    std::uint64_t toastId_ = 0;
    float height_ = 0;
};

// The current process's composer (created on first use, with the default font).
ScreenComposer& Screen();

}  // namespace shiftrace::app
