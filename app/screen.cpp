#include "app/screen.h"

#include <algorithm>
#include <cmath>

#include "app/surface.h"
#include "engine/png.h"
#include "engine/render.h"
#include "engine/runtime.h"
#include "platform/phone.h"

namespace shiftrace::app {

using engine::Color;
using engine::PixelRect;
using engine::Vec2;
using engine::Vec3;

namespace {

// The usual dimmed tint of a button that does not take taps.
constexpr Color kDisabledTint{0.784f, 0.784f, 0.784f, 0.502f};
constexpr Color kToastBackground{0.2f, 0.2f, 0.2f, 0.92f};
constexpr Color kToastText{1, 1, 1, 1};
constexpr Color kNoCamera{0, 0, 0, 1};

Color Multiply(Color a, Color b) { return {a.r * b.r, a.g * b.g, a.b * b.b, a.a * b.a}; }

float Cross(Vec2 o, Vec2 a, Vec2 b) { return (a.x - o.x) * (b.y - o.y) - (a.y - o.y) * (b.x - o.x); }

// Convex hull of a box's projected corners (monotone chain); returns the number of hull points in `out`.
std::size_t Hull(Vec2 (&pts)[8], Vec2 (&out)[17]) {
    std::sort(std::begin(pts), std::end(pts), [](Vec2 a, Vec2 b) { return a.x != b.x ? a.x < b.x : a.y < b.y; });
    std::size_t k = 0;
    for (std::size_t i = 0; i < 8; ++i) {
        while (k >= 2 && Cross(out[k - 2], out[k - 1], pts[i]) <= 0) --k;
        out[k++] = pts[i];
    }
    for (std::size_t i = 7, t = k + 1; i-- > 0;) {
        while (k >= t && Cross(out[k - 2], out[k - 1], pts[i]) <= 0) --k;
        out[k++] = pts[i];
    }
    return k > 1 ? k - 1 : k;
}

float MaxAbs(float a, float b) { return std::max(std::abs(a), std::abs(b)); }

}  // namespace

ScreenComposer::ScreenComposer(const std::filesystem::path& font) : glyphs_(font) {
    shapes_.reserve(256);
    toastRun_.reserve(1);
}

ScreenComposer& Screen() { return engine::Runtime::Current().Static<ScreenComposer>(); }

const engine::Framebuffer& ScreenComposer::Compose() {
    const Vec2 screen = engine::UI::ScreenSize();
    fb_.Resize(static_cast<int>(std::lround(screen.x)), static_cast<int>(std::lround(screen.y)));
    height_ = static_cast<float>(fb_.height());
    raster_.ResetClip();
    DrawWorld(screen);
    engine::UI::Visit([this](const engine::UIDrawNode& node) { DrawNode(node); });
    raster_.ResetClip();
    DrawToast(screen);
    return fb_;
}

// ---- world ----

void ScreenComposer::DrawWorld(Vec2 screen) {
    engine::Camera* cam = engine::Camera::Main();
    if (!cam) {
        raster_.Clear(kNoCamera);
        return;
    }
    raster_.Clear(cam->backgroundColor);
    shapes_.clear();
    for (engine::ShapeRenderer* s : engine::ShapeRenderer::All()) {
        if (!s->Drawn()) continue;
        const int layer = s->gameObject().layer;
        if (layer >= 0 && layer < 32 && !((cam->cullingMask >> layer) & 1u)) continue;
        const Vec3 at = s->transform().TransformPoint(s->center);
        shapes_.push_back({s, cam->ViewDistance(at)});
    }
    std::sort(shapes_.begin(), shapes_.end(), [](const ShapeItem& a, const ShapeItem& b) {
        if (a.renderer->sortingOrder != b.renderer->sortingOrder)
            return a.renderer->sortingOrder < b.renderer->sortingOrder;
        if (a.distance != b.distance) return a.distance > b.distance;  // far ones first
        return a.renderer->sequence() < b.renderer->sequence();
    });
    for (const ShapeItem& item : shapes_) DrawShape(*cam, *item.renderer, screen);
}

void ScreenComposer::DrawShape(const engine::Camera& cam, const engine::ShapeRenderer& s, Vec2 screen) {
    const engine::Transform& t = s.transform();
    auto toPixels = [&](Vec3 local) {
        const Vec2 p = cam.WorldToScreenPoint(t.TransformPoint(local), screen);
        return Vec2{p.x, height_ - p.y};
    };
    const float ppu = cam.PixelsPerUnit(screen);
    const Vec3 scale = t.lossyScale();
    switch (s.shape) {
        case engine::Shape::Box: {
            Vec2 corners[8];
            for (int i = 0; i < 8; ++i) {
                const Vec3 half{(i & 1) ? 0.5f : -0.5f, (i & 2) ? 0.5f : -0.5f, (i & 4) ? 0.5f : -0.5f};
                corners[i] = toPixels(s.center + Vec3::Scale(s.size, half));
            }
            Vec2 hull[17];
            const std::size_t n = Hull(corners, hull);
            raster_.FillPolygon(std::span<const Vec2>(hull, n), s.color);
            break;
        }
        case engine::Shape::Sphere: {
            const float diameter = std::max({s.size.x, s.size.y, s.size.z});
            const float r = 0.5f * diameter * std::max(MaxAbs(scale.x, scale.y), std::abs(scale.z)) * ppu;
            const Vec2 c = toPixels(s.center);
            raster_.FillCapsule(c, c, r, s.color);
            break;
        }
        case engine::Shape::Capsule: {
            const float radius = 0.5f * std::max(s.size.x, s.size.z);
            const float half = std::max(0.f, 0.5f * s.size.y - radius);
            const Vec2 a = toPixels(s.center + Vec3{0, -half, 0});
            const Vec2 b = toPixels(s.center + Vec3{0, half, 0});
            raster_.FillCapsule(a, b, radius * MaxAbs(scale.x, scale.z) * ppu, s.color);
            break;
        }
    }
}

// ---- UI ----

void ScreenComposer::DrawNode(const engine::UIDrawNode& node) {
    if (!node.rect || !node.object || node.worldRect.Empty()) return;
    const engine::UIRect& r = node.worldRect;
    const PixelRect box{r.xMin, height_ - r.yMax, r.xMax, height_ - r.yMin};
    if (node.clipped) {
        if (node.clip.Empty()) return;
        raster_.SetClip({node.clip.xMin, height_ - node.clip.yMax, node.clip.xMax, height_ - node.clip.yMin});
    } else {
        raster_.ResetClip();
    }
    const auto& components = node.object->components();
    bool disabledButton = false;
    for (const auto& owned : components)
        if (auto* b = dynamic_cast<engine::Button*>(owned.get()); b && !b->IsDestroying())
            disabledButton = !b->IsInteractable();
    for (const auto& owned : components) {
        auto* g = dynamic_cast<engine::Graphic*>(owned.get());
        if (!g || !g->enabled() || g->IsDestroying()) continue;
        if (auto* text = dynamic_cast<engine::Text*>(g)) {
            const auto& runs = text->Runs();
            if (runs.empty()) continue;
            engine::TextStyle style;
            const float scale = std::abs(node.object->transform().lossyScale().y);
            style.pixelSize = std::max(1, static_cast<int>(std::lround(static_cast<float>(text->fontSize) * scale)));
            style.alignment = text->alignment;
            style.alpha = node.alpha;
            raster_.DrawText(glyphs_, box, runs, style);
            continue;
        }
        Color c = g->color;
        auto* image = dynamic_cast<engine::Image*>(g);
        if (image && disabledButton) c = Multiply(c, kDisabledTint);
        c.a *= node.alpha;
        if (image && image->type == engine::ImageType::Filled)
            raster_.FillRect(box, c, {image->fillMethod, image->fillOrigin, image->fillClockwise, image->fillAmount()});
        else raster_.FillRect(box, c);
    }
}

// ---- toast ----

int ScreenComposer::ToastFontPixels(Vec2 screen) {
    return std::max(12, static_cast<int>(std::lround(std::min(screen.x, screen.y) * 0.04f)));
}

PixelRect ScreenComposer::ToastBox(Vec2 screen, Vec2 textSize, int fontPixels) {
    const float padX = static_cast<float>(fontPixels) * 1.0f, padY = static_cast<float>(fontPixels) * 0.6f;
    const float w = textSize.x + 2 * padX, h = textSize.y + 2 * padY;
    const float bottom = screen.y * 0.9f;  // a tenth of the screen above the bottom edge, as Android places it
    return {std::floor((screen.x - w) * 0.5f), std::floor(bottom - h), std::floor((screen.x - w) * 0.5f) + w,
            std::floor(bottom)};
}

void ScreenComposer::DrawToast(Vec2 screen) {
    const platform::ToastEntry* toast = platform::Phone::Current().VisibleToast();
    if (!toast || toast->text.empty()) return;
    if (toast->id != toastId_ || toastRun_.empty()) {
        toastRun_.assign(1, engine::TextRun{toast->text, kToastText});
        toastId_ = toast->id;
    }
    engine::TextStyle style;
    style.pixelSize = ToastFontPixels(screen);
    style.alignment = engine::TextAnchor::MiddleCenter;
    const float maxText = screen.x * 0.8f - 2.f * static_cast<float>(style.pixelSize);
    const Vec2 size = raster_.MeasureText(glyphs_, toastRun_, style, maxText);
    const PixelRect box = ToastBox(screen, size, style.pixelSize);
    raster_.FillRoundedRect(box, std::min(box.height() * 0.5f, static_cast<float>(style.pixelSize)), kToastBackground);
    const float cx = (box.x0 + box.x1) * 0.5f;
    raster_.DrawText(glyphs_, {cx - maxText * 0.5f, box.y0, cx + maxText * 0.5f, box.y1}, toastRun_, style);
}

// ---- automation ----

bool Screenshot(const std::filesystem::path& file, std::string* error) {
    if (!engine::Runtime::HasCurrent()) {
        if (error) *error = "no app is running to take a screenshot of";
        return false;
    }
    const engine::Framebuffer& fb = Screen().Compose();
    return engine::png::Write(file, {fb.bytes(), fb.width(), fb.height(), fb.stride()}, error);
}

}  // namespace shiftrace::app
