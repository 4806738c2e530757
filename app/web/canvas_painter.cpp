// The painter of the web build: the display list goes to web/canvas.js, which draws it on the page's canvas
// with the browser's 2-D context (paths, gradients, Quicksand text, SVG art as images). Same interface as the
// cairo painter, so the composer, the front end and `screenshot` use it unchanged.
#include <emscripten.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>
#include <unordered_map>
#include <vector>

#include "app/cairo_backend.h"
#include "engine/resources.h"
#include "engine/runtime.h"

// clang-format off
EM_JS(void, shiftrace_canvas_draw, (const void* commands, int commandCount, const void* points, int pointCount,
                                    const void* spans, int spanCount, const char* chars, int charCount,
                                    float listWidth, float listHeight, int width, int height, const char* artRoot), {
    Module.shiftraceCanvas.draw({
        commands: commands, commandCount: commandCount, points: points, pointCount: pointCount,
        spans: spans, spanCount: spanCount, chars: chars, charCount: charCount,
        width: listWidth, height: listHeight, artRoot: UTF8ToString(artRoot)
    }, width, height);
});

// The text comes as pointer and length because a string_view need not end in a NUL. `out` is a
// byte address, while HEAPF32 is indexed in 4-byte floats, hence the shift: address 1024 is
// element 256, and the second float is element 257.
EM_JS(void, shiftrace_canvas_measure, (const char* text, int length, float size, int weight, float maxWidth,
                                       float* out), {
    const s = UTF8ToString(text, length);
    const m = Module.shiftraceCanvas.measure(s, size, weight, maxWidth);
    HEAPF32[out >> 2] = m[0];
    HEAPF32[(out >> 2) + 1] = m[1];
});

// Writes the canvas as a PNG into the page's file system; returns 0 or a malloc'd message.
EM_JS(char*, shiftrace_canvas_png, (const char* file), {
    try {
        Module.shiftraceCanvas.savePng(UTF8ToString(file));
        return 0;
    } catch (e) {
        // JavaScript can throw any value, so one without a message is turned into text itself.
        const text = String(e && e.message ? e.message : e);
        // Counts UTF-8 bytes, not JavaScript characters, plus the ending NUL: "é" needs 3.
        const n = lengthBytesUTF8(text) + 1;
        const p = _malloc(n);
        stringToUTF8(text, p, n);
        return p;
    }
});
// clang-format on

namespace shiftrace::app {

// Reads one pixel as straight RGBA from premultiplied 32-bit words with alpha in the top byte.
// Coordinates outside the frame, or a frame without pixels as Draw leaves it here, give
// transparent black.
void PaintedFrame::At(int x, int y, std::uint8_t rgba[4]) const {
    rgba[0] = rgba[1] = rgba[2] = rgba[3] = 0;
    if (!data || x < 0 || y < 0 || x >= width || y >= height) return;
    std::uint32_t px = 0;
    std::memcpy(&px,
                data + static_cast<std::size_t>(y) * static_cast<std::size_t>(stride) +
                    static_cast<std::size_t>(x) * 4,
                4);
    const std::uint8_t a = static_cast<std::uint8_t>(px >> 24);
    // A fully transparent pixel has no colour to recover, and the division below would be by zero.
    if (a == 0) return;
    // Undoes the premultiplication, with half the divisor added to round to nearest: c = 64 at a =
    // 128 gives (16320 + 64) / 128 = 128. The result fits a byte only while c is not above a,
    // which premultiplied pixels guarantee.
    const auto straight = [a](std::uint32_t c) { return static_cast<std::uint8_t>((c * 255 + a / 2) / a); };
    rgba[0] = straight((px >> 16) & 0xff);
    rgba[1] = straight((px >> 8) & 0xff);
    rgba[2] = straight(px & 0xff);
    rgba[3] = a;
}

struct CairoPainter::Impl {
    std::filesystem::path artRoot;
    bool artRootSet = false;
    PaintedFrame frame;
    // Answers of HasArt by asset name, misses included. They hold for one art root only, so
    // SetArtRoot clears them.
    std::unordered_map<std::string, bool> hasArt;

