/*
 * Replays an engine display list into an ARGB32 image in memory, with cairo for shapes, librsvg
 * for SVG art and Pango for text. Each draw sizes the target, sets the scale from list space to
 * pixels and runs the commands in order, so later ones paint over earlier ones. Parsed drawings,
 * their renderings, text layouts, shadow pieces and sky rows outlive the frame. Three of these
 * stores are emptied whole when they reach their limit, so a reference from one holds just until
 * the next lookup in it. Changing the art root drops what was derived from the old folder.
 */
#include "app/cairo_backend.h"

#include <cairo.h>
#include <librsvg/rsvg.h>
#include <pango/pangocairo.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdint>
#include <cstring>
#include <functional>
#include <map>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "engine/log.h"
#include "engine/resources.h"
#include "engine/runtime.h"

namespace shiftrace::app {

using engine::Affine;
using engine::Color;
using engine::DrawCommand;
using engine::DrawOp;
using engine::Vec2;

namespace {

// Marked transparent so that, with std::equal_to<>, a map keyed by std::string can be searched
// with a string_view and no temporary string. Both key forms hash through string_view, which keeps
// their hashes equal.
struct StringHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};
template <class V>
using StringMap = std::unordered_map<std::string, V, StringHash, std::equal_to<>>;

constexpr double kPi = 3.14159265358979323846;
// The number of stacked fills that make a soft edge. The opacity of one layer is derived from it,
// so changing it alters the smoothness of the edge but not the darkness of the middle.
constexpr int kShadowLayers = 3;
constexpr double kBucketStep = 1.25;  // rotated drawings are cached at sizes this far apart
// The smallest height at which a turned drawing is rendered; Pick climbs from here in factors of
// kBucketStep: 16, 20, 25, 31.25 and so on.
constexpr double kMinBucket = 16;

void SetColor(cairo_t* cr, Color c, float alpha) { cairo_set_source_rgba(cr, c.r, c.g, c.b, c.a * alpha); }

// Appends the outline as a subpath without clearing the current path, so callers can combine
// shapes. The radius is cut to half the shorter side: a 100 x 20 box asked for 15 gets 10. The
// corners must come in order, x0 <= x1 and y0 <= y1.
void RoundedRectPath(cairo_t* cr, double x0, double y0, double x1, double y1, double r) {
    r = std::clamp(r, 0.0, std::min(x1 - x0, y1 - y0) * 0.5);
    // A radius this small is drawn as a plain rectangle, sparing four arcs nobody could see.
    if (r <= 0.01) {
        cairo_rectangle(cr, x0, y0, x1 - x0, y1 - y0);
        return;
    }
    cairo_new_sub_path(cr);
    cairo_arc(cr, x1 - r, y0 + r, r, -kPi / 2, 0);
    cairo_arc(cr, x1 - r, y1 - r, r, 0, kPi / 2);
    cairo_arc(cr, x0 + r, y1 - r, r, kPi / 2, kPi);
    cairo_arc(cr, x0 + r, y0 + r, r, kPi, 3 * kPi / 2);
    cairo_close_path(cr);
}

// Builds two half circles and lets cairo join them with straight sides. For a at (0, 0) and b at
// (10, 0) the direction t is 0, so the first arc runs from -90 to 90 degrees round b and the
// second from 90 to 270 round a. When both points coincide, atan2 gives 0 and the halves form a
// full circle.
void CapsulePath(cairo_t* cr, Vec2 a, Vec2 b, double r) {
    const double dx = b.x - a.x, dy = b.y - a.y;
    const double t = std::atan2(dy, dx);
    cairo_new_sub_path(cr);
    cairo_arc(cr, b.x, b.y, r, t - kPi / 2, t + kPi / 2);
    cairo_arc(cr, a.x, a.y, r, t + kPi / 2, t + 3 * kPi / 2);
    cairo_close_path(cr);
}

// Checked before a command's matrix is used, because a bad matrix puts a cairo context into an
// error state that it keeps, and everything drawn later in the frame would be lost.
bool Finite(const Affine& m) {
    return std::isfinite(m.a) && std::isfinite(m.b) && std::isfinite(m.c) && std::isfinite(m.d) &&
           std::isfinite(m.e) && std::isfinite(m.f);
}

// Premultiplied pixels times a colour (alpha untouched: the tint's alpha fades at drawing time).
void TintPixels(cairo_surface_t* s, Color tint) {
    // Drawings without a tint skip the pass over their pixels; components above 1 count as 1.
    if (tint.r >= 1 && tint.g >= 1 && tint.b >= 1) return;
    cairo_surface_flush(s);
    unsigned char* data = cairo_image_surface_get_data(s);
    const int w = cairo_image_surface_get_width(s), h = cairo_image_surface_get_height(s);
    const int stride = cairo_image_surface_get_stride(s);
    // Scales to 0..256 rather than 255, so a full component survives the shift by 8 unchanged. A
    // component of 0.5 becomes 128, and a channel of 200 then gives 200 * 128 >> 8 = 100. As no
    // factor exceeds 1, the colour stays within its alpha, as premultiplied pixels require.
    const auto k = [](float v) {
        return static_cast<std::uint32_t>(std::lround(std::clamp(v, 0.f, 1.f) * 256));
    };
    const std::uint32_t kr = k(tint.r), kg = k(tint.g), kb = k(tint.b);
    for (int y = 0; y < h; ++y) {
        // Rows are found through the stride, which may be larger than the width times four.
        auto* row = reinterpret_cast<std::uint32_t*>(data + static_cast<std::ptrdiff_t>(y) * stride);
        for (int x = 0; x < w; ++x) {
            const std::uint32_t p = row[x];
            const std::uint32_t r = (((p >> 16) & 0xFF) * kr) >> 8, g = (((p >> 8) & 0xFF) * kg) >> 8,
                                b = ((p & 0xFF) * kb) >> 8;
            row[x] = (p & 0xFF000000u) | (r << 16) | (g << 8) | b;
        }
    }
    // Cairo has to be told of pixels written behind its back, just as the flush above was needed
    // before touching them.
    cairo_surface_mark_dirty(s);
}

}  // namespace

// Reads one pixel and undoes the premultiplication. A point outside the frame, or a frame with no
// data yet, gives four zeros, the same answer as a fully transparent pixel.
void PaintedFrame::At(int x, int y, std::uint8_t rgba[4]) const {
    rgba[0] = rgba[1] = rgba[2] = rgba[3] = 0;
    if (!data || x < 0 || y < 0 || x >= width || y >= height) return;
    std::uint32_t p;
    std::memcpy(&p, data + static_cast<std::ptrdiff_t>(y) * stride + static_cast<std::ptrdiff_t>(x) * 4, 4);
    const std::uint32_t a = p >> 24;
    if (a == 0) return;
    auto un = [a](std::uint32_t c) {
        // Adding half of alpha rounds to nearest: colour 64 at alpha 128 gives (64 * 255 + 64) /
        // 128 = 128. The limit of 255 guards the narrowing cast, and alpha 0 has already returned,
        // so the division is defined.
        return static_cast<std::uint8_t>(std::min<std::uint32_t>(255, (c * 255 + a / 2) / a));
    };
    rgba[0] = un((p >> 16) & 0xFF);
    rgba[1] = un((p >> 8) & 0xFF);
    rgba[2] = un(p & 0xFF);
    rgba[3] = static_cast<std::uint8_t>(a);
}

