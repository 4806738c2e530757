// The phone's screen as a person sees it: the app's first scene, a scene holding every kind of world shape and
// widget, and what the window's keys, drags, haptics and speakers do with the engine's model.
#include <gtest/gtest.h>

#include <cmath>
#include <span>
#include <string>
#include <vector>

#include "app/audio_out.h"
#include "app/driver.h"
#include "app/screen.h"
#include "app/surface.h"
#include "engine/animation.h"
#include "engine/audio.h"
#include "engine/input.h"
#include "engine/render.h"
#include "engine/runtime.h"
#include "engine/ui.h"
#include "platform/automation.h"
#include "platform/phone.h"
#include "tests/support/engine_fixture.h"
#include "tests/support/run_binary.h"
#include "tests/support/screenshot.h"

using namespace engine;
using shiftrace::app::ScreenComposer;
using shiftrace::testing::Describe;
using shiftrace::testing::EngineTest;
using shiftrace::testing::Near;
using shiftrace::testing::ScreenPixels;
using shiftrace::testing::TakeScreenshot;

namespace {

// The scene tests give positions in this space, with the origin at the bottom left and y going up.
// Canvases take it as their reference resolution too, so one canvas unit is one pixel.
constexpr Vec2 kScreen{540, 960};
constexpr Color kSky{0.55f, 0.78f, 0.95f, 1};
constexpr Color kEarth{0.45f, 0.3f, 0.12f, 1};
constexpr Color kRunner{0.9f, 0.1f, 0.1f, 1};
constexpr Color kBall{0.1f, 0.8f, 0.2f, 1};
// Strong red and blue with no green lets the sparks be told from the sky by channel limits, since
// the sky's red is about 140 and its green about 199.
constexpr Color kSparks{1, 0, 1, 1};
constexpr Color kButton{0.2f, 0.6f, 1, 1};
constexpr Color kOrange{0.95f, 0.55f, 0.1f, 1};
const Rgba8 kSkyPx = ToRgba8(kSky);

Rgba8 Mix(Color over, Color under, float a) {
    return ToRgba8({over.r * a + under.r * (1 - a), over.g * a + under.g * (1 - a), over.b * a + under.b * (1 - a), 1});
}
// Alpha is multiplied as well, which is how the disabled tint's translucency reaches the blend
// with the sky.
Color Times(Color c, Color t) { return {c.r * t.r, c.g * t.g, c.b * t.b, c.a * t.a}; }

// ---- the app's first scene ----

TEST(ScreenLaunch, FirstSceneAfterLaunchIsNotBlank) {
    // Declared before the launch, so it is destroyed after it and the data folder outlives the app
    // that uses it.
    shiftrace::testing::TempDir dir;
    shiftrace::app::Options options;
    options.headless = true;
    options.dataDir = dir.path();
    std::string error;
    auto launch = shiftrace::app::Launch::Create(options, {}, &error);
    ASSERT_TRUE(launch) << error;
    // Half a second of frames gives the first scene time to start and lay itself out before the
    // picture is taken.
    for (int i = 0; i < 30; ++i) launch->Frame(1.0 / 60.0);
    const ScreenPixels shot = TakeScreenshot(*launch, "launch_first_scene");
    EXPECT_EQ(shot.width, static_cast<int>(UI::ScreenSize().x));
    EXPECT_EQ(shot.height, static_cast<int>(UI::ScreenSize().y));
    // Something besides one flat colour: at least a line of text's worth of the screen.
    EXPECT_LT(shot.DominantShare(), 0.999) << shot.file;
}

// ---- a scene with every kind of shape and widget ----

class ScreenScene : public EngineTest {
protected:
    // The screen size is set before the first canvas is made, as MakeCanvas lays out at once. An
    // orthographic size of 5 is half the visible height, hence 960 / 10 = 96 pixels per unit. A
    // world point lands at x = 270 + (z - 10) * 96 and y = 480 + (y - 2) * 96, so {0, 3.5, 12}
    // shows at (462, 624).
    void SetUp() override {
        EngineTest::SetUp();
        ASSERT_TRUE(UI::SetScreenSize(kScreen));
        // Side view, 96 pixels per unit, the screen centre at z 10, y 2 (where the runner stands).
        GameObject* rig = rt->CreateObject("CameraRig");
        rig->transform().SetPosition({0, 2, 10});
        auto* cam = rig->AddComponent<Camera>();
        cam->orthographicSize = 5;
        cam->backgroundColor = kSky;
        canvas = MakeCanvas("Hud", 0);
    }
    // Positions and sizes are in world units, unlike the widget helpers, which take pixels. In the
    // side view z runs across the screen and x is depth.
    ShapeRenderer* Shape3(engine::Shape shape, Vec3 at, Vec3 size, Color c) {
        GameObject* go = rt->CreateObject("Shape");
        go->transform().SetPosition(at);
        auto* s = go->AddComponent<ShapeRenderer>();
        s->shape = shape;
        s->size = size;
        s->color = c;
        return s;
    }
    // Layout runs before the canvas is handed back, because Box places widgets by world position
    // and needs the canvas rectangle settled first.
    Canvas* MakeCanvas(const std::string& name, int order) {
        Canvas* c = UI::CreateCanvas(name, order);
        c->referenceResolution = kScreen;
        UI::Layout();
        return c;
    }
    // A w x h object centred at (x, y) on screen.
    GameObject* Box(Transform& parent, float x, float y, float w, float h, const std::string& name = "Box") {
        GameObject* go = UI::CreateObject(name, &parent);
        auto* r = RectTransform::Of(*go);
        // With both anchors on one point, the size delta is the full size, whatever the parent's
        // size.
        r->SetAnchors({0, 0}, {0, 0});
        r->SetSizeDelta({w, h});
        // This is a world position, so x and y mean the same screen point under a nested parent. A
        // child given its parent's coordinates lies exactly on it.
        go->transform().SetPosition({x, y, 0});
        return go;
    }
    Image* Img(Transform& parent, float x, float y, float w, float h, Color c, const std::string& name = "Image") {
        auto* img = Box(parent, x, y, w, h, name)->AddComponent<Image>();
        img->color = c;
        return img;
    }
    // The object's name and the handler's name are separate: clicks records the former, while the
    // latter lets a test mark a button as, say, a back button. The name is captured by copy,
    // because the listener runs long after this call returns.
    Button* Btn(Transform& parent, float x, float y, float w, float h, const std::string& name,
                const std::string& handler = "OnTap") {
        Image* img = Img(parent, x, y, w, h, kButton, name);
        auto* b = img->gameObject().AddComponent<Button>();
        b->onClick.AddListener([this, name] { clicks.push_back(name); }, handler);
        return b;
    }
    static UIRect RectOf(Component* c) { return RectTransform::Of(c->gameObject())->WorldRect(); }

