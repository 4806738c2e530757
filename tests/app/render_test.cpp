#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/screen.h"
#include "app/surface.h"
#include "app/truetype.h"
#include "engine/animation.h"
#include "engine/input.h"
#include "engine/png.h"
#include "engine/raster.h"
#include "engine/render.h"
#include "engine/runtime.h"
#include "engine/ui.h"
#include "platform/phone.h"
#include "tests/support/alloc_counter.h"
#include "tests/support/engine_fixture.h"
#include "tests/support/ui_widgets.h"

using namespace engine;
using shiftrace::app::Screen;
using shiftrace::app::ScreenComposer;
using shiftrace::testing::AllocationCounter;
using shiftrace::testing::EngineTest;

namespace {

constexpr Rgba8 kBlue{0, 0, 255, 255};
constexpr Rgba8 kRed{255, 0, 0, 255};
constexpr Color kBlueC{0, 0, 1, 1};
constexpr Color kRedC{1, 0, 0, 1};

std::string Str(Rgba8 c) {
    return "(" + std::to_string(c.r) + "," + std::to_string(c.g) + "," + std::to_string(c.b) + "," +
           std::to_string(c.a) + ")";
}

// ---- raster ----

class RenderRaster : public ::testing::Test {
protected:
    void SetUp() override {
        fb.Resize(20, 20);
        r.Clear(kBlueC);
    }
    int Count(Rgba8 c) const {
        int n = 0;
        for (int y = 0; y < fb.height(); ++y)
            for (int x = 0; x < fb.width(); ++x) n += fb.At(x, y) == c;
        return n;
    }
    Framebuffer fb;
    Raster r{fb};
};

TEST_F(RenderRaster, FilledRectCoversPixelCentresHalfOpen) {
    r.FillRect({2, 3, 5, 7}, kRedC);
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 20; ++x) {
            const bool inside = x >= 2 && x < 5 && y >= 3 && y < 7;
            ASSERT_EQ(fb.At(x, y), inside ? kRed : kBlue) << x << "," << y;
        }
    // A sliver that holds one pixel centre covers exactly that pixel; one holding none covers nothing.
    r.FillRect({10.4f, 0, 10.6f, 1}, kRedC);
    r.FillRect({12.6f, 0, 13.4f, 1}, kRedC);
    EXPECT_EQ(fb.At(10, 0), kRed);
    EXPECT_EQ(fb.At(12, 0), kBlue);
    EXPECT_EQ(fb.At(13, 0), kBlue);
    EXPECT_EQ(Count(kRed), 13);
    // Rectangles off the buffer or inverted are no-ops, not crashes.
    r.FillRect({-50, -50, -10, -10}, kRedC);
    r.FillRect({15, 15, 5, 5}, kRedC);
    r.FillRect({NAN, 0, 5, 5}, kRedC);
    EXPECT_EQ(Count(kRed), 13);
    EXPECT_EQ(fb.At(-1, 0), (Rgba8{}));
}

TEST_F(RenderRaster, TranslucentFillsBlendSourceOverInDrawingOrder) {
    r.FillRect({0, 0, 10, 10}, {1, 0, 0, 0.5f});
    EXPECT_EQ(fb.At(5, 5), (Rgba8{128, 0, 127, 255}));
    // A second layer blends over the first, not over the background.
    r.FillRect({0, 0, 10, 10}, {0, 1, 0, 0.25f});
    EXPECT_EQ(fb.At(5, 5), (Rgba8{96, 64, 95, 255}));
    // Transparent paints nothing; an opaque fill replaces.
    r.FillRect({0, 0, 10, 10}, {1, 1, 1, 0});
    EXPECT_EQ(fb.At(5, 5), (Rgba8{96, 64, 95, 255}));
    r.FillRect({0, 0, 10, 10}, kRedC);
    EXPECT_EQ(fb.At(5, 5), kRed);
    // Blending onto a transparent buffer builds up alpha.
    r.Clear({0, 0, 0, 0});
    r.FillRect({0, 0, 1, 1}, {1, 1, 1, 0.5f});
    r.FillRect({0, 0, 1, 1}, {1, 1, 1, 0.5f});
    EXPECT_EQ(fb.At(0, 0).a, 192);
}

TEST_F(RenderRaster, ClipLimitsEveryKindOfFill) {
    r.SetClip({5, 5, 10, 10});
    r.FillRect({0, 0, 20, 20}, kRedC);
    EXPECT_EQ(Count(kRed), 25);
    EXPECT_EQ(fb.At(4, 7), kBlue);
    EXPECT_EQ(fb.At(10, 7), kBlue);
    r.Clear(kBlueC);  // clearing ignores the clip
    EXPECT_EQ(Count(kBlue), 400);
    r.FillCapsule({0, 7.5f}, {20, 7.5f}, 3, kRedC);
    const Vec2 tri[] = {{0, 0}, {40, 0}, {0, 40}};
    r.FillPolygon(tri, kRedC);
    r.FillRect({0, 0, 20, 20}, kRedC, {FillMethod::Radial360, 0, true, 0.6f});
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 20; ++x)
            if (x < 5 || x >= 10 || y < 5 || y >= 10) {
                ASSERT_EQ(fb.At(x, y), kBlue) << x << "," << y;
            }
    r.ResetClip();
    r.FillRect({0, 0, 20, 20}, kRedC);
    EXPECT_EQ(Count(kRed), 400);
}

