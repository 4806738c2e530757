#pragma once
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "engine/math.h"
#include "engine/ui.h"
#include "engine/ui_text.h"

namespace engine {

struct Rgba8 {
    std::uint8_t r = 0, g = 0, b = 0, a = 0;
    friend bool operator==(Rgba8, Rgba8) = default;
};
// Clamped to 0..1 and rounded to the nearest step; NaN reads 0.
Rgba8 ToRgba8(Color c);

// RGBA8 pixels in memory order r, g, b, a, rows top first (the order PNG files and textures take).
class Framebuffer {
public:
    // Keeps its storage when the size shrinks or stays, so a loop that resizes every frame does not allocate.
    // Negative sizes read as 0.
    void Resize(int width, int height);
    int width() const { return w_; }
    int height() const { return h_; }
    std::size_t stride() const { return static_cast<std::size_t>(w_) * 4; }
    const std::uint8_t* bytes() const { return reinterpret_cast<const std::uint8_t*>(px_.data()); }
    // Out of range reads as transparent black.
    Rgba8 At(int x, int y) const;
    std::uint32_t* Row(int y) { return px_.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(w_); }

private:
    std::vector<std::uint32_t> px_;
    int w_ = 0, h_ = 0;
};

// Pixel coordinates: origin at the top-left corner, y down. A shape covers a pixel when the pixel's centre
// (x + 0.5, y + 0.5) is inside it; rectangles are half-open, so abutting rectangles never overlap.
struct PixelRect {
    float x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    bool Empty() const { return !(x1 > x0 && y1 > y0); }
    float width() const { return x1 - x0; }
    float height() const { return y1 - y0; }
};

// How much of a rectangle an Image of type Filled shows; origin and direction as the Image fields mean them.
struct FillSpec {
    FillMethod method = FillMethod::Radial360;
    int origin = 0;
    bool clockwise = true;
    float amount = 1;
};

struct TextStyle {
    int pixelSize = 36;
    TextAnchor alignment = TextAnchor::MiddleCenter;
    bool wrap = true;   // break lines at spaces to fit the box width
    float alpha = 1;    // multiplies every run's colour
};

class FontFace;

// Glyph bitmaps from a font face the front end opened (a TrueType file through its font library), or from a
// built-in 5x7 block font when there is none or the face lacks a glyph. The engine renders no font files itself, so
// every front end that hands over the same face draws the same pixels. Glyphs are rendered once per size
// and kept, up to kMaxGlyphs (then the cache starts afresh), so steady frames neither render nor allocate.
class GlyphCache {
public:
    static constexpr const char* kDefaultFont = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
    static constexpr std::size_t kMaxGlyphs = 4096;
    static constexpr int kMaxPixelSize = 512;

    struct Glyph {
        int left = 0;     // from the pen position to the bitmap's first column
        int top = 0;      // from the baseline to the bitmap's first row (negative: above)
        int width = 0, height = 0;
        int advance = 0;  // pen movement after the glyph
        std::vector<std::uint8_t> coverage;  // width * height, 0..255
    };
    struct Metrics {
        int ascent = 0;    // baseline below the top of a line
        int lineSkip = 0;  // distance between baselines
    };

    // Without a face the block font draws, and `fallbackReason` says why (a missing font file, a build without
    // a font library).
    explicit GlyphCache(std::unique_ptr<FontFace> face = nullptr, std::string fallbackReason = "no font face");
    ~GlyphCache();
    GlyphCache(const GlyphCache&) = delete;
    GlyphCache& operator=(const GlyphCache&) = delete;

    bool trueType() const;
    // Why the block font is in use (empty with a font face).
    const std::string& fallbackReason() const;
    // Sizes are clamped to 1..kMaxPixelSize.
    const Glyph& Get(int pixelSize, char32_t codepoint);
    Metrics MetricsFor(int pixelSize);
    std::size_t CachedGlyphs() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// One opened font, rendering at any pixel size. Implemented by the front end; called on the main thread.
class FontFace {
public:
    virtual ~FontFace() = default;
    // The glyph's bitmap and advance at `pixelSize`; false when the font has no such glyph.
    virtual bool Render(int pixelSize, char32_t codepoint, GlyphCache::Glyph& out) = 0;
    // Line metrics at `pixelSize`; a lineSkip of 0 or less means the face has none.
    virtual GlyphCache::Metrics MetricsAt(int pixelSize) = 0;
};

// Draws into a framebuffer: opaque and alpha-blended fills (source over), clipped to a rectangle. No state
// besides the clip and reused scratch space, so the same calls give the same bytes.
class Raster {
public:
    static constexpr std::size_t kMaxPolygonPoints = 16;

    explicit Raster(Framebuffer& target) : fb_(&target) {}
    Framebuffer& target() const { return *fb_; }

    // Later drawing stays inside the rectangle (and the framebuffer). Clear ignores it.
    void SetClip(const PixelRect& r);
    void ResetClip() { clipped_ = false; }

    void Clear(Color c);
    void FillRect(const PixelRect& r, Color c);
    // The part of `r` a filled Image shows at fill.amount (radial methods sweep around their origin).
    void FillRect(const PixelRect& r, Color c, const FillSpec& fill);
    void FillRoundedRect(const PixelRect& r, float radius, Color c);
    // Even-odd fill of up to kMaxPolygonPoints points (more are ignored).
    void FillPolygon(std::span<const Vec2> points, Color c);
    // Every point within `radius` of the segment a-b (a disc when a == b), with a soft one-pixel edge.
    void FillCapsule(Vec2 a, Vec2 b, float radius, Color c);

    // Size of the laid-out text (wrapped at maxWidth when style.wrap).
    Vec2 MeasureText(GlyphCache& glyphs, std::span<const TextRun> runs, const TextStyle& style, float maxWidth);
    // Lays the runs out in the box by the style's alignment; lines that do not fit overflow the box.
    void DrawText(GlyphCache& glyphs, const PixelRect& box, std::span<const TextRun> runs, const TextStyle& style);

private:
    struct Bounds {
        int x0, y0, x1, y1;
        bool Empty() const { return x1 <= x0 || y1 <= y0; }
    };
    struct Cursor {
        std::size_t run = 0, byte = 0;
        friend bool operator==(const Cursor&, const Cursor&) = default;
    };
    struct Line {
        Cursor begin, end;
        float width = 0;
    };

    Bounds ClipBounds() const;
    Bounds Cover(const PixelRect& r) const;  // pixels whose centres are in r, clipped
    void Layout(GlyphCache& glyphs, std::span<const TextRun> runs, const TextStyle& style, float maxWidth);

    Framebuffer* fb_;
    PixelRect clip_{};
    bool clipped_ = false;
    std::vector<Line> lines_;
};

}  // namespace engine