// Holds the state behind the painter: the stores that last between frames, the target image, and
// the cairo context that exists just while Draw runs. The C objects sit here as raw pointers, so
// each store needs its own clearing function.
struct CairoPainter::Impl {
    // One parsed SVG file.
    struct Svg {
        RsvgHandle* handle = nullptr;   // null: missing or unreadable
        // Stays 1 when loading fails, which lets Pick work out a size for the placeholder without
        // a special case.
        double aspect = 1;              // view box width / height
        RsvgRectangle box{0, 0, 1, 1};  // the view box in the drawing's own units
        std::string why;                // when there is no handle
    };
    // One drawing (or element) rendered at one size: the surface covers `ox, oy` onward in a viewport of
    // vw x vh pixels that shows the whole view box.
    struct Rendered {
        cairo_surface_t* surface = nullptr;  // null: nothing visible, or missing
        double ox = 0, oy = 0, vw = 1, vh = 1;
        bool missing = false;
    };

    std::filesystem::path artRoot;
    // Tells a root set by the caller from the engine's default, which Root looks up afresh on each
    // call.
    bool artRootSet = false;
    // Failed loads are kept as well, so a missing file is looked for once until the art root
    // changes.
    StringMap<Svg> svgs;
    StringMap<Rendered> rendered;
    // HasArt's answers, kept apart from the parsed drawings because that question needs no
    // parsing.
    StringMap<bool> exists;
    std::unordered_set<std::string> logged;
    std::string key;  // reused key buffer

    PangoFontMap* fontMap = nullptr;
    PangoContext* context = nullptr;
    StringMap<PangoLayout*> layouts;
    std::string text;  // reused layout text

    cairo_surface_t* target = nullptr;
    // Its data pointer borrows the target's pixels, so it goes stale when a draw at another size
    // replaces the target.
    PaintedFrame frame;
    std::vector<std::uint32_t> skyRows;  // the sky gradient's pixel on each row of the target
    // The two end colours, with the command's alpha multiplied in, and the height for which
    // skyRows was made.
    std::array<float, 9> skyKey{};

    // A rectangle's soft shadow in nine pieces, rendered once per corner radius, blur and colour: corners
    // drawn as they are, edges repeated along their side, the middle a plain fill.
    struct ShadowTiles {
        int m = 0;                       // corner size: radius + blur
        cairo_surface_t* piece[8] = {};  // corners tl, tr, bl, br; edges top, bottom, left, right
        double core = 0;                 // alpha of the middle
    };
    // The shadow does not vary along an edge, so a strip of this length can repeat without a seam.
    static constexpr int kShadowEdge = 64;  // length of an edge piece
    // Keyed by radius, blur and the four colour channels as 0..255 whole numbers.
    std::map<std::array<int, 6>, ShadowTiles> shadows;

    cairo_t* cr = nullptr;
    double sx = 1, sy = 1;  // list space to target pixels

    // Sets up one Pango context for all text. With hinting and metric rounding off, glyph shapes
    // and advances follow the size smoothly instead of snapping to whole pixels, so measured
    // widths grow evenly with the text.
    Impl() {
        fontMap = pango_cairo_font_map_new();
        context = pango_font_map_create_context(fontMap);
        cairo_font_options_t* options = cairo_font_options_create();
        cairo_font_options_set_antialias(options, CAIRO_ANTIALIAS_GRAY);
        cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
        cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
        pango_cairo_context_set_font_options(context, options);
        cairo_font_options_destroy(options);
        pango_cairo_context_set_resolution(context, 96);
    }

    // Releases the raw objects the maps hold, since the maps' own destructors would free just the
    // pointers. No cairo context needs freeing here, because Draw destroys its own at the end.
    ~Impl() {
        ClearShadows();
        ClearRendered();
        ClearLayouts();
        for (auto& [name, svg] : svgs)
            if (svg.handle) g_object_unref(svg.handle);
        if (target) cairo_surface_destroy(target);
        g_object_unref(context);
        g_object_unref(fontMap);
    }

    void ClearShadows() {
        for (auto& [k, t] : shadows)
            for (cairo_surface_t* p : t.piece)
                if (p) cairo_surface_destroy(p);
        shadows.clear();
    }

