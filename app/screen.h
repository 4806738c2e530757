#pragma once
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/raster.h"
#include "engine/ui.h"

namespace engine {
class Camera;
class ShapeRenderer;
class ParticleSystem;
class Button;
}  // namespace engine

namespace shiftrace::app {

// Composes one frame of the phone's screen, UI::ScreenSize() pixels: the world through Camera::Main() (its
// background, then every drawn ShapeRenderer it shows with its outline and label, then the specks of every
// playing ParticleSystem), then every UI canvas in drawing order (buttons tinted while pressed or not
// interactable, named sprites as rounded panels), then the phone's visible toast near the bottom. Its buffers are kept between frames, so
// composing a steady screen allocates nothing. The same state gives the same bytes. The window and the
// headless `screenshot` share it, so both show the same picture.
class ScreenComposer {
public:
    explicit ScreenComposer(const std::filesystem::path& font = engine::GlyphCache::kDefaultFont);

    // Composes the current process's screen; the frame stays valid until the next call.
    const engine::Framebuffer& Compose();
    const engine::Framebuffer& frame() const { return fb_; }
    engine::GlyphCache& glyphs() { return *glyphs_; }

    // Where the toast box goes for a screen of `screen` pixels and a text of `textSize` pixels (pixel space,
    // top-left origin).
    static engine::PixelRect ToastBox(engine::Vec2 screen, engine::Vec2 textSize, int fontPixels);
    static int ToastFontPixels(engine::Vec2 screen);

    // Tints of a button's own image, multiplied into its colour (the usual colour-tint transition).
    static constexpr engine::Color kPressedTint{0.784f, 0.784f, 0.784f, 1.f};
    static constexpr engine::Color kDisabledTint{0.784f, 0.784f, 0.784f, 0.502f};
    // Particle specks drawn per playing system, and their colour when the system's object has no
    // ShapeRenderer to take one from.
    static constexpr int kSpecksPerSystem = 12;
    // Named sprites: rounded corners (of the shorter side), and the frame of a selected-state sprite.
    static constexpr float kSpriteCorner = 0.15f;
    static constexpr float kSelectedFrameWidth = 0.07f;
    static constexpr engine::Color kSelectedFrame{1.f, 0.9f, 0.2f, 1.f};
    // Whether a sprite name means a selected state: it holds "Selected", not as "NotSelected"/"Unselected".
    static bool SpriteSelected(std::string_view sprite);
    static constexpr engine::Color kSpeckColor{1.f, 0.85f, 0.25f, 1.f};

private:
    struct ShapeItem {
        engine::ShapeRenderer* renderer;
        float distance;
    };
    void DrawWorld(engine::Vec2 screen);
    void DrawShape(const engine::Camera& cam, const engine::ShapeRenderer& s, engine::Vec2 screen);
    void DrawLabel(const engine::ShapeRenderer& s, const engine::PixelRect& bounds);
    void DrawParticles(const engine::Camera& cam, engine::Vec2 screen);
    void DrawNode(const engine::UIDrawNode& node);
    void DrawSprite(const engine::PixelRect& box, std::string_view sprite, engine::Color c, float alpha);
    void DrawToast(engine::Vec2 screen);

    engine::Framebuffer fb_;
    engine::Raster raster_{fb_};
    std::unique_ptr<engine::GlyphCache> glyphs_;
    std::vector<ShapeItem> shapes_;
    std::vector<engine::ParticleSystem*> particles_;
    std::vector<engine::TextRun> labelRun_;
    engine::Button* pressed_ = nullptr;  // the button under the held primary pointer, this frame
    std::vector<engine::TextRun> toastRun_;
    std::uint64_t toastId_ = 0;
    float height_ = 0;
};

// A played haptic seen as the phone would feel it: the picture jolts for a moment, harder for heavier
// feedback. The window offsets the presented frame by Offset(); screenshots never shake.
class ScreenShake {
public:
    static constexpr double kSeconds = 0.18;
    // Starts a shake for a haptic type name as traced ("HeavyImpact"); unknown names shake lightly.
    void Start(std::string_view hapticType, double now);
    // Pixels of the screen to offset by at `now`; zero once the shake is over.
    engine::Vec2 Offset(double now) const;
    static float Amplitude(std::string_view hapticType);

private:
    double startedAt_ = -1;
    float amplitude_ = 0;
};

// The current process's composer (created on first use, with the default font).
ScreenComposer& Screen();

}  // namespace shiftrace::app
