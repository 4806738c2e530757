#pragma once
// A display list: what one frame draws, in order, as plain data. The composer fills it; a backend (cairo
// for the window, headless runs and screenshots; a browser canvas for the web build) walks it and draws.
// Tests assert on it where pixels would be brittle.
//
// Space: `width` x `height` pixels (the UI screen size, e.g. 1080 x 1920), origin top-left, y down. A backend
// drawing into a target of another size scales the whole list uniformly by target/space on each axis.
//
// Memory: four flat arrays, each element 4-byte fields only (u32 or f32), so a web build can copy each array
// out as one typed-array view:
//   commands  DrawCommand[]  fixed stride, kCommandWords 4-byte words each (field order as declared below)
//   points    Vec2[]         x, y (f32 pairs)
//   spans     TextSpan[]     a coloured stretch of text: chars offset, length (u32), r, g, b, a (f32)
//   chars     UTF-8 bytes    every string (text, asset names, element ids), referenced by offset + length
// Commands refer to the pools by index ranges, never by pointer. Clear() empties the arrays but keeps their
// capacity, so a steady frame that draws what the last one drew allocates nothing.
//
// Drawing order is array order, each command source-over onto what is below. Colours are straight (not
// premultiplied) 0..1 floats; every colour of a command is multiplied by its `alpha`. A command whose colours
// all have alpha 0 draws nothing.
//
// Per op (fields not listed are unused and left at their defaults):
//   Clear        paints the whole space `fill`; with kGradient a vertical gradient `fill` (top) to `fill2`
//                (bottom). Ignores the clip.
//   FillRect     rect x0,y0,x1,y1 in `fill` (kGradient: `fill` top to `fill2` bottom).
//   RoundedRect  rect with corner `radius` (clamped to half the shorter side); kGradient as FillRect; with
//                strokeWidth > 0 an edge line of `stroke` centred on the outline, drawn after the fill
//                (before it with kStrokeUnder); with shadow.a > 0 a soft shadow of the same shape below
//                it, moved by shadowX, shadowY and blurred over shadowBlur pixels.
//   Polygon      points[first .. first+count), closed, even-odd fill `fill`; stroke (round joins) and
//                shadow as RoundedRect.
//   Ellipse      the ellipse inscribed in the rect; fill, stroke, shadow as RoundedRect.
//   Capsule      every point within `radius` of the segment points[first]..points[first+1] (a disc when
//                the two are equal); fill, stroke, shadow as RoundedRect.
//   Text         spans[first .. first+count) laid out in the box x0,y0,x1,y1: `textSize` pixels per em,
//                `textWeight` (400 regular, 700 bold), hAlign/vAlign (TextAlign), wrapped at spaces to the
//                box width with kWrap (else one line per '\n'); lines that do not fit overflow the box.
//                With strokeWidth > 0 each glyph gets an outline of `stroke`, that many pixels wide,
//                behind the fill.
//   Art          the drawing `asset` (chars; a name under content/Art without ".svg", e.g. "Forms/Hero"),
//                only its element `element` (chars; empty: the whole drawing), placed by `m`: the affine
//                from the drawing's unit view box ((0,0) bottom-left, (1,1) top-right) to pixels:
//                    px = m.a*u + m.c*v + m.e,  py = m.b*u + m.d*v + m.f   (canvas setTransform order)
//                An element keeps its place within the whole drawing. `fill` is a tint multiplied into the
//                drawing's colours (white draws it as authored). Missing art draws a visible placeholder.
//   ArtPolygon   the polygon points[first .. first+count) filled with the drawing `asset`/`element` repeated
//                without end on both axes; `m` maps one copy's unit view box to pixels. Tinted by `fill`.
//   PushClip     later commands draw only inside the rect (rounded by `radius`), intersected with the clip
//                already pushed.
//   PopClip      drops the last pushed clip. Pushes and pops pair up within the list; a backend drops any
//                clip left at the end.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "engine/math.h"

