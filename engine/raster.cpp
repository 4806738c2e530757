// Every frame of the window runs through these loops; unoptimised they cost a frame rate (about 200 ms for
// a few full-screen panels), so debug builds optimise this file too, helpers forced inline.
#if defined(__GNUC__) && !defined(__clang__) && !defined(__OPTIMIZE__)
#pragma GCC optimize("O3")
#endif
#include "engine/raster.h"

#include <algorithm>
#include <limits>
#include <bit>
#include <cmath>
#include <cstring>
#include <numbers>
#include <unordered_map>

namespace engine {

static_assert(sizeof(Rgba8) == 4, "pixels are copied as 32-bit words");

// Debug builds do not inline on their own; the per-pixel helpers must be.
#if defined(__GNUC__)
#define SHIFTRACE_PIXEL_INLINE [[gnu::always_inline]] inline
#else
#define SHIFTRACE_PIXEL_INLINE inline
#endif

namespace {

SHIFTRACE_PIXEL_INLINE std::uint32_t Pack(Rgba8 c) { return std::bit_cast<std::uint32_t>(c); }

SHIFTRACE_PIXEL_INLINE Rgba8 Unpack(std::uint32_t v) { return std::bit_cast<Rgba8>(v); }

std::uint8_t Channel(float v) {
    if (!(v > 0)) return 0;  // NaN too
    if (v >= 1) return 255;
    return static_cast<std::uint8_t>(v * 255.f + 0.5f);
}

// Source over destination with the source's coverage times its alpha `a` (0..255):
//   c' = round((s * a + d * (255 - a)) / 255),  alpha' = a + round(d_alpha * (255 - a) / 255).
// Two channels are worked at once in 16-bit lanes of a 32-bit word (no lane exceeds 255 * 255); the source's
// alpha byte is taken as 255 so the alpha lane comes out as above whatever the byte order.
struct Source {
    std::uint32_t rb = 0, ga = 0, solid = 0;
    unsigned a = 0, inv = 255;
};

Source MakeSource(Rgba8 c, unsigned a) {
    c.a = 255;
    Source s;
    s.solid = Pack(c);
    s.a = std::min(a, 255u);
    s.inv = 255 - s.a;
    s.rb = (s.solid & 0x00FF00FFu) * s.a;
    s.ga = ((s.solid >> 8) & 0x00FF00FFu) * s.a;
    return s;
}

SHIFTRACE_PIXEL_INLINE std::uint32_t Div255Lanes(std::uint32_t x) {
    x += 0x00800080u;
    return ((x + ((x >> 8) & 0x00FF00FFu)) >> 8) & 0x00FF00FFu;
}

SHIFTRACE_PIXEL_INLINE void Apply(std::uint32_t& dst, const Source& s) {
    const std::uint32_t d = dst;
    const std::uint32_t rb = Div255Lanes((d & 0x00FF00FFu) * s.inv + s.rb);
    const std::uint32_t ga = Div255Lanes(((d >> 8) & 0x00FF00FFu) * s.inv + s.ga);
    dst = rb | (ga << 8);
}

void Blend(std::uint32_t& dst, Rgba8 src, unsigned a) {
    if (a == 0) return;
    const Source s = MakeSource(src, a);
    if (s.a == 255) dst = s.solid;
    else Apply(dst, s);
}

SHIFTRACE_PIXEL_INLINE void Put(std::uint32_t& dst, const Source& s) {
    if (s.a == 255) dst = s.solid;
    else if (s.a != 0) Apply(dst, s);
}

// A run of pixels under one source.
void BlendRun(std::uint32_t* p, int n, const Source& s) {
    if (s.a == 0) return;
    if (s.a == 255) {
        std::fill(p, p + n, s.solid);
        return;
    }
    for (int i = 0; i < n; ++i) Apply(p[i], s);
}

// First pixel whose centre is at or past v.
int PixelEdge(float v) {
    if (std::isnan(v)) return 0;
    v = std::clamp(v, -1.0e7f, 1.0e7f);
    return static_cast<int>(std::ceil(v - 0.5f));
}

int RoundPixel(float v) { return static_cast<int>(std::floor(v + 0.5f)); }

bool Finite(Vec2 v) { return std::isfinite(v.x) && std::isfinite(v.y); }

constexpr float kTwoPi = 2.f * std::numbers::pi_v<float>;
constexpr float kDeg = std::numbers::pi_v<float> / 180.f;

// ---- UTF-8 ----

char32_t DecodeUtf8(const std::string& s, std::size_t& i) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
        ++i;
        return c;
    }
    const int extra = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : -1;
    if (extra < 0 || c > 0xF4 || i + static_cast<std::size_t>(extra) >= s.size()) {
        ++i;
        return 0xFFFD;
    }
    char32_t cp = c & (0x3F >> extra);
    for (int k = 1; k <= extra; ++k) {
        const auto cc = static_cast<unsigned char>(s[i + static_cast<std::size_t>(k)]);
        if ((cc & 0xC0) != 0x80) {
            ++i;
            return 0xFFFD;
        }
        cp = (cp << 6) | (cc & 0x3F);
    }
    i += static_cast<std::size_t>(extra) + 1;
    return cp > 0x10FFFF ? 0xFFFD : cp;
}

