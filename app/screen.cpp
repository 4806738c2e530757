#include "app/screen.h"

#include <algorithm>
#include <cmath>

#include "app/surface.h"
#include "app/truetype.h"
#include "engine/animation.h"
#include "engine/input.h"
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

PixelRect Around(Vec2 a, Vec2 b, float r) {
    return {std::min(a.x, b.x) - r, std::min(a.y, b.y) - r, std::max(a.x, b.x) + r, std::max(a.y, b.y) + r};
}

constexpr float kLabelFill = 0.6f;        // label height against the smaller side of the shape on screen
constexpr int kMinLabelPixels = 6;
constexpr float kSpeckSpread = 1.5f;      // world units a speck travels over its life
constexpr float kSpeckSize = 0.15f;       // world units, radius at birth
constexpr float kSpecksPerSecond = 1.5f;  // life cycles per second of the system's own time
constexpr float kGoldenAngle = 2.39996323f;

}  // namespace

ScreenComposer::ScreenComposer(const std::filesystem::path& font) : glyphs_(OpenGlyphCache(font)) {
    shapes_.reserve(256);
    particles_.reserve(64);
    toastRun_.reserve(1);
    labelRun_.assign(1, engine::TextRun{std::string(16, ' '), Color{}});
}

ScreenComposer& Screen() { return engine::Runtime::Current().Static<ScreenComposer>(); }

const engine::Framebuffer& ScreenComposer::Compose() {
    const Vec2 screen = engine::UI::ScreenSize();
    fb_.Resize(static_cast<int>(std::lround(screen.x)), static_cast<int>(std::lround(screen.y)));
    height_ = static_cast<float>(fb_.height());
    raster_.ResetClip();
    DrawWorld(screen);
    pressed_ = engine::Input::GetPointer() ? engine::UI::ButtonAt(engine::Input::PointerPosition()) : nullptr;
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
    DrawParticles(*cam, screen);
}

// A burst of fading specks around each playing system, placed from the system's own time so the same state
// draws the same picture.
void ScreenComposer::DrawParticles(const engine::Camera& cam, Vec2 screen) {
    particles_.clear();
    engine::Runtime::Current().FindObjectsOfType(particles_);
    const float ppu = cam.PixelsPerUnit(screen);
    for (engine::ParticleSystem* ps : particles_) {
        if (ps->isStopped() || !ps->isActiveAndEnabled() || ps->IsDestroying()) continue;
        const int layer = ps->gameObject().layer;
        if (layer >= 0 && layer < 32 && !((cam.cullingMask >> layer) & 1u)) continue;
        const engine::Transform& t = ps->transform();
        const Vec3 scale = t.lossyScale();
        const float grow = std::max({std::abs(scale.x), std::abs(scale.y), std::abs(scale.z)});
        const auto* shape = ps->gameObject().GetComponent<engine::ShapeRenderer>();
        const Color base = shape ? shape->color : kSpeckColor;
        const Vec2 c0 = cam.WorldToScreenPoint(t.position(), screen);
        const Vec2 centre{c0.x, height_ - c0.y};
        for (int i = 0; i < kSpecksPerSystem; ++i) {
            const float fi = static_cast<float>(i);
            float life = std::fmod(ps->time() * kSpecksPerSecond + fi / kSpecksPerSystem, 1.f);
            if (life < 0) life += 1.f;
            const float angle = fi * kGoldenAngle;
            const float dist = life * kSpeckSpread * grow * ppu;
            const Vec2 at{centre.x + std::cos(angle) * dist, centre.y - std::sin(angle) * dist};
            const float r = std::max(1.5f, kSpeckSize * grow * ppu * (1.f - 0.6f * life));
            Color c = base;
            c.a *= 1.f - life;
            raster_.FillCapsule(at, at, r, c);
        }
    }
}