    // Returns the nine-piece shadow for one radius, blur and colour, building it on first use. The
    // colour must already include the command's alpha. The reference stays good until a later call
    // finds the map full and clears it.
    const ShadowTiles& Shadow(int radius, int blur, Color c) {
        const auto q = [](float v) { return static_cast<int>(std::lround(std::clamp(v, 0.f, 1.f) * 255)); };
        const std::array<int, 6> k{radius, blur, q(c.r), q(c.g), q(c.b), q(c.a)};
        if (auto it = shadows.find(k); it != shadows.end()) return it->second;
        // Clearing comes before the new entry is added, so the returned reference is not swept
        // away with the rest.
        if (shadows.size() >= 64) ClearShadows();
        ShadowTiles t;
        t.m = radius + blur;
        // Two corners with one edge strip between them: radius 8 and blur 12 make corners of 20
        // and a tile of 104 pixels.
        const int size = 2 * t.m + kShadowEdge;
        cairo_surface_t* tile = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, size, size);
        cairo_t* g = cairo_create(tile);
        // Solves 1 - (1 - a)^3 = alpha, so that three layers on top of each other reach the wanted
        // opacity. For 0.488 each layer gets 0.2, since 0.8 cubed is 0.512. Without the cap at
        // 0.99 a solid shadow would make every layer solid and the edge hard.
        const float a = 1.f - std::pow(1.f - std::min(0.99f, c.a), 1.f / kShadowLayers);
        for (int i = 0; i < kShadowLayers; ++i) {
            // With blur 12 the layers grow by 12, 8 and 4, so going outwards three, then two, then
            // one of them cover a point. For layers of 0.2 the opacity falls from 0.488 to 0.36 to
            // 0.2. Inset and radius change together, so the rounding of every layer ends exactly
            // at radius + blur and the strips between the corners are uniform.
            const double grow = blur * (1.0 - static_cast<double>(i) / kShadowLayers);
            cairo_new_path(g);
            RoundedRectPath(g, blur - grow, blur - grow, size - blur + grow, size - blur + grow,
                            radius + grow);
            cairo_set_source_rgba(g, c.r, c.g, c.b, a);
            cairo_fill(g);
        }
        cairo_destroy(g);
        // All three layers cover the middle, so its alpha is the compounded one and meets the edge
        // pieces without a step.
        t.core = 1.0 - std::pow(1.0 - a, kShadowLayers);
        const int m = t.m, e = kShadowEdge;
        // Each row is x, y, width and height inside the tile. The order has to match the piece
        // array and the calls in RectShadow.
        const int rects[8][4] = {{0, 0, m, m}, {m + e, 0, m, m}, {0, m + e, m, m}, {m + e, m + e, m, m},
                                 {m, 0, e, m}, {m, m + e, e, m}, {0, m, m, e},     {m + e, m, m, e}};
        for (int i = 0; i < 8; ++i) {
            cairo_surface_t* p = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, rects[i][2], rects[i][3]);
            cairo_t* pc = cairo_create(p);
            cairo_set_operator(pc, CAIRO_OPERATOR_SOURCE);
            cairo_set_source_surface(pc, tile, -rects[i][0], -rects[i][1]);
            cairo_paint(pc);
            cairo_destroy(pc);
            t.piece[i] = p;
        }
        cairo_surface_destroy(tile);
        return shadows.emplace(k, t).first->second;
    }

    // The soft shadow of a (rounded) rectangle in target pixels, from its nine pieces at whole pixels. The
    // middle is left out when the shape itself covers it.
    void RectShadow(const DrawCommand& c, bool opaque) {
        const double x0 = (c.x0 + c.shadowX) * sx, x1 = (c.x1 + c.shadowX) * sx;
        const double y0 = (c.y0 + c.shadowY) * sy, y1 = (c.y1 + c.shadowY) * sy;
        // The smaller scale is used for radius and blur, so corners stay circular when the two
        // axes are stretched differently.
        const double scale = std::min(sx, sy);
        double r = c.op == DrawOp::RoundedRect ? c.radius * scale : 0;
        r = std::clamp(r, 0.0, std::min(x1 - x0, y1 - y0) * 0.5);
        // At least one pixel, which also keeps the corner pieces from having no size.
        const int blur = std::max(1, static_cast<int>(std::lround(c.shadowBlur * scale)));
        // Rounding down keeps both corners within the side: r is at most half of it, and a side of
        // 2 * radius pixels or more is still that long after its ends are rounded, so the size
        // check below passes.
        const int radius = static_cast<int>(std::floor(r));
        Color col = c.shadow;
        col.a *= c.alpha;
        const ShadowTiles& t = Shadow(radius, blur, col);
        const int m = t.m;
        // The outer bounds include the blur. A side from 100 to 300 with blur 12 runs from 88 to
        // 312; with corners of 20, the edge between them is 184 pixels, filled by repeating the
        // 64-pixel strip.
        const int gx0 = static_cast<int>(std::lround(x0)) - blur,
                  gx1 = static_cast<int>(std::lround(x1)) + blur;
        const int gy0 = static_cast<int>(std::lround(y0)) - blur,
                  gy1 = static_cast<int>(std::lround(y1)) + blur;
        if (gx1 - gx0 < 2 * m || gy1 - gy0 < 2 * m) return;
        cairo_save(cr);
        // Drops the list scale while the pieces are placed; a clip already set stays in force,
        // because cairo keeps clips in device space.
        cairo_identity_matrix(cr);
        // Lays one piece with its first pixel at x, y. Corners fill their exact size, edges repeat
        // to the length given, and an edge of no length is skipped.
        auto put = [&](cairo_surface_t* p, int x, int y, int w, int h, bool repeat) {
            if (w <= 0 || h <= 0) return;
            cairo_set_source_surface(cr, p, x, y);
            if (repeat) cairo_pattern_set_extend(cairo_get_source(cr), CAIRO_EXTEND_REPEAT);
            cairo_new_path(cr);
            cairo_rectangle(cr, x, y, w, h);
            cairo_fill(cr);
        };
        put(t.piece[0], gx0, gy0, m, m, false);
        put(t.piece[1], gx1 - m, gy0, m, m, false);
        put(t.piece[2], gx0, gy1 - m, m, m, false);
        put(t.piece[3], gx1 - m, gy1 - m, m, m, false);
        put(t.piece[4], gx0 + m, gy0, gx1 - gx0 - 2 * m, m, true);
        put(t.piece[5], gx0 + m, gy1 - m, gx1 - gx0 - 2 * m, m, true);
        put(t.piece[6], gx0, gy0 + m, m, gy1 - gy0 - 2 * m, true);
        put(t.piece[7], gx1 - m, gy0 + m, m, gy1 - gy0 - 2 * m, true);
        // The middle is the shadow's box drawn in by the radius. With radius 8, an offset of 8
        // pixels down still leaves it behind the shape, while 12 lets a strip of 4 show below, and
        // then it has to be filled.
        const bool covered = opaque && c.x0 * sx <= gx0 + m && c.x1 * sx >= gx1 - m && c.y0 * sy <= gy0 + m &&
                             c.y1 * sy >= gy1 - m;
        if (!covered) {
            cairo_set_source_rgba(cr, col.r, col.g, col.b, t.core);
            cairo_new_path(cr);
            cairo_rectangle(cr, gx0 + m, gy0 + m, gx1 - gx0 - 2 * m, gy1 - gy0 - 2 * m);
            cairo_fill(cr);
        }
        cairo_restore(cr);
    }

    // Destroys the surfaces along with the entries, so a Rendered obtained earlier must not be
    // used after this.
    void ClearRendered() {
        for (auto& [k, r] : rendered)
            if (r.surface) cairo_surface_destroy(r.surface);
        rendered.clear();
    }
    // Drops the map's reference to each layout; pointers that Layout returned earlier end here.
    void ClearLayouts() {
        for (auto& [k, l] : layouts) g_object_unref(l);
        layouts.clear();
    }

    // A root set by the caller wins, then the running engine's content folder, then the default
    // one. Asking each time lets the answer follow a runtime that starts later.
    std::filesystem::path Root() const {
        if (artRootSet) return artRoot;
        if (engine::Runtime::HasCurrent())
            return engine::Runtime::Current().resources().ContentRoot() / "Art";
        return engine::Resources::DefaultContentRoot() / "Art";
    }

    // Reports an asset and element pair once, however many frames ask for it. The pair is recorded
    // even when no runtime is there to take the warning, and MissingArtLogged counts these
    // records.
    void LogOnce(std::string_view asset, std::string_view element, std::string_view why) {
        key.assign(asset).append("#").append(element);
        if (!logged.insert(key).second) return;
        const std::string line =
            "art missing: " + key + " (" + std::string(why) + "); drawn as a placeholder";
        if (engine::Runtime::HasCurrent()) engine::Debug::LogWarning(line);
    }

    // Parses a drawing on first use and returns the stored entry afterwards. A failure becomes an
    // entry without a handle, with the reason in `why`. Adding other drawings does not move
    // entries, so the reference lasts until the art root changes.
    Svg& Load(std::string_view asset) {
        if (auto it = svgs.find(asset); it != svgs.end()) return it->second;
        Svg svg;
        const std::filesystem::path file = Root() / (std::string(asset) + ".svg");
        GError* error = nullptr;
        std::error_code ec;
        // The name is tested first, so an empty one or one containing \"..\" is refused without
        // touching the disk.
        if (asset.empty() || asset.find("..") != std::string_view::npos) {
            svg.why = "not a drawing name";
        } else if (!std::filesystem::is_regular_file(file, ec)) {
            svg.why = "no file " + file.string();
        } else if (RsvgHandle* h = rsvg_handle_new_from_file(file.c_str(), &error); !h) {
            svg.why = error ? error->message : "unreadable";
        } else {
            svg.handle = h;
            gboolean hasW = false, hasH = false, hasBox = false;
            RsvgLength w{}, hgt{};
            RsvgRectangle box{};
            rsvg_handle_get_intrinsic_dimensions(h, &hasW, &w, &hasH, &hgt, &hasBox, &box);
            double pw = 0, ph = 0;
            // The view box is preferred, then the size in pixels, then the 1 x 1 default, so the
            // division for the aspect has a positive height. A 200 x 100 box gives an aspect of 2.
            if (hasBox && box.width > 0 && box.height > 0) {
                svg.box = box;
            } else if (rsvg_handle_get_intrinsic_size_in_pixels(h, &pw, &ph) && pw > 0 && ph > 0) {
                svg.box = {0, 0, pw, ph};
            }
            svg.aspect = svg.box.width / svg.box.height;
        }
        // Freed only now, after its message has been copied into `why`.
        if (error) g_error_free(error);
        return svgs.emplace(std::string(asset), std::move(svg)).first->second;
    }

    // The drawing rendered into a viewport of vw x vh pixels, mirrored as asked, tinted; `whole` keeps the
    // full viewport (pattern tiles) instead of cropping to the ink. The part of `full` that has ink (null
    // when none), its offset in ox, oy; `full` is taken over.
    static cairo_surface_t* Crop(cairo_surface_t* full, double& ox, double& oy) {
        cairo_surface_flush(full);
        const unsigned char* data = cairo_image_surface_get_data(full);
        const int w = cairo_image_surface_get_width(full), h = cairo_image_surface_get_height(full);
        const int stride = cairo_image_surface_get_stride(full);
        // Starts as an inside-out box that the first pixel with ink turns into a real one; x1
        // still at -1 after the scan means nothing was drawn.
        int x0 = w, y0 = h, x1 = -1, y1 = -1;
        for (int y = 0; y < h; ++y) {
            const auto* row =
                reinterpret_cast<const std::uint32_t*>(data + static_cast<std::ptrdiff_t>(y) * stride);
            for (int x = 0; x < w; ++x)
                if (row[x] >> 24) {
                    x0 = std::min(x0, x), x1 = std::max(x1, x);
                    y0 = std::min(y0, y), y1 = std::max(y1, y);
                }
        }
        ox = oy = 0;
        if (x1 < 0) {
            cairo_surface_destroy(full);
            return nullptr;
        }
        const int cw = x1 - x0 + 1, ch = y1 - y0 + 1;
        // When ink fills more than four fifths of the area, the full surface is kept with offset
        // 0. In a 100 x 100 image, ink of 95 x 90 makes 8550 pixels, over the limit of 8000.
        if (static_cast<double>(cw) * ch > 0.8 * static_cast<double>(w) * h) return full;  // not worth a copy
        cairo_surface_t* part = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, cw, ch);
        cairo_t* c = cairo_create(part);
        cairo_set_operator(c, CAIRO_OPERATOR_SOURCE);
        // The negative offset brings the first inked column and row to pixel 0, 0 of the smaller
        // surface.
        cairo_set_source_surface(c, full, -x0, -y0);
        cairo_paint(c);
        cairo_destroy(c);
        cairo_surface_destroy(full);
        ox = x0;
        oy = y0;
        return part;
    }

    // Returns a drawing, or one element of it, as pixels at the given size, rendering it when the
    // cache has no match. Steps run in a fixed order: render, mirror, crop, tint. The reference
    // lasts until a later call finds the cache full and clears it.
    const Rendered& Render(std::string_view asset, std::string_view element, Color tint, int vw, int vh,
                           bool flipX, bool flipY, bool whole) {
        const auto q = [](float v) { return static_cast<int>(std::lround(std::clamp(v, 0.f, 1.f) * 255)); };
        key.assign(asset).append("#").append(element);
        char tail[64];
        // Size, mirroring, cropping and tint all change the pixels, so all are in the key. A 64 x
        // 32 rendering mirrored left to right, without a tint, ends in \"@64x32h--/ffffff\". The
        // tint's alpha is left out because it is applied when drawing, so fading art keeps using
        // one rendering.
        const int n = std::snprintf(tail, sizeof tail, "@%dx%d%c%c%c/%02x%02x%02x", vw, vh, flipX ? 'h' : '-',
                                    flipY ? 'v' : '-', whole ? 'w' : '-', q(tint.r), q(tint.g), q(tint.b));
        key.append(tail, static_cast<std::size_t>(std::max(0, n)));
        if (auto it = rendered.find(key); it != rendered.end()) return it->second;
        if (rendered.size() >= kMaxCachedDrawings) ClearRendered();
        // librsvg expects element ids with a leading '#'; an empty id stands for the whole drawing
        // and is passed as null below.
        std::string id = element.empty() ? std::string() : "#" + std::string(element);
        Rendered out;
        out.vw = vw;
        out.vh = vh;
        Svg& svg = Load(asset);
        if (!svg.handle) {
            out.missing = true;
            LogOnce(asset, element, svg.why);
        } else if (!id.empty() && !rsvg_handle_has_sub(svg.handle, id.c_str())) {
            out.missing = true;
            LogOnce(asset, element, "no such element");
        } else {
            // Rendered over the view box and a margin round it (a part may reach past the box), then cropped
            // to what has ink, so a small part of a big drawing costs little to keep and to draw.
            const int pad = whole ? 0 : std::min(kMaxArtPixels / 4, std::max(vw, vh) / 4 + 1);
            const int fw = std::min(kMaxArtPixels, vw + 2 * pad), fh = std::min(kMaxArtPixels, vh + 2 * pad);
            const RsvgRectangle viewport{0, 0, static_cast<double>(vw), static_cast<double>(vh)};
            cairo_surface_t* full = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, fw, fh);
            cairo_t* c = cairo_create(full);
            cairo_translate(c, pad, pad);
            GError* error = nullptr;
            // Rendering a layer keeps the element where it sits in the whole drawing, so parts of
            // one drawing placed with the same matrix line up.
            if (!rsvg_handle_render_layer(svg.handle, c, id.empty() ? nullptr : id.c_str(), &viewport,
                                          &error)) {
                out.missing = true;
                LogOnce(asset, element, error ? error->message : "librsvg could not draw it");
            }
            if (error) g_clear_error(&error);
            cairo_destroy(c);
            // librsvg refuses some elements under a mirroring matrix (InvalidSize), so the drawing is
            // rendered as authored and mirrored afterwards, about the view box.
            if (!out.missing && (flipX || flipY)) {
                cairo_surface_t* mirrored = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, fw, fh);
                cairo_t* m = cairo_create(mirrored);
                cairo_translate(m, pad, pad);
                if (flipX) {
                    cairo_translate(m, vw, 0);
                    cairo_scale(m, -1, 1);
                }
                if (flipY) {
                    cairo_translate(m, 0, vh);
                    cairo_scale(m, 1, -1);
                }
                cairo_set_source_surface(m, full, -pad, -pad);
                cairo_paint(m);
                cairo_destroy(m);
                cairo_surface_destroy(full);
                full = mirrored;
            }
            if (out.missing) {
                cairo_surface_destroy(full);
            } else if (whole) {
                // Tiles keep the full viewport, so one repeat equals one view box, blank borders
                // included.
                TintPixels(full, tint);
                out.surface = full;
            } else {
                out.surface = Crop(full, out.ox, out.oy);
                // Turns offsets from the padded surface into offsets from the view box corner.
                // With a margin of 26, ink starting at 30 gives 4, and ink starting at 20 gives
                // -6, a part that reaches past the box.
                out.ox -= pad;
                out.oy -= pad;
                // Tinting after the crop visits just the pixels that are kept.
                if (out.surface) TintPixels(out.surface, tint);
            }
        }
        return rendered.emplace(key, out).first->second;
    }

    // ---- text ----

    PangoLayout* Layout(std::span<const engine::TextSpan> spans, const engine::DisplayList& list, float size,
                        std::uint32_t weight, float width, bool wrap, engine::TextAlign align, float alpha,
                        bool system = false) {
        key.clear();
        char head[96];
        // Without wrapping the width has no effect on the layout, so -1 stands in for it and boxes
        // of different widths share an entry. Alpha is part of the key because it is baked into
        // the colours, so fading text makes a new layout for each step of alpha.
        const int n = std::snprintf(head, sizeof head, "%.2f|%u|%.1f|%d|%d|%.3f|%d|", static_cast<double>(size),
                                    weight, wrap ? static_cast<double>(width) : -1.0, wrap ? 1 : 0,
                                    static_cast<int>(align), static_cast<double>(alpha), system ? 1 : 0);
        key.append(head, static_cast<std::size_t>(std::max(0, n)));
        for (const engine::TextSpan& s : spans) {
            char c[48];
            // Colour and length go before each span's text, so the same words split differently do
            // not collide.
            const int m =
                std::snprintf(c, sizeof c, "%.3f,%.3f,%.3f,%.3f:%u:", static_cast<double>(s.color.r),
                              static_cast<double>(s.color.g), static_cast<double>(s.color.b),
                              static_cast<double>(s.color.a), s.length);
            key.append(c, static_cast<std::size_t>(std::max(0, m)));
            key.append(list.String(s.offset, s.length));
        }
        if (auto it = layouts.find(key); it != layouts.end()) return it->second;
        if (layouts.size() >= kMaxCachedLayouts) ClearLayouts();

        PangoLayout* layout = pango_layout_new(context);
        PangoFontDescription* font = pango_font_description_new();
        pango_font_description_set_family(font, system ? kSystemFamily : kFontFamily);
        // Quicksand's own regular is too thin to read at phone size: body text takes its medium weight. The
        // phone's face marks emphasis with medium, as the phone's own dialogs do.
        if (system)
            pango_font_description_set_weight(font, weight >= 600 ? PANGO_WEIGHT_MEDIUM : PANGO_WEIGHT_NORMAL);
        else
            pango_font_description_set_weight(font, weight >= 600 ? PANGO_WEIGHT_BOLD : PANGO_WEIGHT_MEDIUM);
        // An absolute size is in pixels, not points, so the context's resolution does not scale
        // it. Values below 1 are raised to 1.
        pango_font_description_set_absolute_size(font,
                                                 std::max(1.0, static_cast<double>(size)) * PANGO_SCALE);
        pango_layout_set_font_description(layout, font);
        pango_font_description_free(font);
        text.clear();
        PangoAttrList* attrs = pango_attr_list_new();
        for (const engine::TextSpan& s : spans) {
            const std::string_view t = list.String(s.offset, s.length);
            // Pango counts attribute ranges in bytes of the UTF-8 text, with the end excluded, so
            // the growing buffer's size gives both bounds.
            const auto start = static_cast<guint>(text.size());
            text.append(t);
            const auto end = static_cast<guint>(text.size());
            auto ch = [](float v) {
                return static_cast<guint16>(std::lround(std::clamp(v, 0.f, 1.f) * 65535));
            };
            PangoAttribute* fg = pango_attr_foreground_new(ch(s.color.r), ch(s.color.g), ch(s.color.b));
            fg->start_index = start;
            fg->end_index = end;
            // The list takes over the attribute, so it is not freed here.
            pango_attr_list_insert(attrs, fg);
            // Pango keeps opacity in an attribute of its own; the span's alpha and the command's
            // are multiplied into it.
            PangoAttribute* fa = pango_attr_foreground_alpha_new(ch(s.color.a * alpha));
            fa->start_index = start;
            fa->end_index = end;
            pango_attr_list_insert(attrs, fa);
        }
        pango_layout_set_text(layout, text.data(), static_cast<int>(text.size()));
        pango_layout_set_attributes(layout, attrs);
        // The layout holds its own reference to the list.
        pango_attr_list_unref(attrs);
        if (wrap && width > 0) {
            pango_layout_set_width(layout, static_cast<int>(width * PANGO_SCALE));
            // Breaks between words, and inside a word just when it is too long for a line by
            // itself.
            pango_layout_set_wrap(layout, PANGO_WRAP_WORD_CHAR);
        } else {
            pango_layout_set_width(layout, -1);
        }
        // With a wrap width this aligns lines within the box. Without one it aligns the lines
        // against each other, and DrawText places the block as a whole.
        pango_layout_set_alignment(layout, align == engine::TextAlign::Start    ? PANGO_ALIGN_LEFT
                                           : align == engine::TextAlign::Center ? PANGO_ALIGN_CENTER
                                                                                : PANGO_ALIGN_RIGHT);
        layouts.emplace(key, layout);
        return layout;
    }

    // ---- drawing ----

    void Fill(const DrawCommand& c) {
        if (c.flags & engine::kGradient) {
            cairo_pattern_t* p = cairo_pattern_create_linear(0, c.y0, 0, c.y1);
            cairo_pattern_add_color_stop_rgba(p, 0, c.fill.r, c.fill.g, c.fill.b, c.fill.a * c.alpha);
            cairo_pattern_add_color_stop_rgba(p, 1, c.fill2.r, c.fill2.g, c.fill2.b, c.fill2.a * c.alpha);
            cairo_set_source(cr, p);
            // The context holds its own reference after cairo_set_source, so ours can go at once.
            cairo_pattern_destroy(p);
        } else {
            SetColor(cr, c.fill, c.alpha);
        }
        cairo_fill_preserve(cr);
    }

    // Keeps the path too, so DrawShape can stroke either before or after filling.
    void Stroke(const DrawCommand& c) {
        SetColor(cr, c.stroke, c.alpha);
        cairo_set_line_width(cr, c.strokeWidth);
        cairo_stroke_preserve(cr);
    }

    // Builds the command's path (shapes only), offset by dx, dy and grown by `grow` on every side (not for
    // polygons); `add` keeps the path built so far.
    void ShapePath(const engine::DisplayList& list, const DrawCommand& c, double dx, double dy,
                   double grow = 0, bool add = false) {
        if (!add) cairo_new_path(cr);
        switch (c.op) {
            case DrawOp::FillRect:
                // A sharp rectangle grown outwards gets corners of radius `grow`, the outline at
                // that distance from it.
                if (grow > 0)
                    RoundedRectPath(cr, c.x0 + dx - grow, c.y0 + dy - grow, c.x1 + dx + grow,
                                    c.y1 + dy + grow, grow);
                else
                    cairo_rectangle(cr, c.x0 + dx, c.y0 + dy, c.x1 - c.x0, c.y1 - c.y0);
                break;
            case DrawOp::RoundedRect: {
                const double r =
                    std::clamp(static_cast<double>(c.radius), 0.0, std::min(c.x1 - c.x0, c.y1 - c.y0) * 0.5);
                // The radius grows with the box, which keeps the band between the two outlines
                // equally wide round the corners.
                RoundedRectPath(cr, c.x0 + dx - grow, c.y0 + dy - grow, c.x1 + dx + grow, c.y1 + dy + grow,
                                r + grow);
                break;
            }
            case DrawOp::Polygon: {
                const auto pts = list.Points(c);
                for (std::size_t i = 0; i < pts.size(); ++i)
                    (i == 0 ? cairo_move_to : cairo_line_to)(cr, pts[i].x + dx, pts[i].y + dy);
                cairo_close_path(cr);
                break;
            }
            case DrawOp::Ellipse: {
                // A unit circle stretched by the two half axes. The matrix is restored before
                // anyone strokes, so the pen keeps an even width, while the path built under it
                // stays.
                const double rx = (c.x1 - c.x0) * 0.5 + grow, ry = (c.y1 - c.y0) * 0.5 + grow;
                if (rx <= 0 || ry <= 0) break;
                cairo_save(cr);
                cairo_translate(cr, (c.x0 + c.x1) * 0.5 + dx, (c.y0 + c.y1) * 0.5 + dy);
                cairo_scale(cr, rx, ry);
                cairo_new_sub_path(cr);
                cairo_arc(cr, 0, 0, 1, 0, 2 * kPi);
                cairo_close_path(cr);
                cairo_restore(cr);
                break;
            }
            case DrawOp::Capsule: {
                const auto pts = list.Points(c);
                // Needs both end points; the negated test also turns away a radius that is not a
                // number.
                if (pts.size() < 2 || !(c.radius > 0)) break;
                const Vec2 d{static_cast<float>(dx), static_cast<float>(dy)};
                CapsulePath(cr, pts[0] + d, pts[1] + d, c.radius + grow);
                break;
            }
            default:
                break;
        }
    }

    // Draws the shadow, then the fill, with the stroke over it or, when kStrokeUnder is set,
    // beneath it. Rectangles take their shadow from the cached pieces; other shapes fill theirs
    // layer by layer here.
    void DrawShape(const engine::DisplayList& list, const DrawCommand& c) {
        cairo_set_fill_rule(cr, CAIRO_FILL_RULE_EVEN_ODD);
        // Curves are flattened into many short segments: mitred joins keep their strokes cheap and smooth.
        cairo_set_line_join(cr, c.op == DrawOp::Polygon ? CAIRO_LINE_JOIN_ROUND : CAIRO_LINE_JOIN_MITER);
        if (c.shadow.a > 0 && c.alpha > 0) {
            // Layered fills grown by parts of the blur: a soft edge without a blur pass. Under an opaque
            // shape only the part that shows is filled (the shape's own outline cut out, even-odd), which
            // keeps big panels cheap.
            const bool opaque = c.alpha >= 0.999f && c.fill.a >= 0.999f &&
                                (!(c.flags & engine::kGradient) || c.fill2.a >= 0.999f);
            // The same division of opacity as in Shadow: three layers of 0.2 add up to 0.488.
            const float a = 1.f - std::pow(1.f - std::min(0.99f, c.shadow.a * c.alpha), 1.f / kShadowLayers);
            const bool rect = c.op == DrawOp::FillRect || c.op == DrawOp::RoundedRect;
            if (rect) RectShadow(c, opaque);
            for (int i = 0; i < kShadowLayers && !rect; ++i) {
                const double grow = c.shadowBlur * (1.0 - static_cast<double>(i) / kShadowLayers);
                cairo_set_source_rgba(cr, c.shadow.r, c.shadow.g, c.shadow.b, a);
                if (c.op == DrawOp::Polygon) {
                    ShapePath(list, c, c.shadowX, c.shadowY);
                    // A polygon has no simple grown outline, so a stroke twice as wide as `grow`
                    // stands in, with its outer half reaching past the edge. A quarter of a pixel
                    // or less is left out.
                    if (grow > 0.25) {
                        cairo_set_line_width(cr, grow * 2);
                        cairo_stroke_preserve(cr);
                    }
                } else {
                    ShapePath(list, c, c.shadowX, c.shadowY, grow);
                }
                // With both outlines in one path, even-odd leaves their overlap empty. Parts of
                // the shape outside the shadow do get the shadow's colour, but the opaque fill
                // covers them afterwards.
                if (opaque) ShapePath(list, c, 0, 0, 0, true);
                cairo_fill(cr);
            }
        }
        ShapePath(list, c, 0, 0);
        const bool stroke = c.strokeWidth > 0 && c.stroke.a > 0;
        if (stroke && (c.flags & engine::kStrokeUnder)) Stroke(c);
        Fill(c);
        if (stroke && !(c.flags & engine::kStrokeUnder)) Stroke(c);
        // The preserving calls left the path in place; it is dropped so it cannot join the next
        // command's.
        cairo_new_path(cr);
    }

    // Replaces the whole target, whatever clip or scale is active, and puts both back afterwards.
    // The source operator overwrites alpha as well, so nothing of the earlier picture shines
    // through a translucent clear.
    void DrawClear(const DrawCommand& c) {
        cairo_save(cr);
        cairo_reset_clip(cr);
        cairo_identity_matrix(cr);
        cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
        if (!(c.flags & engine::kGradient)) {
            SetColor(cr, c.fill, c.alpha);
            cairo_paint(cr);
        } else {
            // A vertical gradient has one colour per row: render one column once per colours and height, then
            // write each row as a run of that pixel, which costs a plain memory fill instead of a copy.
            const int w = frame.width, h = frame.height;
            const std::array<float, 9> k{c.fill.r,
                                         c.fill.g,
                                         c.fill.b,
                                         c.fill.a * c.alpha,
                                         c.fill2.r,
                                         c.fill2.g,
                                         c.fill2.b,
                                         c.fill2.a * c.alpha,
                                         static_cast<float>(h)};
            // The size test also covers the first use, when no rows exist and the key is still all
            // zeros.
            if (skyRows.size() != static_cast<std::size_t>(h) || k != skyKey) {
                cairo_surface_t* column = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 1, h);
                cairo_t* s = cairo_create(column);
                cairo_pattern_t* p = cairo_pattern_create_linear(0, 0, 0, h);
                cairo_pattern_add_color_stop_rgba(p, 0, k[0], k[1], k[2], k[3]);
                // The stops use the key's values, in which alpha is already multiplied in.
                cairo_pattern_add_color_stop_rgba(p, 1, k[4], k[5], k[6], k[7]);
                cairo_set_source(s, p);
                cairo_set_operator(s, CAIRO_OPERATOR_SOURCE);
                cairo_paint(s);
                cairo_pattern_destroy(p);
                cairo_destroy(s);
                cairo_surface_flush(column);
                const unsigned char* data = cairo_image_surface_get_data(column);
                const int stride = cairo_image_surface_get_stride(column);
                skyRows.resize(static_cast<std::size_t>(h));
                for (int y = 0; y < h; ++y)
                    std::memcpy(&skyRows[static_cast<std::size_t>(y)], data + static_cast<std::ptrdiff_t>(y) * stride,
                                sizeof(std::uint32_t));
                cairo_surface_destroy(column);
                skyKey = k;
            }
            // The rows are written straight into memory, so pending cairo drawing has to land
            // first, and cairo is told of the change afterwards.
            cairo_surface_flush(target);
            for (int y = 0; y < h; ++y) {
                auto* row = reinterpret_cast<std::uint32_t*>(cairo_image_surface_get_data(target) + static_cast<std::ptrdiff_t>(y) * frame.stride);
                std::fill_n(row, w, skyRows[static_cast<std::size_t>(y)]);
            }
            cairo_surface_mark_dirty(target);
        }
        cairo_restore(cr);
    }

    // Places a cached layout inside the command's box and draws it, with an optional outline
    // beneath the letters. Text without a positive size or any opacity is skipped before a layout
    // is built for it.
    void DrawText(const engine::DisplayList& list, const DrawCommand& c) {
        const auto spans = list.Spans(c);
        if (spans.empty() || !(c.textSize > 0) || c.alpha <= 0) return;
        const float bw = c.x1 - c.x0, bh = c.y1 - c.y0;
        const bool wrap = (c.flags & engine::kWrap) != 0;
        PangoLayout* layout = Layout(spans, list, c.textSize, c.textWeight, bw, wrap, c.hAlign, c.alpha,
                                     (c.flags & engine::kSystemFace) != 0);
        PangoRectangle logical;
        pango_layout_get_extents(layout, nullptr, &logical);
        const double lx = logical.x / static_cast<double>(PANGO_SCALE),
                     ly = logical.y / static_cast<double>(PANGO_SCALE);
        const double lw = logical.width / static_cast<double>(PANGO_SCALE);
        const double lh = logical.height / static_cast<double>(PANGO_SCALE);
        // Shares out the space left over. Text 60 wide in a box of 100 moves by 0, 20 or 40 for
        // start, centre and end. Text wider than the box has negative room, so centred text sticks
        // out equally on both sides.
        const auto place = [](engine::TextAlign a, double room) {
            return a == engine::TextAlign::Start ? 0.0 : a == engine::TextAlign::Center ? room * 0.5 : room;
        };
        // Wrapped text has already been aligned within its width by Pango, so a second shift here
        // would move it twice. The logical origin is subtracted so that the visible block, not the
        // layout's origin, lands at the chosen place.
        const double x = wrap ? c.x0 : c.x0 + place(c.hAlign, bw - lw) - lx;
        const double y = c.y0 + place(c.vAlign, bh - lh) - ly;
        cairo_move_to(cr, x, y);
        if (c.strokeWidth > 0 && c.stroke.a > 0) {
            pango_cairo_layout_path(cr, layout);
            SetColor(cr, c.stroke, c.alpha);
            // The pen is centred on the glyph's edge and the letters cover its inner half, so a
            // stroke of 2 needs a pen of 4 to show 2 outside.
            cairo_set_line_width(cr, c.strokeWidth * 2);
            cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
            cairo_stroke(cr);
            // Stroking used up the path together with the current point, from which the layout is
            // drawn.
            cairo_move_to(cr, x, y);
        }
        pango_cairo_show_layout(cr, layout);
        cairo_new_path(cr);
    }

    // The unit view box mapped by `m` (list space), in target pixels.
    Affine ToTarget(const Affine& m) const {
        return m.Then(Affine::Scale(static_cast<float>(sx), static_cast<float>(sy)));
    }

    // Marks missing art with a magenta shape, a black border and both diagonals where the drawing
    // would have been. The corners are mapped to pixels first, so the lines stay 2 pixels wide
    // however the art is scaled or turned.
    void Placeholder(const Affine& t, float alpha) {
        cairo_save(cr);
        cairo_identity_matrix(cr);
        const Vec2 p[4] = {t.Apply({0, 0}), t.Apply({1, 0}), t.Apply({1, 1}), t.Apply({0, 1})};
        cairo_new_path(cr);
        for (int i = 0; i < 4; ++i) (i == 0 ? cairo_move_to : cairo_line_to)(cr, p[i].x, p[i].y);
        cairo_close_path(cr);
        cairo_set_source_rgba(cr, 1, 0, 1, alpha);
        cairo_fill_preserve(cr);
        cairo_set_source_rgba(cr, 0, 0, 0, alpha);
        cairo_set_line_width(cr, 2);
        cairo_stroke(cr);
        cairo_move_to(cr, p[0].x, p[0].y);
        cairo_line_to(cr, p[2].x, p[2].y);
        cairo_move_to(cr, p[1].x, p[1].y);
        cairo_line_to(cr, p[3].x, p[3].y);
        cairo_stroke(cr);
        cairo_restore(cr);
    }

    // Picks the cached rendering for a drawing placed by `t` (target pixels): exact size when upright, else a
    // bucket. `place` receives the surface-to-target transform.
    const Rendered* Pick(std::string_view asset, std::string_view element, Color tint, const Affine& t,
                         bool whole, Affine& place) {
        Svg& svg = Load(asset);
        const double aspect = svg.aspect > 0 ? svg.aspect : 1;
        // Upright means no turn or slant, so the drawing can be rendered at its final pixel size
        // and copied unscaled. Sizes above kMaxArtPixels go on to the buckets and are scaled up
        // when drawn.
        const bool upright = std::abs(t.b) < 1e-4f && std::abs(t.c) < 1e-4f;
        if (upright && std::abs(t.a) <= kMaxArtPixels && std::abs(t.d) <= kMaxArtPixels) {
            // The sign is dropped here and returns as a flip; at least one pixel is kept, so very
            // small art still has a surface.
            const int vw = std::max(1, static_cast<int>(std::lround(std::abs(t.a))));
            const int vh = std::max(1, static_cast<int>(std::lround(std::abs(t.d))));
            // The unit box has y going up while target rows go down, so a drawing the right way up
            // has a negative t.d and a positive one means upside down.
            const bool flipX = t.a<0, flipY = t.d> 0;
            const Rendered& r = Render(asset, element, tint, vw, vh, flipX, flipY, whole);
            // The view box's top-left corner on screen, at a whole pixel.
            const double left = std::round(std::min(t.e, t.e + t.a));
            const double top = std::round(std::min(t.f + t.d, t.f));
            place = Affine::Translate(static_cast<float>(left + r.ox), static_cast<float>(top + r.oy));
            return &r;
        }
        // The lengths on screen of the unit box's two sides, which turning does not change.
        const double su = std::hypot(t.a, t.b), sv = std::hypot(t.c, t.d);
        // The rendering height at which neither side has to be enlarged: the height itself, or the
        // one that goes with the needed width.
        const double need = std::max(sv, su / aspect);
        // Climbs to the first step that is large enough. A need of 40 passes 16, 20, 25, 31.25 and
        // 39.06, stops at 48.83 and is rounded up to 49. A turning or slowly growing drawing thus
        // keeps one rendering for many frames.
        double h = kMinBucket;
        while (h < need && h * std::max(1.0, aspect) < kMaxArtPixels) h *= kBucketStep;
        // Limits the longer side, so a wide drawing gets less height instead of too much width.
        h = std::ceil(std::min(h, kMaxArtPixels / std::max(1.0, aspect)));
        const double w = std::max(1.0, std::round(h * aspect));
        // No flips are asked for: the matrix below carries any mirroring, so both orientations
        // share one entry.
        const Rendered& r =
            Render(asset, element, tint, static_cast<int>(w), static_cast<int>(h), false, false, whole);
        // Surface pixel -> unit view box -> target.
        const Affine unit{
            static_cast<float>(1 / w),       0, 0, static_cast<float>(-1 / h), static_cast<float>(r.ox / w),
            static_cast<float>(1 - r.oy / h)};
        // Surface rows go down while the unit box goes up, hence the negative scale: without a
        // crop, row 0 maps to height 1 and row h to 0. The crop offset moves a small part back to
        // its place in the box.
        place = unit.Then(t);
        return &r;
    }

    void DrawArt(const engine::DisplayList& list, const DrawCommand& c) {
        // Render leaves the tint's alpha out, so it is applied here along with the command's own.
        const float alpha = c.alpha * c.fill.a;
        if (alpha <= 0 || !Finite(c.m)) return;
        const Affine t = ToTarget(c.m);
        // A matrix that squashes the art to a line shows nothing and cannot be inverted, which
        // cairo needs for a source.
        if (std::abs(t.a * t.d - t.b * t.c) < 1e-6f) return;
        Affine place;
        const Rendered* r = Pick(list.Asset(c), list.Element(c), c.fill, t, false, place);
        if (r->missing) {
            Placeholder(t, alpha);
            return;
        }
        // Drawn without error but with no ink, so there is nothing to paint and no placeholder is
        // due.
        if (!r->surface) return;
        const int w = cairo_image_surface_get_width(r->surface),
                  h = cairo_image_surface_get_height(r->surface);
        cairo_save(cr);
        cairo_identity_matrix(cr);
        cairo_matrix_t mat;
        cairo_matrix_init(&mat, place.a, place.b, place.c, place.d, place.e, place.f);
        cairo_transform(cr, &mat);
        cairo_set_source_surface(cr, r->surface, 0, 0);
        cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_BILINEAR);
        cairo_new_path(cr);
        // An exact comparison is enough, because upright art gets a pure translation from Pick
        // rather than computed factors.
        const bool moved = place.a == 1 && place.b == 0 && place.c == 0 && place.d == 1;
        if (moved && alpha >= 1) {
            cairo_rectangle(cr, 0, 0, w, h);  // whole pixels: a plain copy
            cairo_fill(cr);
        } else {
            // A turned or scaled source paints only its own extent; a filled rectangle would cost far more.
            cairo_paint_with_alpha(cr, alpha);
        }
        cairo_restore(cr);
    }

    // Fills a polygon with repeated art. The outline is in list space, while the command's matrix
    // places one tile, so the pattern can be moved or turned without moving the polygon.
    void DrawArtPolygon(const engine::DisplayList& list, const DrawCommand& c) {
        const float alpha = c.alpha * c.fill.a;
        const auto pts = list.Points(c);
        if (alpha <= 0 || pts.size() < 3 || !Finite(c.m)) return;
        const Affine t = ToTarget(c.m);
        if (std::abs(t.a * t.d - t.b * t.c) < 1e-6f) return;
        Affine place;
        // Asks for the whole viewport, so the blank border of the drawing counts towards the
        // distance between repeats.
        const Rendered* r = Pick(list.Asset(c), list.Element(c), c.fill, t, true, place);
        cairo_new_path(cr);
        for (std::size_t i = 0; i < pts.size(); ++i)
            (i == 0 ? cairo_move_to : cairo_line_to)(cr, pts[i].x, pts[i].y);
        cairo_close_path(cr);
        if (r->missing) {
            cairo_set_source_rgba(cr, 1, 0, 1, alpha);
            cairo_fill(cr);
            return;
        }
        if (!r->surface) {
            // Drops the outline, as leaving early would otherwise hand it to the next command.
            cairo_new_path(cr);
            return;
        }
        cairo_pattern_t* p = cairo_pattern_create_for_surface(r->surface);
        cairo_pattern_set_extend(p, CAIRO_EXTEND_REPEAT);
        cairo_pattern_set_filter(p, CAIRO_FILTER_BILINEAR);
        // The pattern maps user space (list pixels) to surface pixels: the inverse of surface -> target,
        // after list -> target.
        cairo_matrix_t toTarget, m;
        cairo_matrix_init(&m, place.a, place.b, place.c, place.d, place.e, place.f);
        cairo_matrix_init_scale(&toTarget, sx, sy);
        cairo_matrix_t surfaceToUser;
        cairo_matrix_t targetToUser = toTarget;
        if (cairo_matrix_invert(&targetToUser) != CAIRO_STATUS_SUCCESS) {
            cairo_pattern_destroy(p);
            cairo_new_path(cr);
            return;
        }
        // The first matrix is applied first: surface to target, then target to list space. At a
        // scale of 2, a tile placed at pixel (100, 60) starts at (50, 30) in the list, and the
        // inverse taken next leads from there back to surface pixel (0, 0).
        cairo_matrix_multiply(&surfaceToUser, &m, &targetToUser);
        if (cairo_matrix_invert(&surfaceToUser) == CAIRO_STATUS_SUCCESS) {
            cairo_pattern_set_matrix(p, &surfaceToUser);
            cairo_set_source(cr, p);
            if (alpha >= 1) {
                cairo_fill(cr);
            } else {
                // A fill takes no extra opacity, so the polygon becomes a clip and the pattern is
                // painted through it. The restore removes that clip again.
                cairo_save(cr);
                cairo_clip(cr);
                cairo_paint_with_alpha(cr, alpha);
                cairo_restore(cr);
            }
        }
        cairo_pattern_destroy(p);
        cairo_new_path(cr);
    }

    // Renders one complete frame. The context is made and destroyed here, so the drawing functions
    // above that use it work just inside this call, while the target and caches carry over to the
    // next.
    void Draw(const engine::DisplayList& list, int width, int height) {
        width = std::max(1, width);
        height = std::max(1, height);
        // Kept while the size stays the same; a new size needs a new surface, and the frame is
        // pointed at its pixels.
        if (!target || frame.width != width || frame.height != height) {
            if (target) cairo_surface_destroy(target);
            target = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
            frame.width = width;
            frame.height = height;
            frame.stride = cairo_image_surface_get_stride(target);
            frame.data = cairo_image_surface_get_data(target);
        }
        // A list 360 wide drawn 1080 wide scales by 3. A list without a size is drawn one to one
        // instead of dividing by zero.
        sx = list.width() > 0 ? width / static_cast<double>(list.width()) : 1;
        sy = list.height() > 0 ? height / static_cast<double>(list.height()) : 1;
        cr = cairo_create(target);
        // A frame starts opaque black, so a list that does not clear still gives the same bytes every time. A
        // clear replaces every pixel, so a list that starts with one needs no black first.
        if (list.commands().empty() || list.commands().front().op != DrawOp::Clear) {
            cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
            cairo_set_source_rgba(cr, 0, 0, 0, 1);
            cairo_paint(cr);
            cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
        }
        // Curves flattened to within a third of a pixel: no visible facets, far fewer segments to fill.
        cairo_set_tolerance(cr, 0.3);
        if (getenv("AAFAST")) cairo_set_antialias(cr, CAIRO_ANTIALIAS_FAST);
        cairo_scale(cr, sx, sy);
        // Counts open clips, so a pop without a push is ignored, and clips left open are undone
        // after the loop.
        int clips = 0;
        for (const DrawCommand& c : list.commands()) {
            switch (c.op) {
                case DrawOp::Clear:
                    DrawClear(c);
                    break;
                case DrawOp::FillRect:
                case DrawOp::RoundedRect:
                case DrawOp::Polygon:
                case DrawOp::Ellipse:
                case DrawOp::Capsule:
                    DrawShape(list, c);
                    break;
                case DrawOp::Text:
                    DrawText(list, c);
                    break;
                case DrawOp::Art:
                    DrawArt(list, c);
                    break;
                case DrawOp::ArtPolygon:
                    DrawArtPolygon(list, c);
                    break;
                case DrawOp::PushClip:
                    // Saved before clipping, because cairo can narrow a clip but widens it again
                    // just by restoring. Nested clips therefore intersect.
                    cairo_save(cr);
                    cairo_new_path(cr);
                    RoundedRectPath(cr, c.x0, c.y0, c.x1, c.y1, c.radius);
                    cairo_clip(cr);
                    ++clips;
                    break;
                case DrawOp::PopClip:
                    if (clips > 0) {
                        cairo_restore(cr);
                        --clips;
                    }
                    break;
            }
        }
        while (clips-- > 0) cairo_restore(cr);
        cairo_destroy(cr);
        cr = nullptr;
        // Finishes pending drawing, so code that reads frame.data directly sees the final pixels.
        cairo_surface_flush(target);
    }
};