    Canvas* canvas = nullptr;
    // Object names of tapped buttons in the order their clicks fired, so a test can check both
    // which button reacted and that no other did.
    std::vector<std::string> clicks;
};

TEST_F(ScreenScene, WorldShapesFiguresAndEffectsAreDrawnFromTheirComponents) {
    // Its top and bottom at y 0.5 and -0.5 map to 480 - 1.5 * 96 = 336 and 480 - 2.5 * 96 = 240.
    // The length of 40 units far exceeds the screen's width, so the ground runs off both sides.
    Shape3(Shape::Box, {0, 0, 10}, {1, 1, 40}, kEarth);  // ground under the runner, screen y 240..336
    // One unit wide means 48 pixels either side of 270, so the body ends at x 318. The 4 pixel
    // outline then covers 318 to 322, which is why 320 is sampled as outline and 326 as sky.
    ShapeRenderer* runner = Shape3(Shape::Capsule, {0, 2, 10}, {1, 2, 1}, kRunner);  // at the centre
    runner->label = "F";
    runner->labelColor = {1, 1, 1, 1};
    runner->outlineWidth = 4;
    runner->outlineColor = {0, 0, 0, 1};
    Shape3(Shape::Sphere, {0, 3.5f, 12}, {1, 1, 1}, kBall);  // (462, 624)
    // Sparks: a playing particle system around (78, 480), a second's flight of a unit a second.
    GameObject* sparks = rt->CreateObject("Sparks");
    sparks->transform().SetPosition({0, 2, 8});
    auto* ps = sparks->AddComponent<ParticleSystem>();
    ps->emissionRate = 40;
    ps->startLifetime = 1;
    ps->startSpeed = 1;
    ps->startColor = ps->endColor = kSparks;
    // Particles need time to be emitted and spread out, so the system runs for 30 frames before
    // the picture is taken.
    Frames(30);
    ASSERT_TRUE(ps->isPlaying());

    const ScreenPixels shot = TakeScreenshot(*rt, "screen_world_shapes");
    EXPECT_EQ(shot.AtScreen({470, 288}), ToRgba8(kEarth));
    EXPECT_EQ(shot.AtScreen({470, 420}), kSkyPx);
    EXPECT_EQ(shot.AtScreen({270, 550}), ToRgba8(kRunner));  // the top of the body, above the letter
    EXPECT_EQ(shot.AtScreen({320, 480}), (Rgba8{0, 0, 0, 255})) << "outline ring just outside the body";
    EXPECT_EQ(shot.AtScreen({326, 480}), kSkyPx);
    EXPECT_GT(shot.Count({255, 255, 255, 255}, {240, 440, 300, 520}), 30) << "the form letter on the figure";
    // No other white exists in this scene, so one white pixel down here would mean the letter was
    // drawn away from its figure.
    EXPECT_EQ(shot.Count({255, 255, 255, 255}, {0, 0, 540, 400}), 0) << "the letter stays on its figure";
    EXPECT_EQ(shot.AtScreen({462, 624}), ToRgba8(kBall));
    int specks = 0;
    for (int y = 0; y < shot.height; ++y)
        for (int x = 0; x < shot.width; ++x) {
            const Rgba8 c = shot.At(x, y);
            // Limits are used instead of an exact colour, so specks blended with the sky still
            // count. Sky, earth, runner and ball each fail at least one of the three.
            if (c.r > 150 && c.b > 150 && c.g < 120) {
                ++specks;
                // A spark flies at most one unit, or 96 pixels, in its lifetime; the remaining 14
                // allow for the size of the speck.
                EXPECT_NEAR(x, 78, 110);
                EXPECT_NEAR(y, 480, 110);
            }
        }
    EXPECT_GT(specks, 20) << "sparks in their own colour";

    // The letter follows the form: a new colour and letter show on the next frame.
    runner->color = kBall;
    runner->label = "W";
    ps->Stop();
    const ScreenPixels next = TakeScreenshot(*rt, "screen_world_shapes_switched");
    EXPECT_EQ(next.AtScreen({270, 550}), ToRgba8(kBall));
    // Comparing the number of white pixels in the same window is enough to show that the glyph
    // changed, without knowing the shape of either letter.
    EXPECT_NE(next.Count({255, 255, 255, 255}, {240, 440, 300, 520}), shot.Count({255, 255, 255, 255}, {240, 440, 300, 520}));
    EXPECT_EQ(next.AtScreen({78, 480}), kSkyPx) << "a stopped system draws nothing";
}

// One partial fill with a point that must be painted and one that must stay empty. What origin
// means depends on the method: 0 is the left for horizontal but the bottom for vertical, and 2 is
// the top for a full circle.
struct FillCase {
    const char* name;
    FillMethod method;
    int origin;
    bool clockwise;
    float amount;
    Vec2 inside, outside;  // 0..1 across the image, y up
};

TEST_F(ScreenScene, EveryWidgetKindIsDrawnInItsRectangle) {
    Image* plain = Img(canvas->transform(), 60, 910, 80, 40, kOrange);
    Text* text = Box(canvas->transform(), 330, 910, 300, 60, "Coins")->AddComponent<Text>();
    text->fontSize = 40;
    text->color = {1, 1, 1, 1};
    text->SetText("Coins <color=#00ff00>500</color>");

    // Each pair of points sits clearly on either side of the fill's edge. From the right at 0.3
    // the paint covers 0.7 to 1, so 0.85 is inside and 0.5 outside. A clockwise quarter turn from
    // the top paints the upper right quadrant, and the anticlockwise case swaps the same two
    // points.
    const FillCase cases[] = {
        {"horizontal from the left", FillMethod::Horizontal, 0, true, 0.5f, {0.25f, 0.5f}, {0.75f, 0.5f}},
        {"horizontal from the right", FillMethod::Horizontal, 1, true, 0.3f, {0.85f, 0.5f}, {0.5f, 0.5f}},
        {"vertical from the bottom", FillMethod::Vertical, 0, true, 0.3f, {0.5f, 0.15f}, {0.5f, 0.6f}},
        {"radial 90 from the bottom left", FillMethod::Radial90, 0, true, 0.5f, {0.2f, 0.8f}, {0.8f, 0.2f}},
        {"radial 180 from the bottom", FillMethod::Radial180, 0, true, 0.5f, {0.2f, 0.3f}, {0.8f, 0.3f}},
        {"radial 360 from the top", FillMethod::Radial360, 2, true, 0.25f, {0.75f, 0.75f}, {0.25f, 0.75f}},
        {"radial 360 anticlockwise", FillMethod::Radial360, 2, false, 0.25f, {0.25f, 0.75f}, {0.75f, 0.75f}},
    };
    std::vector<Image*> fills;
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        // Images 70 wide at a step of 76 leave gaps of 6, and the seventh ends at 40 + 456 + 35 =
        // 531, still on the 540 wide screen.
        Image* img = Img(canvas->transform(), 40 + 76.f * static_cast<float>(i), 780, 70, 70, kOrange);
        img->type = ImageType::Filled;
        img->fillMethod = cases[i].method;
        img->fillOrigin = cases[i].origin;
        img->fillClockwise = cases[i].clockwise;
        img->SetFillAmount(cases[i].amount);
        fills.push_back(img);
    }
    Button* normal = Btn(canvas->transform(), 90, 200, 120, 60, "Normal");
    Button* pressed = Btn(canvas->transform(), 270, 200, 120, 60, "Pressed");
    Button* off = Btn(canvas->transform(), 450, 200, 120, 60, "Off");
    off->interactable = false;
    GameObject* faded = Box(canvas->transform(), 60, 40, 80, 40, "Faded");
    // The opacity sits on the parent only, so the white child can come out half transparent only
    // if the group's alpha is passed down to it.
    faded->AddComponent<CanvasGroup>()->alpha = 0.5f;
    Img(faded->transform(), 60, 40, 80, 40, {1, 1, 1, 1});
    Image* panel = Img(canvas->transform(), 120, 500, 100, 100, kOrange);
    panel->sprite = "FormButton";
    Image* chosen = Img(canvas->transform(), 300, 500, 100, 100, kOrange);
    chosen->sprite = "FormButtonSelected";
    platform::Phone::Current().ShowToast("Saved", false);

