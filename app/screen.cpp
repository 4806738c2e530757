/*
 * Builds the list of draw commands for one frame and has a Cairo painter turn it into pixels.
 * Compose clears the list, then adds the world seen by the main camera, the UI nodes and the toast
 * in that order, so later layers lie over earlier ones. World and UI positions have y upward while
 * the list has y downward; height_, set at the start of Compose, serves that flip. Press and clip
 * state carries over from one UI node to the next, so the visiting order matters. ScreenShake
 * stands apart and turns a haptic type into a fading offset.
 */
#include "app/screen.h"

#include <algorithm>
#include <cmath>

#include "app/surface.h"
#include "engine/animation.h"
#include "engine/input.h"
#include "engine/render.h"
#include "engine/runtime.h"
#include "platform/phone.h"
#include "platform/phone_ui.h"

namespace shiftrace::app {

using engine::Affine;
using engine::Color;
using engine::DrawCommand;
using engine::TextAlign;
using engine::Vec2;
using engine::Vec3;

namespace {

constexpr Color kToastText{1, 1, 1, 1};
constexpr Color kNoCamera{0, 0, 0, 1};
constexpr Color kShadow{0.05f, 0.07f, 0.15f, 0.28f};
constexpr Color kHighlight{1, 1, 1, 0.35f};
constexpr int kMinLabelPixels = 6;
// A full circle takes 60 steps of this size, which is 62 points with the centre and the closing
// rim point, so it fits in kMaxUiFillPoints.
constexpr float kRadialStepDegrees = 6;
constexpr std::size_t kMaxUiFillPoints = 64;

Color Multiply(Color a, Color b) { return {a.r * b.r, a.g * b.g, a.b * b.b, a.a * b.a}; }
// Alpha is left alone, so a darker shade of a see-through colour stays equally see-through.
Color Shade(Color c, float k) { return {c.r * k, c.g * k, c.b * k, c.a}; }

// Positive when o, a, b turn counter-clockwise in y-up axes: (0,0), (1,0), (0,1) gives 1. Zero
// means the three lie on one line.
float Cross(Vec2 o, Vec2 a, Vec2 b) { return (a.x - o.x) * (b.y - o.y) - (a.y - o.y) * (b.x - o.x); }

// Convex hull of a box's projected corners (monotone chain); returns the number of hull points in `out`.
std::size_t Hull(Vec2 (&pts)[8], Vec2 (&out)[17]) {
    // The chain below needs the points ordered by x, then y; without that it would not trace the
    // outline.
    std::sort(std::begin(pts), std::end(pts),
              [](Vec2 a, Vec2 b) { return a.x != b.x ? a.x < b.x : a.y < b.y; });
    std::size_t k = 0;
    // First half of the outline, left to right. A point that makes no strict left turn is popped,
    // so points along a straight edge and duplicates drop out.
    for (std::size_t i = 0; i < 8; ++i) {
        while (k >= 2 && Cross(out[k - 2], out[k - 1], pts[i]) <= 0) --k;
        out[k++] = pts[i];
    }
    // Second half, back from the last point but one to the first. The bound t keeps the pops from
    // eating into the finished first half. At most 8 + 7 points are pushed, within the 17 of
    // `out`.
    for (std::size_t i = 7, t = k + 1; i-- > 0;) {
        while (k >= t && Cross(out[k - 2], out[k - 1], pts[i]) <= 0) --k;
        out[k++] = pts[i];
    }
    // The second half ends on the starting point again, so that repeat is not counted. Corners
    // that all lie on one line give 2, which ComposeShape rejects.
    return k > 1 ? k - 1 : k;
}

float MaxAbs(float a, float b) { return std::max(std::abs(a), std::abs(b)); }

// Whether a pixel box, grown by `margin`, misses the screen (nothing of it would show). NaN boxes miss.
template <class Box>
bool OffScreen(const Box& b, float margin, Vec2 screen) {
    // Written as the negation of "touches the screen" because any comparison with NaN is false. A
    // box that merely touches an edge, such as x1 = 0 with no margin, counts as off too.
    return !(b.x1 + margin > 0 && b.y1 + margin > 0 && b.x0 - margin < screen.x && b.y0 - margin < screen.y);
}

// Bit n of the mask shows layer n. A layer outside 0 to 31 has no bit, so the range test comes
// before the shift and such an object is kept.
bool Culled(const engine::Camera& cam, const engine::GameObject& go) {
    const int layer = go.layer;
    return layer >= 0 && layer < 32 && !((cam.cullingMask >> layer) & 1u);
}

TextAlign Horizontal(engine::TextAnchor a) {
    switch (a) {
        case engine::TextAnchor::UpperLeft:
        case engine::TextAnchor::MiddleLeft:
        case engine::TextAnchor::LowerLeft:
            return TextAlign::Start;
        case engine::TextAnchor::UpperRight:
        case engine::TextAnchor::MiddleRight:
        case engine::TextAnchor::LowerRight:
            return TextAlign::End;
        default:
            return TextAlign::Center;
    }
}

// Start is the top here, since pixel y grows downward.
TextAlign Vertical(engine::TextAnchor a) {
    switch (a) {
        case engine::TextAnchor::UpperLeft:
        case engine::TextAnchor::UpperCenter:
        case engine::TextAnchor::UpperRight:
            return TextAlign::Start;
        case engine::TextAnchor::LowerLeft:
        case engine::TextAnchor::LowerCenter:
        case engine::TextAnchor::LowerRight:
            return TextAlign::End;
        default:
            return TextAlign::Center;
    }
}

// Walks up the parents. A transform counts as below itself, so the pressed button's own node
// passes as well.
bool IsBelow(const engine::Transform* t, const engine::Transform* root) {
    for (; t; t = t->parent())
        if (t == root) return true;
    return false;
}

// Game time for surfaces that slide (water), kept within one tile so large times keep their precision.
float Slide(float speed, float tile, double time) {
    // A zero tile would make fmod return NaN. The negated comparison also catches a NaN tile.
    if (!(tile > 0) || speed == 0 || !std::isfinite(speed)) return 0;
    // The product is taken in double before the reduction: speed 0.5, tile 2, time 1001 gives
    // 500.5, which comes back as 0.5. A negative speed gives a negative remainder, so the surface
    // slides the other way.
    return static_cast<float>(std::fmod(static_cast<double>(speed) * time, static_cast<double>(tile)));
}

}  // namespace

// The initialiser of measure_ reads painter_, so painter_ must be declared before measure_ in the
// class.
ScreenComposer::ScreenComposer() : painter_(std::make_unique<CairoPainter>()), measure_(painter_.get()) {
    items_.reserve(512);
    particles_.reserve(64);
    points_.reserve(kMaxUiFillPoints + 4);
    scratch_.reserve(256);
}

ScreenComposer::~ScreenComposer() = default;

// The composer comes from the current runtime, so one has to exist before this is called;
// Screenshot tests for that first.
ScreenComposer& Screen() { return engine::Runtime::Current().Static<ScreenComposer>(); }

// ComposeNode and ComposeButton both take the lip from here with the same box height, so a pressed
// button's label moves exactly as far as its face.
float ScreenComposer::LipPixels(float h) { return std::clamp(h * kLipShare, kMinLip, kMaxLip); }

// The returned list is the composer's own and is refilled by the next call, so use it before
// composing again.
const engine::DisplayList& ScreenComposer::Compose() {
    const Vec2 screen = engine::UI::ScreenSize();
    list_.Clear(screen.x, screen.y);
    // Has to be set before any layer is composed, since they all flip y with it.
    height_ = screen.y;
    ComposeWorld(screen);
    // Looked up before the visit, because ComposeNode compares each button it meets with this
    // pointer.
    pressed_ = engine::Input::GetPointer() ? engine::UI::ButtonAt(engine::Input::PointerPosition()) : nullptr;
    pressedRoot_ = nullptr;
    clipOpen_ = false;
    engine::UI::Visit([this](const engine::UIDrawNode& node) { ComposeNode(node); });
    // The last clipped node leaves its clip open. It is closed here so that the toast is not cut
    // by it.
    if (clipOpen_) list_.PopClip();
    clipOpen_ = false;
    ComposeToast(screen);
    return list_;
}

const PaintedFrame& ScreenComposer::Render(int width, int height) {
    const engine::DisplayList& list = Compose();
    // If either side is not positive, both are replaced by the list's own size; a single given
    // side is not used to scale the other.
    if (width <= 0 || height <= 0) {
        width = static_cast<int>(std::lround(list.width()));
        height = static_cast<int>(std::lround(list.height()));
    }
    return painter_->Draw(list, width, height);
}

// For a box from (10, 20) to (110, 60) this gives x = 10 + 100u and y = 60 - 40v, so (1,1) lands
// on the top right corner (110, 20).
engine::Affine ScreenComposer::UnitToBox(const PixelBox& b) {
    // u right, v up: (0,0) is the box's bottom-left corner.
    return {b.width(), 0, 0, -b.height(), b.x0, b.y1};
}

// ---- world ----

void ScreenComposer::ComposeWorld(Vec2 screen) {
    engine::Camera* cam = engine::Camera::Main();
    if (!cam) {
        // Without a camera the world part is just this black ground, with no particles either; the
        // UI and toast still follow.
        list_.ClearTo(kNoCamera);
        return;
    }
    // The top colour's alpha is the switch: at zero the background is one flat colour.
    if (cam->backgroundTopColor.a > 0)
        list_.ClearGradient(cam->backgroundTopColor, cam->backgroundColor);
    else
        list_.ClearTo(cam->backgroundColor);
    items_.clear();
    for (const engine::ShapeRenderer* s : engine::ShapeRenderer::All()) {
        if (!s->Drawn() || Culled(*cam, s->gameObject())) continue;
        // The centre goes through the transform here, so it turns and scales with the object. Art
        // below adds its centre in world axes instead.
        const Vec3 at = s->transform().TransformPoint(s->center);
        items_.push_back({s, nullptr, s->sortingOrder, cam->ViewDistance(at), s->sequence()});
    }
    for (const engine::ArtRenderer* a : engine::ArtRenderer::All()) {
        if (!a->Drawn() || Culled(*cam, a->gameObject())) continue;
        const Vec3 at = a->transform().position() + a->center;
        items_.push_back({nullptr, a, a->sortingOrder, cam->ViewDistance(at), a->sequence()});
    }
    // An order of 1 beats any distance: items (order 0, distance 5), (0, 9) and (1, 20) are drawn
    // as 9, 5, 20. The sequence settles ties, because std::sort does not keep equal items in place
    // and they could otherwise swap between frames.
    std::sort(items_.begin(), items_.end(), [](const WorldItem& a, const WorldItem& b) {
        if (a.order != b.order) return a.order < b.order;
        if (a.distance != b.distance) return a.distance > b.distance;  // far ones first
        return a.sequence < b.sequence;
    });
    const float ppu = cam->PixelsPerUnit(screen);
    for (const WorldItem& item : items_) {
        if (item.shape)
            ComposeShape(*cam, *item.shape, screen, ppu);
        else
            ComposeArt(*cam, *item.art, screen, ppu);
    }
    // Particles are not part of the sort; they go over every shape and drawing whatever the
    // sorting order.
    ComposeParticles(*cam, screen, ppu);
}

void ScreenComposer::ComposeLabel(const engine::ShapeRenderer& s, const PixelBox& b) {
    // The box is empty when a Box shape had no usable hull, so nothing is written for it.
    if (s.label.empty() || b.Empty()) return;
    const float side = std::min(b.width(), b.height());
    // Sized by the shorter side so that the text suits narrow shapes, but not below
    // kMinLabelPixels.
    const float px = std::max(static_cast<float>(kMinLabelPixels), std::round(side * kLabelFill));
    DrawCommand& t = list_.Text(b.x0, b.y0, b.x1, b.y1, s.label, s.labelColor, px);
    t.textWeight = 700;
    if (s.outlineWidth > 0 && std::isfinite(s.outlineWidth)) {
        t.stroke = s.outlineColor;
        // The edge grows with the text, 3 pixels at size 50, and stays at 1 pixel for small text,
        // where 6 percent would be a fraction.
        t.strokeWidth = std::max(1.f, px * 0.06f);
    }
}

// Lays the tiled drawing over the colour polygon that ComposeShape has just added, cut to the same
// hull.
void ScreenComposer::ComposeShapeArt(const engine::Camera& cam, const engine::ShapeRenderer& s, Vec2 screen,
                                     std::span<const Vec2> hull) {
    const engine::Transform& t = s.transform();
    auto px = [&](Vec3 world) {
        const Vec2 p = cam.WorldToScreenPoint(world, screen);
        return Vec2{p.x, height_ - p.y};
    };
    // The tile's axes follow the object's turn in the view plane: right and up on screen when unturned.
    const bool side = cam.view == engine::CameraView::Side;
    // In the side view world z runs across the screen and y up; in the other view x runs across
    // and z up. ComposeArt picks its axes the same way.
    const engine::Quat rot = t.rotation();
    const Vec3 right = rot * (side ? Vec3::Forward() : Vec3::Right());
    const Vec3 up = rot * (side ? Vec3::Up() : Vec3::Forward());
    const double time = engine::Time::State().time;
    const float tx = s.artTile.x, ty = s.artTile.y;
    // A tile side of zero, below zero, NaN or infinity gives no usable pattern, so the plain
    // colour polygon is left as it is.
    if (!(tx > 0) || !(ty > 0) || !std::isfinite(tx) || !std::isfinite(ty)) return;
    const Vec3 origin =
        t.position() + right * Slide(s.artScroll.x, tx, time) + up * Slide(s.artScroll.y, ty, time);
    // The tile's corner and its two neighbours along the axes are projected, and the differences
    // become the columns of the matrix. Tile point (1,0) therefore lands on o + pu and (0,1) on o
    // + pv.
    const Vec2 o = px(origin);
    const Vec2 pu = px(origin + right * tx) - o;
    const Vec2 pv = px(origin + up * ty) - o;
    list_.ArtPolygon(hull, s.art, {}, {pu.x, pu.y, pv.x, pv.y, o.x, o.y});
}

void ScreenComposer::ComposeShape(const engine::Camera& cam, const engine::ShapeRenderer& s, Vec2 screen,
                                  float ppu) {
    const engine::Transform& t = s.transform();
    auto toPixels = [&](Vec3 local) {
        const Vec2 p = cam.WorldToScreenPoint(t.TransformPoint(local), screen);
        return Vec2{p.x, height_ - p.y};
    };
    const Vec3 scale = t.lossyScale();
    // A NaN, infinite or negative width becomes 0, so it cannot spoil the culling margin or the
    // stroke.
    const float outline = std::isfinite(s.outlineWidth) ? std::max(0.f, s.outlineWidth) : 0.f;
    auto outlined = [&](DrawCommand& c) {
        if (outline <= 0) return;
        c.stroke = s.outlineColor;
        // The stroke is centred on the edge and the fill covers its inner half, so an outline of 3
        // needs a stroke of 6 to show 3 pixels.
        c.strokeWidth = outline * 2;
        c.flags |= engine::kStrokeUnder;
    };
    PixelBox bounds{};
    switch (s.shape) {
        case engine::Shape::Box: {
            Vec2 corners[8];
            // The three low bits of i choose the side on x, y and z: i = 5 is +x, -y, +z.
            for (int i = 0; i < 8; ++i) {
                const Vec3 half{(i & 1) ? 0.5f : -0.5f, (i & 2) ? 0.5f : -0.5f, (i & 4) ? 0.5f : -0.5f};
                corners[i] = toPixels(s.center + Vec3::Scale(s.size, half));
            }
            Vec2 hull[17];
            const std::size_t n = Hull(corners, hull);
            // A box seen as a line or a point has no area. Leaving with `bounds` still zero makes
            // ComposeLabel skip it as well.
            if (n < 3) break;
            bounds = {hull[0].x, hull[0].y, hull[0].x, hull[0].y};
            for (std::size_t i = 0; i < n; ++i)
                bounds = {std::min(bounds.x0, hull[i].x), std::min(bounds.y0, hull[i].y),
                          std::max(bounds.x1, hull[i].x), std::max(bounds.y1, hull[i].y)};
            // Returning, rather than breaking out, also skips the label.
            if (OffScreen(bounds, outline, screen)) return;
            const std::span<const Vec2> pts(hull, n);
            outlined(list_.Polygon(pts, s.color));
            if (!s.art.empty()) ComposeShapeArt(cam, s, screen, pts);
            break;
        }
        case engine::Shape::Sphere: {
            const float diameter = std::max({s.size.x, s.size.y, s.size.z});
            // A sphere stays round under uneven scale by taking the largest one: size 1, scale (2,
            // 1, 1) and 50 pixels per unit give a radius of 50.
            const float r = 0.5f * diameter * std::max(MaxAbs(scale.x, scale.y), std::abs(scale.z)) * ppu;
            const Vec2 c = toPixels(s.center);
            bounds = {c.x - r, c.y - r, c.x + r, c.y + r};
            if (OffScreen(bounds, outline, screen)) return;
            outlined(list_.Ellipse(bounds.x0, bounds.y0, bounds.x1, bounds.y1, s.color));
            break;
        }
        case engine::Shape::Capsule: {
            const float radius = 0.5f * std::max(s.size.x, s.size.z);
            // size.y is the full length with both caps. Size (1, 3, 1) has radius 0.5 and end
            // centres 1 above and below the middle. When the length is less than the caps need,
            // both centres meet and a circle is left.
            const float half = std::max(0.f, 0.5f * s.size.y - radius);
            const Vec2 a = toPixels(s.center + Vec3{0, -half, 0});
            const Vec2 b = toPixels(s.center + Vec3{0, half, 0});
            const float r = radius * MaxAbs(scale.x, scale.z) * ppu;
            bounds = {std::min(a.x, b.x) - r, std::min(a.y, b.y) - r, std::max(a.x, b.x) + r,
                      std::max(a.y, b.y) + r};
            if (OffScreen(bounds, outline, screen)) return;
            DrawCommand& c = list_.Capsule(a, b, r, s.color);
            // The label is placed in the box that the command itself carries, not in the estimate
            // used for culling.
            bounds = {c.x0, c.y0, c.x1, c.y1};
            outlined(c);
            break;
        }
    }
    ComposeLabel(s, bounds);
}

void ScreenComposer::ComposeArt(const engine::Camera& cam, const engine::ArtRenderer& a, Vec2 screen,
                                float ppu) {
    if (a.art.empty()) return;
    const engine::Transform& t = a.transform();
    const bool side = cam.view == engine::CameraView::Side;
    const Vec3 scale = t.lossyScale();
    const float w = a.size.x * std::abs(side ? scale.z : scale.x) * ppu;
    const float h = a.size.y * std::abs(side ? scale.y : scale.z) * ppu;
    // Also stops a zero height from reaching the division for the aspect, and a zero width from
    // becoming a tile step that never advances.
    if (!(w > 0) || !(h > 0) || !std::isfinite(w) || !std::isfinite(h)) return;
    // Parallax shrinks the offset from the camera: 0 is the world's place, 1 the screen's centre.
    const float keep = 1.f - std::clamp(a.parallax, 0.f, 1.f);
    // With parallax 0.25, a drawing 10 units from the camera is placed 7.5 units from the screen's
    // centre.
    const Vec3 d = (t.position() + a.center - cam.transform().position()) * keep;
    const Vec2 plane = side ? Vec2{d.z, d.y} : Vec2{d.x, d.z};
    const Vec2 at{screen.x * 0.5f + plane.x * ppu, height_ - (screen.y * 0.5f + plane.y * ppu)};
    // Unit view box -> pixels: about the anchor, sized, mirrored, turned counter-clockwise, y flipped.
    // Tiled copies are drawn two pixels wider than their step: each lands on whole pixels, and without the
    // overlap the rounding leaves a hairline of sky between two of them.
    const float drawnW = a.tileX ? w + 2.f : w;
    // The anchor is moved to the origin first, so mirroring and turning pivot on it. The y flip
    // comes after the turn; before it, the turn would run the other way on screen.
    const Affine local = Affine::Translate(-a.anchor.x, -a.anchor.y)
                             .Then(Affine::Scale(a.flipX ? -drawnW : drawnW, h))
                             .Then(Affine::Rotate(a.rotation))
                             .Then(Affine::Scale(1, -1));
    // No corner of the view box is farther than its diagonal from the anchor; parts may reach a little
    // past the box.
    const float reach = 1.5f * std::hypot(w, h);
    const float aspect = w / h;
    auto draw = [&](float x) {
        // Tested per copy, so the tiling loop may start and end generously without adding unseen
        // commands.
        if (OffScreen(PixelBox{x - reach, at.y - reach, x + reach, at.y + reach}, 0, screen)) return;
        const Affine place = local.Then(Affine::Translate(x, at.y));
        if (a.parts.empty()) {
            list_.Art(a.art, {}, place, a.tint);
            return;
        }
        // Each part is posed inside the unit box first and then placed like the whole drawing.
        // Parts are added in list order, so later ones cover earlier ones.
        for (const engine::ArtPart& p : a.parts) {
            if (!p.visible || !(p.alpha > 0)) continue;
            // Turned in the drawing's own proportions, so a limb keeps its shape in a tall drawing.
            const Affine pose = Affine::Translate(-p.pivot.x, -p.pivot.y)
                                    .Then(Affine::Scale(p.scale.x * aspect, p.scale.y))
                                    .Then(Affine::Rotate(p.rotation))
                                    .Then(Affine::Scale(1 / aspect, 1))
                                    .Then(Affine::Translate(p.pivot.x + p.offset.x, p.pivot.y + p.offset.y));
            // The tint is shared by all parts, while alpha is set per part and capped at 1.
            list_.Art(a.art, p.element, pose.Then(place), a.tint).alpha = std::min(1.f, p.alpha);
        }
    };
    if (!a.tileX) {
        draw(at.x);
        return;
    }
    // Copies size.x apart across the whole width, one of them at the drawing's own place.
    const float step = w;
    // Steps left until x is at or beyond -reach, where nothing shows. For an 80 by 60 drawing
    // reach is 150; from at.x = 130 that is ceil(280 / 80) = 4 steps, so the first copy is at
    // -190.
    const float first = at.x - std::ceil((at.x + reach) / step) * step;
    for (float x = first; x < screen.x + reach; x += step) draw(x);
}

void ScreenComposer::ComposeParticles(const engine::Camera& cam, Vec2 screen, float ppu) {
    // The vector is a member so that its storage is reused from frame to frame; it must be emptied
    // before the search fills it.
    particles_.clear();
    engine::Runtime::Current().FindObjectsOfType(particles_);
    for (const engine::ParticleSystem* ps : particles_) {
        if (ps->isStopped() || !ps->isActiveAndEnabled() || ps->IsDestroying() ||
            Culled(cam, ps->gameObject()))
            continue;
        for (const engine::Particle& p : ps->particles()) {
            const float size = p.size * ppu;
            // Specks under a fifth of a pixel are dropped, and the negated tests drop NaN sizes
            // and alphas too.
            if (!(size > 0.2f) || !(p.color.a > 0) || !std::isfinite(size)) continue;
            const Vec2 s = cam.WorldToScreenPoint(p.position, screen);
            const Vec2 at{s.x, height_ - s.y};
            // Half the diagonal is about 0.707 of the side: a 10 pixel square reaches 7.07, and
            // the margin is 7.5.
            const float reach = size * 0.75f;  // a turned square's corner
            if (OffScreen(PixelBox{at.x - reach, at.y - reach, at.x + reach, at.y + reach}, 0, screen))
                continue;
            if (ps->art.empty()) {
                const float r = size * 0.5f;
                list_.Ellipse(at.x - r, at.y - r, at.x + r, at.y + r, p.color);
                continue;
            }
            // Centred before scaling and turning, so the square spins about its middle and not
            // about a corner.
            const Affine place = Affine::Translate(-0.5f, -0.5f)
                                     .Then(Affine::Scale(size, size))
                                     .Then(Affine::Rotate(p.rotation))
                                     .Then(Affine::Scale(1, -1))
                                     .Then(Affine::Translate(at.x, at.y));
            list_.Art(ps->art, {}, place, p.color);
        }
    }
}

// ---- UI ----

void ScreenComposer::SetClip(const engine::UIDrawNode& node) {
    // This keeps at most one UI clip open. Nodes in a row with the same clip share it, and a
    // different one is popped before the next is pushed, so clips from separate nodes never
    // intersect.
    if (!node.clipped) {
        if (clipOpen_) list_.PopClip();
        clipOpen_ = false;
        return;
    }
    if (clipOpen_ && node.clip == clip_) return;
    if (clipOpen_) list_.PopClip();
    // The flip swaps the y ends: on a screen 1000 high, a clip from y 200 to 300 becomes 700 to
    // 800 in pixels.
    list_.PushClip(node.clip.xMin, height_ - node.clip.yMax, node.clip.xMax, height_ - node.clip.yMin);
    clip_ = node.clip;
    clipOpen_ = true;
}

void ScreenComposer::ComposeNode(const engine::UIDrawNode& node) {
    if (!node.rect || !node.object || node.worldRect.Empty()) return;
    if (node.clipped && node.clip.Empty()) return;
    const engine::UIRect& r = node.worldRect;
    const PixelBox box{r.xMin, height_ - r.yMax, r.xMax, height_ - r.yMin};
    const engine::Transform* self = &node.object->transform();
    // The first node outside the pressed button ends the shift for good. This relies on a button's
    // descendants being visited directly after it, before any sibling.
    if (pressedRoot_ && !IsBelow(self, pressedRoot_)) pressedRoot_ = nullptr;
    SetClip(node);
    const auto& components = node.object->components();
    bool isButton = false, disabled = false, pressed = false;
    // Buttons are looked for in a pass of their own, because a graphic may stand before its button
    // in the component list.
    for (const auto& owned : components)
        if (auto* b = dynamic_cast<engine::Button*>(owned.get()); b && !b->IsDestroying()) {
            isButton = true;
            disabled = !b->IsInteractable();
            pressed = b == pressed_;
        }
    // Fixes the shift from the button's own height once; all nodes below it then move by that
    // amount, whatever their size.
    if (pressed && !pressedRoot_) {
        pressedRoot_ = self;
        pressedShift_ = LipPixels(box.height());
    }
    // What sits on a pressed button goes down with its face (the button's own image places itself).
    PixelBox moved = box;
    if (pressedRoot_) moved.y0 += pressedShift_, moved.y1 += pressedShift_;
    for (const auto& owned : components) {
        auto* g = dynamic_cast<engine::Graphic*>(owned.get());
        if (!g || !g->enabled() || g->IsDestroying()) continue;
        if (auto* text = dynamic_cast<engine::Text*>(g)) {
            const auto& runs = text->Runs();
            if (runs.empty() || !(node.alpha > 0)) continue;
            const float scale = std::abs(node.object->transform().lossyScale().y);
            // Follows the object's vertical scale: font size 20 at scale 1.5 is drawn at 30. At
            // least 1 pixel is kept for tiny scales.
            const float px = std::max(1.f, std::round(static_cast<float>(text->fontSize) * scale));
            // A text command refers to its runs by first index and count, so all spans must be
            // added in a row, with no other text in between.
            const std::uint32_t first = list_.AddSpan(runs.front().text, runs.front().color);
            for (std::size_t i = 1; i < runs.size(); ++i) list_.AddSpan(runs[i].text, runs[i].color);
            DrawCommand& c = list_.Add(engine::DrawOp::Text);
            c.x0 = moved.x0, c.y0 = moved.y0, c.x1 = moved.x1, c.y1 = moved.y1;
            c.first = first;
            c.count = static_cast<std::uint32_t>(runs.size());
            c.textSize = px;
            // Only the object itself or its direct parent counts as the button; text nested deeper
            // is bold by size or font name alone.
            const bool onButton =
                isButton || (node.object->transform().parent() &&
                             node.object->transform().parent()->gameObject().GetComponent<engine::Button>());
            c.textWeight =
                onButton || px >= kTitlePixels || text->font.find("Bold") != std::string::npos ? 700 : 400;
            c.hAlign = Horizontal(text->alignment);
            c.vAlign = Vertical(text->alignment);
            c.flags |= engine::kWrap;
            if (text->font == platform::phone_ui::kSystemFont) c.flags |= engine::kSystemFace;
            c.alpha = node.alpha;
            continue;
        }
        auto* image = dynamic_cast<engine::Image*>(g);
        // A graphic that is neither text nor an image becomes a plain rectangle in its colour.
        if (!image) {
            Color c = g->color;
            c.a *= node.alpha;
            list_.Rect(moved.x0, moved.y0, moved.x1, moved.y1, c);
            continue;
        }
        // The button's own image gets the unmoved box, since ComposeButton lowers the face itself;
        // passing the moved one would shift it twice.
        ComposeImage(node, *image, isButton ? box : moved, isButton, disabled, pressed);
    }
}

// Picks one look, and the order of tests decides: a filled image first, then a button, then a
// drawing, then a named sprite without a drawing, and last a plain rectangle.
void ScreenComposer::ComposeImage(const engine::UIDrawNode& node, const engine::Image& image,
                                  const PixelBox& box, bool isButton, bool disabled, bool pressed) {
    Color c = image.color;
    // Disabled wins over pressed, so a disabled button under the pointer does not take the pressed
    // tint.
    if (disabled)
        c = Multiply(c, kDisabledTint);
    else if (pressed)
        c = Multiply(c, kPressedTint);
    c.a *= node.alpha;
    if (!(c.a > 0)) return;
    if (image.type == engine::ImageType::Filled) {
        ComposeFill(box, image, c);
        return;
    }
    const bool art = !image.sprite.empty() && SpriteArt(image.sprite);
    if (art) {
        // A sprite naming a folder ("Forms/Flash") is that drawing itself; a bare name is a UI drawing.
        if (image.sprite.find('/') == std::string::npos) scratch_.assign("UI/");
        else scratch_.clear();
        scratch_.append(image.sprite);
    }
    if (isButton) {
        // scratch_ is rebuilt only when there is a drawing and may otherwise hold an earlier name.
        // ComposeButton therefore reads it only if `art` is true.
        ComposeButton(box, c, pressed, art, scratch_);
        return;
    }
    if (art) {
        list_.Art(scratch_, {}, UnitToBox(box), c);
        return;
    }
    if (!image.sprite.empty()) {
        // The node's alpha is already in c; it is passed again for the selected frame, which has a
        // colour of its own.
        ComposeSprite(box, image.sprite, c, node.alpha);
        return;
    }
    list_.Rect(box.x0, box.y0, box.x1, box.y1, c);
}

// Depth: a soft shadow, a lip in a darker shade below the face, a highlight along the face's top. Pressed,
// the face sits down on the lip's place and the lip is gone. A see-through button keeps only its face, so the
// lip does not show through it.
void ScreenComposer::ComposeButton(const PixelBox& b, Color c, bool pressed, bool hasArt,
                                   std::string_view art) {
    const float lip = LipPixels(b.height());
    const float radius = std::min(b.width(), b.height()) * 0.22f;
    const bool solid = c.a >= 0.99f;
    // In a box from 0 to 100 with a lip of 8, the resting face is 0 to 92 and the lip shape 8 to
    // 100, so 8 pixels show below the face. Pressed, the face moves to 8 to 100.
    PixelBox face = b;
    if (pressed)
        face.y0 += lip;
    else if (solid)
        face.y1 -= lip;
    if (hasArt) {
        if (!pressed && solid) {
            // The same drawing in a darker shade goes in first, one lip lower; the face then
            // covers all but its bottom strip.
            DrawCommand& under =
                list_.Art(art, {}, UnitToBox({b.x0, b.y0 + lip, b.x1, b.y1}), Shade(c, kLipShade));
            (void)under;
        }
        list_.Art(art, {}, UnitToBox(face), c);
        return;
    }
    if (!pressed && solid) {
        DrawCommand& l = list_.RoundedRect(b.x0, b.y0 + lip, b.x1, b.y1, radius, Shade(c, kLipShade));
        l.shadow = kShadow;
        l.shadowY = lip * 0.6f;
        l.shadowBlur = lip;
    }
    list_.RoundedRect(face.x0, face.y0, face.x1, face.y1, radius, c);
    // The highlight ends 1.25 lips below the top, so it is left out on faces too low or too narrow
    // to hold it.
    if (face.height() > lip * 3 && face.width() > radius * 2) {
        Color hl = kHighlight;
        hl.a *= c.a;
        const float inset = std::max(radius * 0.6f, 2.f);
        list_.RoundedRect(face.x0 + inset, face.y0 + lip * 0.45f, face.x1 - inset, face.y0 + lip * 1.25f,
                          lip * 0.4f, hl);
    }
}

// Case matters: "FormButtonSelected" is true, "NotSelected" and "UnSelected" are ruled out by what
// stands before the word, and "Unselected" does not contain it at all. Only the first occurrence
// is examined.
bool ScreenComposer::SpriteSelected(std::string_view sprite) {
    const std::size_t at = sprite.find("Selected");
    if (at == std::string_view::npos) return false;
    const std::string_view before = sprite.substr(0, at);
    return !(before.ends_with("Not") || before.ends_with("Un") || before.ends_with("un") ||
             before.ends_with("_not"));
}

// Remembers misses as well as hits, so the painter is asked once per name. The rule for adding
// "UI/" must stay the same as in ComposeImage, or a drawing found here would be drawn under
// another name.
bool ScreenComposer::SpriteArt(std::string_view sprite) {
    if (auto it = spriteArt_.find(sprite); it != spriteArt_.end()) return it->second;
    const bool found = painter_->HasArt(sprite.find('/') == std::string_view::npos ? "UI/" + std::string(sprite)
                                                                                    : std::string(sprite));
    spriteArt_.emplace(std::string(sprite), found);
    return found;
}

// A sprite without a drawing is a themed panel of the image's colour: rounded, lifted by a soft shadow, with
// a darker edge; a selected-state sprite ("FormButtonSelected") gets a bright frame, so a sprite swap stays
// visible.
void ScreenComposer::ComposeSprite(const PixelBox& box, std::string_view sprite, Color c, float alpha) {
    const float side = std::min(box.width(), box.height());
    const float radius = side * kSpriteCorner;
    DrawCommand& panel = list_.RoundedRect(box.x0, box.y0, box.x1, box.y1, radius, c);
    // See-through panels get no shadow, nor do those under 24 pixels. At a side of 100 the shadow
    // is 4 down with a blur of 6; the caps of 10 and 14 hold it back on large panels.
    if (c.a >= 0.99f && side >= 24) {
        panel.shadow = kShadow;
        panel.shadowY = std::min(10.f, side * 0.04f);
        panel.shadowBlur = std::min(14.f, side * 0.06f);
    }
    panel.stroke = Shade(c, 0.8f);
    panel.strokeWidth = std::clamp(side * 0.02f, 1.f, 3.f);
    if (!SpriteSelected(sprite)) return;
    Color frame = kSelectedFrame;
    frame.a *= alpha;
    const float w = std::max(3.f, side * kSelectedFrameWidth);
    // The rectangle is inset by half the stroke so that the frame's outer edge meets the panel's
    // edge: a width of 4 covers pixels 0 to 4. The fill is transparent and leaves the panel
    // visible.
    DrawCommand& f = list_.RoundedRect(box.x0 + w * 0.5f, box.y0 + w * 0.5f, box.x1 - w * 0.5f,
                                       box.y1 - w * 0.5f, std::max(0.f, radius - w * 0.5f), {0, 0, 0, 0});
    f.stroke = frame;
    f.strokeWidth = w;
}

// The part a filled image shows: a strip from its origin edge, or a sweep around its origin (radial, angles
// in the rectangle's own proportions as the image's quads are).
void ScreenComposer::ComposeFill(const PixelBox& r, const engine::Image& image, Color c) {
    // NaN is turned into 0 before the clamp and so shows nothing.
    const float amount = std::isnan(image.fillAmount()) ? 0.f : engine::Clamp01(image.fillAmount());
    if (amount <= 0 || r.Empty()) return;
    // A full image is a plain rectangle whatever the method, which spares the fan and its clip.
    if (amount >= 1) {
        list_.Rect(r.x0, r.y0, r.x1, r.y1, c);
        return;
    }
    const int origin = image.fillOrigin;
    PixelBox part = r;
    switch (image.fillMethod) {
        // Origin 1 is the right edge, any other value the left. A width of 200 at 0.25 shows 150
        // to 200 from the right, or 0 to 50 from the left.
        case engine::FillMethod::Horizontal:
            if (origin == 1)
                part.x0 = r.x1 - r.width() * amount;
            else
                part.x1 = r.x0 + r.width() * amount;
            list_.Rect(part.x0, part.y0, part.x1, part.y1, c);
            return;
        case engine::FillMethod::Vertical:
            if (origin == 1)
                part.y1 = r.y0 + r.height() * amount;  // from the top down
            else
                part.y0 = r.y1 - r.height() * amount;  // from the bottom up
            list_.Rect(part.x0, part.y0, part.x1, part.y1, c);
            return;
        default:
            break;
    }
    const bool cw = image.fillClockwise;
    float cx = (r.x0 + r.x1) * 0.5f, cy = (r.y0 + r.y1) * 0.5f;
    float sx = r.width() * 0.5f, sy = r.height() * 0.5f;
    float startDeg = 0, sweep = 360;
    // Wraps any origin into 0 to 3 so that it can index the tables; -1 becomes 3.
    const int o = ((origin % 4) + 4) % 4;
    switch (image.fillMethod) {
        // The centre is a corner: 0 bottom left, 1 top left, 2 top right, 3 bottom right. Angles
        // run counter-clockwise from the right, so origin 0 clockwise starts at 90, straight up,
        // and ends at 0.
        case engine::FillMethod::Radial90: {
            sx = r.width();
            sy = r.height();
            cx = (o == 0 || o == 1) ? r.x0 : r.x1;
            cy = (o == 0 || o == 3) ? r.y1 : r.y0;
            static constexpr float kCw[4] = {90, 0, -90, 180}, kCcw[4] = {0, -90, 180, 90};
            startDeg = cw ? kCw[o] : kCcw[o];
            sweep = 90;
            break;
        }
        // The centre is the middle of an edge: 0 bottom, 1 left, 2 top, 3 right. The radius away
        // from that edge becomes the full side, as the whole rectangle lies to one side of it.
        case engine::FillMethod::Radial180: {
            if (o == 0 || o == 2) {
                sy = r.height();
                cy = o == 0 ? r.y1 : r.y0;
            } else {
                sx = r.width();
                cx = o == 1 ? r.x0 : r.x1;
            }
            static constexpr float kCw[4] = {180, 90, 0, -90}, kCcw[4] = {0, -90, 180, 90};
            startDeg = cw ? kCw[o] : kCcw[o];
            sweep = 180;
            break;
        }
        default: {
            static constexpr float kStart[4] = {-90, 0, 90, 180};  // bottom, right, top, left
            startDeg = kStart[o];
            break;
        }
    }
    // A fan from the centre well past the rectangle, clipped to it.
    const float limit = amount * sweep;
    // Half of a 180 degree sweep is 90 degrees, which makes 15 steps. At least one step is needed,
    // as the loop divides by this number.
    const int steps = std::clamp(static_cast<int>(std::ceil(limit / kRadialStepDegrees)), 1,
                                 static_cast<int>(kMaxUiFillPoints) - 2);
    points_.clear();
    points_.push_back({cx, cy});
    for (int i = 0; i <= steps; ++i) {
        const float deg =
            startDeg + (cw ? -1.f : 1.f) * limit * static_cast<float>(i) / static_cast<float>(steps);
        const float a = deg * engine::Quat::kDegToRad;
        // A corner lies about 1.41 radii from the centre in these proportions, so 1.5 passes it
        // even where the straight edges between rim points dip inward. The sine is subtracted
        // because pixel y grows downward.
        points_.push_back({cx + std::cos(a) * sx * 1.5f, cy - std::sin(a) * sy * 1.5f});
    }
    list_.PushClip(r.x0, r.y0, r.x1, r.y1);  // within the mask's clip, if any; the pop returns to it
    list_.Polygon(points_, c);
    list_.PopClip();
}

// ---- toast ----

int ScreenComposer::ToastFontPixels(Vec2 screen) {
    // Four percent of the shorter side, so turning the screen keeps the size: 1080 by 1920 gives
    // 43. Small screens stop at 12.
    return std::max(12, static_cast<int>(std::lround(std::min(screen.x, screen.y) * 0.04f)));
}

// Text of 200 by 40 at font 40 on a 1000 by 2000 screen is padded to 280 by 88 and spans 360 to
// 640 across and 1712 to 1800 down. Rounding down keeps the edges on whole pixels.
ScreenComposer::Box ScreenComposer::ToastBox(Vec2 screen, Vec2 textSize, int fontPixels) {
    const float padX = static_cast<float>(fontPixels) * 1.0f, padY = static_cast<float>(fontPixels) * 0.6f;
    const float w = textSize.x + 2 * padX, h = textSize.y + 2 * padY;
    const float bottom =
        screen.y * 0.9f;  // a tenth of the screen above the bottom edge, as Android places it
    return {std::floor((screen.x - w) * 0.5f), std::floor(bottom - h), std::floor((screen.x - w) * 0.5f) + w,
            std::floor(bottom)};
}

void ScreenComposer::ComposeToast(Vec2 screen) {
    const platform::ToastEntry* toast = platform::Phone::Current().VisibleToast();
    if (!toast || toast->text.empty()) return;
    const int font = ToastFontPixels(screen);
    // Text and side padding together take at most 80 percent of the width: at 1080 with font 43
    // that leaves 778 for the text.
    const float maxText = screen.x * 0.8f - 2.f * static_cast<float>(font);
    // Measured once per toast id and kept for the following frames, so a toast with new text needs
    // a new id.
    if (toast->id != toastId_) {
        toastSize_ = measure_->Measure(toast->text, static_cast<float>(font), 400, maxText);
        toastId_ = toast->id;
    }
    const Box box = ToastBox(screen, toastSize_, font);
    list_.RoundedRect(box.x0, box.y0, box.x1, box.y1,
                      std::min((box.y1 - box.y0) * 0.5f, static_cast<float>(font)), kToastBackground);
    // The text area is the width used for measuring, centred on the box, and not the box's own
    // width. Lines then break where they did in the measurement.
    const float cx = (box.x0 + box.x1) * 0.5f;
    list_
        .Text(cx - maxText * 0.5f, box.y0, cx + maxText * 0.5f, box.y1, toast->text, kToastText,
              static_cast<float>(font))
        .flags |= engine::kWrap;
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
    // Compares with what is left of the running pulse. Halfway through, a heavy 14 is down to 7,
    // so a light 4 is ignored while a medium 9 takes over. A start time below zero means none has
    // run, and a clock that went back lets the new pulse in.
    if (startedAt_ >= 0 && t >= 0 && t < kSeconds && amplitude_ * (1.0 - t / kSeconds) > a) return;
    startedAt_ = now;
    amplitude_ = a;
}

// Depends only on the time passed in and changes nothing, so it may be asked repeatedly within a
// frame.
Vec2 ScreenShake::Offset(double now) const {
    if (startedAt_ < 0) return {};
    const double t = now - startedAt_;
    if (t < 0 || t >= kSeconds) return {};
    const float fade = static_cast<float>(1.0 - t / kSeconds);
    const float w = static_cast<float>(t) * 95.f;
    // The two axes swing at different rates, so the path is not a plain loop, and the vertical
    // swing is 60 percent of the horizontal. At the start a pulse of 14 gives (0, 8.4); the linear
    // fade brings both to zero at the end.
    return {amplitude_ * fade * std::sin(w), amplitude_ * fade * 0.6f * std::cos(w * 1.3f)};
}

// ---- automation ----

bool Screenshot(const std::filesystem::path& file, std::string* error) {
    // Screen() needs a current runtime, so its absence is reported as an error here. The error
    // pointer may be null.
    if (!engine::Runtime::HasCurrent()) {
        if (error) *error = "no app is running to take a screenshot of";
        return false;
    }
    ScreenComposer& screen = Screen();
    // Rendering comes first because WritePng is given no frame; this way the file shows the state
    // at the moment of the call.
    screen.Render();
    return screen.painter().WritePng(file, error);
}

}  // namespace shiftrace::app