// ---- built-in block font: 5x7 cells for ' '..'~', one byte per column, bit 0 the top row ----

constexpr std::uint8_t kBlockFont[95][5] = {
    {0x00, 0x00, 0x00, 0x00, 0x00}, {0x00, 0x00, 0x5F, 0x00, 0x00}, {0x00, 0x07, 0x00, 0x07, 0x00},
    {0x14, 0x7F, 0x14, 0x7F, 0x14}, {0x24, 0x2A, 0x7F, 0x2A, 0x12}, {0x23, 0x13, 0x08, 0x64, 0x62},
    {0x36, 0x49, 0x55, 0x22, 0x50}, {0x00, 0x05, 0x03, 0x00, 0x00}, {0x00, 0x1C, 0x22, 0x41, 0x00},
    {0x00, 0x41, 0x22, 0x1C, 0x00}, {0x08, 0x2A, 0x1C, 0x2A, 0x08}, {0x08, 0x08, 0x3E, 0x08, 0x08},
    {0x00, 0x50, 0x30, 0x00, 0x00}, {0x08, 0x08, 0x08, 0x08, 0x08}, {0x00, 0x60, 0x60, 0x00, 0x00},
    {0x20, 0x10, 0x08, 0x04, 0x02}, {0x3E, 0x51, 0x49, 0x45, 0x3E}, {0x00, 0x42, 0x7F, 0x40, 0x00},
    {0x42, 0x61, 0x51, 0x49, 0x46}, {0x21, 0x41, 0x45, 0x4B, 0x31}, {0x18, 0x14, 0x12, 0x7F, 0x10},
    {0x27, 0x45, 0x45, 0x45, 0x39}, {0x3C, 0x4A, 0x49, 0x49, 0x30}, {0x01, 0x71, 0x09, 0x05, 0x03},
    {0x36, 0x49, 0x49, 0x49, 0x36}, {0x06, 0x49, 0x49, 0x29, 0x1E}, {0x00, 0x36, 0x36, 0x00, 0x00},
    {0x00, 0x56, 0x36, 0x00, 0x00}, {0x08, 0x14, 0x22, 0x41, 0x00}, {0x14, 0x14, 0x14, 0x14, 0x14},
    {0x00, 0x41, 0x22, 0x14, 0x08}, {0x02, 0x01, 0x51, 0x09, 0x06}, {0x32, 0x49, 0x79, 0x41, 0x3E},
    {0x7E, 0x11, 0x11, 0x11, 0x7E}, {0x7F, 0x49, 0x49, 0x49, 0x36}, {0x3E, 0x41, 0x41, 0x41, 0x22},
    {0x7F, 0x41, 0x41, 0x22, 0x1C}, {0x7F, 0x49, 0x49, 0x49, 0x41}, {0x7F, 0x09, 0x09, 0x01, 0x01},
    {0x3E, 0x41, 0x41, 0x51, 0x32}, {0x7F, 0x08, 0x08, 0x08, 0x7F}, {0x00, 0x41, 0x7F, 0x41, 0x00},
    {0x20, 0x40, 0x41, 0x3F, 0x01}, {0x7F, 0x08, 0x14, 0x22, 0x41}, {0x7F, 0x40, 0x40, 0x40, 0x40},
    {0x7F, 0x02, 0x04, 0x02, 0x7F}, {0x7F, 0x04, 0x08, 0x10, 0x7F}, {0x3E, 0x41, 0x41, 0x41, 0x3E},
    {0x7F, 0x09, 0x09, 0x09, 0x06}, {0x3E, 0x41, 0x51, 0x21, 0x5E}, {0x7F, 0x09, 0x19, 0x29, 0x46},
    {0x46, 0x49, 0x49, 0x49, 0x31}, {0x01, 0x01, 0x7F, 0x01, 0x01}, {0x3F, 0x40, 0x40, 0x40, 0x3F},
    {0x1F, 0x20, 0x40, 0x20, 0x1F}, {0x7F, 0x20, 0x18, 0x20, 0x7F}, {0x63, 0x14, 0x08, 0x14, 0x63},
    {0x03, 0x04, 0x78, 0x04, 0x03}, {0x61, 0x51, 0x49, 0x45, 0x43}, {0x00, 0x7F, 0x41, 0x41, 0x00},
    {0x02, 0x04, 0x08, 0x10, 0x20}, {0x00, 0x41, 0x41, 0x7F, 0x00}, {0x04, 0x02, 0x01, 0x02, 0x04},
    {0x40, 0x40, 0x40, 0x40, 0x40}, {0x00, 0x01, 0x02, 0x04, 0x00}, {0x20, 0x54, 0x54, 0x54, 0x78},
    {0x7F, 0x48, 0x44, 0x44, 0x38}, {0x38, 0x44, 0x44, 0x44, 0x20}, {0x38, 0x44, 0x44, 0x48, 0x7F},
    {0x38, 0x54, 0x54, 0x54, 0x18}, {0x08, 0x7E, 0x09, 0x01, 0x02}, {0x08, 0x14, 0x54, 0x54, 0x3C},
    {0x7F, 0x08, 0x04, 0x04, 0x78}, {0x00, 0x44, 0x7D, 0x40, 0x00}, {0x20, 0x40, 0x44, 0x3D, 0x00},
    {0x00, 0x7F, 0x10, 0x28, 0x44}, {0x00, 0x41, 0x7F, 0x40, 0x00}, {0x7C, 0x04, 0x18, 0x04, 0x78},
    {0x7C, 0x08, 0x04, 0x04, 0x78}, {0x38, 0x44, 0x44, 0x44, 0x38}, {0x7C, 0x14, 0x14, 0x14, 0x08},
    {0x08, 0x14, 0x14, 0x18, 0x7C}, {0x7C, 0x08, 0x04, 0x04, 0x08}, {0x48, 0x54, 0x54, 0x54, 0x20},
    {0x04, 0x3F, 0x44, 0x40, 0x20}, {0x3C, 0x40, 0x40, 0x20, 0x7C}, {0x1C, 0x20, 0x40, 0x20, 0x1C},
    {0x3C, 0x40, 0x30, 0x40, 0x3C}, {0x44, 0x28, 0x10, 0x28, 0x44}, {0x0C, 0x50, 0x50, 0x50, 0x3C},
    {0x44, 0x64, 0x54, 0x4C, 0x44}, {0x00, 0x08, 0x36, 0x41, 0x00}, {0x00, 0x00, 0x7F, 0x00, 0x00},
    {0x00, 0x41, 0x36, 0x08, 0x00}, {0x02, 0x01, 0x02, 0x04, 0x02},
};