    // The pointer stays down through the screenshot. Releasing it before then would show the
    // normal colour instead of the pressed tint.
    Input::InjectPointer(RectOf(pressed).center(), true);  // held: pressed, not yet clicked
    Frames(1);
    const ScreenPixels shot = TakeScreenshot(*rt, "screen_widgets");

    EXPECT_EQ(shot.AtCentre(RectOf(plain)), ToRgba8(kOrange));
    EXPECT_EQ(shot.AtScreen({60, 932}), kSkyPx) << "outside the simple image";
    const UIRect textRect = RectOf(text);
    EXPECT_GT(shot.Count({0, 255, 0, 255}, textRect), 15) << "the colour-tagged run";
    EXPECT_GT(shot.Count({255, 255, 255, 255}, textRect), 15) << "the base colour";
    // Pure green across the whole picture must equal pure green inside the text's rectangle, so
    // the coloured run may not spill out of it.
    EXPECT_EQ(shot.Count({0, 255, 0, 255}), shot.Count({0, 255, 0, 255}, textRect));
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const UIRect r = RectOf(fills[i]);
        auto at = [&](Vec2 uv) { return shot.AtScreen({r.xMin + uv.x * r.width(), r.yMin + uv.y * r.height()}); };
        EXPECT_EQ(at(cases[i].inside), ToRgba8(kOrange)) << cases[i].name;
        EXPECT_EQ(at(cases[i].outside), kSkyPx) << cases[i].name;
    }
    EXPECT_EQ(shot.AtCentre(RectOf(normal)), ToRgba8(kButton));
    EXPECT_TRUE(Near(shot.AtCentre(RectOf(pressed)), ToRgba8(Times(kButton, ScreenComposer::kPressedTint))))
        << Describe(shot.AtCentre(RectOf(pressed)));
    // The disabled tint brings its own alpha, so the expected pixel is the tinted colour laid over
    // the sky at that opacity. The pressed tint above is compared without such a blend.
    const Color dim = Times(kButton, ScreenComposer::kDisabledTint);
    EXPECT_TRUE(Near(shot.AtCentre(RectOf(off)), Mix(dim, kSky, dim.a))) << Describe(shot.AtCentre(RectOf(off)));
    EXPECT_TRUE(Near(shot.AtCentre(RectOf(faded->GetComponent<CanvasGroup>())), Mix({1, 1, 1, 1}, kSky, 0.5f)));
    // The sample is at y 98, just above a tenth of the screen's height, where the expected colour
    // is a dark grey at 0.92 opacity over the sky.
    EXPECT_TRUE(Near(shot.AtScreen({270, 960 * 0.1f + 2}), Mix({0.2f, 0.2f, 0.2f, 1}, kSky, 0.92f)))
        << "the toast's dark box near the bottom: " << Describe(shot.AtScreen({270, 960 * 0.1f + 2}));

    // Named sprites without art: rounded panels; a selected-state sprite carries a frame.
    for (Image* img : {panel, chosen}) {
        const UIRect r = RectOf(img);
        EXPECT_EQ(shot.AtCentre(r), ToRgba8(kOrange)) << img->sprite;
        // One pixel in from the corner falls outside the rounding, so the sky shows there. The
        // wide tolerance leaves room for a softened edge.
        const Rgba8 corner = shot.AtScreen({r.xMin + 1, r.yMax - 1});
        EXPECT_TRUE(Near(corner, kSkyPx, 24)) << img->sprite << ": rounded corner " << Describe(corner);
    }
    EXPECT_EQ(shot.AtScreen({RectOf(panel).xMin + 3, 500}), ToRgba8(kOrange));
    // Both panels are sampled three pixels in from the left at mid height, away from the corners.
    // Only the selected one differs there, which separates the frame from the panel's own colour.
    EXPECT_EQ(shot.AtScreen({RectOf(chosen).xMin + 3, 500}), ToRgba8(ScreenComposer::kSelectedFrame));

    // Released over it: the press becomes a click and the tint goes.
    Input::InjectPointer(RectOf(pressed).center(), false);
    Frames(1);
    EXPECT_EQ(clicks, (std::vector<std::string>{"Pressed"}));
    EXPECT_EQ(TakeScreenshot(*rt, "screen_widgets_released").AtCentre(RectOf(pressed)), ToRgba8(kButton));
}