void ScreenComposer::DrawLabel(const engine::ShapeRenderer& s, const PixelRect& bounds) {
    if (s.label.empty() || bounds.Empty()) return;
    const float side = std::min(bounds.width(), bounds.height());
    const int px = std::clamp(static_cast<int>(std::lround(side * kLabelFill)), kMinLabelPixels,
                              engine::GlyphCache::kMaxPixelSize);
    engine::TextRun& run = labelRun_.front();
    run.text.assign(s.label);  // keeps its storage for labels of a few letters
    run.color = s.labelColor;
    engine::TextStyle style;
    style.pixelSize = px;
    style.alignment = engine::TextAnchor::MiddleCenter;
    style.wrap = false;
    raster_.DrawText(*glyphs_, bounds, labelRun_, style);
}

void ScreenComposer::DrawShape(const engine::Camera& cam, const engine::ShapeRenderer& s, Vec2 screen) {
    const engine::Transform& t = s.transform();
    auto toPixels = [&](Vec3 local) {
        const Vec2 p = cam.WorldToScreenPoint(t.TransformPoint(local), screen);
        return Vec2{p.x, height_ - p.y};
    };
    const float ppu = cam.PixelsPerUnit(screen);
    const Vec3 scale = t.lossyScale();
    const float outline = std::isfinite(s.outlineWidth) ? std::max(0.f, s.outlineWidth) : 0.f;
    PixelRect bounds{};
    switch (s.shape) {
        case engine::Shape::Box: {
            Vec2 corners[8];
            for (int i = 0; i < 8; ++i) {
                const Vec3 half{(i & 1) ? 0.5f : -0.5f, (i & 2) ? 0.5f : -0.5f, (i & 4) ? 0.5f : -0.5f};
                corners[i] = toPixels(s.center + Vec3::Scale(s.size, half));
            }
            Vec2 hull[17];
            const std::size_t n = Hull(corners, hull);
            if (n == 0) break;
            bounds = {hull[0].x, hull[0].y, hull[0].x, hull[0].y};
            Vec2 mid{};
            for (std::size_t i = 0; i < n; ++i) {
                bounds = {std::min(bounds.x0, hull[i].x), std::min(bounds.y0, hull[i].y),
                          std::max(bounds.x1, hull[i].x), std::max(bounds.y1, hull[i].y)};
                mid = mid + hull[i];
            }
            if (outline > 0) {
                // The outline is the hull pushed out from its centre, drawn first.
                mid = mid * (1.f / static_cast<float>(n));
                Vec2 grown[17];
                for (std::size_t i = 0; i < n; ++i) {
                    const Vec2 d = hull[i] - mid;
                    const float len = d.Length();
                    grown[i] = len > 1e-6f ? hull[i] + d * (outline / len) : hull[i];
                }
                raster_.FillPolygon(std::span<const Vec2>(grown, n), s.outlineColor);
            }
            raster_.FillPolygon(std::span<const Vec2>(hull, n), s.color);
            break;
        }
        case engine::Shape::Sphere: {
            const float diameter = std::max({s.size.x, s.size.y, s.size.z});
            const float r = 0.5f * diameter * std::max(MaxAbs(scale.x, scale.y), std::abs(scale.z)) * ppu;
            const Vec2 c = toPixels(s.center);
            if (outline > 0) raster_.FillCapsule(c, c, r + outline, s.outlineColor);
            raster_.FillCapsule(c, c, r, s.color);
            bounds = Around(c, c, r);
            break;
        }
        case engine::Shape::Capsule: {
            const float radius = 0.5f * std::max(s.size.x, s.size.z);
            const float half = std::max(0.f, 0.5f * s.size.y - radius);
            const Vec2 a = toPixels(s.center + Vec3{0, -half, 0});
            const Vec2 b = toPixels(s.center + Vec3{0, half, 0});
            const float r = radius * MaxAbs(scale.x, scale.z) * ppu;
            if (outline > 0) raster_.FillCapsule(a, b, r + outline, s.outlineColor);
            raster_.FillCapsule(a, b, r, s.color);
            bounds = Around(a, b, r);
            break;
        }
    }
    DrawLabel(s, bounds);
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
    bool disabledButton = false, pressedButton = false;
    for (const auto& owned : components)
        if (auto* b = dynamic_cast<engine::Button*>(owned.get()); b && !b->IsDestroying()) {
            disabledButton = !b->IsInteractable();
            pressedButton = b == pressed_;
        }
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
            raster_.DrawText(*glyphs_, box, runs, style);
            continue;
        }
        Color c = g->color;
        auto* image = dynamic_cast<engine::Image*>(g);
        if (image && disabledButton) c = Multiply(c, kDisabledTint);
        else if (image && pressedButton) c = Multiply(c, kPressedTint);
        c.a *= node.alpha;
        if (image && image->type == engine::ImageType::Filled)
            raster_.FillRect(box, c, {image->fillMethod, image->fillOrigin, image->fillClockwise, image->fillAmount()});
        else if (image && !image->sprite.empty()) DrawSprite(box, image->sprite, c, node.alpha);
        else raster_.FillRect(box, c);
    }
}