int BlockScale(int pixelSize) { return std::max(1, (pixelSize + 4) / 9); }

GlyphCache::Glyph BlockGlyph(int pixelSize, char32_t cp) {
    const int s = BlockScale(pixelSize);
    GlyphCache::Glyph g;
    g.advance = 6 * s;
    if (cp == ' ' || cp == '\t' || cp == 0xA0) return g;
    const std::uint8_t* cols = kBlockFont['?' - ' '];
    if (cp >= 0x20 && cp <= 0x7E) cols = kBlockFont[cp - 0x20];
    g.left = 0;
    g.top = -7 * s;
    g.width = 5 * s;
    g.height = 7 * s;
    g.coverage.assign(static_cast<std::size_t>(g.width * g.height), 0);
    for (int c = 0; c < 5; ++c)
        for (int r = 0; r < 7; ++r) {
            if (!((cols[c] >> r) & 1)) continue;
            for (int y = r * s; y < (r + 1) * s; ++y)
                std::fill_n(g.coverage.begin() + y * g.width + c * s, s, std::uint8_t{255});
        }
    return g;
}

}  // namespace

Rgba8 ToRgba8(Color c) { return {Channel(c.r), Channel(c.g), Channel(c.b), Channel(c.a)}; }

// ---- Framebuffer ----