TEST_F(ScreenScene, ScrollViewIsClippedAndScrollsByDragging) {
    // An 80-high viewport over a 240-high column of three rows, the first showing.
    GameObject* view = Box(canvas->transform(), 440, 470, 160, 80, "View");
    view->AddComponent<RectMask2D>();
    auto* scroll = view->AddComponent<ScrollRect>();
    GameObject* content = UI::CreateObject("Content", &view->transform());
    auto* cr = RectTransform::Of(*content);
    cr->SetAnchors({0, 1}, {1, 1});
    cr->SetPivot({0.5f, 1});
    cr->SetSizeDelta({0, 240});
    cr->SetAnchoredPosition({0, 0});
    scroll->content = Ref<RectTransform>(cr);
    const Color rows[3] = {{1, 0, 0, 1}, {0, 1, 0, 1}, {1, 1, 0, 1}};
    for (int i = 0; i < 3; ++i) {
        GameObject* row = UI::CreateObject("Row", &content->transform());
        auto* r = RectTransform::Of(*row);
        r->SetAnchors({0, 1}, {1, 1});
        r->SetPivot({0.5f, 1});
        r->SetSizeDelta({0, 80});
        r->SetAnchoredPosition({0, -80.f * static_cast<float>(i)});
        row->AddComponent<Image>()->color = rows[i];
    }
    const ScreenPixels before = TakeScreenshot(*rt, "screen_scroll_top");
    EXPECT_EQ(before.AtScreen({440, 470}), ToRgba8(rows[0]));
    EXPECT_EQ(before.AtScreen({440, 390}), kSkyPx) << "the second row lies below the viewport, masked";
    EXPECT_EQ(before.Count(ToRgba8(rows[1])), 0);

    // The pointer travels from 450 to 530, which is 80 pixels or exactly one row. The second row
    // then fills the viewport, and the first, now centred on 550, is cut off entirely. Stopping
    // short would leave a strip of red and fail the zero count.
    Input::InjectPointer({440, 450}, true);
    Input::InjectPointer({440, 490}, true);
    Input::InjectPointer({440, 530}, true);
    Input::InjectPointer({440, 530}, false);
    Frames(5);
    const ScreenPixels after = TakeScreenshot(*rt, "screen_scroll_dragged");
    EXPECT_EQ(after.AtScreen({440, 470}), ToRgba8(rows[1]));
    EXPECT_EQ(after.AtScreen({440, 550}), kSkyPx) << "the first row went up out of the viewport";
    EXPECT_EQ(after.Count(ToRgba8(rows[0])), 0);
}