bool ScreenComposer::SpriteSelected(std::string_view sprite) {
    const std::size_t at = sprite.find("Selected");
    if (at == std::string_view::npos) return false;
    const std::string_view before = sprite.substr(0, at);
    return !(before.ends_with("Not") || before.ends_with("Un") || before.ends_with("un") || before.ends_with("_not"));
}

// There are no bitmaps: a named sprite is drawn as a rounded panel of the image's colour, and a sprite named
// as a selected state ("FormButtonSelected") gets a bright frame, so a sprite swap stays visible.
void ScreenComposer::DrawSprite(const PixelRect& box, std::string_view sprite, Color c, float alpha) {
    const float side = std::min(box.width(), box.height());
    const float radius = side * kSpriteCorner;
    if (!SpriteSelected(sprite)) {
        raster_.FillRoundedRect(box, radius, c);
        return;
    }
    Color frame = kSelectedFrame;
    frame.a *= alpha;
    const float w = std::max(3.f, side * kSelectedFrameWidth);
    raster_.FillRoundedRect(box, radius, frame);
    raster_.FillRoundedRect({box.x0 + w, box.y0 + w, box.x1 - w, box.y1 - w}, std::max(0.f, radius - w), c);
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
    const Vec2 size = raster_.MeasureText(*glyphs_, toastRun_, style, maxText);
    const PixelRect box = ToastBox(screen, size, style.pixelSize);
    raster_.FillRoundedRect(box, std::min(box.height() * 0.5f, static_cast<float>(style.pixelSize)), kToastBackground);
    const float cx = (box.x0 + box.x1) * 0.5f;
    raster_.DrawText(*glyphs_, {cx - maxText * 0.5f, box.y0, cx + maxText * 0.5f, box.y1}, toastRun_, style);
}

// ---- haptics ----

float ScreenShake::Amplitude(std::string_view type) {
    if (type == "HeavyImpact" || type == "Failure") return 14;
    if (type == "MediumImpact" || type == "RigidImpact" || type == "Warning") return 9;
    if (type == "Success") return 7;
    return 4;  // light, soft, selection and anything newer
}

void ScreenShake::Start(std::string_view type, double now) {
    const float a = Amplitude(type);
    // A lighter pulse during a stronger one does not cut it short.
    const double t = now - startedAt_;
    if (startedAt_ >= 0 && t >= 0 && t < kSeconds && amplitude_ * (1.0 - t / kSeconds) > a) return;
    startedAt_ = now;
    amplitude_ = a;
}

Vec2 ScreenShake::Offset(double now) const {
    if (startedAt_ < 0) return {};
    const double t = now - startedAt_;
    if (t < 0 || t >= kSeconds) return {};
    const float fade = static_cast<float>(1.0 - t / kSeconds);
    const float w = static_cast<float>(t) * 95.f;
    return {amplitude_ * fade * std::sin(w), amplitude_ * fade * 0.6f * std::cos(w * 1.3f)};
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