void Framebuffer::Resize(int width, int height) {
    w_ = std::max(0, width);
    h_ = std::max(0, height);
    px_.resize(static_cast<std::size_t>(w_) * static_cast<std::size_t>(h_));
}

Rgba8 Framebuffer::At(int x, int y) const {
    if (x < 0 || y < 0 || x >= w_ || y >= h_) return {};
    return Unpack(px_[static_cast<std::size_t>(y) * static_cast<std::size_t>(w_) + static_cast<std::size_t>(x)]);
}

// ---- GlyphCache ----

struct GlyphCache::Impl {
    std::unordered_map<std::uint64_t, Glyph> glyphs;
    std::unordered_map<int, Metrics> metrics;
    std::unique_ptr<FontFace> face;
    std::string fallback;
};

GlyphCache::GlyphCache(std::unique_ptr<FontFace> face, std::string fallbackReason) : impl_(std::make_unique<Impl>()) {
    impl_->face = std::move(face);
    if (!impl_->face) impl_->fallback = std::move(fallbackReason);
}

GlyphCache::~GlyphCache() = default;

bool GlyphCache::trueType() const { return impl_->face != nullptr; }

const std::string& GlyphCache::fallbackReason() const { return impl_->fallback; }

std::size_t GlyphCache::CachedGlyphs() const { return impl_->glyphs.size(); }

const GlyphCache::Glyph& GlyphCache::Get(int pixelSize, char32_t cp) {
    pixelSize = std::clamp(pixelSize, 1, kMaxPixelSize);
    const std::uint64_t key = (static_cast<std::uint64_t>(pixelSize) << 32) | static_cast<std::uint64_t>(cp);
    auto it = impl_->glyphs.find(key);
    if (it != impl_->glyphs.end()) return it->second;
    if (impl_->glyphs.size() >= kMaxGlyphs) impl_->glyphs.clear();
    Glyph g;
    if (!impl_->face || !impl_->face->Render(pixelSize, cp, g)) g = BlockGlyph(pixelSize, cp);
    return impl_->glyphs.emplace(key, std::move(g)).first->second;
}

GlyphCache::Metrics GlyphCache::MetricsFor(int pixelSize) {
    pixelSize = std::clamp(pixelSize, 1, kMaxPixelSize);
    auto it = impl_->metrics.find(pixelSize);
    if (it != impl_->metrics.end()) return it->second;
    Metrics m;
    if (impl_->face) m = impl_->face->MetricsAt(pixelSize);
    if (m.lineSkip <= 0) {
        const int s = BlockScale(pixelSize);
        m.ascent = 8 * s;
        m.lineSkip = 10 * s;
    }
    if (impl_->metrics.size() >= 256) impl_->metrics.clear();
    impl_->metrics.emplace(pixelSize, m);
    return m;
}

// ---- Raster: fills ----

void Raster::SetClip(const PixelRect& r) {
    clip_ = r;
    clipped_ = true;
}

Raster::Bounds Raster::ClipBounds() const {
    Bounds b{0, 0, fb_->width(), fb_->height()};
    if (clipped_) {
        b.x0 = std::max(b.x0, PixelEdge(clip_.x0));
        b.y0 = std::max(b.y0, PixelEdge(clip_.y0));
        b.x1 = std::min(b.x1, PixelEdge(clip_.x1));
        b.y1 = std::min(b.y1, PixelEdge(clip_.y1));
    }
    return b;
}

Raster::Bounds Raster::Cover(const PixelRect& r) const {
    if (r.Empty()) return {0, 0, 0, 0};  // NaN edges read as empty too
    Bounds b = ClipBounds();
    b.x0 = std::max(b.x0, PixelEdge(r.x0));
    b.y0 = std::max(b.y0, PixelEdge(r.y0));
    b.x1 = std::min(b.x1, PixelEdge(r.x1));
    b.y1 = std::min(b.y1, PixelEdge(r.y1));
    return b;
}

void Raster::Clear(Color c) {
    const std::uint32_t v = Pack(ToRgba8(c));
    for (int y = 0; y < fb_->height(); ++y) std::fill_n(fb_->Row(y), fb_->width(), v);
}