TEST_F(ScreenScene, HigherSortedAndLaterCanvasesDrawOnTop) {
    // In each pair the front image is half as wide as the one behind it and shares its centre. The
    // centre therefore shows whichever canvas is on top, while a point 30 to its left, outside the
    // small image, shows the larger one behind.
    Canvas* overlay = MakeCanvas("Overlay", 10);  // made first, sorted higher
    Img(overlay->transform(), 160, 620, 40, 40, {0, 1, 1, 1});
    Canvas* back = MakeCanvas("Back", 0);
    Img(back->transform(), 160, 620, 80, 80, {0.5f, 0, 0.5f, 1});
    Canvas* first = MakeCanvas("First", 3);  // equal order: the later one in front
    Img(first->transform(), 300, 700, 80, 80, {1, 0, 0, 1});
    Canvas* second = MakeCanvas("Second", 3);
    Img(second->transform(), 300, 700, 40, 40, {1, 1, 1, 1});
    const ScreenPixels shot = TakeScreenshot(*rt, "screen_canvas_order");
    EXPECT_EQ(shot.AtScreen({160, 620}), (Rgba8{0, 255, 255, 255}));
    EXPECT_EQ(shot.AtScreen({130, 620}), ToRgba8({0.5f, 0, 0.5f, 1}));
    EXPECT_EQ(shot.AtScreen({300, 700}), (Rgba8{255, 255, 255, 255}));
    EXPECT_EQ(shot.AtScreen({270, 700}), (Rgba8{255, 0, 0, 255}));
    // Changing the order of an existing canvas must take effect at the next picture, without
    // making the canvas again. At -1 it falls below the back canvas's 0, whose larger image then
    // hides it.
    overlay->sortingOrder = -1;  // now behind the back canvas
    EXPECT_EQ(TakeScreenshot(*rt, "screen_canvas_order_swapped").AtScreen({160, 620}), ToRgba8({0.5f, 0, 0.5f, 1}));
}