TEST_F(RenderRaster, FillAmountShowsThePartItsMethodAndOriginSay) {
    struct Case {
        const char* name;
        FillSpec fill;
        int filledX, filledY, emptyX, emptyY;  // pixels (top-left origin)
    };
    const Case cases[] = {
        {"horizontal from the left", {FillMethod::Horizontal, 0, true, 0.5f}, 5, 10, 15, 10},
        {"horizontal from the right", {FillMethod::Horizontal, 1, true, 0.5f}, 15, 10, 5, 10},
        {"vertical from the bottom", {FillMethod::Vertical, 0, true, 0.5f}, 10, 15, 10, 5},
        {"vertical from the top", {FillMethod::Vertical, 1, true, 0.5f}, 10, 5, 10, 15},
        {"radial 360 from the bottom, clockwise", {FillMethod::Radial360, 0, true, 0.5f}, 5, 10, 15, 10},
        {"radial 360 from the bottom, anticlockwise", {FillMethod::Radial360, 0, false, 0.5f}, 15, 10, 5, 10},
        {"radial 360 from the top, clockwise", {FillMethod::Radial360, 2, true, 0.5f}, 15, 10, 5, 10},
        {"radial 360 from the right, clockwise", {FillMethod::Radial360, 1, true, 0.5f}, 10, 15, 10, 5},
        {"radial 180 on the bottom edge, clockwise", {FillMethod::Radial180, 0, true, 0.5f}, 5, 10, 15, 10},
        {"radial 180 on the left edge, clockwise", {FillMethod::Radial180, 1, true, 0.5f}, 10, 5, 10, 15},
        {"radial 90 at the bottom-left, clockwise", {FillMethod::Radial90, 0, true, 0.5f}, 3, 3, 16, 16},
        {"radial 90 at the bottom-left, anticlockwise", {FillMethod::Radial90, 0, false, 0.5f}, 16, 16, 3, 3},
        {"radial 90 at the top-right, clockwise", {FillMethod::Radial90, 2, true, 0.5f}, 16, 16, 3, 3},
    };
    for (const Case& c : cases) {
        r.Clear(kBlueC);
        r.FillRect({0, 0, 20, 20}, kRedC, c.fill);
        EXPECT_EQ(fb.At(c.filledX, c.filledY), kRed) << c.name;
        EXPECT_EQ(fb.At(c.emptyX, c.emptyY), kBlue) << c.name;
        EXPECT_NEAR(Count(kRed), 200, 20) << c.name;  // half the area, give or take the boundary
    }
    // The amount decides how much: a quarter sweep covers a quarter; 0 nothing, 1 (or more) everything.
    for (float amount : {0.f, 0.25f, 0.75f, 1.f, 3.f, NAN}) {
        r.Clear(kBlueC);
        r.FillRect({0, 0, 20, 20}, kRedC, {FillMethod::Radial360, 0, true, amount});
        const float want = std::isnan(amount) ? 0.f : std::min(amount, 1.f);
        EXPECT_NEAR(Count(kRed), 400 * want, 12) << amount;
    }
}

TEST_F(RenderRaster, PolygonsAndCapsulesCoverTheirShape) {
    const Vec2 diamond[] = {{10, 1}, {19, 10}, {10, 19}, {1, 10}};
    r.FillPolygon(diamond, kRedC);
    EXPECT_EQ(fb.At(10, 10), kRed);
    EXPECT_EQ(fb.At(2, 2), kBlue);
    EXPECT_EQ(fb.At(17, 17), kBlue);
    EXPECT_NEAR(Count(kRed), 162, 10);  // area of the diamond

    r.Clear(kBlueC);
    r.FillCapsule({5, 10.5f}, {15, 10.5f}, 3, kRedC);
    EXPECT_EQ(fb.At(10, 10), kRed);
    EXPECT_EQ(fb.At(3, 10), kRed);    // inside the round end
    EXPECT_EQ(fb.At(10, 15), kBlue);  // beyond the radius
    EXPECT_EQ(fb.At(1, 10), kBlue);
    const Rgba8 edge = fb.At(10, 13);  // the centre of this row sits on the edge: half covered
    EXPECT_GT(edge.r, 64);
    EXPECT_LT(edge.r, 192);
    // Degenerate input draws nothing.
    r.Clear(kBlueC);
    r.FillCapsule({5, 5}, {5, 5}, -1, kRedC);
    r.FillCapsule({NAN, 5}, {5, 5}, 3, kRedC);
    const Vec2 line[] = {{0, 0}, {19, 19}};
    r.FillPolygon(line, kRedC);
    EXPECT_EQ(Count(kBlue), 400);
}