void Raster::FillRect(const PixelRect& r, Color c) {
    const Rgba8 col = ToRgba8(c);
    if (col.a == 0) return;
    const Bounds b = Cover(r);
    if (b.Empty()) return;
    const Source src = MakeSource(col, col.a);
    for (int y = b.y0; y < b.y1; ++y) BlendRun(fb_->Row(y) + b.x0, b.x1 - b.x0, src);
}

void Raster::FillRect(const PixelRect& r, Color c, const FillSpec& fill) {
    const float amount = std::isnan(fill.amount) ? 0.f : Clamp01(fill.amount);
    if (amount <= 0 || r.Empty()) return;
    if (amount >= 1) return FillRect(r, c);
    const int origin = fill.origin;
    PixelRect part = r;
    switch (fill.method) {
        case FillMethod::Horizontal:
            if (origin == 1) part.x0 = r.x1 - r.width() * amount;
            else part.x1 = r.x0 + r.width() * amount;
            return FillRect(part, c);
        case FillMethod::Vertical:
            if (origin == 1) part.y1 = r.y0 + r.height() * amount;  // from the top down
            else part.y0 = r.y1 - r.height() * amount;              // from the bottom up
            return FillRect(part, c);
        default: break;
    }
    // Radial: angles are measured in y-up space around a centre, normalised by the rectangle's extent so the
    // sweep follows the rectangle's diagonals as the image's quads do.
    const bool cw = fill.clockwise;
    float cx = (r.x0 + r.x1) * 0.5f, cy = (r.y0 + r.y1) * 0.5f;  // pixel space
    float sx = r.width() * 0.5f, sy = r.height() * 0.5f;
    float startDeg = 0, sweep = kTwoPi;
    switch (fill.method) {
        case FillMethod::Radial90: {
            sx = r.width();
            sy = r.height();
            const int o = ((origin % 4) + 4) % 4;
            cx = (o == 0 || o == 1) ? r.x0 : r.x1;
            cy = (o == 0 || o == 3) ? r.y1 : r.y0;
            static constexpr float kCw[4] = {90, 0, -90, 180}, kCcw[4] = {0, -90, 180, 90};
            startDeg = cw ? kCw[o] : kCcw[o];
            sweep = kTwoPi / 4;
            break;
        }
        case FillMethod::Radial180: {
            const int o = ((origin % 4) + 4) % 4;  // bottom, left, top, right edge
            if (o == 0 || o == 2) {
                sy = r.height();
                cy = o == 0 ? r.y1 : r.y0;
            } else {
                sx = r.width();
                cx = o == 1 ? r.x0 : r.x1;
            }
            static constexpr float kCw[4] = {180, 90, 0, -90}, kCcw[4] = {0, -90, 180, 90};
            startDeg = cw ? kCw[o] : kCcw[o];
            sweep = kTwoPi / 2;
            break;
        }
        default: {
            const int o = ((origin % 4) + 4) % 4;  // bottom, right, top, left
            static constexpr float kStart[4] = {-90, 0, 90, 180};
            startDeg = kStart[o];
            break;
        }
    }
    const Rgba8 col = ToRgba8(c);
    if (col.a == 0 || sx <= 0 || sy <= 0) return;
    const Source src = MakeSource(col, col.a);
    const float start = startDeg * kDeg;
    const float limit = amount * sweep;
    const Bounds b = Cover(r);
    for (int y = b.y0; y < b.y1; ++y) {
        std::uint32_t* row = fb_->Row(y);
        const float dy = (cy - (static_cast<float>(y) + 0.5f)) / sy;
        for (int x = b.x0; x < b.x1; ++x) {
            const float dx = (static_cast<float>(x) + 0.5f - cx) / sx;
            float a = std::atan2(dy, dx);
            a = cw ? start - a : a - start;
            a = std::fmod(a, kTwoPi);
            if (a < 0) a += kTwoPi;
            if (a <= limit) Put(row[x], src);
        }
    }
}

