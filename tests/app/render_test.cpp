// The renderer: the display list the composer fills (what is drawn, asserted as data) and the cairo painter
// that draws any list at any size (asserted as pixels where a pixel is certain: inside shapes, away from
// anti-aliased edges).
#include "engine/render.h"

#include <cairo.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/cairo_backend.h"
#include "app/screen.h"
#include "app/surface.h"
#include "engine/animation.h"
#include "engine/display_list.h"
#include "engine/input.h"
#include "engine/runtime.h"
#include "engine/ui.h"
#include "platform/phone.h"
#include "platform/phone_ui.h"
#include "tests/support/alloc_counter.h"
#include "tests/support/engine_fixture.h"
#include "tests/support/screenshot.h"
#include "tests/support/ui_widgets.h"

using namespace engine;
using shiftrace::app::CairoPainter;
using shiftrace::app::PaintedFrame;
using shiftrace::app::Screen;
using shiftrace::app::ScreenComposer;
using shiftrace::testing::AllocationCounter;
using shiftrace::testing::Describe;
using shiftrace::testing::EngineTest;
using shiftrace::testing::Near;

namespace {

// Found from the content directory the build defines, so the tests reach these small drawings
// whatever the working directory is. Both fixtures pass it to SetArtRoot; an asset name such as
// "UI/Badge" is then resolved below it.
const std::filesystem::path kArt =
    std::filesystem::path(SHIFTRACE_CONTENT_DIR) / ".." / "tests" / "support" / "art";
// The same colours in two forms: Color with floats from 0 to 1 goes into components and list
// commands, Rgba8 with bytes from 0 to 255 comes back out of a painted frame. Pure channels
// convert without rounding, so pixels inside a shape can be compared exactly.
constexpr Color kBlueC{0, 0, 1, 1};
constexpr Color kRedC{1, 0, 0, 1};
constexpr Color kGreenC{0, 1, 0, 1};
constexpr Rgba8 kBlue{0, 0, 255, 255};
constexpr Rgba8 kRed{255, 0, 0, 255};
constexpr Rgba8 kGreen{0, 255, 0, 255};
constexpr Rgba8 kBlack{0, 0, 0, 255};
constexpr Rgba8 kWhite{255, 255, 255, 255};

// Reads one pixel in frame coordinates, with y counted down from the top row. RenderScreen::At
// wraps this for points whose origin is at the bottom left.
Rgba8 Px(const PaintedFrame& f, int x, int y) {
    std::uint8_t p[4];
    f.At(x, y, p);
    return {p[0], p[1], p[2], p[3]};
}

// Pixels of a frame matching `pred` inside [x0, x1) x [y0, y1).
template <class Pred>
int CountIn(const PaintedFrame& f, int x0, int y0, int x1, int y1, Pred pred) {
    int n = 0;
    // The window is clamped to the frame, so a caller may pass one that reaches past the edges;
    // what lies outside is not counted.
    for (int y = std::max(0, y0); y < std::min(f.height, y1); ++y)
        for (int x = std::max(0, x0); x < std::min(f.width, x1); ++x) n += pred(Px(f, x, y)) ? 1 : 0;
    return n;
}

// Copies whole rows by stride, including any padding after the last pixel, so two frames compare
// equal only if their layout matches too. Being a copy, it stays valid when the painter draws
// again.
std::vector<std::uint8_t> Bytes(const PaintedFrame& f) {
    return {f.data, f.data + static_cast<std::size_t>(f.stride) * static_cast<std::size_t>(f.height)};
}

// The bounding box of pixels unlike `background`.
struct Ink {
    // The box starts inside out, so the first inked pixel sets all four sides. With no ink it
    // stays that way and width() is hugely negative; check count before trusting the size.
    int x0 = 1 << 30, y0 = 1 << 30, x1 = -1, y1 = -1, count = 0;
    static Ink Of(const PaintedFrame& f, Rgba8 background) {
        Ink ink;
        // The tolerance of 8 keeps faint anti-aliased fringes out of the box, so it can be
        // slightly smaller than the drawn shape.
        for (int y = 0; y < f.height; ++y)
            for (int x = 0; x < f.width; ++x)
                if (!Near(Px(f, x, y), background, 8)) {
                    ink.x0 = std::min(ink.x0, x), ink.y0 = std::min(ink.y0, y);
                    ink.x1 = std::max(ink.x1, x), ink.y1 = std::max(ink.y1, y);
                    ++ink.count;
                }
        return ink;
    }
    // x1 and y1 are the last inked pixels, not one past them, hence the + 1: ink from column 10 to
    // column 12 is 3 wide.
    int width() const { return x1 - x0 + 1; }
    int height() const { return y1 - y0 + 1; }
};

// ---- the list as data ----

TEST(DisplayListData, PoolsResolveByRangeAndClearKeepsCapacity) {
    DisplayList list;
    // Fills five commands at fixed places, which the checks below index: 0 the gradient clear, 1
    // the text, 2 the polygon, 3 the art, 4 the capsule. It starts with Clear, so running it again
    // gives the same list in the same pools.
    auto fill = [&] {
        list.Clear(1080, 1920);
        list.ClearGradient(kBlueC, kRedC);
        list.Text(0, 0, 100, 50, "Coins", kRedC, 40);
        list.AddSpan(" 500", kGreenC);
        const Vec2 tri[3] = {{0, 0}, {10, 0}, {0, 10}};
        list.Polygon(tri, kGreenC);
        list.Art("Forms/Hero", "arm", Affine::Translate(5, 6));
        list.Capsule({1, 2}, {1, 8}, 3, kBlueC);
    };
    fill();
    const DrawCommand& text = list.commands()[1];
    // AddSpan puts " 500" into the span pool but leaves the command's count alone, so the text
    // still resolves to its first run. A caller that wants both runs raises count itself, as the
    // text test further down does.
    EXPECT_EQ(list.Spans(text).size(), 1u);
    EXPECT_EQ(list.String(list.Spans(text)[0].offset, list.Spans(text)[0].length), "Coins");
    EXPECT_EQ(list.spans()[1].color, kGreenC);
    EXPECT_EQ(list.String(list.spans()[1].offset, list.spans()[1].length), " 500");
    const DrawCommand& art = list.commands()[3];
    EXPECT_EQ(list.Asset(art), "Forms/Hero");
    EXPECT_EQ(list.Element(art), "arm");
    const DrawCommand& capsule = list.commands()[4];
    // A capsule keeps its two end points in the point pool, after the polygon's three: the pool
    // holds 5 points and the capsule's range starts at 3.
    ASSERT_EQ(list.Points(capsule).size(), 2u);
    EXPECT_EQ(list.Points(capsule)[1], (Vec2{1, 8}));
    EXPECT_EQ(list.Points(list.commands()[2]).size(), 3u);
    EXPECT_EQ(list.Count(DrawOp::Text), 1u);
    // A command pointing past its pool reads as empty, not as memory beyond it.
    DrawCommand bad = capsule;
    bad.first = 1000;
    EXPECT_TRUE(list.Points(bad).empty());
    // A range that starts inside the pool but runs past it is cut to what is there: from 2 with 5
    // points in the pool, a count of 100 yields 3.
    bad.first = 2, bad.count = 100;
    EXPECT_EQ(list.Points(bad).size(), list.points().size() - 2);
    EXPECT_TRUE(list.String(99999, 4).empty());

    // The counter starts after the first fill, which is the one allowed to grow the pools. Three
    // more fills of the same content must then fit the capacity that Clear kept.
    AllocationCounter counter;
    for (int i = 0; i < 3; ++i) fill();
    EXPECT_EQ(counter.Count(), 0u) << "a steady frame reuses every pool";
}

// Then() applies the left transform first. (1,1) scaled and then moved is (2,3) and then (12,23);
// moved and then scaled it is (11,21) and then (22,63). The renderer's matrices are chained this
// way, so swapping the order would put drawings elsewhere.
TEST(DisplayListData, AffinesComposeInOrderAndTurnCounterClockwise) {
    const Affine turn = Affine::Rotate(90);
    const Vec2 p = turn.Apply({1, 0});
    EXPECT_NEAR(p.x, 0, 1e-6);
    EXPECT_NEAR(p.y, 1, 1e-6);  // x onto y: counter-clockwise on a y-up plane
    const Affine a = Affine::Scale(2, 3).Then(Affine::Translate(10, 20));
    EXPECT_EQ(a.Apply({1, 1}), (Vec2{12, 23}));
    const Affine b = Affine::Translate(10, 20).Then(Affine::Scale(2, 3));
    EXPECT_EQ(b.Apply({1, 1}), (Vec2{22, 63}));
    const Affine c = turn.Then(a);
    const Vec2 q = c.Apply({1, 0});
    const Vec2 r = a.Apply(turn.Apply({1, 0}));
    EXPECT_NEAR(q.x, r.x, 1e-5);
    EXPECT_NEAR(q.y, r.y, 1e-5);
}

// ---- the painter ----

class RenderPainter : public ::testing::Test {
  protected:
    void SetUp() override { painter.SetArtRoot(kArt); }
    // A 200 x 100 list, blue.
    void Start(float w = 200, float h = 100) {
        // Clear empties the list and sets its size in list units; ClearTo then adds the blue
        // background as the first command. Calling Start again in a test therefore begins a fresh
        // picture.
        list.Clear(w, h);
        list.ClearTo(kBlueC);
    }
    // The list's size and the target's size are separate: the list keeps its own units and the
    // painter scales them to w x h pixels. The result is a reference to the painter's frame, so
    // read or copy it before drawing again.
    const PaintedFrame& Draw(int w = 200, int h = 100) { return painter.Draw(list, w, h); }
    CairoPainter painter;
    DisplayList list;
};

TEST_F(RenderPainter, ShapesCoverTheirAreaWithSoftEdgesAndScaleToTheTarget) {
    Start();
    list.Rect(20, 20, 60, 40, kRedC);
    list.Ellipse(100, 20, 140, 60, kGreenC);
    // Radius 10 around the upper end point (170,20) puts the top of the cap at y 10, so pixel
    // (170,8) below must stay blue while (170,45) lies in the shaft.
    list.Capsule({170, 20}, {170, 70}, 10, kRedC);
    // The long edge runs from (20,60) to (80,90), that is y = 60 + (x - 20) / 2. At x 25 it is at
    // 62.5, so (25,85) is inside; at x 70 it is at 85, so (70,65) is outside.
    const Vec2 tri[3] = {{20, 90}, {80, 90}, {20, 60}};
    list.Polygon(tri, kGreenC);
    // Spans x 10.5 to 11, so it covers the right half of pixel column 10. Red over blue then gives
    // about 128 in both channels, which the half-covered check reads at (10,90).
    list.Rect(10.5f, 80, 11.f, 99, kRedC);  // half a pixel wide
    const PaintedFrame& f = Draw();
    EXPECT_EQ(Px(f, 40, 30), kRed);
    EXPECT_EQ(Px(f, 19, 30), kBlue);
    EXPECT_EQ(Px(f, 60, 30), kBlue) << "rectangles end where they say";
    EXPECT_EQ(Px(f, 120, 40), kGreen);
    EXPECT_EQ(Px(f, 102, 22), kBlue) << "the ellipse's corner stays empty";
    EXPECT_EQ(Px(f, 170, 45), kRed);
    EXPECT_EQ(Px(f, 170, 8), kBlue) << "the cap ends a radius past the end point";
    EXPECT_EQ(Px(f, 25, 85), kGreen);
    EXPECT_EQ(Px(f, 70, 65), kBlue) << "outside the triangle's long edge";
    const Rgba8 half = Px(f, 10, 90);
    EXPECT_NEAR(half.r, 128, 20) << "anti-aliased: a half-covered pixel blends half";
    EXPECT_NEAR(half.b, 128, 20);

    // The same list at half size: everything at half its place, drawn at the target's own pixels.
    const PaintedFrame& small = Draw(100, 50);
    EXPECT_EQ(small.width, 100);
    EXPECT_EQ(small.height, 50);
    EXPECT_EQ(Px(small, 20, 15), kRed);
    EXPECT_EQ(Px(small, 31, 15), kBlue);
    EXPECT_EQ(Px(small, 60, 20), kGreen);
}

TEST_F(RenderPainter, GradientsStrokesShadowsAndTranslucency) {
    list.Clear(200, 100);
    list.ClearGradient({1, 1, 1, 1}, {0, 0, 0, 1});
    DrawCommand& panel = list.RoundedRect(40, 20, 160, 60, 10, kRedC);
    panel.shadow = {0, 0, 0, 0.6f};
    // The shadow is the panel's shape moved 8 down, so its lower edge sits at 68 with a blur of 6.
    // Row 66 is therefore shaded though the panel ends at 60, and row 85 is well clear of it.
    panel.shadowY = 8;
    panel.shadowBlur = 6;
    panel.stroke = kGreenC;
    panel.strokeWidth = 4;
    list.Rect(0, 80, 20, 100, {0, 0, 1, 0.5f});
    const PaintedFrame& f = Draw();
    EXPECT_GT(Px(f, 5, 2).r, 240) << "the top of the sky";
    EXPECT_LT(Px(f, 190, 97).r, 15) << "its bottom";
    const int mid = Px(f, 190, 50).r;
    EXPECT_NEAR(mid, 128, 12);
    EXPECT_EQ(Px(f, 100, 40), kRed);
    EXPECT_EQ(Px(f, 100, 20), kGreen) << "the edge line on the outline";
    // The corner's circle is centred at (50,30) with radius 10, and pixel (40,20) is about 13.4
    // away from that centre. The sky changes only with y, so a pixel of the same row far from the
    // panel gives the colour to expect.
    EXPECT_EQ(Px(f, 40, 20), Px(f, 1, 20)) << "rounded corner: the sky shows";
    // Both samples share row 66, so the gradient cancels out. The sky there is about 85; black at
    // 0.6 would take it down to about 34 at full strength, which leaves room for the margin of 30
    // and the softened edge.
    const Rgba8 sky = Px(f, 190, 66), shade = Px(f, 100, 66);
    EXPECT_LT(shade.r + 30, sky.r) << "a shadow below the panel: " << Describe(shade) << " vs "
                                   << Describe(sky);
    EXPECT_NEAR(Px(f, 100, 85).r, Px(f, 190, 85).r, 2) << "the shadow fades out";
    // Blue at alpha 0.5 lands halfway between 255 and the sky's own blue. At row 90 the sky is
    // about 24, so the result is near 139. The reference pixel (30,90) is in the same row, just
    // outside the glass.
    const Rgba8 glass = Px(f, 10, 90);
    EXPECT_NEAR(glass.b, (255 + Px(f, 30, 90).b) / 2, 6) << "half-transparent blue over the sky";

    // The same list twice, and in a fresh painter: the same bytes.
    const std::vector<std::uint8_t> first = Bytes(f);
    EXPECT_EQ(Bytes(Draw()), first);
    CairoPainter other;
    EXPECT_EQ(Bytes(other.Draw(list, 200, 100)), first);
}

// Clips intersect: 0..100 x 0..100 with 50..200 x 0..50 leaves 50..100 x 0..50 for the red
// rectangle. After one pop the outer clip is back, so the green one reaches x 100 and (150,80)
// stays blue.
TEST_F(RenderPainter, ClipsNestAndEndWithTheList) {
    Start();
    list.PushClip(0, 0, 100, 100);
    list.PushClip(50, 0, 200, 50);
    list.Rect(0, 0, 200, 100, kRedC);  // only where both clips allow
    list.PopClip();
    list.Rect(0, 60, 200, 100, kGreenC);  // the outer clip again
    list.PushClip(0, 0, 10, 10);          // left open
    const PaintedFrame& f = Draw();
    EXPECT_EQ(Px(f, 75, 25), kRed);
    EXPECT_EQ(Px(f, 25, 25), kBlue);
    EXPECT_EQ(Px(f, 150, 25), kBlue);
    EXPECT_EQ(Px(f, 50, 80), kGreen);
    EXPECT_EQ(Px(f, 150, 80), kBlue);
    // Appended to the same list, after the clip that was left open, so this rectangle may only
    // touch the 10 x 10 corner even though it spans the whole picture.
    list.Rect(0, 0, 200, 100, kRedC);
    EXPECT_EQ(Px(Draw(), 150, 80), kBlue) << "inside the list the open clip holds";
    // A new list starts unclipped, whatever the last one left open.
    Start();
    list.Rect(0, 0, 200, 100, kRedC);
    EXPECT_EQ(Px(Draw(), 150, 80), kRed);
}

TEST_F(RenderPainter, DrawingsLandWhereTheirAffinePutsThemAsPartsTintedAndTurned) {
    // The six numbers are a, b, c, d, e, f, with x' = 60x + 20 and y' = -60y + 80. Drawings live
    // on a y-up unit square and the list is y-down, so d is negative and the origin lands at the
    // bottom left, (20,80).
    Start();
    // Badge: a white disc with a black core, on the unit square (0,0)-(1,1) -> pixels 20..80 x 20..80.
    list.Art("UI/Badge", {}, {60, 0, 0, -60, 20, 80});
    // Tinted red and turned 45 degrees about its centre, around (150, 50).
    const Affine turned = Affine::Translate(-0.5f, -0.5f)
                              .Then(Affine::Scale(60, 60))
                              .Then(Affine::Rotate(45))
                              .Then(Affine::Scale(1, -1))
                              .Then(Affine::Translate(150, 50));
    list.Art("UI/Badge", {}, turned, kRedC);
    const PaintedFrame& f = Draw();
    EXPECT_TRUE(Near(Px(f, 50, 50), kBlack, 3)) << Describe(Px(f, 50, 50));
    EXPECT_TRUE(Near(Px(f, 50, 24), kWhite, 3)) << "the ring: " << Describe(Px(f, 50, 24));
    // The disc has radius 30 around (50,50) and this pixel is about 39 away from it, so the
    // drawing's square corner must leave the background untouched.
    EXPECT_EQ(Px(f, 22, 22), kBlue) << "outside the disc";
    EXPECT_TRUE(Near(Px(f, 150, 24), kRed, 3)) << "white tinted red: " << Describe(Px(f, 150, 24));
    // A tint multiplies the drawing's colours, so white turns red while the black core stays
    // black.
    EXPECT_TRUE(Near(Px(f, 150, 50), kBlack, 3));

    // One element of a drawing keeps its place in the whole: Runner's head is its top quarter.
    Start();
    list.Art("Runner", "head", {50, 0, 0, -100, 75, 100});  // the whole runner would span 75..125 x 0..100
    const PaintedFrame& g = Draw();
    EXPECT_FALSE(Near(Px(g, 100, 20), kBlue, 10)) << "the head";
    EXPECT_EQ(Px(g, 100, 55), kBlue) << "the body is another element";
    // Mirrored: the arm (right side) moves to the left.
    Start();
    list.Art("Runner", "arm", {50, 0, 0, -100, 75, 100});
    // A negative a with e = 125 maps x 0..1 onto 125..75: the same place, mirrored. The two arms
    // together must then ink both sides of the figure, which the box of all ink shows.
    list.Art("Runner", "arm", {-50, 0, 0, -100, 125, 100});
    const Ink arms = Ink::Of(Draw(), kBlue);
    EXPECT_LT(arms.x0, 90);
    EXPECT_GT(arms.x1, 110);
    EXPECT_EQ(painter.MissingArtLogged(), 0u);
}

TEST_F(RenderPainter, MissingOrBrokenArtDrawsAPlaceholderAndIsLoggedOnce) {
    // Four ways for art to fail: no such file, a file that cannot be used, a good drawing without
    // the named element, and a name that leads out of the art root. All four draw the same magenta
    // placeholder.
    struct Case {
        const char* asset;
        const char* element;
    } cases[] = {{"NoSuchDrawing", ""}, {"Broken", ""}, {"Runner", "tail"}, {"../Escape", ""}};
    std::size_t logged = 0;
    for (const Case& c : cases) {
        // Two frames per case: the placeholder has to appear in both, but the log count may rise
        // by one only. The count runs on over the cases, because the fixture's painter is shared
        // by all of them.
        for (int frame = 0; frame < 2; ++frame) {
            Start();
            list.Art(c.asset, c.element, {40, 0, 0, -40, 80, 70});
            const PaintedFrame& f = Draw();
            EXPECT_EQ(Px(f, 100, 35), (Rgba8{255, 0, 255, 255})) << c.asset << " " << c.element;
        }
        EXPECT_EQ(painter.MissingArtLogged(), ++logged) << c.asset << ": once, however often drawn";
    }
    EXPECT_FALSE(painter.HasArt("NoSuchDrawing"));
    // The missing "tail" was an element's failure and not the drawing's, so Runner itself still
    // counts as present.
    EXPECT_TRUE(painter.HasArt("Runner"));
}

TEST_F(RenderPainter, ArtFilledPolygonsRepeatTheTileAndStayInside) {
    Start();
    const Vec2 quad[4] = {{10, 10}, {190, 10}, {190, 90}, {10, 90}};
    // Tiles are 40 high and start at y 90 going up, so they fill 50..90 and then 10..50. The green
    // band is 12/64 of 40, or 7.5 pixels, at the top of a tile: rows 50 to 57.5 and 10 to 17.5.
    // That is why 52 and 12 are grass and 80 is earth.
    list.ArtPolygon(quad, "Tile", {}, {40, 0, 0, -40, 10, 90});  // 40-pixel tiles from the bottom-left
    const PaintedFrame& f = Draw();
    // The tile's green top band (its top 12/64) repeats every 40 pixels, in x and in y.
    for (int x : {20, 60, 100, 140}) {
        EXPECT_TRUE(Near(Px(f, x, 52), Px(f, 20, 52), 2)) << x;
        EXPECT_GT(Px(f, x, 52).g, Px(f, x, 52).r) << "the grass band at " << x;
        EXPECT_GT(Px(f, x, 80).r, Px(f, x, 80).g) << "the earth below it";
    }
    EXPECT_TRUE(Near(Px(f, 20, 12), Px(f, 20, 52), 2)) << "the next row of tiles";
    EXPECT_EQ(Px(f, 5, 50), kBlue) << "nothing outside the polygon";
    EXPECT_EQ(Px(f, 195, 50), kBlue);
}

TEST_F(RenderPainter, TextRunsKeepTheirColoursAlignAndWrapInTheirBox) {
    // Draws one white text on blue in the box 10..290 x 10..110 and returns the extent of its ink.
    // A fresh list per call keeps one measurement from showing in the next.
    auto textInk = [&](std::string_view text, TextAlign h, std::uint32_t weight, bool wrap, float size = 24) {
        Start(300, 120);
        DrawCommand& t = list.Text(10, 10, 290, 110, text, {1, 1, 1, 1}, size);
        t.hAlign = h;
        t.textWeight = weight;
        if (wrap) t.flags |= kWrap;
        return Ink::Of(painter.Draw(list, 300, 120), kBlue);
    };
    const Ink left = textInk("Coins", TextAlign::Start, 400, false);
    const Ink right = textInk("Coins", TextAlign::End, 400, false);
    const Ink centre = textInk("Coins", TextAlign::Center, 400, false);
    ASSERT_GT(left.count, 30);
    EXPECT_LT(left.x0, 20);
    EXPECT_GT(right.x1, 280);
    EXPECT_NEAR((centre.x0 + centre.x1) / 2.0, 150, 6);
    EXPECT_NEAR((centre.y0 + centre.y1) / 2.0, 60, 8) << "middle of the box";
    EXPECT_GT(textInk("Coins", TextAlign::Start, 700, false).count, left.count * 11 / 10)
        << "bold is heavier";
    const std::string longText = "Match your form to the ground ahead and win";
    const Ink oneLine = textInk(longText, TextAlign::Start, 400, false, 20);
    const Ink wrapped = textInk(longText, TextAlign::Start, 400, true, 20);
    // Past the box's edge at 290, which shows that the box alone does not clip text; the ink can
    // then run on to the end of the 300-pixel frame.
    EXPECT_GT(oneLine.x1, 289) << "unwrapped text runs past its box";
    EXPECT_LE(wrapped.x1, 291);
    EXPECT_GT(wrapped.height(), oneLine.height() * 3 / 2) << "wrapped onto more lines";

    // Runs of their own colour, and an outline behind the glyphs.
    Start(300, 120);
    DrawCommand& t = list.Text(10, 10, 290, 110, "Level ", {1, 1, 1, 1}, 48);
    list.AddSpan("12", kGreenC);
    // Text() makes a command with one run and AddSpan only extends the pool, so the command has to
    // be told that it owns two. The second run must be the next one added after its text, because
    // runs are a contiguous range.
    t.count = 2;
    t.stroke = {0, 0, 0, 1};
    t.strokeWidth = 3;
    const PaintedFrame& f = Draw(300, 120);
    // Anti-aliased edges blend the colours, so these count exact matches, which are found only
    // well inside the strokes. The large size of 48 makes sure there are enough of them.
    EXPECT_GT(CountIn(f, 0, 0, 300, 120, [](Rgba8 c) { return c == kGreen; }), 20);
    EXPECT_GT(CountIn(f, 0, 0, 300, 120, [](Rgba8 c) { return c == kWhite; }), 20);
    EXPECT_GT(CountIn(f, 0, 0, 300, 120, [](Rgba8 c) { return c == kBlack; }), 20) << "the outline";
    // Measuring agrees with drawing and grows with the size.
    const Vec2 m24 = painter.Measure("Coins", 24, 400, 0), m48 = painter.Measure("Coins", 48, 400, 0);
    EXPECT_NEAR(m48.x, 2 * m24.x, 2);
    EXPECT_NEAR(m24.x, centre.width(), 6);
    const Vec2 narrow = painter.Measure(longText, 20, 400, 120);
    EXPECT_LE(narrow.x, 120);
    // More than 2.5 times the height of one line means that the text was broken into at least
    // three lines.
    EXPECT_GT(narrow.y, 2.5f * painter.Measure("Coins", 20, 400, 0).y);
}

// ---- the composed screen ----

constexpr Vec2 kScreen{360, 640};

class RenderScreen : public EngineTest {
  protected:
    // The base SetUp comes first, as the screen size and the painter are set on top of what it
    // makes. A test that replaces rt repeats SetScreenSize, and SetArtRoot as well when it draws
    // art.
    void SetUp() override {
        EngineTest::SetUp();
        ASSERT_TRUE(UI::SetScreenSize(kScreen));
        Screen().painter().SetArtRoot(kArt);
    }
    // Compose only fills the display list, which is enough for tests that check commands. Render
    // also paints it, and is needed before At() or any other look at pixels.
    const DisplayList& Compose() { return Screen().Compose(); }
    // Pixel at a UI screen point (origin bottom-left) of a frame drawn at the screen's size.
    Rgba8 At(float x, float y) {
        // Flips y for a frame whose rows run down: y 0 reads row 639 and y 639 reads row 0. It
        // looks at the last painted frame, so after a change to the scene call Render() first.
        return Px(Screen().painter().frame(), static_cast<int>(x), static_cast<int>(kScreen.y - 1 - y));
    }
    const PaintedFrame& Render() { return Screen().Render(); }