CairoPainter::CairoPainter() : impl_(std::make_unique<Impl>()) {}
CairoPainter::~CairoPainter() = default;

// Switches folders and forgets what came from the old one, including failed loads and the answers
// of HasArt. Missing art is reported afresh. Text, shadows and sky rows do not depend on the
// folder and stay.
void CairoPainter::SetArtRoot(std::filesystem::path root) {
    impl_->artRoot = std::move(root);
    impl_->artRootSet = true;
    impl_->ClearRendered();
    for (auto& [name, svg] : impl_->svgs)
        if (svg.handle) g_object_unref(svg.handle);
    impl_->svgs.clear();
    impl_->exists.clear();
    impl_->logged.clear();
}

std::filesystem::path CairoPainter::ArtRoot() const { return impl_->Root(); }

// The returned frame belongs to the painter, and the next call draws over its pixels.
const PaintedFrame& CairoPainter::Draw(const engine::DisplayList& list, int width, int height) {
    impl_->Draw(list, width, height);
    return impl_->frame;
}

const PaintedFrame& CairoPainter::frame() const { return impl_->frame; }

// Saves the last drawn frame, and fails with a message when there is none yet or the file cannot
// be written.
bool CairoPainter::WritePng(const std::filesystem::path& file, std::string* error) const {
    if (!impl_->target) {
        if (error) *error = "cannot write " + file.string() + ": nothing drawn yet";
        return false;
    }
    const cairo_status_t status = cairo_surface_write_to_png(impl_->target, file.c_str());
    if (status != CAIRO_STATUS_SUCCESS) {
        if (error) *error = "cannot write " + file.string() + ": " + cairo_status_to_string(status);
        return false;
    }
    return true;
}

