#pragma once
// Draws a display list with cairo: anti-aliased paths and gradients, pango text in Quicksand (Bold from
// weight 600 up, Medium below), and SVG drawings from content/Art through librsvg. The window, headless runs
// and screenshots all draw through it, so they show one picture.
//
// Size: the list's space is scaled to the target on each axis, so a 540 x 960 window draws the 1080 x 1920
// list at its own size, not a big frame shrunk afterwards.
//
// Caches: an SVG file is parsed once; each (drawing, element, tint, pixel size) is rendered once into a
// surface, cropped to its ink, and reused. A drawing drawn upright (no rotation or shear) is rendered at
// exactly its on-screen size and composited at a whole pixel, which keeps frames fast; a turned one uses a
// size bucket (steps of a quarter) and is filtered. Text layouts are kept by content, soft shadows of
// rectangles as nine pieces. The caches start afresh past a bound, so memory stays capped whatever the game
// shows.
//
// Missing art (no file, no such element, a file librsvg rejects) draws a magenta placeholder where the
// drawing goes and is logged once per drawing, never failing the frame.
//
// Deterministic: nothing depends on the clock or on what was drawn before, so the same list at the same size
// gives the same bytes.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "engine/display_list.h"

namespace shiftrace::app {

// A drawn frame: cairo's ARGB32 pixels (premultiplied, native-endian 32-bit words, rows top first).
struct PaintedFrame {
    int width = 0, height = 0;
    int stride = 0;  // bytes per row
    const std::uint8_t* data = nullptr;
    // The pixel as straight (not premultiplied) 8-bit r, g, b, a; out of range reads transparent black.
    void At(int x, int y, std::uint8_t rgba[4]) const;
};

class CairoPainter final : public engine::TextMeasure {
public:
    static constexpr const char* kFontFamily = "Quicksand";
    static constexpr const char* kSystemFamily = "Roboto";  // the phone's own screens
    static constexpr std::size_t kMaxCachedDrawings = 512;
    static constexpr std::size_t kMaxCachedLayouts = 1024;
    static constexpr int kMaxArtPixels = 4096;  // longest side of one rendered drawing

    CairoPainter();
    ~CairoPainter() override;
    CairoPainter(const CairoPainter&) = delete;
    CairoPainter& operator=(const CairoPainter&) = delete;

    // Where drawings are read from; by default the current process's content root + "/Art".
    void SetArtRoot(std::filesystem::path root);
    std::filesystem::path ArtRoot() const;

    // Draws the list into a frame of width x height pixels; the frame stays valid until the next Draw.
    const PaintedFrame& Draw(const engine::DisplayList& list, int width, int height);
    const PaintedFrame& frame() const;
    // The last frame as a PNG (cairo's writer); false with a message naming the file.
    bool WritePng(const std::filesystem::path& file, std::string* error) const;

    engine::Vec2 Measure(std::string_view utf8, float pixelSize, std::uint32_t weight,
                         float maxWidth) override;
    // Whether content has the drawing (asset name without ".svg"); remembered per name.
    bool HasArt(std::string_view asset);

    // For tests: drawings rendered and kept, and how many placeholders were logged.
    std::size_t CachedDrawings() const;
    std::size_t MissingArtLogged() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace shiftrace::app
