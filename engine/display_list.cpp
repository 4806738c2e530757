/*
 * Builds a frame's draw commands and reads back the pooled data they point to. The shorthands
 * append points, spans or characters to their pools, then fill in a command holding index ranges
 * into them. Those ranges stay valid while the pools grow, but not across Clear, which empties all
 * of them at once. The readers turn a range back into a view and shorten or empty one that runs
 * past its pool.
 */
#include "engine/display_list.h"

#include <algorithm>
#include <cmath>

namespace engine {

// Matrix product with `o` on the left, so order matters: Translate(10, 0).Then(Scale(2, 2)) gives
// e = 2*10 = 20, while Scale(2, 2).Then(Translate(10, 0)) gives e = 10.
Affine Affine::Then(const Affine& o) const {
    return {o.a * a + o.c * b, o.b * a + o.d * b,       o.a * c + o.c * d,
            o.b * c + o.d * d, o.a * e + o.c * f + o.e, o.b * e + o.d * f + o.f};
}

// Maps (1, 0) to about (0, 1) for 90 degrees, so in the list's y-down pixels a positive angle
// looks clockwise.
Affine Affine::Rotate(float degrees) {
    const float r = degrees * Quat::kDegToRad;
    const float cs = std::cos(r), sn = std::sin(r);
    return {cs, sn, -sn, cs, 0, 0};
}

void DisplayList::Clear(float width, float height) {
    width_ = width;
    height_ = height;
    commands_.clear();
    points_.clear();
    spans_.clear();
    chars_.clear();
}

std::string_view DisplayList::String(std::uint32_t offset, std::uint32_t length) const {
    // substr throws when the offset is past the end, hence the check. It shortens a long length
    // itself: offset 3, length 10 in 5 characters yields 2.
    if (offset > chars_.size()) return {};
    return std::string_view(chars_).substr(offset, length);
}

std::span<const Vec2> DisplayList::Points(const DrawCommand& c) const {
    // Must come before the subtraction below, which would wrap around if first exceeded the size.
    // subspan does no clamping of its own: first 8, count 5 in 10 points yields 2.
    if (c.first > points_.size()) return {};
    return std::span<const Vec2>(points_).subspan(c.first,
                                                  std::min<std::size_t>(c.count, points_.size() - c.first));
}

std::span<const TextSpan> DisplayList::Spans(const DrawCommand& c) const {
    if (c.first > spans_.size()) return {};
    return std::span<const TextSpan>(spans_).subspan(c.first,
                                                     std::min<std::size_t>(c.count, spans_.size() - c.first));
}

DrawCommand& DisplayList::Add(DrawOp op) {
    DrawCommand& c = commands_.emplace_back();
    c.op = op;
    return c;
}

std::uint32_t DisplayList::AddChars(std::string_view s) {
    const auto at = static_cast<std::uint32_t>(chars_.size());
    chars_.append(s);
    return at;
}

// `p` must not view this list's own points, because vector::insert does not allow a source range
// inside itself.
std::uint32_t DisplayList::AddPoints(std::span<const Vec2> p) {
    const auto at = static_cast<std::uint32_t>(points_.size());
    points_.insert(points_.end(), p.begin(), p.end());
    return at;
}

std::uint32_t DisplayList::AddSpan(std::string_view text, Color color) {
    const auto at = static_cast<std::uint32_t>(spans_.size());
    // Stores the character offset in the span, while the caller gets the span's index.
    spans_.push_back({AddChars(text), static_cast<std::uint32_t>(text.size()), color});
    return at;
}

DrawCommand& DisplayList::ClearTo(Color c) {
    DrawCommand& d = Add(DrawOp::Clear);
    // The size comes from the last Clear(width, height), so that call has to come first.
    d.x1 = width_;
    d.y1 = height_;
    d.fill = d.fill2 = c;
    return d;
}

DrawCommand& DisplayList::ClearGradient(Color top, Color bottom) {
    DrawCommand& d = ClearTo(top);
    d.fill2 = bottom;
    d.flags |= kGradient;
    return d;
}

DrawCommand& DisplayList::Rect(float x0, float y0, float x1, float y1, Color c) {
    DrawCommand& d = Add(DrawOp::FillRect);
    d.x0 = x0, d.y0 = y0, d.x1 = x1, d.y1 = y1;
    d.fill = d.fill2 = c;
    return d;
}

DrawCommand& DisplayList::RoundedRect(float x0, float y0, float x1, float y1, float radius, Color c) {
    DrawCommand& d = Rect(x0, y0, x1, y1, c);
    d.op = DrawOp::RoundedRect;
    d.radius = radius;
    return d;
}

DrawCommand& DisplayList::Polygon(std::span<const Vec2> p, Color c) {
    const std::uint32_t first = AddPoints(p);
    DrawCommand& d = Add(DrawOp::Polygon);
    d.first = first;
    d.count = static_cast<std::uint32_t>(p.size());
    d.fill = d.fill2 = c;
    return d;
}

DrawCommand& DisplayList::Ellipse(float x0, float y0, float x1, float y1, Color c) {
    DrawCommand& d = Rect(x0, y0, x1, y1, c);
    d.op = DrawOp::Ellipse;
    return d;
}

DrawCommand& DisplayList::Capsule(Vec2 a, Vec2 b, float radius, Color c) {
    const Vec2 ends[2] = {a, b};
    DrawCommand& d = Polygon(ends, c);
    d.op = DrawOp::Capsule;
    d.radius = radius;
    // Bounds of the whole shape, radius included: ends (10, 20) and (30, 20) with radius 5 give 5,
    // 15 to 35, 25.
    d.x0 = std::min(a.x, b.x) - radius, d.y0 = std::min(a.y, b.y) - radius;
    d.x1 = std::max(a.x, b.x) + radius, d.y1 = std::max(a.y, b.y) + radius;
    return d;
}

DrawCommand& DisplayList::Text(float x0, float y0, float x1, float y1, std::string_view text, Color c,
                               float pixelSize) {
    // Further spans must be added before any other text, since a command can only name one
    // contiguous run.
    const std::uint32_t first = AddSpan(text, c);
    DrawCommand& d = Add(DrawOp::Text);
    d.x0 = x0, d.y0 = y0, d.x1 = x1, d.y1 = y1;
    d.first = first;
    d.count = 1;
    d.textSize = pixelSize;
    return d;
}

DrawCommand& DisplayList::Art(std::string_view asset, std::string_view element, const Affine& m, Color tint) {
    const std::uint32_t a = AddChars(asset);
    const std::uint32_t e = AddChars(element);
    DrawCommand& d = Add(DrawOp::Art);
    d.asset = a, d.assetLength = static_cast<std::uint32_t>(asset.size());
    d.element = e, d.elementLength = static_cast<std::uint32_t>(element.size());
    d.m = m;
    d.fill = d.fill2 = tint;
    return d;
}

DrawCommand& DisplayList::ArtPolygon(std::span<const Vec2> p, std::string_view asset,
                                     std::string_view element, const Affine& tile, Color tint) {
    // Art appends only characters and a command, so this point index still holds afterwards.
    const std::uint32_t first = AddPoints(p);
    DrawCommand& d = Art(asset, element, tile, tint);
    d.op = DrawOp::ArtPolygon;
    d.first = first;
    d.count = static_cast<std::uint32_t>(p.size());
    return d;
}

DrawCommand& DisplayList::PushClip(float x0, float y0, float x1, float y1, float radius) {
    DrawCommand& d = Add(DrawOp::PushClip);
    d.x0 = x0, d.y0 = y0, d.x1 = x1, d.y1 = y1;
    d.radius = radius;
    return d;
}

DrawCommand& DisplayList::PopClip() { return Add(DrawOp::PopClip); }

std::size_t DisplayList::Count(DrawOp op) const {
    return static_cast<std::size_t>(
        std::count_if(commands_.begin(), commands_.end(), [op](const DrawCommand& c) { return c.op == op; }));
}

}  // namespace engine