TEST(ScreenSprites, SelectedStateNamesAreRecognised) {
    // Ending in the word is not enough: a name that negates it, such as NotSelected or
    // ItemUnSelected, must not get the frame. The bare word counts as selected.
    const std::pair<const char*, bool> cases[] = {{"FormButtonSelected", true}, {"Selected", true},
                                                  {"FormButton", false},         {"NotSelected", false},
                                                  {"ItemUnSelected", false},     {"unselected", false}};
    for (const auto& [name, selected] : cases) EXPECT_EQ(ScreenComposer::SpriteSelected(name), selected) << name;
}

// ---- keys and drags of the window ----

TEST_F(ScreenScene, SpacePressesTheLargestButtonAndEscapeTheFrontMostCloseOrBack) {
    Btn(canvas->transform(), 100, 300, 100, 60, "Small");
    // Its area of 24000 beats the 9600 of Claim, but the panel's image covers its centre, so it
    // cannot be reached until the panel is disabled.
    Btn(canvas->transform(), 400, 600, 240, 100, "Play", "OnPlayBtnClick");  // the largest, under the panel
    Btn(canvas->transform(), 100, 800, 80, 80, "BtnClose");
    // It spans y 1000 to 1400, wholly above the 960 high screen, so size alone must not make it
    // the choice.
    Button* hidden = Btn(canvas->transform(), 300, 1200, 400, 400, "OffScreen");  // larger, but not on screen
    // A panel in front covers it and brings its own back button.
    Canvas* panel = MakeCanvas("Panel", 5);
    Img(panel->transform(), 400, 600, 200, 200, {0.1f, 0.1f, 0.1f, 1});
    Button* back = Btn(panel->transform(), 400, 650, 60, 40, "Back", "OnClickBackBtn");
    Btn(panel->transform(), 400, 560, 160, 60, "Claim");  // largest reachable

    auto prominent = shiftrace::app::MostProminentButton();
    ASSERT_NE(prominent.button, nullptr);
    EXPECT_EQ(prominent.button->gameObject().name, "Claim");
    EXPECT_NE(prominent.button, hidden);
    // The tap goes in at the button's centre as pointer input, and the frames after it let the
    // press and release turn into a click.
    shiftrace::app::Tap(prominent.centre);
    Frames(2);
    EXPECT_EQ(clicks, (std::vector<std::string>{"Claim"}));

    EXPECT_EQ(shiftrace::app::BackButton().button, back) << "the panel in front wins over the close button behind";
    EXPECT_EQ(shiftrace::app::GoBack(), shiftrace::app::BackAction::TappedButton);
    Frames(2);
    EXPECT_EQ(clicks.back(), "Back");
    // Disabling the canvas uncovers what lay behind it, so both searches must now give different
    // answers: the close button for back, and Play as the largest.
    panel->SetEnabled(false);
    EXPECT_EQ(shiftrace::app::BackButton().button->gameObject().name, "BtnClose");
    EXPECT_EQ(shiftrace::app::MostProminentButton().button->gameObject().name, "Play");
    // Nothing to close: back leaves the app, as the phone's back key does on the first screen.
    rt->Find("BtnClose")->SetActive(false);
    EXPECT_FALSE(rt->QuitRequested());
    // Back only raises the quit request on the runtime, which is why the flag is checked just
    // before and just after the call.
    EXPECT_EQ(shiftrace::app::GoBack(), shiftrace::app::BackAction::Quit);
    EXPECT_TRUE(rt->QuitRequested());
}