void Raster::FillRoundedRect(const PixelRect& r, float radius, Color c) {
    const Rgba8 col = ToRgba8(c);
    if (col.a == 0 || r.Empty()) return;
    const float rad = std::clamp(std::isnan(radius) ? 0.f : radius, 0.f, std::min(r.width(), r.height()) * 0.5f);
    if (rad < 0.5f) return FillRect(r, c);
    const float ix0 = r.x0 + rad, ix1 = r.x1 - rad, iy0 = r.y0 + rad, iy1 = r.y1 - rad;
    const Bounds b = Cover(r);
    for (int y = b.y0; y < b.y1; ++y) {
        std::uint32_t* row = fb_->Row(y);
        const float py = static_cast<float>(y) + 0.5f;
        const float dy = std::max({iy0 - py, 0.f, py - iy1});
        for (int x = b.x0; x < b.x1; ++x) {
            const float px = static_cast<float>(x) + 0.5f;
            const float dx = std::max({ix0 - px, 0.f, px - ix1});
            const float cover = dx == 0 && dy == 0 ? 1.f : Clamp01(rad - std::sqrt(dx * dx + dy * dy) + 0.5f);
            Blend(row[x], col, static_cast<unsigned>(col.a * cover + 0.5f));
        }
    }
}

void Raster::FillPolygon(std::span<const Vec2> points, Color c) {
    const std::size_t n = std::min(points.size(), kMaxPolygonPoints);
    const Rgba8 col = ToRgba8(c);
    if (n < 3 || col.a == 0) return;
    PixelRect box{points[0].x, points[0].y, points[0].x, points[0].y};
    for (std::size_t i = 0; i < n; ++i) {
        if (!Finite(points[i])) return;
        box.x0 = std::min(box.x0, points[i].x);
        box.y0 = std::min(box.y0, points[i].y);
        box.x1 = std::max(box.x1, points[i].x);
        box.y1 = std::max(box.y1, points[i].y);
    }
    const Bounds b = Cover(box);
    const Source src = MakeSource(col, col.a);
    float xs[kMaxPolygonPoints];
    for (int y = b.y0; y < b.y1; ++y) {
        const float yc = static_cast<float>(y) + 0.5f;
        std::size_t count = 0;
        for (std::size_t i = 0, j = n - 1; i < n; j = i++) {
            const Vec2 p = points[i], q = points[j];
            if ((p.y <= yc) == (q.y <= yc)) continue;
            xs[count++] = p.x + (yc - p.y) * (q.x - p.x) / (q.y - p.y);
        }
        std::sort(xs, xs + count);
        std::uint32_t* row = fb_->Row(y);
        for (std::size_t k = 0; k + 1 < count; k += 2) {
            const int x0 = std::max(b.x0, PixelEdge(xs[k]));
            const int x1 = std::min(b.x1, PixelEdge(xs[k + 1]));
            if (x1 > x0) BlendRun(row + x0, x1 - x0, src);
        }
    }
}

namespace {

// x-range [lo, hi] where k * x + c lies in [from, to]; false when empty.
bool LinearRange(float k, float c, float from, float to, float& lo, float& hi) {
    if (std::abs(k) < 1e-12f) {
        if (c < from || c > to) return false;
        lo = -std::numeric_limits<float>::infinity();
        hi = std::numeric_limits<float>::infinity();
        return true;
    }
    float x0 = (from - c) / k, x1 = (to - c) / k;
    if (x0 > x1) std::swap(x0, x1);
    lo = x0;
    hi = x1;
    return true;
}

// The x-range of row yc within distance r of the segment a-b: the union of the end discs and the band
// between them, one interval since the shape is convex. False when the row misses it.
bool CapsuleRow(Vec2 a, Vec2 b, float r, float yc, float& lo, float& hi) {
    bool any = false;
    auto merge = [&](float l, float h) {
        if (!(h >= l)) return;
        lo = any ? std::min(lo, l) : l;
        hi = any ? std::max(hi, h) : h;
        any = true;
    };
    for (Vec2 c : {a, b}) {
        const float dy = yc - c.y;
        if (std::abs(dy) <= r) {
            const float h = std::sqrt(r * r - dy * dy);
            merge(c.x - h, c.x + h);
        }
    }
    const Vec2 ab = b - a;
    const float len2 = ab.x * ab.x + ab.y * ab.y;
    if (len2 > 1e-12f) {
        const float len = std::sqrt(len2);
        float l0, h0, l1, h1;
        // Along the segment: 0 <= (p - a) . ab <= len2; across it: |ab x (p - a)| <= r * len.
        if (LinearRange(ab.x, (yc - a.y) * ab.y - a.x * ab.x, 0, len2, l0, h0) &&
            LinearRange(-ab.y, ab.x * (yc - a.y) + ab.y * a.x, -r * len, r * len, l1, h1))
            merge(std::max(l0, l1), std::min(h0, h1));
    }
    return any;
}

}  // namespace