namespace engine {

enum class DrawOp : std::uint32_t {
    Clear = 0,
    FillRect = 1,
    RoundedRect = 2,
    Polygon = 3,
    Ellipse = 4,
    Capsule = 5,
    Text = 6,
    Art = 7,
    ArtPolygon = 8,
    PushClip = 9,
    PopClip = 10,
};

// DrawCommand::flags bits.
enum DrawFlag : std::uint32_t {
    kGradient = 1u << 0,  // vertical gradient fill (top) -> fill2 (bottom)
    kWrap = 1u << 1,      // Text: wrap at spaces to the box width
    kStrokeUnder = 1u << 2,  // the stroke is drawn before the fill, so only its outer half shows (outlines)
    kSystemFace = 1u << 3,   // Text: the phone's own typeface (its dialogs and ad labels), not the game's
};

enum class TextAlign : std::uint32_t { Start = 0, Center = 1, End = 2 };  // left/top, centre, right/bottom

// A 2x3 affine in canvas order: x' = a*x + c*y + e, y' = b*x + d*y + f.
struct Affine {
    float a = 1, b = 0, c = 0, d = 1, e = 0, f = 0;
    friend bool operator==(const Affine&, const Affine&) = default;
    Vec2 Apply(Vec2 p) const { return {a * p.x + c * p.y + e, b * p.x + d * p.y + f}; }
    // `outer` applied after this one: Then(o).Apply(p) == o.Apply(Apply(p)).
    Affine Then(const Affine& outer) const;
    static Affine Translate(float x, float y) { return {1, 0, 0, 1, x, y}; }
    static Affine Scale(float x, float y) { return {x, 0, 0, y, 0, 0}; }
    static Affine Rotate(float degrees);  // counter-clockwise on a y-up plane
};

struct DrawCommand {
    DrawOp op = DrawOp::FillRect;
    std::uint32_t flags = 0;
    float alpha = 1;
    float x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    Color fill{1, 1, 1, 1};
    Color fill2{1, 1, 1, 1};
    Color stroke{0, 0, 0, 0};
    float strokeWidth = 0;
    float radius = 0;
    Color shadow{0, 0, 0, 0};
    float shadowX = 0, shadowY = 0, shadowBlur = 0;
    std::uint32_t first = 0, count = 0;             // points or spans
    std::uint32_t asset = 0, assetLength = 0;       // chars
    std::uint32_t element = 0, elementLength = 0;   // chars
    Affine m{};
    float textSize = 0;
    std::uint32_t textWeight = 400;
    TextAlign hAlign = TextAlign::Center;
    TextAlign vAlign = TextAlign::Center;
};
inline constexpr std::size_t kCommandWords = 44;
static_assert(sizeof(DrawCommand) == kCommandWords * 4 && std::is_standard_layout_v<DrawCommand> &&
              std::is_trivially_copyable_v<DrawCommand>);

struct TextSpan {
    std::uint32_t offset = 0, length = 0;  // chars
    Color color{1, 1, 1, 1};
};
static_assert(sizeof(TextSpan) == 24 && std::is_trivially_copyable_v<TextSpan>);

// Text measurement a backend provides, so a composer can size boxes around text (a toast) the way the backend
// will lay it out.
class TextMeasure {
public:
    virtual ~TextMeasure() = default;
    // Size in pixels of `utf8` at `pixelSize` and `weight`, wrapped at spaces to maxWidth when maxWidth > 0.
    virtual Vec2 Measure(std::string_view utf8, float pixelSize, std::uint32_t weight, float maxWidth) = 0;
};

class DisplayList {
public:
    // Starts a new frame of `width` x `height` pixels; keeps every array's capacity.
    void Clear(float width, float height);

    float width() const { return width_; }
    float height() const { return height_; }
    std::span<const DrawCommand> commands() const { return commands_; }
    std::span<const Vec2> points() const { return points_; }
    std::span<const TextSpan> spans() const { return spans_; }
    std::string_view chars() const { return chars_; }

    std::string_view String(std::uint32_t offset, std::uint32_t length) const;
    std::string_view Asset(const DrawCommand& c) const { return String(c.asset, c.assetLength); }
    std::string_view Element(const DrawCommand& c) const { return String(c.element, c.elementLength); }
    std::span<const Vec2> Points(const DrawCommand& c) const;
    std::span<const TextSpan> Spans(const DrawCommand& c) const;

    // ---- building ----
    // A new command of `op` with default fields; the reference stays valid until the next Add.
    DrawCommand& Add(DrawOp op);
    // Appends to the pools and returns the offset of the first element appended.
    std::uint32_t AddChars(std::string_view s);
    std::uint32_t AddPoints(std::span<const Vec2> p);
    std::uint32_t AddSpan(std::string_view text, Color color);

    // Shorthands filling the usual fields.
    DrawCommand& ClearTo(Color c);
    DrawCommand& ClearGradient(Color top, Color bottom);
    DrawCommand& Rect(float x0, float y0, float x1, float y1, Color c);
    DrawCommand& RoundedRect(float x0, float y0, float x1, float y1, float radius, Color c);
    DrawCommand& Polygon(std::span<const Vec2> p, Color c);
    DrawCommand& Ellipse(float x0, float y0, float x1, float y1, Color c);
    DrawCommand& Capsule(Vec2 a, Vec2 b, float radius, Color c);
    // One span of one colour; more spans may follow with AddSpan, then raise `count`.
    DrawCommand& Text(float x0, float y0, float x1, float y1, std::string_view text, Color c,
                      float pixelSize);
    DrawCommand& Art(std::string_view asset, std::string_view element, const Affine& m,
                     Color tint = {1, 1, 1, 1});
    DrawCommand& ArtPolygon(std::span<const Vec2> p, std::string_view asset, std::string_view element,
                            const Affine& tile, Color tint = {1, 1, 1, 1});
    DrawCommand& PushClip(float x0, float y0, float x1, float y1, float radius = 0);
    DrawCommand& PopClip();

    // How many commands of `op` the list holds (tests and traces).
    std::size_t Count(DrawOp op) const;

private:
    float width_ = 0, height_ = 0;
    std::vector<DrawCommand> commands_;
    std::vector<Vec2> points_;
    std::vector<TextSpan> spans_;
    std::string chars_;
};

}  // namespace engine