// Returns the logical size of the text, line spacing included, not the extent of its ink. A
// positive maxWidth wraps the text; otherwise it is measured unwrapped. Empty text or a size that
// is not positive gives zero.
Vec2 CairoPainter::Measure(std::string_view utf8, float pixelSize, std::uint32_t weight, float maxWidth) {
    if (utf8.empty() || !(pixelSize > 0)) return {};
    // A one-span list of its own, so the layout is the one Text draws.
    static thread_local engine::DisplayList scratch;
    scratch.Clear(0, 0);
    scratch.AddSpan(utf8, {1, 1, 1, 1});
    PangoLayout* layout = impl_->Layout(scratch.spans(), scratch, pixelSize, weight, maxWidth, maxWidth > 0,
                                        engine::TextAlign::Center, 1);
    PangoRectangle logical;
    pango_layout_get_extents(layout, nullptr, &logical);
    return {static_cast<float>(logical.width) / PANGO_SCALE,
            static_cast<float>(logical.height) / PANGO_SCALE};
}

// Looks just for the file, so true does not promise that it can be parsed. The answer is
// remembered, and a file added later goes unnoticed until the art root is set again.
bool CairoPainter::HasArt(std::string_view asset) {
    if (auto it = impl_->exists.find(asset); it != impl_->exists.end()) return it->second;
    std::error_code ec;
    const bool found = !asset.empty() && asset.find("..") == std::string_view::npos &&
                       std::filesystem::is_regular_file(impl_->Root() / (std::string(asset) + ".svg"), ec);
    impl_->exists.emplace(std::string(asset), found);
    return found;
}

// Counts entries that hold pixels; those for missing art or without ink are passed over.
std::size_t CairoPainter::CachedDrawings() const {
    std::size_t n = 0;
    for (const auto& [k, r] : impl_->rendered) n += r.surface != nullptr;
    return n;
}

std::size_t CairoPainter::MissingArtLogged() const { return impl_->logged.size(); }

}  // namespace shiftrace::app