void Raster::FillCapsule(Vec2 a, Vec2 b, float radius, Color c) {
    const Rgba8 col = ToRgba8(c);
    if (col.a == 0 || !Finite(a) || !Finite(b) || !(radius > 0) || !std::isfinite(radius)) return;
    const PixelRect box{std::min(a.x, b.x) - radius - 1, std::min(a.y, b.y) - radius - 1,
                        std::max(a.x, b.x) + radius + 1, std::max(a.y, b.y) + radius + 1};
    const Bounds bb = Cover(box);
    if (bb.Empty()) return;
    const Vec2 ab = b - a;
    const float len2 = ab.x * ab.x + ab.y * ab.y;
    const Source solid = MakeSource(col, col.a);
    // Soft edge of one pixel: coverage r - d + 0.5. Pixels at d <= r - 0.5 are fully covered and filled as a
    // run; only the ring between r - 0.5 and r + 0.5 is worked out per pixel.
    auto edge = [&](std::uint32_t* row, int x, float py) {
        const Vec2 ap{static_cast<float>(x) + 0.5f - a.x, py - a.y};
        const float t = len2 > 1e-12f ? Clamp01((ap.x * ab.x + ap.y * ab.y) / len2) : 0.f;
        const Vec2 d{ap.x - ab.x * t, ap.y - ab.y * t};
        const float cover = Clamp01(radius - d.Length() + 0.5f);
        if (cover > 0) Blend(row[x], col, static_cast<unsigned>(col.a * cover + 0.5f));
    };
    for (int y = bb.y0; y < bb.y1; ++y) {
        const float py = static_cast<float>(y) + 0.5f;
        float olo, ohi;
        if (!CapsuleRow(a, b, radius + 0.5f, py, olo, ohi)) continue;
        const int ox0 = std::max(bb.x0, PixelEdge(olo) - 1), ox1 = std::min(bb.x1, PixelEdge(ohi) + 1);
        if (ox1 <= ox0) continue;
        std::uint32_t* row = fb_->Row(y);
        float ilo, ihi;
        int ix0 = ox1, ix1 = ox1;
        if (radius > 0.5f && CapsuleRow(a, b, radius - 0.5f, py, ilo, ihi)) {
            // Pixel centres strictly inside, one pixel in from each end to stay clear of rounding.
            ix0 = std::clamp(PixelEdge(ilo) + 1, ox0, ox1);
            ix1 = std::clamp(PixelEdge(ihi) - 1, ix0, ox1);
        }
        for (int x = ox0; x < ix0; ++x) edge(row, x, py);
        if (ix1 > ix0) BlendRun(row + ix0, ix1 - ix0, solid);
        for (int x = ix1; x < ox1; ++x) edge(row, x, py);
    }
}

// ---- Raster: text ----

namespace {

// Moves the cursor off the end of exhausted (or empty) runs.
template <class Cursor>
void Normalize(std::span<const TextRun> runs, Cursor& c) {
    while (c.run < runs.size() && c.byte >= runs[c.run].text.size()) {
        ++c.run;
        c.byte = 0;
    }
}

template <class Cursor>
bool Next(std::span<const TextRun> runs, Cursor& c, char32_t& cp) {
    Normalize(runs, c);
    if (c.run >= runs.size()) return false;
    cp = DecodeUtf8(runs[c.run].text, c.byte);
    Normalize(runs, c);
    return true;
}

}  // namespace

