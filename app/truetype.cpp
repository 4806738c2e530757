/*
 * Turns single characters of a TrueType font into 8-bit coverage boxes through SDL2_ttf.
 * OpenGlyphCache starts the library, opens the font and hands it to a TtfFace owned by the
 * returned cache; on failure the cache gets no face and a reason instead. Rendering and metrics
 * share one TTF_Font whose size is mutable state, so both select their size before asking it
 * anything.
 */
#include "app/truetype.h"

#include <algorithm>
#include <cstring>
#include <system_error>

#if SHIFTRACE_TTF
#include <SDL_ttf.h>
#endif

namespace shiftrace::app {

#if SHIFTRACE_TTF
namespace {

class TtfFace final : public engine::FontFace {
public:
    // Takes over the open font together with one successful TTF_Init; the destructor gives both
    // back, the font first because it needs the library still running.
    TtfFace(TTF_Font* font) : font_(font) {}
    ~TtfFace() override {
        TTF_CloseFont(font_);
        TTF_Quit();
    }

    // Returns false only when the metrics cannot be had. Blanks, and glyphs that fail to draw,
    // return true with the advance set and an empty box, so the pen still moves on.
    bool Render(int size, char32_t cp, engine::GlyphCache::Glyph& g) override {
        UseSize(size);
        const Uint32 ch = static_cast<Uint32>(cp);
        int minx = 0, maxx = 0, miny = 0, maxy = 0, advance = 0;
        if (TTF_GlyphMetrics32(font_, ch, &minx, &maxx, &miny, &maxy, &advance) != 0) return false;
        g = {};
        g.advance = advance;
        if (cp == ' ' || cp == '\t' || cp == 0xA0) return true;
        SDL_Surface* s = TTF_RenderGlyph32_Blended(font_, ch, SDL_Color{255, 255, 255, 255});
        if (!s) return true;
        if (SDL_MUSTLOCK(s)) SDL_LockSurface(s);
        // The surface is laid out as a one-glyph line: column 0 at the pen (or at the glyph's left edge when it
        // reaches behind the pen), row 0 at the top of the line.
        const int originX = std::min(0, minx);
        // Negative because top is measured from the baseline with y down: with an ascent of 30,
        // ink starting at row 5 gives top = -25.
        const int originY = -TTF_FontAscent(font_);
        // The box starts inside out, so a surface without ink fails the x1 > x0 test below and
        // leaves the glyph empty.
        int x0 = s->w, y0 = s->h, x1 = 0, y1 = 0;
        auto alphaAt = [&](int x, int y) {
            Uint32 px = 0;
            std::memcpy(&px, static_cast<const Uint8*>(s->pixels) + y * s->pitch + x * 4, 4);
            Uint8 r, gg, b, a;
            SDL_GetRGBA(px, s->format, &r, &gg, &b, &a);
            return a;
        };
        if (s->format->BytesPerPixel == 4) {
            for (int y = 0; y < s->h; ++y)
                for (int x = 0; x < s->w; ++x)
                    if (alphaAt(x, y)) {
                        x0 = std::min(x0, x);
                        x1 = std::max(x1, x + 1);
                        y0 = std::min(y0, y);
                        y1 = std::max(y1, y + 1);
                    }
        }
        if (x1 > x0 && y1 > y0) {
            g.left = originX + x0;
            g.top = originY + y0;
            g.width = x1 - x0;
            g.height = y1 - y0;
            g.coverage.resize(static_cast<std::size_t>(g.width * g.height));
            for (int y = 0; y < g.height; ++y)
                for (int x = 0; x < g.width; ++x)
                    g.coverage[static_cast<std::size_t>(y * g.width + x)] = alphaAt(x0 + x, y0 + y);
        }
        if (SDL_MUSTLOCK(s)) SDL_UnlockSurface(s);
        SDL_FreeSurface(s);
        return true;
    }

    engine::GlyphCache::Metrics MetricsAt(int size) override {
        UseSize(size);
        return {TTF_FontAscent(font_), TTF_FontLineSkip(font_)};
    }

private:
    void UseSize(int size) {
        if (size_ == size) return;
        TTF_SetFontSize(font_, size);
        size_ = size;
    }
    TTF_Font* font_;
    // Must equal the size OpenGlyphCache passes to TTF_OpenFont, or UseSize would skip a change
    // that is needed.
    int size_ = 36;
};

}  // namespace

std::unique_ptr<engine::GlyphCache> OpenGlyphCache(const std::filesystem::path& file) {
    if (TTF_Init() != 0) return std::make_unique<engine::GlyphCache>(nullptr, std::string("SDL2_ttf did not start: ") + TTF_GetError());
    std::error_code ec;
    if (!std::filesystem::is_regular_file(file, ec)) {
        TTF_Quit();
        return std::make_unique<engine::GlyphCache>(nullptr, file.string() + ": no such font file");
    }
    TTF_Font* font = TTF_OpenFont(file.c_str(), 36);
    if (!font) {
        std::string why = file.string() + ": " + TTF_GetError();
        TTF_Quit();
        return std::make_unique<engine::GlyphCache>(nullptr, std::move(why));
    }
    return std::make_unique<engine::GlyphCache>(std::make_unique<TtfFace>(font));
}

#else

std::unique_ptr<engine::GlyphCache> OpenGlyphCache(const std::filesystem::path& file) {
    return std::make_unique<engine::GlyphCache>(nullptr, file.string() + ": this build has no SDL2_ttf");
}

#endif

}  // namespace shiftrace::app