    Camera* MakeCamera(CameraView view, float size, Vec3 at = {}) {
        GameObject* go = rt->CreateObject("Camera");
        go->transform().SetPosition(at);
        auto* cam = go->AddComponent<Camera>();
        cam->view = view;
        // The size is half the height of the view in world units. With the 640-pixel screen a size
        // of 5 gives 320 / 5 = 64 pixels per unit, the factor behind the expected positions in the
        // tests below.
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
    ArtRenderer* MakeArt(const std::string& art, Vec3 at, Vec2 size) {
        GameObject* go = rt->CreateObject("Art");
        go->transform().SetPosition(at);
        auto* a = go->AddComponent<ArtRenderer>();
        a->art = art;
        a->size = size;
        return a;
    }
    Canvas* MakeCanvas(int order = 0) {
        Canvas* c = UI::CreateCanvas("Canvas", order);
        c->referenceResolution = kScreen;
        UI::Layout();  // the canvas scale follows its reference resolution at the next layout
        return c;
    }
    // x and y are the centre of the widget as a point on the screen, not an offset from its
    // parent, so a child is given the same kind of coordinates as the widget it sits in.
    GameObject* Box(Transform& parent, float x, float y, float w, float h) {
        return shiftrace::testing::PlacedWidget(parent, x, y, w, h);
    }
    Image* Img(Transform& parent, float x, float y, float w, float h, Color c) {
        return shiftrace::testing::PlacedImage(parent, x, y, w, h, c);
    }
    // The commands of one op, in order.
    std::vector<DrawCommand> Of(DrawOp op) {
        std::vector<DrawCommand> out;
        for (const DrawCommand& c : Screen().list().commands())
            if (c.op == op) out.push_back(c);
        return out;
    }
};

TEST_F(RenderScreen, WithoutACameraTheWorldIsBlackAndTheSkyIsAGradientWhenAsked) {
    const DisplayList& list = Compose();
    EXPECT_EQ(list.width(), 360);
    EXPECT_EQ(list.height(), 640);
    ASSERT_FALSE(list.commands().empty());
    EXPECT_EQ(list.commands()[0].op, DrawOp::Clear);
    EXPECT_EQ(list.commands()[0].fill, (Color{0, 0, 0, 1}));
    Camera* cam = MakeCamera(CameraView::Side, 5);
    Compose();
    EXPECT_EQ(Screen().list().commands()[0].fill, kBlueC);
    EXPECT_FALSE(Screen().list().commands()[0].flags & kGradient);
    // The camera's top colour decides between a flat background and a gradient: before this line
    // the clear is plain, and with an opaque top colour it runs from that down to backgroundColor.
    cam->backgroundTopColor = {1, 1, 1, 1};
    Render();
    const DrawCommand& sky = Screen().list().commands()[0];
    EXPECT_TRUE(sky.flags & kGradient);
    EXPECT_EQ(sky.fill, (Color{1, 1, 1, 1}));  // top
    EXPECT_EQ(sky.fill2, kBlueC);              // bottom
    EXPECT_GT(At(180, 636).r, 240);
    EXPECT_LT(At(180, 3).r, 10);
}

// Seen from the side, z runs to the right, y runs up and x is depth. The red box is 2 units ahead
// in z, 128 pixels right of the centre; the sphere is 2 units up, 128 pixels above it. The
// invisible, inactive, masked and far-off shapes must leave no command at all.
TEST_F(RenderScreen, SideAndTopCamerasPlaceShapesAndSkipHiddenOnes) {
    MakeCamera(CameraView::Side, 5, {3, 1, 10});    // 64 pixels per unit; centre at z 10, y 1
    MakeShape(Shape::Box, {0, 1, 12}, kRedC);       // 2 units ahead: right of centre
    MakeShape(Shape::Sphere, {0, 3, 10}, kGreenC);  // 2 units up
    ShapeRenderer* hidden = MakeShape(Shape::Box, {0, 1, 8}, kRedC);
    hidden->visible = false;
    MakeShape(Shape::Box, {0, -1, 10}, kRedC)->gameObject().SetActive(false);
    ShapeRenderer* culled = MakeShape(Shape::Box, {0, -1, 12}, kRedC);
    culled->gameObject().layer = 3;
    Camera::Main()->cullingMask &= ~(1u << 3);
    // 30 units from the camera's centre is 1920 pixels to the right, on a screen that reaches only
    // 180 pixels from its centre.
    MakeShape(Shape::Box, {0, 1, 40}, kRedC);  // far off the screen: not even in the list
    Render();
    ASSERT_EQ(Of(DrawOp::Polygon).size(), 1u);
    ASSERT_EQ(Of(DrawOp::Ellipse).size(), 1u);
    const DrawCommand box = Of(DrawOp::Polygon)[0];
    // Command 0 is the clear. The shapes share the same depth and order, so they follow in the
    // order they were made and the red box is command 1.
    const auto pts = Screen().list().Points(Screen().list().commands()[1]);
    ASSERT_EQ(pts.size(), 4u);
    float x0 = 1e9f, x1 = -1e9f;
    for (Vec2 p : pts) x0 = std::min(x0, p.x), x1 = std::max(x1, p.x);
    EXPECT_FLOAT_EQ(x0, 180 + 128 - 32);  // one unit wide, centred 2 units right
    EXPECT_FLOAT_EQ(x1, 180 + 128 + 32);
    EXPECT_EQ(box.fill, kRedC);
    const DrawCommand ball = Of(DrawOp::Ellipse)[0];
    EXPECT_FLOAT_EQ((ball.y0 + ball.y1) / 2, 320 - 128);
    EXPECT_EQ(At(180 + 128, 320), kRed);
    EXPECT_EQ(At(180, 320 + 128), kGreen);
    EXPECT_EQ(At(180 - 128, 320), kBlue);
    hidden->visible = true;
    Render();
    EXPECT_EQ(At(180 - 128, 320), kRed);

    // From the top: x across, z up.
    rt.reset();
    rt = std::make_unique<Runtime>();
    ASSERT_TRUE(UI::SetScreenSize(kScreen));
    MakeCamera(CameraView::Top, 5);
    MakeShape(Shape::Box, {2, 0, 0}, kRedC);
    MakeShape(Shape::Capsule, {0, 0, 2}, kGreenC, {1, 2, 1});
    Render();
    EXPECT_EQ(At(180 + 128, 320), kRed);
    EXPECT_EQ(At(180, 320 + 128), kGreen);
    EXPECT_EQ(At(180, 320), kBlue);
}

// The farthest is drawn first so that nearer things cover it: x -1, then the two badges at 0 in
// the order they were made, then x 1. sortingOrder outranks distance, so with -1 the badge goes to
// the bottom and with 1 the far box goes on top of the near one.
TEST_F(RenderScreen, ShapesAndDrawingsSortByOrderThenDistanceThenCreation) {
    MakeCamera(CameraView::Side, 5);
    // The side camera looks towards -x: larger x is nearer.
    ShapeRenderer* nearBox = MakeShape(Shape::Box, {1, 0, 0}, kRedC);
    ShapeRenderer* farBox = MakeShape(Shape::Box, {-1, 0, 0}, kGreenC, {3, 3, 3});
    ArtRenderer* badge = MakeArt("UI/Badge", {0, 0, 0}, {1, 1});
    ArtRenderer* twin = MakeArt("UI/Badge", {0, 0, 0}, {1, 1});
    Compose();
    // Names the drawn commands by colour, since a command does not say which object it came from.
    // The twin's tint with green at 0.5 is what tells it from the badge, so that tint must be set
    // before this is used.
    auto order = [&] {
        std::vector<std::string> seen;
        for (const DrawCommand& c : Screen().list().commands()) {
            if (c.op == DrawOp::Polygon) seen.push_back(c.fill == kRedC ? "near" : "far");
            if (c.op == DrawOp::Art) seen.push_back(c.fill.g < 1 ? "twin" : "badge");
        }
        return seen;
    };
    twin->tint = {1, 0.5f, 1, 1};
    Compose();
    EXPECT_EQ(order(), (std::vector<std::string>{"far", "badge", "twin", "near"}));
    farBox->sortingOrder = 1;
    badge->sortingOrder = -1;
    Compose();
    EXPECT_EQ(order(), (std::vector<std::string>{"badge", "twin", "near", "far"}));
    (void)nearBox;
}

TEST_F(RenderScreen, DrawingsFollowSizeAnchorFlipParallaxTilesAndParts) {
    Camera* cam = MakeCamera(CameraView::Side, 5, {0, 0, 10});  // 64 px per unit
    ArtRenderer* a = MakeArt("UI/Badge", {0, 0, 11}, {2, 1});   // anchor bottom-centre at one unit right
    Compose();
    ASSERT_EQ(Of(DrawOp::Art).size(), 1u);
    Affine m = Of(DrawOp::Art)[0].m;
    EXPECT_EQ(m.Apply({0.5f, 0}), (Vec2{180 + 64, 320}));  // the anchor on the object
    // The size of 2 x 1 units is 128 x 64 pixels. From the anchor at the bottom centre, the top
    // right corner is 64 to the right and 64 up, and up means a smaller y in the list.
    EXPECT_EQ(m.Apply({1, 1}), (Vec2{180 + 64 + 64, 320 - 64}));
    a->flipX = true;
    Compose();
    EXPECT_EQ(Of(DrawOp::Art)[0].m.Apply({1, 1}), (Vec2{180, 320 - 64}));
    a->flipX = false;
    a->rotation = 90;
    Compose();
    const Vec2 tip = Of(DrawOp::Art)[0].m.Apply({0.5f, 1});
    EXPECT_NEAR(tip.x, 180 + 64 - 64, 1e-3) << "turned counter-clockwise, the top points left";
    EXPECT_NEAR(tip.y, 320, 1e-3);
    a->rotation = 0;
    // Parallax: halfway, the camera's move shows at half.
    a->parallax = 0.5f;
    // The object at z 11 is now one unit to the left of the camera, or -64 pixels. Parallax takes
    // its share off that offset: at 0.5 it is -32, at 1 nothing is left and the anchor sits at the
    // centre, 180.
    cam->transform().SetPosition({0, 0, 12});
    Compose();
    EXPECT_EQ(Of(DrawOp::Art)[0].m.Apply({0.5f, 0}), (Vec2{180 - 32, 320}));
    a->parallax = 1;
    Compose();
    EXPECT_EQ(Of(DrawOp::Art)[0].m.Apply({0.5f, 0}), (Vec2{180, 320})) << "fixed on the screen";
    // Across the width: copies two units apart cover the screen.
    a->tileX = true;
    Compose();
    const auto copies = Of(DrawOp::Art);
    // One copy is 128 pixels wide and the screen 360, so fewer than three cannot cover it. In a
    // copy's matrix e is the left edge and a is the width, which gives the range from e to e + a
    // used below.
    ASSERT_GE(copies.size(), 3u);
    float left = 1e9f, right = -1e9f;
    for (const DrawCommand& c : copies) {
        left = std::min(left, c.m.e);
        right = std::max(right, c.m.e + c.m.a);
        // Adding 1280, ten copy widths, keeps the argument of fmod positive when a copy lies left
        // of the first one, without changing the remainder.
        EXPECT_NEAR(std::fmod(c.m.e - copies[0].m.e + 1280, 128.f), 0, 1e-2);
    }
    EXPECT_LE(left, 0);
    EXPECT_GE(right, 360);
    // Parts: drawn in order with their own pose; hidden ones are left out.
    a->tileX = false;
    a->parallax = 0;
    cam->transform().SetPosition({0, 0, 10});
    a->art = "Runner";
    a->size = {1, 2};
    // The drawing is split into named elements, drawn in the order of this list; later ones cover
    // earlier ones. The arm is turned, the body faded and the head hidden, so three commands are
    // expected.
    a->parts = {{"legs"}, {"body"}, {"arm"}, {"head"}};
    a->parts[2].pivot = {0.75f, 0.6f};
    a->parts[2].rotation = 90;
    a->parts[3].visible = false;
    a->parts[1].alpha = 0.5f;
    Render();
    const auto parts = Of(DrawOp::Art);
    ASSERT_EQ(parts.size(), 3u);
    const DisplayList& list = Screen().list();
    EXPECT_EQ(list.Element(list.commands()[1]), "legs");
    EXPECT_EQ(parts[1].alpha, 0.5f);
    const Vec2 pivot = parts[2].m.Apply({0.75f, 0.6f});
    // The body has no pose of its own, so its matrix shows where the arm's pivot would be without
    // any turn. A turn about that pivot must leave the point in place.
    const Vec2 body = parts[1].m.Apply({0.75f, 0.6f});
    EXPECT_NEAR(pivot.x, body.x, 1e-3) << "a part turns about its pivot";
    EXPECT_NEAR(pivot.y, body.y, 1e-3);
    // Half a drawing's width to the right of the pivot (32 px) swings to 32 px above it: turned in pixels,
    // not in the tall drawing's stretched units.
    const Vec2 swung = parts[2].m.Apply({1.25f, 0.6f});
    EXPECT_NEAR(swung.x, body.x, 1e-2);
    EXPECT_NEAR(swung.y, body.y - 32, 1e-2) << "the arm swung up";
    EXPECT_EQ(Screen().painter().MissingArtLogged(), 0u);
}

TEST_F(RenderScreen, ArtSurfacesSlideWithGameTimeAndParticlesAreDrawn) {
    MakeCamera(CameraView::Side, 5, {0, 0, 0});
    ShapeRenderer* water = MakeShape(Shape::Box, {0, 0, 0}, kBlueC, {1, 1, 4});
    water->art = "Tile";
    water->artTile = {2, 1};
    water->artScroll = {0.5f, 0};
    GameObject* go = rt->CreateObject("Sparks");
    auto* ps = go->AddComponent<ParticleSystem>();
    ps->emissionRate = 50;
    ps->startLifetime = 2;
    ps->startSpeed = 0.5f;
    // Start and end colour are the same, so a particle's age does not matter to the colour check
    // below.
    ps->startColor = ps->endColor = {1, 0, 1, 1};
    GameObject* go2 = rt->CreateObject("Stars");
    auto* stars = go2->AddComponent<ParticleSystem>();
    stars->emissionRate = 20;
    stars->startLifetime = 2;
    stars->art = "Spark";
    Frames(30);
    Compose();
    ASSERT_EQ(Of(DrawOp::ArtPolygon).size(), 1u);
    const DrawCommand tile = Of(DrawOp::ArtPolygon)[0];
    EXPECT_EQ(Screen().list().Asset(Screen().list().commands()[2]), "Tile");
    EXPECT_NEAR(tile.m.a, 128, 1e-3) << "two units per copy";
    EXPECT_NEAR(tile.m.d, -64, 1e-3);
    const float before = tile.m.e;
    Frames(30);  // half a second: a quarter unit on
    Compose();
    // The scroll of 0.5 units a second over half a second is 0.25 units, or 16 pixels. The
    // half-pixel tolerance leaves room for the length of a frame step.
    EXPECT_NEAR(Of(DrawOp::ArtPolygon)[0].m.e - before, 0.25f * 64, 0.5f);
    // Plain particles become one ellipse each, and those with art one Art command each. The water
    // is an ArtPolygon, so neither count picks it up.
    EXPECT_EQ(ps->particleCount(), static_cast<int>(Of(DrawOp::Ellipse).size()));
    EXPECT_GT(ps->particleCount(), 10);
    EXPECT_EQ(Of(DrawOp::Ellipse)[0].fill, (Color{1, 0, 1, 1}));
    std::size_t sparks = 0;
    for (const DrawCommand& c : Screen().list().commands())
        sparks += c.op == DrawOp::Art && Screen().list().Asset(c) == "Spark";
    EXPECT_EQ(sparks, static_cast<std::size_t>(stars->particleCount()));
    ps->Stop();
    Compose();
    EXPECT_TRUE(Of(DrawOp::Ellipse).empty()) << "a stopped system draws nothing";
}

TEST_F(RenderScreen, CanvasOrderGroupsMasksAndFillsShapeWhatIsDrawn) {
    Canvas* back = MakeCanvas(0);
    Canvas* front = MakeCanvas(5);
    Img(front->transform(), 100, 100, 50, 50, kGreenC);
    Img(back->transform(), 100, 100, 100, 100, kRedC);  // made later but behind
    // The group's alpha applies to what is inside it: white at 0.5 over the black screen of a
    // frame without a camera gives 128.
    GameObject* faded = Box(back->transform(), 250, 100, 60, 60);
    faded->AddComponent<CanvasGroup>()->alpha = 0.5f;
    Img(faded->transform(), 250, 100, 60, 60, {1, 1, 1, 1});
    // The mask covers x 50 to 150 and its child runs from 50 to 250, so x 140 is drawn and x 160
    // is cut away.
    GameObject* view = Box(back->transform(), 100, 400, 100, 100);
    view->AddComponent<RectMask2D>();
    Img(view->transform(), 150, 400, 200, 50, kGreenC);
    Image* bar = Img(back->transform(), 250, 400, 100, 20, kRedC);
    bar->type = ImageType::Filled;
    bar->fillMethod = FillMethod::Horizontal;
    // The bar spans x 200 to 300 and fills from the left, so half full it ends at 250: 210 is red
    // and 290 is empty.
    bar->SetFillAmount(0.5f);
    Render();
    EXPECT_EQ(At(100, 100), kGreen);
    EXPECT_EQ(At(60, 100), kRed);
    EXPECT_TRUE(Near(At(250, 100), Rgba8{128, 128, 128, 255}, 2)) << Describe(At(250, 100));
    EXPECT_EQ(At(140, 400), kGreen);
    EXPECT_EQ(At(160, 400), kBlack) << "clipped by the mask";
    EXPECT_EQ(At(210, 400), kRed);
    EXPECT_EQ(At(290, 400), kBlack);
    // A push without its pop would leave the mask clipping whatever is drawn after it, since the
    // painter holds an open clip until the list ends.
    EXPECT_EQ(Screen().list().Count(DrawOp::PushClip), Screen().list().Count(DrawOp::PopClip));
    front->SetEnabled(false);
    Render();
    EXPECT_EQ(At(100, 100), kRed);
}

TEST_F(RenderScreen, TextKeepsItsRunsAndSizeAtTheCanvasScale) {
    // Sets the canvas scale through the reference resolution: at 0.5 it is 720 x 1280 on a 360 x
    // 640 screen, so one canvas unit is half a pixel and the font size 40 must arrive in the list
    // as 20.
    auto label = [&](float scale) {
        Canvas* canvas = UI::CreateCanvas("Canvas");
        canvas->referenceResolution = {kScreen.x / scale, kScreen.y / scale};
        UI::Layout();
        GameObject* go = Box(canvas->transform(), 180, 320, 300, 100);
        auto* text = go->AddComponent<Text>();
        text->fontSize = 40;
        text->alignment = TextAnchor::UpperLeft;
        text->SetText("Level <color=#00FF00>12</color>");
        Render();
        const auto texts = Of(DrawOp::Text);
        // EXPECT and a fallback command are used because ASSERT returns void on failure and cannot
        // stand in a lambda that returns a value.
        EXPECT_EQ(texts.size(), 1u);
        const DrawCommand t = texts.empty() ? DrawCommand{} : texts[0];
        const UIRect r = RectTransform::Of(*go)->WorldRect();
        EXPECT_FLOAT_EQ(t.x0, r.xMin);
        // UI rectangles measure up from the bottom and list coordinates down from the top, so the
        // upper edge yMax becomes y0 = 640 - yMax.
        EXPECT_FLOAT_EQ(t.y0, 640 - r.yMax);
        EXPECT_EQ(t.hAlign, TextAlign::Start);
        EXPECT_EQ(t.vAlign, TextAlign::Start);
        // The tag itself is not drawn; it splits the text into the runs "Level " and "12", stored
        // next to each other, so the green one is at first + 1.
        EXPECT_EQ(t.count, 2u);
        const DisplayList& list = Screen().list();
        if (t.count == 2) {
            const TextSpan green = list.spans()[t.first + 1];
            EXPECT_EQ(list.String(green.offset, green.length), "12");
            EXPECT_EQ(green.color, kGreenC);
        }
        EXPECT_GT(CountIn(Screen().painter().frame(), 0, 0, 360, 640,
                          [](Rgba8 c) { return c.g > 200 && c.r < 60 && c.b < 60; }),
                  10)
            << "the tagged run in its colour";
        // The frame that follows lets the old canvas go before the next call, which expects to
        // find exactly one text on the screen.
        rt->Destroy(&canvas->gameObject());
        Frames(1);
        return t.textSize;
    };
    EXPECT_EQ(label(1), 40);
    EXPECT_EQ(label(0.5f), 20);
}

// The phone's own screens (its dialogs, an ad's label) are set in the phone's face, so they read as the phone
// and not as the game; the same words in the game's face are drawn differently.
TEST_F(RenderScreen, ThePhonesOwnTextIsSetInTheSystemFace) {
    Canvas* canvas = UI::CreateCanvas("Canvas");
    canvas->referenceResolution = kScreen;
    UI::Layout();
    auto make = [&](float y, const char* font) {
        auto* text = Box(canvas->transform(), 180, y, 340, 80)->AddComponent<Text>();
        text->fontSize = 48;
        text->color = {1, 1, 1, 1};  // on the black of a frame without a camera
        text->font = font;
        text->SetText("Allow ads");
        return text;
    };
    make(200, "");
    make(420, platform::phone_ui::kSystemFont);
    Render();
    const auto texts = Of(DrawOp::Text);
    ASSERT_EQ(texts.size(), 2u);
    const bool firstSystem = (texts[0].flags & kSystemFace) != 0, secondSystem = (texts[1].flags & kSystemFace) != 0;
    EXPECT_NE(firstSystem, secondSystem) << "only the phone's text asks for its face";
    const PaintedFrame& f = Screen().painter().frame();
    // Each text's ink as counts of lit pixels per column: a different face moves the strokes.
    auto ink = [&](int y0, int y1) {
        std::vector<int> columns;
        for (int x = 0; x < 360; ++x) {
            int lit = 0;
            for (int y = y0; y < y1; ++y) lit += Px(f, x, y).r > 160;
            columns.push_back(lit);
        }
        return columns;
    };
    // The text boxes are 80 high around y 200 and y 420, that is 160..240 and 380..460 from the
    // bottom, turned here into rows from the top.
    const auto game = ink(640 - 240, 640 - 160), phone = ink(640 - 460, 640 - 380);
    const auto inked = [](const std::vector<int>& c) { return std::count_if(c.begin(), c.end(), [](int d) { return d > 0; }); };
    EXPECT_GT(inked(game), 60) << "the game's text is drawn";
    EXPECT_GT(inked(phone), 60) << "the phone's too";
    EXPECT_NE(game, phone) << "the two faces draw the same words differently";
}

TEST_F(RenderScreen, ButtonsHaveALipThatAPressTakesAway) {
    Canvas* canvas = MakeCanvas();
    Image* img = Img(canvas->transform(), 180, 300, 200, 100, {0.95f, 0.55f, 0.1f, 1});
    Button* button = img->gameObject().AddComponent<Button>();
    Text* caption = Box(img->transform(), 180, 300, 200, 100)->AddComponent<Text>();
    caption->SetText("PLAY");
    // The lip depends on the height of the button, here 100. The button covers 250 to 350 from the
    // bottom, which is 290 to 390 in the list.
    const float lip = ScreenComposer::LipPixels(100);
    Render();
    // Reads the list anew at each call, so it shows the buttons of the latest Render. At rest the
    // lip comes first and the face over it; pressed, the face is the first one.
    auto faces = [&] { return Of(DrawOp::RoundedRect); };
    ASSERT_GE(faces().size(), 2u);
    const DrawCommand lipRect = faces()[0], face = faces()[1];
    EXPECT_FLOAT_EQ(face.y1, 640 - 250 - lip) << "the face sits on the lip";
    EXPECT_FLOAT_EQ(lipRect.y1, 640 - 250);
    EXPECT_LT(lipRect.fill.r, face.fill.r) << "the lip is darker";
    EXPECT_EQ(Of(DrawOp::Text)[0].textWeight, 700u) << "button captions are bold";
    const float textTop = Of(DrawOp::Text)[0].y0;
    EXPECT_TRUE(Near(At(180, 320), ToRgba8(img->color), 2)) << Describe(At(180, 320));

    // The press reaches the button when a frame runs, so the order is inject, run a frame, render.
    // The face then moves from 290 to 290 + lip at its top and down to 390 at its bottom, keeping
    // its height and covering the place of the lip.
    Input::InjectPointer({180, 300}, true);
    Frames(1);
    Render();
    const DrawCommand pressed = faces()[0];
    EXPECT_FLOAT_EQ(pressed.y0, 640 - 350 + lip) << "pressed down";
    EXPECT_FLOAT_EQ(pressed.y1, 640 - 250);
    EXPECT_LT(pressed.fill.r, img->color.r) << "and tinted";
    EXPECT_FLOAT_EQ(Of(DrawOp::Text)[0].y0, textTop + lip) << "the caption goes down with it";
    // The pointer is let go and a frame run before the button is disabled, so the pressed look
    // does not mix with the dimmed one. The image is opaque, so the alpha found is that of the
    // disabled tint alone.
    Input::InjectPointer({180, 300}, false);
    Frames(1);
    button->interactable = false;
    Render();
    EXPECT_NEAR(Of(DrawOp::RoundedRect)[0].fill.a, ScreenComposer::kDisabledTint.a, 1e-3) << "dimmed";
}

TEST_F(RenderScreen, SpritesDrawTheirArtOrAThemedPanel) {
    Canvas* canvas = MakeCanvas();
    Image* art = Img(canvas->transform(), 100, 300, 100, 100, {1, 0, 0, 1});
    // The list holds "UI/Badge": a sprite name is looked up in the UI folder. Names without a
    // drawing there, like the two below, become rounded panels in the image's colour, so only one
    // Art command is expected.
    art->sprite = "Badge";  // tests/support/art/UI/Badge.svg
    Image* panel = Img(canvas->transform(), 260, 300, 100, 100, {0, 1, 0, 1});
    panel->sprite = "FormButton";
    Image* chosen = Img(canvas->transform(), 260, 500, 100, 100, {0, 1, 0, 1});
    chosen->sprite = "FormButtonSelected";
    Render();
    const auto arts = Of(DrawOp::Art);
    ASSERT_EQ(arts.size(), 1u);
    EXPECT_EQ(Screen().list().Asset(arts[0]), "UI/Badge");
    EXPECT_EQ(arts[0].fill, (Color{1, 0, 0, 1})) << "tinted by the image colour";
    EXPECT_EQ(arts[0].m.Apply({0, 0}), (Vec2{50, 640 - 250}));
    EXPECT_TRUE(Near(At(100, 345), kRed, 3)) << "the white ring, tinted: " << Describe(At(100, 345));
    EXPECT_TRUE(Near(At(100, 300), kBlack, 3));
    // Two pixels in from the corner of the image's square, outside the round badge, so the black
    // of the frame without a camera must show through.
    EXPECT_EQ(At(52, 252), kBlack) << "the disc's corner shows the screen below";
    EXPECT_EQ(At(260, 300), kGreen);
    EXPECT_TRUE(Near(At(211, 349), kBlack, 12)) << "a rounded panel: " << Describe(At(211, 349));
    // The panel's left edge is at x 210, so this point is 2 pixels inside it, on the frame; the
    // centre checked next keeps the image's own green.
    EXPECT_TRUE(Near(At(212, 500), ToRgba8(ScreenComposer::kSelectedFrame), 3)) << "the selected frame";
    EXPECT_EQ(At(260, 500), kGreen);
}

TEST_F(RenderScreen, VisibleToastIsSizedByTheMeasureAndDrawnNearTheBottomUntilItExpires) {
    // A fixed text size makes the toast's box computable without depending on the fonts of the
    // machine.
    struct FixedMeasure final : TextMeasure {
        Vec2 Measure(std::string_view, float, std::uint32_t, float) override { return {100, 20}; }
    } fixed;
    EXPECT_EQ(Of(DrawOp::Text).size(), 0u);
    platform::Phone::Current().ShowToast("Check your connection", false);
    Screen().SetTextMeasure(&fixed);
    Render();
    const auto boxes = Of(DrawOp::RoundedRect);
    ASSERT_EQ(boxes.size(), 1u);
    const int font = ScreenComposer::ToastFontPixels(kScreen);
    const ScreenComposer::Box want = ScreenComposer::ToastBox(kScreen, {100, 20}, font);
    EXPECT_FLOAT_EQ(boxes[0].x0, want.x0);
    EXPECT_FLOAT_EQ(boxes[0].y1, 640 * 0.9f);
    // The box is the text's 100 pixels plus one font size of padding on either side.
    EXPECT_FLOAT_EQ(boxes[0].x1 - boxes[0].x0, 100 + 2.f * static_cast<float>(font));
    EXPECT_EQ(Of(DrawOp::Text).size(), 1u);
    // The box ends at 90% of the height, 64 pixels above the bottom, so this point is just inside
    // its lower edge and below the text. Grey 0.2 at alpha 0.92 over black is 0.184, or about 47.
    EXPECT_TRUE(Near(At(180, 640 * 0.1f + 2), ToRgba8({0.2f * 0.92f, 0.2f * 0.92f, 0.2f * 0.92f, 1}), 2));
    // The measure is a local of this test while the screen belongs to the fixture, so it is taken
    // out before it goes out of scope.
    Screen().SetTextMeasure(nullptr);
    RunFor(platform::Phone::kShortToastSeconds + 0.1);
    Compose();
    EXPECT_EQ(Of(DrawOp::RoundedRect).size(), 0u);
    EXPECT_EQ(Of(DrawOp::Text).size(), 0u);
}

// A mixed scene for the tests on repeatable bytes, allocations and screenshots: three kinds of
// shape, turned and partly textured, a figure in parts, tagged text and a sprite. It uses no
// random values, so building it twice gives the same state.
void BuildScene(Runtime& rt) {
    GameObject* camGo = rt.CreateObject("Camera");
    auto* cam = camGo->AddComponent<Camera>();
    cam->orthographicSize = 4;
    cam->backgroundTopColor = {0.3f, 0.5f, 0.9f, 1};
    for (int i = 0; i < 20; ++i) {
        GameObject* go = rt.CreateObject("Block");
        go->transform().SetPosition({0, static_cast<float>(i % 5) - 2, static_cast<float>(i) - 10});
        go->transform().SetEulerAngles({static_cast<float>(i * 17), 0, 0});
        auto* s = go->AddComponent<ShapeRenderer>();
        s->shape = static_cast<Shape>(i % 3);
        // At alpha 0.8 overlapping blocks show through one another, so a change in drawing order
        // would change the bytes as well.
        s->color = {0.1f * static_cast<float>(i % 10), 0.5f, 1.f - 0.05f * static_cast<float>(i), 0.8f};
        if (i % 4 == 0) s->art = "Tile";
    }
    auto* runner = rt.CreateObject("Runner")->AddComponent<ArtRenderer>();
    runner->art = "Runner";
    runner->size = {1, 2};
    runner->parts = {{"legs"}, {"body"}, {"arm"}, {"head"}};
    runner->parts[2].rotation = 30;
    Canvas* canvas = UI::CreateCanvas("Hud");
    GameObject* label = UI::CreateObject("Label", &canvas->transform());
    RectTransform::Of(*label)->SetSizeDelta({800, 200});
    label->AddComponent<Text>()->SetText("Race <color=yellow>2/3</color>");
    Image* badge = shiftrace::testing::PlacedImage(canvas->transform(), 60, 600, 80, 80, {1, 1, 1, 1});
    badge->sprite = "Badge";
}

TEST_F(RenderScreen, SameStateGivesTheSameBytes) {
    BuildScene(*rt);
    platform::Phone::Current().ShowToast("Reward earned", true);
    const std::vector<std::uint8_t> a = Bytes(Render());
    // No frame runs between the two renders, so game time stands still and the toast is at the
    // same point of its life.
    EXPECT_EQ(Bytes(Render()), a);
    // A fresh process with the same content draws the same frame.
    rt.reset();
    rt = std::make_unique<Runtime>();
    ASSERT_TRUE(UI::SetScreenSize(kScreen));
    Screen().painter().SetArtRoot(kArt);
    BuildScene(*rt);
    platform::Phone::Current().ShowToast("Reward earned", true);
    EXPECT_EQ(Bytes(Render()), a);
}

// Covers the kinds of things a busy frame holds: labelled and outlined shapes, particles, a
// pressed button, a part-filled image, tagged text and a toast. Any of them that built a string or
// a temporary vector while composing would show up in the count.
TEST_F(RenderScreen, ComposingASteadyWorldUiAndToastDoesNotAllocate) {
    BuildScene(*rt);
    MakeCamera(CameraView::Side, 5);
    for (int i = 0; i < 50; ++i) {
        ShapeRenderer* s = MakeShape(static_cast<Shape>(i % 3),
                                     {0, static_cast<float>(i % 7) - 3, static_cast<float>(i) - 25}, kRedC);
        if (i % 5 == 0) {  // figures: a letter and an outline
            s->label = i % 10 == 0 ? "F" : "Sw";
            s->outlineWidth = 3;
        }
    }
    auto* ps = MakeShape(Shape::Sphere, {0, 1, 0}, kRedC)->gameObject().AddComponent<ParticleSystem>();
    ps->emissionRate = 20;
    ps->startLifetime = 5;
    Canvas* canvas = MakeCanvas();
    Image* img = Img(canvas->transform(), 100, 200, 80, 40, kRedC);
    img->gameObject().AddComponent<Button>();
    Image* fill = Img(canvas->transform(), 200, 200, 80, 80, kRedC);
    fill->type = ImageType::Filled;
    fill->SetFillAmount(0.3f);
    Input::InjectPointer({100, 200}, true);  // held on the button: drawn pressed
    Frames(1);
    platform::Phone::Current().ShowToast("No internet connection", true);
    // These composes let the pools and caches grow to the size of this scene before counting
    // starts. No frame runs afterwards, so the number of particles and the toast stay as they are.
    Compose();
    Compose();
    AllocationCounter counter;
    for (int i = 0; i < 5; ++i) Compose();
    EXPECT_EQ(counter.Count(), 0u);
}

TEST_F(RenderScreen, ScreenshotWritesThePngOfTheDrawnFrameOrSaysWhyNot) {
    BuildScene(*rt);
    const auto dir = std::filesystem::path(::testing::TempDir()) / "render_screenshot_test";
    std::filesystem::create_directories(dir);
    std::string error;
    // The test has not rendered anything yet, so Screenshot has to draw the frame itself; the
    // painter's frame read below is the one it wrote.
    ASSERT_TRUE(shiftrace::app::Screenshot(dir / "shot.png", &error)) << error;
    cairo_surface_t* back = cairo_image_surface_create_from_png((dir / "shot.png").c_str());
    // Cairo returns a surface object even when it cannot read the file, so the status is what
    // tells success from failure, not a null check.
    ASSERT_EQ(cairo_surface_status(back), CAIRO_STATUS_SUCCESS);
    EXPECT_EQ(cairo_image_surface_get_width(back), 360);
    EXPECT_EQ(cairo_image_surface_get_height(back), 640);
    const PaintedFrame& f = Screen().painter().frame();
    // Cairo asks for a flush before a surface's memory is read directly.
    cairo_surface_flush(back);
    const unsigned char* data = cairo_image_surface_get_data(back);
    const int stride = cairo_image_surface_get_stride(back);
    bool same = true;
    for (int y = 0; y < 640 && same; ++y)
        same = std::equal(data + y * stride, data + y * stride + 360 * 4, f.data + y * f.stride);
    EXPECT_TRUE(same) << "the file holds the frame's pixels";
    cairo_surface_destroy(back);

    // Two paths that cannot be written: one in a folder that does not exist and one that is itself
    // a folder. The message has to name the path, and it is cleared each time so that the second
    // check cannot pass on the first one's text.
    for (const auto& bad : {dir / "no-such-dir" / "shot.png", dir}) {
        error.clear();
        EXPECT_FALSE(shiftrace::app::Screenshot(bad, &error));
        EXPECT_NE(error.find(bad.string()), std::string::npos) << error;
        EXPECT_NE(error.find("cannot write"), std::string::npos) << error;
    }
    std::filesystem::remove_all(dir);
}

}  // namespace
