#pragma once
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "app/cairo_backend.h"
#include "engine/display_list.h"
#include "engine/ui.h"

namespace engine {
class Camera;
class ShapeRenderer;
class ArtRenderer;
class ParticleSystem;
class Button;
class Transform;
}  // namespace engine

namespace shiftrace::app {

// Composes one frame of the phone's screen as a display list in UI::ScreenSize() pixels (origin top-left):
//  - the world through Camera::Main(): its sky (a gradient when backgroundTopColor has alpha), then every
//    drawn ShapeRenderer and ArtRenderer it shows (on screen), sorted together by sortingOrder, then farther
//    first, then creation;
//    shapes with their outline, label and tiled art; drawings with their parts, parallax (the offset from the
//    camera shrinks by the parallax, so 1 stays put on screen), tileX, flipX and tint; then the particles of
//    every playing ParticleSystem (round specks, or its art);
//  - every UI canvas in drawing order: images (a sprite with a drawing at content/Art/UI/<sprite>.svg draws
//    it tinted by the image colour, other sprites draw as themed rounded panels, a selected-state sprite gets
//    a bright frame; filled images show their fill), buttons with depth (a darker lip below the face and a
//    highlight; pressed: the face down on the lip, the lip gone; not interactable: dimmed), text;
//  - the phone's visible toast near the bottom, sized by the backend's own text measure.
// Its list keeps its storage between frames, so composing a steady screen allocates nothing. The window and
// the headless `screenshot` draw the same list through the same painter, so both show the same picture.
class ScreenComposer {
public:
    ScreenComposer();
    ~ScreenComposer();
    ScreenComposer(const ScreenComposer&) = delete;
    ScreenComposer& operator=(const ScreenComposer&) = delete;

    // Composes the current process's screen; the list stays valid until the next call.
    const engine::DisplayList& Compose();
    const engine::DisplayList& list() const { return list_; }
    // Composes and draws at width x height pixels (the screen size when either is 0 or less).
    const PaintedFrame& Render(int width = 0, int height = 0);
    CairoPainter& painter() { return *painter_; }
    // Text sizes for the toast box come from here; the painter by default.
    void SetTextMeasure(engine::TextMeasure* measure) { measure_ = measure ? measure : painter_.get(); }

    // Where the toast box goes for a screen of `screen` pixels and a text of `textSize` pixels (pixel space,
    // top-left origin), as x0, y0, x1, y1.
    struct Box {
        float x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    };
    static Box ToastBox(engine::Vec2 screen, engine::Vec2 textSize, int fontPixels);
    static int ToastFontPixels(engine::Vec2 screen);
    static constexpr engine::Color kToastBackground{0.2f, 0.2f, 0.2f, 0.92f};

    // Tints of a button's own image, multiplied into its colour (the usual colour-tint transition).
    static constexpr engine::Color kPressedTint{0.784f, 0.784f, 0.784f, 1.f};
    static constexpr engine::Color kDisabledTint{0.784f, 0.784f, 0.784f, 0.502f};
    // A button's lip: a share of its height, within these pixels; drawn in the face colour times kLipShade.
    static constexpr float kLipShare = 0.09f;
    static constexpr float kMinLip = 3, kMaxLip = 14;
    static constexpr float kLipShade = 0.62f;
    static float LipPixels(float buttonHeight);
    // Named sprites: rounded corners (of the shorter side), and the frame of a selected-state sprite.
    static constexpr float kSpriteCorner = 0.15f;
    static constexpr float kSelectedFrameWidth = 0.07f;
    static constexpr engine::Color kSelectedFrame{1.f, 0.9f, 0.2f, 1.f};
    // Whether a sprite name means a selected state: it holds "Selected", not as "NotSelected"/"Unselected".
    static bool SpriteSelected(std::string_view sprite);
    // Text drawn bold: on buttons, and titles from this many pixels up.
    static constexpr float kTitlePixels = 56;
    // Label height against the smaller side of a figure on screen.
    static constexpr float kLabelFill = 0.6f;

private:
    struct WorldItem {
        const engine::ShapeRenderer* shape = nullptr;
        const engine::ArtRenderer* art = nullptr;
        int order = 0;
        float distance = 0;
        std::uint64_t sequence = 0;
    };
    struct PixelBox {
        float x0 = 0, y0 = 0, x1 = 0, y1 = 0;
        bool Empty() const { return !(x1 > x0 && y1 > y0); }
        float width() const { return x1 - x0; }
        float height() const { return y1 - y0; }
    };
    void ComposeWorld(engine::Vec2 screen);
    void ComposeShape(const engine::Camera& cam, const engine::ShapeRenderer& s, engine::Vec2 screen,
                      float ppu);
    void ComposeShapeArt(const engine::Camera& cam, const engine::ShapeRenderer& s, engine::Vec2 screen,
                         std::span<const engine::Vec2> hull);
    void ComposeLabel(const engine::ShapeRenderer& s, const PixelBox& bounds);
    void ComposeArt(const engine::Camera& cam, const engine::ArtRenderer& a, engine::Vec2 screen, float ppu);
    void ComposeParticles(const engine::Camera& cam, engine::Vec2 screen, float ppu);
    void ComposeNode(const engine::UIDrawNode& node);
    void ComposeImage(const engine::UIDrawNode& node, const engine::Image& image, const PixelBox& box,
                      bool isButton, bool disabled, bool pressed);
    void ComposeButton(const PixelBox& box, engine::Color c, bool pressed, bool hasArt, std::string_view art);
    void ComposeSprite(const PixelBox& box, std::string_view sprite, engine::Color c, float alpha);
    void ComposeFill(const PixelBox& box, const engine::Image& image, engine::Color c);
    void ComposeToast(engine::Vec2 screen);
    void SetClip(const engine::UIDrawNode& node);
    bool SpriteArt(std::string_view sprite);  // content/Art/UI/<sprite>.svg exists; remembered
    // The unit view box onto a pixel rectangle.
    static engine::Affine UnitToBox(const PixelBox& box);

    engine::DisplayList list_;
    std::unique_ptr<CairoPainter> painter_;
    engine::TextMeasure* measure_ = nullptr;
    std::vector<WorldItem> items_;
    std::vector<engine::ParticleSystem*> particles_;
    std::vector<engine::Vec2> points_;
    std::string scratch_;  // art names built per frame
    struct NameHash {
        using is_transparent = void;
        std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
    };
    std::unordered_map<std::string, bool, NameHash, std::equal_to<>> spriteArt_;
    engine::Button* pressed_ = nullptr;  // the button under the held primary pointer, this frame
    const engine::Transform* pressedRoot_ = nullptr;
    float pressedShift_ = 0;
    bool clipOpen_ = false;
    engine::UIRect clip_{};
    float height_ = 0;
    std::uint64_t toastId_ = 0;
    engine::Vec2 toastSize_{};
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

// The current process's composer (created on first use).
ScreenComposer& Screen();

}  // namespace shiftrace::app