TEST_F(ScreenScene, NumberKeysPressFormButtonsThroughTheRaceHook) {
    std::string error;
    // No hook is installed yet, so the call must fail with a readable reason instead of doing
    // nothing.
    EXPECT_FALSE(shiftrace::app::PressForm(0, &error));
    EXPECT_EQ(error, "no race form buttons on screen");
    std::vector<int> pressed;
    // The hook receives the index unchanged and may refuse it by returning false. Its reason must
    // then reach the caller's error string, and the refused index 5 must not show up among the
    // pressed ones.
    platform::Automation().tapForm = [&](int i, std::string* why) {
        if (i >= 3) {
            *why = "only 3 form buttons";
            return false;
        }
        pressed.push_back(i);
        return true;
    };
    EXPECT_TRUE(shiftrace::app::PressForm(2, &error));
    EXPECT_FALSE(shiftrace::app::PressForm(5, &error));
    EXPECT_EQ(error, "only 3 form buttons");
    EXPECT_EQ(pressed, (std::vector<int>{2}));
}

TEST_F(ScreenScene, DraggingSteersTheJoystickInItsAreaOrInTheTopViewAwayFromButtons) {
    Btn(canvas->transform(), 270, 100, 200, 80, "Race");
    // An empty rectangle with no image of its own: it is the object's name that makes it a
    // steering area. It spans y 200 to 400, clear of the button, which ends at 140.
    GameObject* area = Box(canvas->transform(), 270, 300, 300, 200, "Joystick");
    (void)area;
    shiftrace::app::JoystickDrag drag;
    // The distance from the press point that gives full tilt, as a share of the screen's width.
    // Half of it must therefore read as 0.5 on the axis.
    const float reach = shiftrace::app::JoystickDrag::kReachFraction * kScreen.x;
    struct Step {
        const char* what;
        Vec2 press;
        bool steers;
    };
    // Side view: only the named area steers.
    for (const Step& s : {Step{"in the joystick area", {270, 300}, true}, Step{"on the world", {270, 700}, false},
                          Step{"on a button", {270, 100}, false}})
        EXPECT_EQ(shiftrace::app::JoystickDrag::Steers(s.press), s.steers) << s.what;
    Camera::Main()->view = CameraView::Top;  // the meta yard: anywhere off the buttons
    for (const Step& s : {Step{"on the yard", {270, 700}, true}, Step{"on a button", {270, 100}, false}})
        EXPECT_EQ(shiftrace::app::JoystickDrag::Steers(s.press), s.steers) << s.what;

    drag.SetRest(0, 0);
    ASSERT_TRUE(drag.Begin({270, 700}));
    drag.Move({270 + reach * 0.5f, 700});
    EXPECT_NEAR(Input::GetAxis("Horizontal"), 0.5f, 1e-4f);
    EXPECT_NEAR(Input::GetAxis("Vertical"), 0, 1e-4f);
    // The offset is measured from where the press began, not from the previous move. Returning to
    // x 270 drops the sideways tilt, and three times the reach downwards is held at -1.
    drag.Move({270, 700 - reach * 3});  // beyond reach: full tilt, not more
    EXPECT_NEAR(Input::GetAxis("Vertical"), -1, 1e-4f);
    drag.SetRest(1, 0);  // an arrow key held while dragging waits for the release
    EXPECT_NEAR(Input::GetAxis("Vertical"), -1, 1e-4f);
    // Releasing hands the axes back to the rest value, which by now is the held arrow key's 1 and
    // 0 rather than the centre.
    drag.End();
    EXPECT_NEAR(Input::GetAxis("Horizontal"), 1, 1e-4f);
    EXPECT_NEAR(Input::GetAxis("Vertical"), 0, 1e-4f);
    EXPECT_FALSE(drag.Begin({270, 100})) << "a press on a button is a tap";
    // A refused press must leave the axes alone, so the rest value set by the key is still there.
    EXPECT_NEAR(Input::GetAxis("Horizontal"), 1, 1e-4f);
}

// ---- haptics and sound ----