// Capsules are filled as runs with only their one-pixel rim worked out per pixel: every pixel must still get
// the coverage r - d + 0.5 of its centre's distance d from the segment, whatever the orientation or clip.
TEST(RenderCapsule, RunsGiveEveryPixelItsEdgeCoverage) {
    struct Case {
        const char* name;
        Vec2 a, b;
        float radius;
        PixelRect clip;
    };
    const Case cases[] = {
        {"disc", {20.3f, 19.7f}, {20.3f, 19.7f}, 11.2f, {}},
        {"horizontal", {8, 20}, {32, 20}, 6.5f, {}},
        {"vertical", {20.5f, 4}, {20.5f, 36}, 4.25f, {}},
        {"diagonal", {6, 33}, {35, 7}, 5.1f, {}},
        {"steep", {18, 2}, {23, 38}, 3.7f, {}},
        {"thin", {4, 4}, {36, 30}, 0.4f, {}},
        {"clipped", {0, 0}, {40, 40}, 9, {10.5f, 5, 30, 33.5f}},
        {"past the edges", {-10, 20}, {50, 22}, 30, {}},
    };
    for (const Case& c : cases) {
        Framebuffer fb;
        fb.Resize(40, 40);
        Raster r(fb);
        r.Clear(kBlueC);
        if (!c.clip.Empty()) r.SetClip(c.clip);
        r.FillCapsule(c.a, c.b, c.radius, kRedC);
        const Vec2 ab = c.b - c.a;
        const float len2 = ab.x * ab.x + ab.y * ab.y;
        int mismatches = 0;
        for (int y = 0; y < 40; ++y)
            for (int x = 0; x < 40; ++x) {
                const Vec2 p{x + 0.5f, y + 0.5f};
                const Vec2 ap = p - c.a;
                const float t = len2 > 0 ? std::clamp((ap.x * ab.x + ap.y * ab.y) / len2, 0.f, 1.f) : 0.f;
                const float d = (ap - ab * t).Length();
                float cover = std::clamp(c.radius - d + 0.5f, 0.f, 1.f);
                if (!c.clip.Empty() && !(p.x >= c.clip.x0 && p.x < c.clip.x1 && p.y >= c.clip.y0 && p.y < c.clip.y1))
                    cover = 0;
                const int a = static_cast<int>(255 * cover + 0.5f);
                const Rgba8 got = fb.At(x, y);
                if (std::abs(got.r - a) > 1 || std::abs(got.b - (255 - a)) > 1) {
                    if (++mismatches <= 3)
                        ADD_FAILURE() << c.name << " at " << x << "," << y << ": " << Str(got) << " for coverage " << cover;
                }
            }
        EXPECT_EQ(mismatches, 0) << c.name;
    }
}

// ---- text ----

struct Ink {
    int count = 0, x0 = 1 << 30, y0 = 1 << 30, x1 = -1, y1 = -1;
    void Add(int x, int y) {
        ++count;
        x0 = std::min(x0, x);
        y0 = std::min(y0, y);
        x1 = std::max(x1, x);
        y1 = std::max(y1, y);
    }
};

Ink InkOf(const Framebuffer& fb, Rgba8 background, bool (*match)(Rgba8) = nullptr) {
    Ink ink;
    for (int y = 0; y < fb.height(); ++y)
        for (int x = 0; x < fb.width(); ++x) {
            const Rgba8 c = fb.At(x, y);
            if (c != background && (!match || match(c))) ink.Add(x, y);
        }
    return ink;
}

// The app links SDL2_ttf in the window build; its headers are on the include path exactly then.
#if __has_include(<SDL_ttf.h>)
constexpr bool kHaveTrueType = true;
#else
constexpr bool kHaveTrueType = false;
#endif

class RenderText : public ::testing::TestWithParam<const char*> {
protected:
    void SetUp() override {
        fb.Resize(320, 120);
        r.Clear({0, 0, 0, 1});
    }
    Framebuffer fb;
    Raster r{fb};
    std::unique_ptr<GlyphCache> cache = shiftrace::app::OpenGlyphCache(GetParam());
    GlyphCache& glyphs = *cache;
};