    // An explicitly set root wins, even an empty one, which is why a flag and not the path's
    // emptiness decides. Otherwise the running game's content root is used, and the default one
    // when no runtime exists.
    std::filesystem::path Root() const {
        if (artRootSet) return artRoot;
        if (engine::Runtime::HasCurrent())
            return engine::Runtime::Current().resources().ContentRoot() / "Art";
        return engine::Resources::DefaultContentRoot() / "Art";
    }
};

CairoPainter::CairoPainter() : impl_(std::make_unique<Impl>()) {}
CairoPainter::~CairoPainter() = default;

void CairoPainter::SetArtRoot(std::filesystem::path root) {
    impl_->artRoot = std::move(root);
    impl_->artRootSet = true;
    impl_->hasArt.clear();
}

std::filesystem::path CairoPainter::ArtRoot() const { return impl_->Root(); }

// The pixels stay in the browser's canvas; the frame carries the size only.
const PaintedFrame& CairoPainter::Draw(const engine::DisplayList& list, int width, int height) {
    // Kept in a local so that the pointer from c_str() below stays valid for the whole call into
    // JavaScript.
    const std::string root = impl_->Root().string();
    const auto commands = list.commands();
    const auto points = list.points();
    const auto spans = list.spans();
    const auto chars = list.chars();
    shiftrace_canvas_draw(commands.data(), static_cast<int>(commands.size()), points.data(),
                          static_cast<int>(points.size()), spans.data(), static_cast<int>(spans.size()),
                          chars.data(), static_cast<int>(chars.size()), list.width(), list.height(), width,
                          height, root.c_str());
    // The stride is what 4-byte pixels would need, 400 for a width of 100, but there are no rows
    // behind it: code that reads pixels must test data for null first.
    impl_->frame = {width, height, width * 4, nullptr};
    return impl_->frame;
}

const PaintedFrame& CairoPainter::frame() const { return impl_->frame; }

// Saves whatever the canvas holds at the moment, so Draw has to come first. A null message means
// success; any other is heap memory owned here, copied into *error when the caller wants it and
// then freed on either path.
bool CairoPainter::WritePng(const std::filesystem::path& file, std::string* error) const {
    char* message = shiftrace_canvas_png(file.c_str());
    if (!message) return true;
    if (error) *error = file.string() + ": cannot write the screenshot: " + message;
    std::free(message);
    return false;
}

engine::Vec2 CairoPainter::Measure(std::string_view utf8, float pixelSize, std::uint32_t weight,
                                   float maxWidth) {
    // The JavaScript side writes both floats before the call returns, so a stack array is enough.
    float out[2] = {0, 0};
    shiftrace_canvas_measure(utf8.data(), static_cast<int>(utf8.size()), pixelSize, static_cast<int>(weight),
                             maxWidth, out);
    return {out[0], out[1]};
}

// Touches the file system once per name: try_emplace reports whether the name is new, and later
// calls return the stored answer. A file added afterwards goes unnoticed until SetArtRoot is
// called. With the error code passed in, a failing lookup counts as missing art and does not
// throw.
bool CairoPainter::HasArt(std::string_view asset) {
    auto [it, fresh] = impl_->hasArt.try_emplace(std::string(asset), false);
    if (fresh) {
        std::error_code ec;
        it->second = std::filesystem::is_regular_file(impl_->Root() / (std::string(asset) + ".svg"), ec);
    }
    return it->second;
}

// No drawings are held on this side, only the yes-or-no answers of HasArt, so both counters stay
// at zero.
std::size_t CairoPainter::CachedDrawings() const { return 0; }
std::size_t CairoPainter::MissingArtLogged() const { return 0; }

}  // namespace shiftrace::app

// Where the page's art is, for the shell to decode it before the game starts.
extern "C" EMSCRIPTEN_KEEPALIVE const char* shiftrace_art_root() {
    // Static so that the returned pointer stays valid for the page after the call. It is worked
    // out once from the default content root and does not follow a root given to SetArtRoot.
    static const std::string root = (engine::Resources::DefaultContentRoot() / "Art").string();
    return root.c_str();
}