TEST(ScreenShake, HapticsJoltThePictureBrieflyHarderForHeavierFeedback) {
    shiftrace::app::ScreenShake shake;
    EXPECT_EQ(shake.Offset(0).Length(), 0);
    shake.Start("LightImpact", 10);
    float light = 0;
    // The largest offset over the whole shake is taken, because a single moment could catch the
    // picture near its resting place.
    for (double t = 10; t < 10 + shiftrace::app::ScreenShake::kSeconds; t += 0.01) light = std::max(light, shake.Offset(t).Length());
    EXPECT_GT(light, 1);
    EXPECT_EQ(shake.Offset(10 + shiftrace::app::ScreenShake::kSeconds + 1e-6).Length(), 0);
    shake.Start("HeavyImpact", 20);
    float heavy = 0;
    for (double t = 20; t < 20 + shiftrace::app::ScreenShake::kSeconds; t += 0.01) heavy = std::max(heavy, shake.Offset(t).Length());
    EXPECT_GT(heavy, light * 2);
    // A light pulse right after a heavy one does not cut the heavy shake short.
    shake.Start("HeavyImpact", 30);
    shake.Start("Selection", 30.01);
    // Two moments 5 ms apart are added for the same reason. Their sum must exceed twice the light
    // peak, which a shake replaced by the weaker pulse could not be expected to reach.
    EXPECT_GT(shake.Offset(30.02).Length() + shake.Offset(30.025).Length(), 2 * light);
}

TEST(ScreenAudioOut, MixerSumsVoicesAtTheirGainsResamplesLoopsAndEnds) {
    Runtime rt;
    // 0.01 seconds at 1000 samples a second gives the ten samples. The mixer runs at 2000, so each
    // clip sample becomes two output values and the blip fills 20 of the 40 mixed.
    auto blip = AudioClip::Sweep("blip", 100, 300, 0.01f, 0.8f, 1000);  // ten samples
    ASSERT_TRUE(blip);
    ASSERT_EQ(blip->samples(), 10);
    const std::vector<float>& d = blip->Data();
    shiftrace::app::VoiceMixer mixer(2000);  // twice the clip's rate: halfway points are interpolated
    mixer.Start(1, blip, 0.5f, false);
    float out[4000];
    mixer.Mix(out, 40);
    for (int k = 0; k < 10; ++k) {
        EXPECT_NEAR(out[2 * k], 0.5f * d[k], 1e-5f) << k;
        // Odd outputs fall halfway between two clip samples and take their mean. The last one has
        // no following sample, so it repeats d[9] instead of fading or reading past the end.
        EXPECT_NEAR(out[2 * k + 1], 0.5f * (k + 1 < 10 ? (d[k] + d[k + 1]) / 2 : d[k]), 1e-5f) << k;
    }
    for (int i = 20; i < 40; ++i) EXPECT_EQ(out[i], 0) << "ended after its length";
    EXPECT_EQ(mixer.Sounding(), 0);

    auto tone = AudioClip::Tone("tone", 250, 0.01f, ToneSegment::Wave::Square, 0.6f, 1000);
    mixer.Start(2, tone, 1, true);
    // Both voices play the same loud square wave, so their sum would pass 1 and has to be limited.
    // The peak must reach above 0.9 and yet not exceed 1.
    mixer.Start(3, tone, 1, true);
    mixer.Mix(out, 40);
    float peak = 0;
    for (float v : std::span(out, 40)) peak = std::max(peak, std::abs(v));
    EXPECT_LE(peak, 1.f) << "clamped";
    EXPECT_GT(peak, 0.9f) << "two voices add up";
    mixer.SetPaused(3, true);
    mixer.SetGain(2, 0.25f);
    mixer.Mix(out, 40);
    peak = 0;
    for (float v : std::span(out, 40)) peak = std::max(peak, std::abs(v));
    // The clip's real peak is measured instead of assuming the 0.6 it was made with. Voice 3 is
    // paused, so the mix should hold voice 2 alone at a quarter of that peak.
    float loudest = 0;
    for (float v : tone->Data()) loudest = std::max(loudest, std::abs(v));
    EXPECT_NEAR(peak, 0.25f * loudest, 1e-4f);
    // 4000 values are two seconds of sound, 200 times the length of the clip, so a voice that
    // failed to loop would have ended long before.
    mixer.Mix(out, 4000);
    EXPECT_EQ(mixer.Sounding(), 2) << "loops keep sounding; a paused voice keeps its slot";
    mixer.Stop(2);
    mixer.Stop(3);
    // The buffer still holds sound from the previous mix, so zeros here also show that Mix
    // overwrites the output rather than adding to it.
    mixer.Mix(out, 40);
    for (float v : std::span(out, 40)) EXPECT_EQ(v, 0);
}

}  // namespace