TEST_P(RenderText, DrawsColourRunsInsideItsBox) {
    const bool fontThere = std::filesystem::exists(GetParam());
    if (kHaveTrueType && fontThere) {
        EXPECT_TRUE(glyphs.trueType()) << glyphs.fallbackReason();
    } else {
        EXPECT_FALSE(glyphs.trueType());
        EXPECT_NE(glyphs.fallbackReason().find(GetParam()), std::string::npos) << glyphs.fallbackReason();
    }

    const std::vector<TextRun> runs{{"Go ", {1, 1, 1, 1}}, {"now", {1, 0, 0, 1}}};
    TextStyle style;
    style.pixelSize = 32;
    style.alignment = TextAnchor::MiddleLeft;
    const PixelRect box{20, 20, 300, 100};
    r.DrawText(glyphs, box, runs, style);
    const Rgba8 black{0, 0, 0, 255};
    const Ink all = InkOf(fb, black);
    ASSERT_GT(all.count, 50);
    EXPECT_GE(all.x0, 20);
    EXPECT_LE(all.x1, 300);
    EXPECT_GE(all.y0, 20);
    EXPECT_LT(all.y1, 100);
    EXPECT_LT(all.x0, 30);  // left-aligned
    // Vertically centred: the ink sits around the box's middle row.
    EXPECT_NEAR((all.y0 + all.y1) / 2.0, 60, 8);
    const Ink white = InkOf(fb, black, [](Rgba8 c) { return c.r > 200 && c.g > 200; });
    const Ink red = InkOf(fb, black, [](Rgba8 c) { return c.r > 200 && c.g < 50; });
    ASSERT_GT(white.count, 10);
    ASSERT_GT(red.count, 10);
    EXPECT_LT(white.x1, red.x0);  // "Go " then "now"

    // Right alignment moves the same ink to the box's right edge; half alpha dims it.
    r.Clear({0, 0, 0, 1});
    style.alignment = TextAnchor::MiddleRight;
    style.alpha = 0.5f;
    r.DrawText(glyphs, box, runs, style);
    const Ink right = InkOf(fb, black);
    EXPECT_GT(right.x1, 290);
    EXPECT_LE(right.x1, 300);
    EXPECT_EQ(right.x1 - right.x0, all.x1 - all.x0);
    const Ink bright = InkOf(fb, black, [](Rgba8 c) { return c.r > 140; });
    EXPECT_EQ(bright.count, 0);
}

TEST_P(RenderText, WrapsAtSpacesAndBreaksAtNewlines) {
    TextStyle style;
    style.pixelSize = 20;
    const int line = glyphs.MetricsFor(20).lineSkip;
    ASSERT_GT(line, 0);
    const std::vector<TextRun> words{{"one two three four five", {1, 1, 1, 1}}};
    const Vec2 wide = r.MeasureText(glyphs, words, style, 10000);
    EXPECT_EQ(wide.y, line);
    const Vec2 narrow = r.MeasureText(glyphs, words, style, wide.x / 2);
    EXPECT_GE(narrow.y, 2 * line);
    EXPECT_LE(narrow.x, wide.x / 2);
    style.wrap = false;
    EXPECT_EQ(r.MeasureText(glyphs, words, style, wide.x / 2).y, line);
    const std::vector<TextRun> lines{{"a\nb", {1, 1, 1, 1}}, {"\nc", {1, 0, 0, 1}}};
    EXPECT_EQ(r.MeasureText(glyphs, lines, style, 1000).y, 3 * line);
    EXPECT_EQ(r.MeasureText(glyphs, {}, style, 1000), (Vec2{}));
    // A broken UTF-8 sequence still draws (as a replacement glyph) instead of stopping the text.
    const std::vector<TextRun> bad{{std::string("ok\xC3", 3), {1, 1, 1, 1}}};
    const std::vector<TextRun> good{{"ok", {1, 1, 1, 1}}};
    EXPECT_GT(r.MeasureText(glyphs, bad, style, 1000).x, r.MeasureText(glyphs, good, style, 1000).x);
}

INSTANTIATE_TEST_SUITE_P(RenderFonts, RenderText,
                         ::testing::Values(GlyphCache::kDefaultFont, "/nonexistent/font.ttf"),
                         [](const auto& p) { return std::string(p.index == 0 ? "TrueType" : "BlockFont"); });

TEST(RenderGlyphs, CacheIsBoundedAndSteadyTextDoesNotAllocate) {
    auto cache = shiftrace::app::OpenGlyphCache();
    GlyphCache& glyphs = *cache;
    Framebuffer fb;
    fb.Resize(200, 50);
    Raster r(fb);
    const std::vector<TextRun> runs{{"Coins: 1,250", {1, 1, 0, 1}}};
    TextStyle style;
    r.DrawText(glyphs, {0, 0, 200, 50}, runs, style);
    {
        AllocationCounter counter;
        for (int i = 0; i < 3; ++i) r.DrawText(glyphs, {0, 0, 200, 50}, runs, style);
        EXPECT_EQ(counter.Count(), 0u);
    }
    for (char32_t cp = 0x4E00; cp < 0x4E00 + GlyphCache::kMaxGlyphs + 50; ++cp) glyphs.Get(12, cp);
    EXPECT_LE(glyphs.CachedGlyphs(), GlyphCache::kMaxGlyphs);
    EXPECT_EQ(glyphs.Get(9999, 'A').advance, glyphs.Get(GlyphCache::kMaxPixelSize, 'A').advance);
}