void Raster::Layout(GlyphCache& glyphs, std::span<const TextRun> runs, const TextStyle& style, float maxWidth) {
    lines_.clear();
    const int size = std::clamp(style.pixelSize, 1, GlyphCache::kMaxPixelSize);
    const bool wrap = style.wrap && maxWidth > 0;
    Cursor c;
    Normalize(runs, c);
    if (c.run >= runs.size()) return;
    Line line{c, c, 0};
    bool haveBreak = false;
    Cursor breakAt, afterBreak;
    float widthAtBreak = 0, widthAfterBreak = 0;
    for (;;) {
        const Cursor before = c;
        char32_t cp = 0;
        if (!Next(runs, c, cp)) break;
        if (cp == '\n') {
            line.end = before;
            lines_.push_back(line);
            line = Line{c, c, 0};
            haveBreak = false;
            continue;
        }
        if (cp == '\r') continue;
        const float advance = static_cast<float>(glyphs.Get(size, cp == '\t' ? U' ' : cp).advance);
        const bool space = cp == ' ' || cp == '\t';
        if (wrap && !space && line.width + advance > maxWidth && !(line.begin == before)) {
            if (haveBreak) {
                Line done{line.begin, breakAt, widthAtBreak};
                lines_.push_back(done);
                line = Line{afterBreak, afterBreak, line.width - widthAfterBreak};
            } else {
                line.end = before;
                lines_.push_back(line);
                line = Line{before, before, 0};
            }
            haveBreak = false;
        }
        if (space) {
            haveBreak = true;
            breakAt = before;
            afterBreak = c;
            widthAtBreak = line.width;
            widthAfterBreak = line.width + advance;
        }
        line.width += advance;
    }
    line.end = c;
    lines_.push_back(line);
}

Vec2 Raster::MeasureText(GlyphCache& glyphs, std::span<const TextRun> runs, const TextStyle& style, float maxWidth) {
    Layout(glyphs, runs, style, maxWidth);
    if (lines_.empty()) return {};
    float w = 0;
    for (const Line& l : lines_) w = std::max(w, l.width);
    const auto m = glyphs.MetricsFor(style.pixelSize);
    return {w, static_cast<float>(m.lineSkip) * static_cast<float>(lines_.size())};
}

void Raster::DrawText(GlyphCache& glyphs, const PixelRect& box, std::span<const TextRun> runs,
                      const TextStyle& style) {
    const float alpha = std::isnan(style.alpha) ? 0.f : Clamp01(style.alpha);
    if (alpha <= 0) return;
    Layout(glyphs, runs, style, box.width());
    if (lines_.empty()) return;
    const int size = std::clamp(style.pixelSize, 1, GlyphCache::kMaxPixelSize);
    const auto m = glyphs.MetricsFor(size);
    const int a = static_cast<int>(style.alignment);
    const int column = a % 3, band = a / 3;  // left/centre/right, upper/middle/lower
    const float total = static_cast<float>(m.lineSkip) * static_cast<float>(lines_.size());
    float top = box.y0;
    if (band == 1) top = (box.y0 + box.y1 - total) * 0.5f;
    else if (band == 2) top = box.y1 - total;
    const Bounds clip = ClipBounds();
    for (std::size_t li = 0; li < lines_.size(); ++li) {
        const Line& line = lines_[li];
        float x = box.x0;
        if (column == 1) x = (box.x0 + box.x1 - line.width) * 0.5f;
        else if (column == 2) x = box.x1 - line.width;
        int pen = RoundPixel(x);
        const int baseline = RoundPixel(top) + static_cast<int>(li) * m.lineSkip + m.ascent;
        if (baseline - m.ascent >= clip.y1 || baseline + m.lineSkip < clip.y0) continue;
        Cursor c = line.begin;
        while (!(c == line.end)) {
            const std::size_t runIndex = c.run;
            char32_t cp = 0;
            if (!Next(runs, c, cp)) break;
            if (cp == '\r' || cp == '\n') continue;
            const GlyphCache::Glyph& g = glyphs.Get(size, cp == '\t' ? U' ' : cp);
            Rgba8 col = ToRgba8(runs[runIndex].color);
            const unsigned runAlpha = static_cast<unsigned>(col.a * alpha + 0.5f);
            const int gx = pen + g.left, gy = baseline + g.top;
            if (runAlpha > 0 && g.width > 0) {
                const int y0 = std::max(clip.y0, gy), y1 = std::min(clip.y1, gy + g.height);
                const int x0 = std::max(clip.x0, gx), x1 = std::min(clip.x1, gx + g.width);
                for (int y = y0; y < y1; ++y) {
                    std::uint32_t* row = fb_->Row(y);
                    const std::uint8_t* cov = g.coverage.data() + static_cast<std::size_t>((y - gy) * g.width);
                    for (int xx = x0; xx < x1; ++xx) {
                        const unsigned k = cov[xx - gx];
                        if (k) Blend(row[xx], col, (k * runAlpha + 127) / 255);
                    }
                }
            }
            pen += g.advance;
        }
    }
}

}  // namespace engine