// ---- the composed screen ----

constexpr Vec2 kScreen{360, 640};

class RenderScreen : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        ASSERT_TRUE(UI::SetScreenSize(kScreen));
    }
    // Pixel at a UI screen point (origin bottom-left).
    Rgba8 At(float x, float y) {
        return Screen().frame().At(static_cast<int>(x), static_cast<int>(kScreen.y - 1 - y));
    }
    const Framebuffer& Compose() { return Screen().Compose(); }

    Camera* MakeCamera(CameraView view, float size, Vec3 at = {}) {
        GameObject* go = rt->CreateObject("Camera");
        go->transform().SetPosition(at);
        auto* cam = go->AddComponent<Camera>();
        cam->view = view;
        cam->orthographicSize = size;
        cam->backgroundColor = kBlueC;
        return cam;
    }
    ShapeRenderer* MakeShape(Shape shape, Vec3 at, Color color, Vec3 size = {1, 1, 1}) {
        GameObject* go = rt->CreateObject("Shape");
        go->transform().SetPosition(at);
        auto* s = go->AddComponent<ShapeRenderer>();
        s->shape = shape;
        s->color = color;
        s->size = size;
        return s;
    }
    Canvas* MakeCanvas(int order = 0) {
        Canvas* c = UI::CreateCanvas("Canvas", order);
        c->referenceResolution = kScreen;
        UI::Layout();  // the canvas scale follows its reference resolution at the next layout
        return c;
    }
    // A w x h object centred at (x, y) on screen.
    GameObject* Box(Transform& parent, float x, float y, float w, float h) {
        return shiftrace::testing::PlacedWidget(parent, x, y, w, h);
    }
    Image* Img(Transform& parent, float x, float y, float w, float h, Color c) {
        return shiftrace::testing::PlacedImage(parent, x, y, w, h, c);
    }
};

const Rgba8 kOrange = ToRgba8({0.95f, 0.55f, 0.1f, 1});
const Rgba8 kGreen{0, 255, 0, 255};

TEST_F(RenderScreen, WithoutACameraTheWorldIsBlackAndTheFrameHasTheScreenSize) {
    const Framebuffer& fb = Compose();
    EXPECT_EQ(fb.width(), 360);
    EXPECT_EQ(fb.height(), 640);
    EXPECT_EQ(At(180, 320), (Rgba8{0, 0, 0, 255}));
    ASSERT_TRUE(UI::SetScreenSize({100, 50}));
    EXPECT_EQ(Compose().width(), 100);
    EXPECT_EQ(Compose().height(), 50);
}

TEST_F(RenderScreen, SideCameraShowsZAcrossAndYUp) {
    MakeCamera(CameraView::Side, 5, {3, 1, 10});  // 64 pixels per unit; centre at z 10, y 1
    MakeShape(Shape::Box, {0, 1, 12}, kRedC);      // 2 units ahead: right of centre
    MakeShape(Shape::Sphere, {0, 3, 10}, {0, 1, 0, 1});  // 2 units up
    ShapeRenderer* hidden = MakeShape(Shape::Box, {0, 1, 8}, kRedC);
    hidden->visible = false;
    ShapeRenderer* inactive = MakeShape(Shape::Box, {0, -1, 10}, kRedC);
    inactive->gameObject().SetActive(false);
    ShapeRenderer* culled = MakeShape(Shape::Box, {0, -1, 12}, kRedC);
    culled->gameObject().layer = 3;
    Camera::Main()->cullingMask &= ~(1u << 3);
    Compose();
    EXPECT_EQ(At(180 + 128, 320), kRed);
    EXPECT_EQ(At(180 + 128 + 40, 320), kBlue);  // the box is one unit (64 px) wide
    EXPECT_EQ(At(180, 320 + 128), kGreen);
    EXPECT_EQ(At(180, 320), kBlue);
    EXPECT_EQ(At(180 - 128, 320), kBlue);  // hidden
    EXPECT_EQ(At(180, 320 - 128), kBlue);  // inactive
    EXPECT_EQ(At(180 + 128, 320 - 128), kBlue);  // culled layer
    hidden->visible = true;
    Compose();
    EXPECT_EQ(At(180 - 128, 320), kRed);
}

TEST_F(RenderScreen, TopCameraShowsXAcrossAndZUp) {
    MakeCamera(CameraView::Top, 5);
    MakeShape(Shape::Box, {2, 0, 0}, kRedC);
    MakeShape(Shape::Capsule, {0, 0, 2}, {0, 1, 0, 1}, {1, 2, 1});
    Compose();
    EXPECT_EQ(At(180 + 128, 320), kRed);
    EXPECT_EQ(At(180, 320 + 128), kGreen);
    EXPECT_EQ(At(180, 320), kBlue);
}

TEST_F(RenderScreen, NearerShapesCoverFartherOnesUnlessSortedOtherwise) {
    MakeCamera(CameraView::Side, 5);
    // Side camera looks towards -x: larger x is nearer. Create the near one first to show order is not creation.
    ShapeRenderer* nearBox = MakeShape(Shape::Box, {1, 0, 0}, kRedC);
    ShapeRenderer* farBox = MakeShape(Shape::Box, {-1, 0, 0}, {0, 1, 0, 1}, {3, 3, 3});
    Compose();
    EXPECT_EQ(At(180, 320), kRed);
    EXPECT_EQ(At(180 + 64, 320), kGreen);  // the far box is larger and shows around the near one
    farBox->sortingOrder = 1;
    Compose();
    EXPECT_EQ(At(180, 320), kGreen);
    (void)nearBox;
}

TEST_F(RenderScreen, RotatedBoxesProjectAsTheirOutline) {
    MakeCamera(CameraView::Side, 5);
    ShapeRenderer* box = MakeShape(Shape::Box, {0, 0, 0}, kRedC, {1, 2, 2});  // 128 px square on screen
    Compose();
    EXPECT_EQ(At(180 + 60, 320 + 60), kRed);  // near the corner
    box->transform().SetRotation(Quat::AngleAxis(45, Vec3::Right()));  // a diamond in the side view
    Compose();
    EXPECT_EQ(At(180 + 60, 320 + 60), kBlue);
    EXPECT_EQ(At(180, 320 + 80), kRed);  // the diamond reaches further up than the square did
    EXPECT_EQ(At(180, 320), kRed);
    // Scale follows the Transform.
    box->transform().SetRotation(Quat::Identity());
    box->transform().localScale = {1, 0.25f, 1};
    Compose();
    EXPECT_EQ(At(180, 320 + 40), kBlue);
    EXPECT_EQ(At(180, 320 + 10), kRed);
}

TEST_F(RenderScreen, MainCameraPrefersTheActiveSceneThenDepth) {
    Camera* kept = nullptr;
    Camera* local = nullptr;
    rt->RegisterScene(0, "Gameplay", [&](Runtime& r, Scene&) {
        local = r.CreateObject("RaceCamera")->AddComponent<Camera>();
    });
    kept = MakeCamera(CameraView::Top, 5);
    kept->depth = 10;
    rt->DontDestroyOnLoad(&kept->gameObject());
    rt->LoadScene(0);
    rt->ApplyPendingLoads();
    ASSERT_NE(local, nullptr);
    EXPECT_EQ(Camera::Main(), local);
    Camera* second = rt->CreateObject("Second")->AddComponent<Camera>();
    EXPECT_EQ(Camera::Main(), local);  // same depth: the first made
    second->depth = 1;
    EXPECT_EQ(Camera::Main(), second);
    local->SetEnabled(false);
    second->gameObject().SetActive(false);
    EXPECT_EQ(Camera::Main(), kept);
    rt->Destroy(&kept->gameObject());
    Frames(1);
    EXPECT_EQ(Camera::Main(), nullptr);
}

TEST_F(RenderScreen, ButtonImageIsDrawnAtItsRectangle) {
    Canvas* canvas = MakeCanvas();
    Image* img = Img(canvas->transform(), 100, 200, 80, 40, {0.95f, 0.55f, 0.1f, 1});
    Button* button = img->gameObject().AddComponent<Button>();
    Compose();
    EXPECT_EQ(At(100, 200), kOrange);
    EXPECT_EQ(At(61, 181), kOrange);
    EXPECT_EQ(At(138, 218), kOrange);
    EXPECT_EQ(At(58, 200), (Rgba8{0, 0, 0, 255}));
    EXPECT_EQ(At(142, 200), (Rgba8{0, 0, 0, 255}));
    EXPECT_EQ(At(100, 222), (Rgba8{0, 0, 0, 255}));
    EXPECT_EQ(At(100, 178), (Rgba8{0, 0, 0, 255}));
    // A button that takes no taps is greyed as the engine's default tint does.
    button->interactable = false;
    Compose();
    const Rgba8 dim = ToRgba8({0.95f * 0.784f * 0.502f, 0.55f * 0.784f * 0.502f, 0.1f * 0.784f * 0.502f, 1});
    const Rgba8 got = At(100, 200);
    EXPECT_NEAR(got.r, dim.r, 2) << Str(got);
    EXPECT_NEAR(got.g, dim.g, 2) << Str(got);
}

TEST_F(RenderScreen, CanvasOrderGroupsMasksAndFillsShapeWhatIsDrawn) {
    Canvas* back = MakeCanvas(0);
    Canvas* front = MakeCanvas(5);
    Img(front->transform(), 100, 100, 50, 50, {0, 1, 0, 1});
    Img(back->transform(), 100, 100, 100, 100, kRedC);  // made later but behind
    // A group at half alpha.
    GameObject* faded = Box(back->transform(), 250, 100, 60, 60);
    faded->AddComponent<CanvasGroup>()->alpha = 0.5f;
    Img(faded->transform(), 250, 100, 60, 60, {1, 1, 1, 1});
    // A mask cuts a child that reaches past it.
    GameObject* view = Box(back->transform(), 100, 400, 100, 100);
    view->AddComponent<RectMask2D>();
    Img(view->transform(), 150, 400, 200, 50, {0, 1, 0, 1});
    // A filled image at half, from the left.
    Image* bar = Img(back->transform(), 250, 400, 100, 20, kRedC);
    bar->type = ImageType::Filled;
    bar->fillMethod = FillMethod::Horizontal;
    bar->SetFillAmount(0.5f);
    Compose();
    EXPECT_EQ(At(100, 100), kGreen);
    EXPECT_EQ(At(60, 100), kRed);
    EXPECT_EQ(At(250, 100), (Rgba8{128, 128, 128, 255}));
    EXPECT_EQ(At(140, 400), kGreen);
    EXPECT_EQ(At(160, 400), (Rgba8{0, 0, 0, 255}));  // clipped by the mask
    EXPECT_EQ(At(210, 400), kRed);
    EXPECT_EQ(At(290, 400), (Rgba8{0, 0, 0, 255}));
    front->SetEnabled(false);
    Compose();
    EXPECT_EQ(At(100, 100), kRed);
}

TEST_F(RenderScreen, TextIsDrawnInItsRectAtTheCanvasScale) {
    auto inkHeight = [&](float scale) {
        Canvas* canvas = UI::CreateCanvas("Canvas");
        canvas->referenceResolution = {kScreen.x / scale, kScreen.y / scale};
        UI::Layout();
        GameObject* label = Box(canvas->transform(), 180, 320, 300, 100);
        auto* text = label->AddComponent<Text>();
        text->fontSize = 40;
        text->SetText("Level <color=#00FF00>12</color>");
        Compose();
        Ink ink;
        for (int y = 0; y < 640; ++y)
            for (int x = 0; x < 360; ++x)
                if (Screen().frame().At(x, y) != Rgba8{0, 0, 0, 255}) ink.Add(x, y);
        const int found = ink.count;
        EXPECT_GT(found, 20);
        const UIRect r = RectTransform::Of(*label)->WorldRect();
        EXPECT_GE(ink.x0, r.xMin);
        EXPECT_LE(ink.x1, r.xMax);
        EXPECT_GE(ink.y0, 640 - r.yMax);
        EXPECT_LE(ink.y1, 640 - r.yMin);
        bool green = false;
        for (int y = ink.y0; y <= ink.y1 && !green; ++y)
            for (int x = ink.x0; x <= ink.x1 && !green; ++x) green = Screen().frame().At(x, y) == kGreen;
        EXPECT_TRUE(green) << "the colour tag's run";
        rt->Destroy(&canvas->gameObject());
        Frames(1);
        return ink.y1 - ink.y0 + 1;
    };
    const int full = inkHeight(1);
    const int half = inkHeight(0.5f);
    EXPECT_NEAR(half, full / 2.0, 3);
}

TEST_F(RenderScreen, VisibleToastIsDrawnNearTheBottomUntilItExpires) {
    auto toastInk = [&] {
        Compose();
        int box = 0, text = 0;
        for (int y = 400; y < 640; ++y)
            for (int x = 0; x < 360; ++x) {
                const Rgba8 c = Screen().frame().At(x, y);
                box += c == Rgba8{47, 47, 47, 255};
                text += c.r > 200 && c.g > 200 && c.b > 200;
            }
        return std::pair(box, text);
    };
    EXPECT_EQ(toastInk(), std::pair(0, 0));
    platform::Phone::Current().ShowToast("Check your connection", false);
    const auto [box, text] = toastInk();
    EXPECT_GT(box, 1000);
    EXPECT_GT(text, 30);
    EXPECT_EQ(At(180, 640 * 0.1f + 2), (Rgba8{47, 47, 47, 255}));  // the box's bottom padding
    RunFor(platform::Phone::kShortToastSeconds + 0.1);
    EXPECT_EQ(toastInk(), std::pair(0, 0));
}

void BuildScene(Runtime& rt) {
    GameObject* camGo = rt.CreateObject("Camera");
    camGo->AddComponent<Camera>()->orthographicSize = 4;
    for (int i = 0; i < 20; ++i) {
        GameObject* go = rt.CreateObject("Block");
        go->transform().SetPosition({0, static_cast<float>(i % 5) - 2, static_cast<float>(i) - 10});
        go->transform().SetEulerAngles({static_cast<float>(i * 17), 0, 0});
        auto* s = go->AddComponent<ShapeRenderer>();
        s->shape = static_cast<Shape>(i % 3);
        s->color = {0.1f * static_cast<float>(i % 10), 0.5f, 1.f - 0.05f * static_cast<float>(i), 0.8f};
    }
    Canvas* canvas = UI::CreateCanvas("Hud");
    GameObject* label = UI::CreateObject("Label", &canvas->transform());
    RectTransform::Of(*label)->SetSizeDelta({800, 200});
    label->AddComponent<Text>()->SetText("Race <color=yellow>2/3</color>");
}

TEST_F(RenderScreen, SameStateGivesTheSameBytes) {
    BuildScene(*rt);
    platform::Phone::Current().ShowToast("Reward earned", true);
    const Framebuffer& first = Compose();
    const std::vector<std::uint8_t> a(first.bytes(), first.bytes() + first.stride() * 640);
    const Framebuffer& second = Compose();
    EXPECT_TRUE(std::equal(a.begin(), a.end(), second.bytes()));
    // A fresh process with the same content draws the same frame.
    rt.reset();
    rt = std::make_unique<Runtime>();
    ASSERT_TRUE(UI::SetScreenSize(kScreen));
    BuildScene(*rt);
    platform::Phone::Current().ShowToast("Reward earned", true);
    const Framebuffer& third = Compose();
    EXPECT_TRUE(std::equal(a.begin(), a.end(), third.bytes()));
}

TEST_F(RenderScreen, ComposingASteadyWorldUiAndToastDoesNotAllocate) {
    BuildScene(*rt);
    MakeCamera(CameraView::Side, 5);
    for (int i = 0; i < 50; ++i) {
        ShapeRenderer* s =
            MakeShape(static_cast<Shape>(i % 3), {0, static_cast<float>(i % 7) - 3, static_cast<float>(i) - 25}, kRedC);
        if (i % 5 == 0) {  // figures: a letter and an outline
            s->label = i % 10 == 0 ? "F" : "Sw";
            s->outlineWidth = 3;
        }
    }
    MakeShape(Shape::Sphere, {0, 1, 0}, kRedC)->gameObject().AddComponent<ParticleSystem>();
    Canvas* canvas = MakeCanvas();
    Image* img = Img(canvas->transform(), 100, 200, 80, 40, kRedC);
    img->gameObject().AddComponent<Button>();
    Input::InjectPointer({100, 200}, true);  // held on the button: drawn pressed
    Frames(1);
    platform::Phone::Current().ShowToast("No internet connection", true);
    Compose();
    Compose();
    AllocationCounter counter;
    for (int i = 0; i < 5; ++i) Compose();
    EXPECT_EQ(counter.Count(), 0u);
}

std::vector<std::uint8_t> ReadAll(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::uint32_t BigEndian(const std::uint8_t* p) {
    return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
}

TEST_F(RenderScreen, ScreenshotWritesThePngOfTheComposedFrame) {
    BuildScene(*rt);
    const auto dir = std::filesystem::path(testing::TempDir()) / "render_screenshot_test";
    std::filesystem::create_directories(dir);
    std::string error;
    ASSERT_TRUE(shiftrace::app::Screenshot(dir / "shot.png", &error)) << error;
    const std::vector<std::uint8_t> file = ReadAll(dir / "shot.png");
    ASSERT_GT(file.size(), 33u);
    static constexpr std::uint8_t kSig[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    EXPECT_TRUE(std::equal(kSig, kSig + 8, file.begin()));
    // Walk the chunks: every CRC holds and the header carries the screen size.
    std::vector<std::string> types;
    for (std::size_t pos = 8; pos + 12 <= file.size();) {
        const std::uint32_t len = BigEndian(&file[pos]);
        ASSERT_LE(pos + 12 + len, file.size());
        types.emplace_back(reinterpret_cast<const char*>(&file[pos + 4]), 4);
        EXPECT_EQ(png::Crc32(std::span(&file[pos + 4], len + 4)), BigEndian(&file[pos + 8 + len])) << types.back();
        if (types.back() == "IHDR") {
            EXPECT_EQ(BigEndian(&file[pos + 8]), 360u);
            EXPECT_EQ(BigEndian(&file[pos + 12]), 640u);
        }
        pos += 12 + len;
    }
    EXPECT_EQ(types, (std::vector<std::string>{"IHDR", "IDAT", "IEND"}));
    // The file is exactly the encoding of the frame (the encoder's own round trip is in the Png tests).
    const Framebuffer& fb = Screen().Compose();
    std::vector<std::uint8_t> expected;
    ASSERT_TRUE(png::Encode({fb.bytes(), fb.width(), fb.height(), fb.stride()}, expected, &error));
    EXPECT_EQ(file, expected);

    for (const auto& bad : {dir / "no-such-dir" / "shot.png", dir}) {
        error.clear();
        EXPECT_FALSE(shiftrace::app::Screenshot(bad, &error));
        EXPECT_NE(error.find(bad.string()), std::string::npos) << error;
        EXPECT_NE(error.find("cannot write"), std::string::npos) << error;
    }
    std::filesystem::remove_all(dir);
}

}  // namespace
