/*
 * Checks the UI layer from layout up to taps: rectangles, hit testing, buttons, scrolling, rich
 * text, builders and drawing order. The fixture makes one canvas, and its helpers place objects in
 * screen pixels, attach recording click listeners and feed pointer events. Those events are queued
 * and take effect only as frames run, so a test injects, steps frames, then reads what the
 * listeners recorded. Layout and hit tests read their results straight after a change, without a
 * frame in between. Most expected rectangles assume a 1080x1920 screen, where one canvas unit is
 * one pixel.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/input.h"
#include "engine/runtime.h"
#include "engine/ui.h"
#include "tests/support/alloc_counter.h"
#include "tests/support/engine_fixture.h"

using namespace engine;
using shiftrace::testing::AllocationCounter;
using shiftrace::testing::EngineTest;

namespace {

// Compares edge by edge, so a failure shows which side is off. The 0.01 pixel tolerance absorbs
// float rounding, and `what` names the table case in the message.
void ExpectRect(const UIRect& got, const UIRect& want, const std::string& what = {}) {
    EXPECT_NEAR(got.xMin, want.xMin, 0.01f) << what;
    EXPECT_NEAR(got.yMin, want.yMin, 0.01f) << what;
    EXPECT_NEAR(got.xMax, want.xMax, 0.01f) << what;
    EXPECT_NEAR(got.yMax, want.yMax, 0.01f) << what;
}

// Filled by position in the tables below, so the order of the members matters: anchors, pivot,
// position, size. Left at its defaults it is a 100x100 box centred in its parent.
struct Layout {
    Vec2 anchorMin{0.5f, 0.5f}, anchorMax{0.5f, 0.5f}, pivot{0.5f, 0.5f}, pos{}, sizeDelta{100, 100};
};

class UITest : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        canvas = UI::CreateCanvas("Canvas");
    }

    // Writes all the layout values, so it also replaces whatever an earlier call or a helper such
    // as Img had set. `pos` is the pivot's offset from the anchor, not a screen point.
    RectTransform* Place(GameObject* go, const Layout& l) {
        auto* r = RectTransform::Of(*go);
        r->SetAnchors(l.anchorMin, l.anchorMax);
        r->SetPivot(l.pivot);
        r->SetSizeDelta(l.sizeDelta);
        r->SetAnchoredPosition(l.pos);
        return r;
    }
    // An image of size w x h whose centre is at (x, y) on the 1080x1920 screen, under `parent`.
    Image* Img(const std::string& name, Transform* parent, float x, float y, float w, float h) {
        // A null parent means the canvas itself, which lets callers give plain screen coordinates
        // without naming a parent.
        GameObject* go = UI::CreateObject(name, parent ? parent : &canvas->transform());
        // Both anchors sit in one corner, so the size stays w x h whatever the parent's size. The
        // zero position is only a placeholder that the next line replaces.
        Place(go, {{0, 0}, {0, 0}, {0.5f, 0.5f}, {0, 0}, {w, h}});
        go->transform().SetPosition({x, y, 0});  // a move of the Transform is taken over by the layout
        return go->AddComponent<Image>();
    }
    Button* Btn(const std::string& name, const std::string& handler, float x, float y, float w = 200, float h = 100,
                Transform* parent = nullptr) {
        Image* img = Img(name, parent, x, y, w, h);
        auto* b = img->gameObject().AddComponent<Button>();
        // The listener records the object's name while `handler` is the label that FindButtons
        // searches for. Several buttons can therefore share a handler and still be told apart in
        // `clicks`. It captures the fixture, so it must not run after the test has ended.
        b->onClick.AddListener([this, name] { clicks.push_back(name); }, handler);
        return b;
    }
    // One tap at a point, spread over the frames the input system needs.
    void Tap(Vec2 p) {
        // Both events are queued at once, but a frame takes only one of them: the press goes in
        // the first frame and the release in the second. With a single frame no click would have
        // happened yet.
        Input::InjectPointer(p, true);
        Input::InjectPointer(p, false);
        Frames(2);
    }
    // Aims at the middle of the button's rectangle without asking what lies there, so anything in
    // front of the button receives the tap instead. The button must still exist when this is
    // called.
    void Tap(Button* b) { Tap(b->gameObject().GetComponent<RectTransform>()->WorldRect().center()); }

    Canvas* canvas = nullptr;
    // Names of the clicked buttons in the order of their clicks, filled by the listener that Btn
    // adds. Tests that loop over cases clear it between them.
    std::vector<std::string> clicks;
};

// ---- layout ----

TEST_F(UITest, RectFollowsAnchorsPivotAndSizeThroughParents) {
    struct Case {
        const char* name;
        Layout parent;  // under the canvas
        Layout child;   // under parent
        UIRect want;    // child's screen rectangle
    };
    const Layout full{{0, 0}, {1, 1}, {0.5f, 0.5f}, {0, 0}, {0, 0}};
    // For the top-right case the anchor is the screen corner (1080, 1920) and the margin puts the
    // pivot at (1060, 1890). As the pivot is the box's own top-right corner, a 100x50 box spans
    // 960..1060 by 1840..1890. When the anchors are apart, sizeDelta is added to the stretched
    // size instead: 1080 - 100 = 980 wide, centred, gives 50..1030.
    const Case cases[] = {
        {"centred", full, {{0.5f, 0.5f}, {0.5f, 0.5f}, {0.5f, 0.5f}, {0, 0}, {200, 100}}, {440, 910, 640, 1010}},
        {"top-right corner with margin", full, {{1, 1}, {1, 1}, {1, 1}, {-20, -30}, {100, 50}}, {960, 1840, 1060, 1890}},
        {"stretched with insets", full, {{0, 0}, {1, 1}, {0.5f, 0.5f}, {0, 0}, {-100, -200}}, {50, 100, 1030, 1820}},
        {"stretched horizontally, pinned to the bottom", full, {{0, 0}, {1, 0}, {0.5f, 0}, {0, 40}, {-40, 120}},
         {20, 40, 1060, 160}},
        {"top-centre of an offset parent", {{0, 0}, {0, 0}, {0, 0}, {100, 200}, {400, 300}},
         {{0.5f, 1}, {0.5f, 1}, {0.5f, 1}, {0, -10}, {50, 20}}, {275, 470, 325, 490}},
        {"off-centre pivot of the parent", {{0.5f, 0.5f}, {0.5f, 0.5f}, {0, 1}, {0, 0}, {400, 400}},
         {{0, 0}, {0, 0}, {0, 0}, {0, 0}, {10, 10}}, {540, 560, 550, 570}},
    };
    for (const auto& c : cases) {
        auto* p = Place(UI::CreateObject("P", &canvas->transform()), c.parent);
        auto* ch = Place(UI::CreateObject("C", &p->transform()), c.child);
        ExpectRect(ch->WorldRect(), c.want, c.name);
        // The Transform agrees: a UI object's world position is its pivot on screen.
        const UIRect w = ch->WorldRect();
        const Vec2 pv = ch->pivot();
        // The pivot is a fraction of the rectangle, so interpolating between the edges gives its
        // screen point. For the centred case that is halfway from 440 to 640, or x = 540.
        EXPECT_NEAR(ch->transform().position().x, Lerp(w.xMin, w.xMax, pv.x), 0.01f) << c.name;
        EXPECT_NEAR(ch->transform().position().y, Lerp(w.yMin, w.yMax, pv.y), 0.01f) << c.name;
        rt->Destroy(&p->gameObject());
        Frames(1);
    }
}

TEST_F(UITest, CanvasScalesReferenceUnitsToTheScreen) {
    // The position and the size are in reference units, and both shrink with the canvas. At scale
    // 0.5 the centre lies at 270 + 100 * 0.5 = 320 and the width is 200 * 0.5 = 100, hence
    // 270..370.
    auto* panel = Place(UI::CreateObject("Panel", &canvas->transform()), {{0.5f, 0.5f}, {0.5f, 0.5f}, {0.5f, 0.5f}, {100, 0}, {200, 100}});
    ASSERT_TRUE(UI::SetScreenSize({540, 960}));
    EXPECT_FLOAT_EQ(canvas->scaleFactor(), 0.5f);
    ExpectRect(panel->WorldRect(), {270, 455, 370, 505});
    // Matching height on a wider screen: the height decides.
    canvas->matchWidthOrHeight = 1;
    // The two axes disagree here: width alone would give 1080 / 1080 = 1, height gives 960 / 1920
    // = 0.5. Only the second explains a panel 100 pixels wide.
    ASSERT_TRUE(UI::SetScreenSize({1080, 960}));
    EXPECT_FLOAT_EQ(canvas->scaleFactor(), 0.5f);
    ExpectRect(panel->WorldRect(), {540, 455, 640, 505});
    // Zero and NaN sizes are refused with false, and the last accepted size stays in force.
    EXPECT_FALSE(UI::SetScreenSize({0, 100}));
    EXPECT_FALSE(UI::SetScreenSize({NAN, 100}));
    EXPECT_EQ(UI::ScreenSize(), (Vec2{1080, 960}));
}

TEST_F(UITest, ParentResizeMovesAnchoredChildrenWhateverOrderTheyWereSetUpIn) {
    GameObject* parentGo = UI::CreateObject("P", &canvas->transform());
    GameObject* childGo = UI::CreateObject("C", &parentGo->transform());
    // Child first, parent second: the child still ends up in the parent's top-right corner.
    Place(childGo, {{1, 1}, {1, 1}, {1, 1}, {0, 0}, {10, 10}});
    auto* parent = Place(parentGo, {{0, 0}, {0, 0}, {0, 0}, {0, 0}, {100, 100}});
    auto* child = childGo->GetComponent<RectTransform>();
    ExpectRect(child->WorldRect(), {90, 90, 100, 100});
    // The child is pinned to the parent's top-right corner, which moves from (100, 100) to (300,
    // 200). Its 10x10 box must follow without any further call on the child and without a frame.
    parent->SetSizeDelta({300, 200});
    ExpectRect(child->WorldRect(), {290, 190, 300, 200});
    EXPECT_NEAR(child->transform().position().x, 300, 0.01f);  // the Transform follows at once
    // Changes one axis only: the width of 300 from the previous call has to survive.
    parent->SetHeight(50);
    EXPECT_EQ(parent->sizeDelta(), (Vec2{300, 50}));
}

TEST_F(UITest, MovingTheTransformBecomesTheNewAnchoredPosition) {
    auto* parent = Place(UI::CreateObject("P", &canvas->transform()), {{0, 0}, {0, 0}, {0, 0}, {0, 0}, {100, 100}});
    auto* icon = Place(UI::CreateObject("Icon", &parent->transform()), {{1, 1}, {1, 1}, {0.5f, 0.5f}, {0, 0}, {10, 10}});
    // A tween moves the icon in screen space, as coin bursts do.
    icon->transform().SetPosition({500, 700, 0});
    // The anchor is the parent's top-right corner at (100, 100), so a pivot moved to (500, 700) is
    // stored as the offset (400, 600).
    EXPECT_EQ(icon->anchoredPosition(), (Vec2{400, 600}));
    ExpectRect(icon->WorldRect(), {495, 695, 505, 705});
    // It keeps that offset from its anchor when the parent grows.
    parent->SetSizeDelta({200, 100});
    // The parent is now 200 wide, which shifts the anchor to x = 200. Adding the stored offset of
    // 400 puts the centre at 600, while y is unchanged.
    ExpectRect(icon->WorldRect(), {595, 695, 605, 705});
    // Scale is honoured around the pivot.
    icon->transform().localScale = {2, 2, 1};
    // The pivot is the middle of the icon, so doubling 10 to 20 spreads it evenly about (600,
    // 700): 590..610 by 690..710.
    ExpectRect(icon->WorldRect(), {590, 690, 610, 710});
}

// ---- hit testing ----

TEST_F(UITest, HitTestFindsTheFrontMostTarget) {
    // Made first but with sort order 5. It stays empty until the popup is added, so it does not
    // affect the earlier checks.
    Canvas* overlay = UI::CreateCanvas("Overlay", 5);
    Image* back = Img("Back", nullptr, 540, 960, 600, 600);
    Image* front = Img("Front", nullptr, 540, 960, 200, 200);  // later sibling
    Image* child = Img("Child", &back->transform(), 300, 700, 50, 50);
    EXPECT_EQ(UI::HitTest({540, 960}), &front->gameObject());
    // Front covers x 440..640 and Back 240..840, so this point is on Back alone.
    EXPECT_EQ(UI::HitTest({700, 960}), &back->gameObject());
    EXPECT_EQ(UI::HitTest({300, 700}), &child->gameObject());  // children are in front of their parent
    EXPECT_EQ(UI::HitTest({10, 10}), nullptr);

    front->transform().SetSiblingIndex(0);  // now behind Back
    EXPECT_EQ(UI::HitTest({540, 960}), &back->gameObject());

    // A canvas with a higher sort order is in front, though the other canvas was made earlier than its panel.
    auto* popup = UI::CreateObject("Popup", &overlay->transform());
    Place(popup, {{0, 0}, {1, 1}, {0.5f, 0.5f}, {0, 0}, {0, 0}});
    popup->AddComponent<Image>();
    EXPECT_EQ(UI::HitTest({540, 960}), popup);
    overlay->sortingOrder = -1;
    EXPECT_EQ(UI::HitTest({540, 960}), &back->gameObject());
    overlay->sortingOrder = 5;
    // Disabling the Canvas component takes its whole subtree out of hit testing, even though the
    // popup object itself is still active.
    overlay->SetEnabled(false);
    EXPECT_EQ(UI::HitTest({540, 960}), &back->gameObject());
}

TEST_F(UITest, HitTestSkipsWhatCannotTakeATap) {
    Image* back = Img("Back", nullptr, 540, 960, 600, 600);
    Image* front = Img("Front", nullptr, 540, 960, 200, 200);
    const Vec2 p{540, 960};
    struct Case {
        const char* name;
        // Each `show` must undo its `hide` completely, because the cases run one after another on
        // the same image. Lambdas without captures convert to these plain function pointers.
        void (*hide)(Image&);
        void (*show)(Image&);
    };
    // The last case leaves its CanvasGroup on the object, merely switched back to blocking. The
    // checks after the loop fetch that same group, so the case has to stay in the table.
    const Case cases[] = {
        {"inactive object", [](Image& i) { i.gameObject().SetActive(false); }, [](Image& i) { i.gameObject().SetActive(true); }},
        {"disabled image", [](Image& i) { i.SetEnabled(false); }, [](Image& i) { i.SetEnabled(true); }},
        {"not a raycast target", [](Image& i) { i.raycastTarget = false; }, [](Image& i) { i.raycastTarget = true; }},
        {"group lets taps through", [](Image& i) { i.gameObject().AddComponent<CanvasGroup>()->blocksRaycasts = false; },
         [](Image& i) { i.gameObject().GetComponent<CanvasGroup>()->blocksRaycasts = true; }},
    };
    for (const auto& c : cases) {
        c.hide(*front);
        EXPECT_EQ(UI::HitTest(p), &back->gameObject()) << c.name;
        c.show(*front);
        EXPECT_EQ(UI::HitTest(p), &front->gameObject()) << c.name;
    }
    // A group that is fully transparent still blocks while it blocks raycasts.
    auto* g = front->gameObject().GetComponent<CanvasGroup>();
    g->alpha = 0;
    EXPECT_EQ(UI::HitTest(p), &front->gameObject());
    // A non-blocking group covers its whole subtree, unless a child group starts afresh.
    g->blocksRaycasts = false;
    Image* inner = Img("Inner", &front->transform(), 540, 960, 20, 20);
    // Inner has no group of its own yet and inherits the setting from Front, so the tap falls
    // through both to Back.
    EXPECT_EQ(UI::HitTest(p), &back->gameObject());
    auto* fresh = inner->gameObject().AddComponent<CanvasGroup>();
    // With this flag the group's own blocksRaycasts, left at its default, decides for Inner, and
    // the non-blocking group on Front no longer counts.
    fresh->ignoreParentGroups = true;
    EXPECT_EQ(UI::HitTest(p), &inner->gameObject());
    // Text labels do not take taps unless asked to.
    auto* label = UI::CreateObject("Label", &canvas->transform());
    Place(label, {{0, 0}, {1, 1}, {0.5f, 0.5f}, {0, 0}, {0, 0}});
    auto* text = label->AddComponent<Text>();
    EXPECT_EQ(UI::HitTest(p), &inner->gameObject());
    // The label covers the screen and is the last sibling, so it takes the tap as soon as it
    // becomes a target.
    text->raycastTarget = true;
    EXPECT_EQ(UI::HitTest(p), label);
}

TEST_F(UITest, MaskClipsHitsOfContentOutsideIt) {
    Image* view = Img("Viewport", nullptr, 540, 960, 400, 400);  // 340..740 x 760..1160
    view->gameObject().AddComponent<RectMask2D>();
    Image* row = Img("Row", &view->transform(), 540, 1200, 400, 200);  // half above the viewport
    EXPECT_EQ(UI::HitTest({540, 1120}), &row->gameObject());
    // Row reaches from 1100 to 1300, so this point is inside its rectangle but above the mask's
    // upper edge at 1160. No other image lies there, so the answer is null.
    EXPECT_EQ(UI::HitTest({540, 1250}), nullptr);
}

TEST_F(UITest, ButtonAtGoesToTheButtonBehindItsOwnLabel) {
    Button* play = Btn("Play", "OnPlayBtnClick", 540, 960);
    GameObject* label = UI::CreateObject("Label", &play->transform());
    Place(label, {{0, 0}, {1, 1}, {0.5f, 0.5f}, {0, 0}, {0, 0}});
    label->AddComponent<Text>()->raycastTarget = true;
    EXPECT_EQ(UI::HitTest({540, 960}), label);
    // HitTest reports the object that was struck, here the label. ButtonAt answers with the button
    // that object belongs to, which is what lets a labelled button be pressed at all.
    EXPECT_EQ(UI::ButtonAt({540, 960}), play);
}

// ---- taps through the frame loop ----

TEST_F(UITest, TapClicksOnceOnReleaseWithPointerDownAndUpAroundIt) {
    Button* play = Btn("Play", "OnPlayBtnClick", 540, 960);
    std::vector<std::string> events;
    play->onPointerDown.AddListener([&] { events.push_back("down"); });
    play->onPointerUp.AddListener([&] { events.push_back("up"); });
    play->onClick.AddListener([&] { events.push_back("click"); });
    Input::InjectPointer({540, 960}, true);
    Input::InjectPointer({540, 960}, false);
    Frames(1);
    // After one frame only the press has been handled, although the release is already queued.
    EXPECT_EQ(events, (std::vector<std::string>{"down"}));
    Frames(1);
    EXPECT_EQ(events, (std::vector<std::string>{"down", "up", "click"}));
    EXPECT_EQ(clicks, (std::vector<std::string>{"Play"}));
    // Idle frames show that one release gives one click and is not replayed.
    Frames(5);
    EXPECT_EQ(clicks.size(), 1u);
}

TEST_F(UITest, TapDoesNotClickWhenReleasedElsewhereOrNotInteractable) {
    Button* play = Btn("Play", "OnPlayBtnClick", 540, 960);
    Button* other = Btn("Other", "OnOther", 540, 300);
    // Counts releases apart from clicks, because a press that slides away must still end with a
    // pointer-up on the button where it began.
    int ups = 0;
    play->onPointerUp.AddListener([&] { ++ups; });

    Input::InjectPointer({540, 960}, true);
    Input::InjectPointer({540, 300}, false);  // slid off onto another button
    Frames(2);
    EXPECT_TRUE(clicks.empty());
    EXPECT_EQ(ups, 1);  // the pressed button still hears the release

    struct Case {
        const char* name;
        void (*off)(Button&);
        void (*on)(Button&);
    };
    const Case cases[] = {
        {"button not interactable", [](Button& b) { b.interactable = false; }, [](Button& b) { b.interactable = true; }},
        {"button component disabled", [](Button& b) { b.SetEnabled(false); }, [](Button& b) { b.SetEnabled(true); }},
        {"group not interactable", [](Button& b) { b.gameObject().AddComponent<CanvasGroup>()->interactable = false; },
         [](Button& b) { Destroy(b.gameObject().GetComponent<CanvasGroup>()); }},
    };
    // Every case is tried off and then on again. The second tap proves that the silence came from
    // the setting and not from a tap that missed, and clearing `clicks` keeps the cases
    // independent.
    for (const auto& c : cases) {
        c.off(*play);
        Tap(play);
        EXPECT_TRUE(clicks.empty()) << c.name;
        c.on(*play);
        // One case undoes itself by destroying the CanvasGroup, so a frame runs before the next
        // tap.
        Frames(1);
        Tap(play);
        EXPECT_EQ(clicks, (std::vector<std::string>{"Play"})) << c.name;
        clicks.clear();
    }

    // Turned non-interactable between press and release.
    Input::InjectPointer({540, 960}, true);
    // The frame must run before the flag changes, so that the press is accepted while the button
    // is still interactable. The release then has to check again; a decision kept from the press
    // would produce a click here.
    Frames(1);
    play->interactable = false;
    Input::InjectPointer({540, 960}, false);
    Frames(1);
    EXPECT_TRUE(clicks.empty());
    (void)other;
}

TEST_F(UITest, BlockingPanelInFrontStopsTheTapUnlessItLetsTapsThrough) {
    Button* play = Btn("Play", "OnPlayBtnClick", 540, 960);
    // Covers the full screen and is created after the button, so it lies in front wherever the tap
    // lands.
    Image* panel = Img("Panel", nullptr, 540, 960, 1080, 1920);
    auto* group = panel->gameObject().AddComponent<CanvasGroup>();
    group->alpha = 0;  // invisible, still blocking
    Tap(play);
    EXPECT_TRUE(clicks.empty());
    group->blocksRaycasts = false;
    Tap(play);
    EXPECT_EQ(clicks, (std::vector<std::string>{"Play"}));
}

TEST_F(UITest, ClickHandlerThatDestroysItsButtonIsSafe) {
    Button* play = Btn("Play", "OnPlayBtnClick", 540, 960);
    int clicksSeen = 0;
    // Runs in the middle of the event's own dispatch: it empties the listener list, itself
    // included, and destroys the button that owns the event. The dispatch must cope with both.
    play->onClick.AddListener([&] {
        ++clicksSeen;
        play->onClick.RemoveAllListeners();
        Destroy(&play->gameObject());
    });
    // Taps by coordinates rather than through Tap(Button*), since the second tap comes when `play`
    // is already destroyed and must not be read.
    Tap({540, 960});
    Tap({540, 960});
    EXPECT_EQ(clicksSeen, 1);
    EXPECT_EQ(clicks.size(), 1u);  // listeners present when the click began all ran
}

TEST_F(UITest, EventListenersCarryHandlerNames) {
    Button* b = Btn("Claim", "OnLevelCompelte_ClaimBtn", 540, 960);
    const auto sound = b->onClick.AddListener([] {});  // an unnamed listener (a click sound)
    b->onClick.AddListener([] {}, "OnLevelCompelte_NoThanks");
    EXPECT_EQ(b->BoundHandlers(), (std::vector<std::string>{"OnLevelCompelte_ClaimBtn", "OnLevelCompelte_NoThanks"}));
    // AddListener returns a handle that removes exactly that listener. A second removal with the
    // same handle finds nothing and returns false, and the two named listeners remain.
    EXPECT_TRUE(b->onClick.RemoveListener(sound));
    EXPECT_FALSE(b->onClick.RemoveListener(sound));
    EXPECT_EQ(b->onClick.ListenerCount(), 2u);
    b->interactable = false;
    // Click reports whether it ran. On a button that is not interactable it returns false and
    // calls no listener, so the single "Claim" recorded below comes from the second call.
    EXPECT_FALSE(b->Click());
    b->interactable = true;
    EXPECT_TRUE(b->Click());
    EXPECT_EQ(clicks, (std::vector<std::string>{"Claim"}));
}

// ---- button discovery for automation ----

TEST_F(UITest, FindButtonsListsVisibleInteractableButtonsInScreenOrder) {
    Btn("BottomLeft", "OnPick", 200, 300);
    Btn("TopRight", "OnPick", 800, 1500);
    Btn("TopLeft", "OnPick", 200, 1500);
    Btn("Other", "OnOther", 540, 960);
    Button* hidden = Btn("Hidden", "OnPick", 540, 800);
    hidden->gameObject().SetActive(false);
    Button* locked = Btn("Locked", "OnPick", 540, 700);
    locked->interactable = false;
    // Spans x 1900..2100 while the screen ends at 1080, so no part of it can be tapped.
    Btn("OffScreen", "OnPick", 2000, 700);

    auto names = [](const std::vector<ButtonTarget>& list) {
        std::vector<std::string> out;
        for (const auto& t : list) out.push_back(t.button->gameObject().name);
        return out;
    };
    auto found = UI::FindButtons("OnPick");
    // Sorted from the top row down and left to right within a row, not by creation: BottomLeft was
    // made first and comes last. The hidden, locked and off-screen buttons are missing although
    // they share the handler.
    EXPECT_EQ(names(found), (std::vector<std::string>{"TopLeft", "TopRight", "BottomLeft"}));
    ASSERT_EQ(found.size(), 3u);
    // The whole button is visible, so the point to tap is its centre.
    EXPECT_EQ(found[1].point, (Vec2{800, 1500}));
    EXPECT_TRUE(UI::FindButtons("OnNothing").empty());

    // A blocking panel over the top row: those buttons cannot be reached by a tap.
    Img("Cover", nullptr, 540, 1500, 1080, 200);
    // Cover spans y 1400..1600 and the top row lies at 1450..1550, entirely behind it.
    EXPECT_EQ(names(UI::FindButtons("OnPick")), (std::vector<std::string>{"BottomLeft"}));
    // Passing false drops the test for being covered, and the two top buttons return. The hidden,
    // locked and off-screen ones are still left out.
    EXPECT_EQ(names(UI::FindButtons("OnPick", false)), (std::vector<std::string>{"TopLeft", "TopRight", "BottomLeft"}));

    // Tapping the listed point reaches the button.
    Tap(UI::FindButtons("OnPick")[0].point);
    EXPECT_EQ(clicks, (std::vector<std::string>{"BottomLeft"}));
}

TEST_F(UITest, FindButtonsTapsTheVisiblePartOfAPartlyClippedButton) {
    Image* view = Img("Viewport", nullptr, 540, 960, 400, 400);  // y 760..1160
    view->gameObject().AddComponent<RectMask2D>();
    Btn("Row", "OnRow", 540, 1160, 200, 100, &view->transform());  // y 1110..1210, half clipped
    Btn("Gone", "OnRow", 540, 1400, 200, 100, &view->transform());  // wholly outside the viewport
    auto found = UI::FindButtons("OnRow");
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].button->gameObject().name, "Row");
    // Of the button's 1110..1210 only 1110..1160 shows through the mask, and the middle of that
    // strip is 1135. The button's own centre at 1160 would lie on the mask's edge.
    EXPECT_NEAR(found[0].point.y, 1135, 0.01f);
    Tap(found[0].point);
    EXPECT_EQ(clicks, (std::vector<std::string>{"Row"}));
}

// ---- scroll view ----

class UIScrollTest : public UITest {
protected:
    // The content is 1000 high in a 400 high view, which leaves 600 pixels of travel for
    // normalised positions to be measured against. The item is placed a second time because Btn
    // positions by screen point, while these tests need it fixed relative to the top of the
    // content.
    void SetUp() override {
        UITest::SetUp();
        // A 400-high viewport showing a 1000-high content column, content pinned to the top.
        view = Place(UI::CreateObject("View", &canvas->transform()), {{0.5f, 0.5f}, {0.5f, 0.5f}, {0.5f, 0.5f}, {0, 0}, {400, 400}});
        view->gameObject().AddComponent<Image>();
        view->gameObject().AddComponent<RectMask2D>();
        content = Place(UI::CreateObject("Content", &view->transform()), {{0, 1}, {1, 1}, {0.5f, 1}, {0, 0}, {0, 1000}});
        scroll = view->gameObject().AddComponent<ScrollRect>();
        scroll->content = content;
        item = Btn("Item", "OnItem", 0, 0, 400, 100, &content->transform());
        Place(&item->gameObject(), {{0.5f, 1}, {0.5f, 1}, {0.5f, 1}, {0, -450}, {400, 100}});  // middle of the content
    }
    RectTransform* view = nullptr;
    RectTransform* content = nullptr;
    ScrollRect* scroll = nullptr;
    Button* item = nullptr;
};

TEST_F(UIScrollTest, NormalisedPositionMapsTopToOneAndBottomToZero) {
    // Content pinned to the top of the view starts at 1, and the matching upper edges confirm it.
    EXPECT_NEAR(scroll->verticalNormalizedPosition(), 1, 1e-4f);
    EXPECT_NEAR(content->WorldRect().yMax, view->WorldRect().yMax, 0.01f);
    scroll->SetVerticalNormalizedPosition(0);
    EXPECT_NEAR(content->WorldRect().yMin, view->WorldRect().yMin, 0.01f);
    EXPECT_NEAR(scroll->verticalNormalizedPosition(), 0, 1e-4f);
    scroll->SetVerticalNormalizedPosition(0.25f);
    EXPECT_NEAR(scroll->verticalNormalizedPosition(), 0.25f, 1e-4f);
    scroll->SetVerticalNormalizedPosition(7);  // clamped
    EXPECT_NEAR(scroll->verticalNormalizedPosition(), 1, 1e-4f);
    // The value is already 1 at this point, and NaN must not leak into the content's position.
    scroll->SetVerticalNormalizedPosition(NAN);
    EXPECT_NEAR(scroll->verticalNormalizedPosition(), 1, 1e-4f);
}

TEST_F(UIScrollTest, DraggingScrollsClampedAndCancelsTheClick) {
    // Item starts below the viewport (content top at the view top, item 450..550 below it): not tappable.
    EXPECT_TRUE(UI::FindButtons("OnItem").empty());
    const UIRect v = view->WorldRect();
    // Starts 20 pixels above the view's lower edge, at y = 780, so that the pointer is still
    // inside the view after moving up by 200.
    const Vec2 start{540, v.yMin + 20};
    Input::InjectPointer(start, true);
    Input::InjectPointer({540, v.yMin + 220}, true);  // drag up 200 px
    Input::InjectPointer({540, v.yMin + 220}, false);
    // Three pointer events are queued and one is taken per frame, so four frames cover the whole
    // drag.
    Frames(4);
    EXPECT_TRUE(clicks.empty());
    // Dragging up by 200 of the 600 pixels of travel lowers the position from 1 to about 0.667.
    // The item, first at y 610..710 below the view, now lies at 810..910 inside it.
    EXPECT_NEAR(scroll->verticalNormalizedPosition(), 1 - 200.f / 600.f, 1e-3f);
    ASSERT_EQ(UI::FindButtons("OnItem").size(), 1u);
    Tap(UI::FindButtons("OnItem")[0].point);
    EXPECT_EQ(clicks, (std::vector<std::string>{"Item"}));
    // A long drag stops at the bottom of the content.
    scroll->ScrollBy({0, 5000});
    EXPECT_NEAR(scroll->verticalNormalizedPosition(), 0, 1e-4f);
}

// ---- rich text ----

TEST(UIRichText, ColourTagsYieldRunsAndPlainText) {
    const Color base{1, 1, 1, 1};
    const Color green{0, 1, 0, 1};
    const Color red{1, 0, 0, 1};
    const Color half{1, 0, 0, 128.f / 255.f};
    // `plain` is the text of the expected runs joined together, without the tags that were
    // understood. Keep the two in step when adding a case.
    struct Case {
        const char* source;
        std::vector<TextRun> runs;
        const char* plain;
    };
    // Colours nest, so closing red inside green returns to green and not to the base colour. Six
    // hex digits give an opaque colour and eight add alpha, where 80 is 128 of 255. Empty
    // stretches yield no run, and neighbours of equal colour are merged. In the last case the
    // broken opening stays as text, yet the complete tag right after it still works.
    const Case cases[] = {
        {"", {}, ""},
        {"plain", {{"plain", base}}, "plain"},
        {"NEXT LEVEL: <color=#00FF00>+10%</color> SPEED",
         {{"NEXT LEVEL: ", base}, {"+10%", green}, {" SPEED", base}},
         "NEXT LEVEL: +10% SPEED"},
        {"<color=#00ff00>a<color=red>b</color>c</color>d", {{"a", green}, {"b", red}, {"c", green}, {"d", base}}, "abcd"},
        {"<COLOR=\"#FF000080\">x</Color>", {{"x", half}}, "x"},
        {"<color=#00FF00>open to the end", {{"open to the end", green}}, "open to the end"},
        {"<color=#00FF00></color>", {}, ""},
        {"same <color=#FFFFFF>colour</color> merges", {{"same colour merges", base}}, "same colour merges"},
        // Malformed or unknown tags stay as text.
        {"a</color>b", {{"a</color>b", base}}, "a</color>b"},
        {"<color=#GG0000>x</color>", {{"<color=#GG0000>x</color>", base}}, "<color=#GG0000>x</color>"},
        {"<color=#FFF>x", {{"<color=#FFF>x", base}}, "<color=#FFF>x"},
        {"<color=#00FF00 x", {{"<color=#00FF00 x", base}}, "<color=#00FF00 x"},
        {"<b>bold</b>", {{"<b>bold</b>", base}}, "<b>bold</b>"},
        {"1 < 2 <color=#00FF00>ok</color>", {{"1 < 2 ", base}, {"ok", green}}, "1 < 2 ok"},
        {"<color=<color=#FF0000>x</color>", {{"<color=", base}, {"x", red}}, "<color=x"},
    };
    for (const auto& c : cases) {
        RichText r = ParseRichText(c.source, base);
        EXPECT_EQ(r.runs, c.runs) << c.source;
        EXPECT_EQ(r.plain, c.plain) << c.source;
    }
}

// ---- builders ----

TEST_F(UITest, BuildersLayOutAPanelWhoseButtonATapReachesThroughItsLabel) {
    // No size is given, so the image stretches over its parent, while Box with a size is centred
    // at that size.
    Image* shade = UI::CreateImage(canvas->transform(), "Shade", {0, 0, 0, 0.5f});
    Image* box = UI::CreateImage(canvas->transform(), "Box", {1, 1, 1, 1}, {800, 600});
    Text* title = UI::CreateText(box->transform(), "Title line", {0, 200}, {700, 100}, 52);
    Text* light = UI::CreateText(box->transform(), "On dark", {0, 50}, {700, 100}, 30, {1, 1, 0, 1});
    int retries = 0;
    Button* retry = UI::CreateButton(box->transform(), "Retry", "PanelRetryButton", {-150, -200}, {300, 120},
                                     {0, 0.5f, 0, 1}, [&] { ++retries; });

    ExpectRect(RectTransform::Of(shade->gameObject())->WorldRect(), {0, 0, 1080, 1920}, "shade fills");
    ExpectRect(RectTransform::Of(box->gameObject())->WorldRect(), {140, 660, 940, 1260}, "box centred");
    EXPECT_EQ(box->color, (Color{1, 1, 1, 1}));
    // Positions count from the centre of the box at (540, 960). The title's centre is therefore
    // (540, 1160), and 700x100 around it gives 190..890 by 1110..1210.
    ExpectRect(RectTransform::Of(title->gameObject())->WorldRect(), {190, 1110, 890, 1210}, "title");
    EXPECT_EQ(title->gameObject().name, "Text");
    EXPECT_EQ(title->text(), "Title line");
    EXPECT_EQ(title->fontSize, 52);
    EXPECT_EQ(title->color, (Color{0.1f, 0.1f, 0.12f, 1})) << "dark ink by default";
    EXPECT_EQ(light->color, (Color{1, 1, 0, 1}));

    GameObject& go = retry->gameObject();
    EXPECT_EQ(go.name, "Retry");
    EXPECT_EQ(go.GetComponent<Image>()->color, (Color{0, 0.5f, 0, 1}));
    EXPECT_EQ(retry->BoundHandlers(), (std::vector<std::string>{"PanelRetryButton"}));
    Transform* labelT = go.transform().Find("Label");
    ASSERT_NE(labelT, nullptr);
    auto* label = labelT->gameObject().GetComponent<Text>();
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->text(), "Retry");
    EXPECT_EQ(label->color, (Color{1, 1, 1, 1}));
    // The centre is 540 - 150 = 390 by 960 - 200 = 760, and 300x120 around it gives this
    // rectangle.
    const UIRect buttonRect{240, 700, 540, 820};
    ExpectRect(RectTransform::Of(go)->WorldRect(), buttonRect, "button");
    ExpectRect(RectTransform::Of(labelT->gameObject())->WorldRect(), buttonRect, "label covers the button");

    // Automation finds it by handler, and a real tap on its centre goes through the label to the button.
    const auto targets = UI::FindButtons("PanelRetryButton");
    ASSERT_EQ(targets.size(), 1u);
    EXPECT_EQ(targets[0].button, retry);
    Tap(targets[0].point);
    EXPECT_EQ(retries, 1);

    // The label keeps covering the button when it is resized.
    RectTransform::Of(go)->SetSize({400, 200});
    // Compared with the button's current rectangle rather than fixed numbers, since only the match
    // between the two matters here.
    ExpectRect(RectTransform::Of(labelT->gameObject())->WorldRect(), RectTransform::Of(go)->WorldRect(),
               "label after resize");
}

TEST_F(UITest, TextReparsesWhenItsStringOrColourChanges) {
    auto* t = UI::CreateObject("T", &canvas->transform())->AddComponent<Text>();
    t->SetText("<color=#00FF00>+5</color> coins");
    EXPECT_EQ(t->PlainText(), "+5 coins");
    ASSERT_EQ(t->Runs().size(), 2u);
    // `color` and `richText` are plain fields written without a setter, so Text has to notice the
    // change when Runs or PlainText is next asked for. Run 1 is the untagged " coins" and takes
    // the new base colour.
    t->color = {0, 0, 0, 1};
    EXPECT_EQ(t->Runs()[1].color, (Color{0, 0, 0, 1}));
    t->richText = false;
    // With rich text off the tags are no longer interpreted and the source appears unchanged.
    EXPECT_EQ(t->PlainText(), "<color=#00FF00>+5</color> coins");
    t->SetText("x");
    EXPECT_EQ(t->Runs(), (std::vector<TextRun>{{"x", {0, 0, 0, 1}}}));
}

TEST_F(UITest, ImageFillAmountIsClamped) {
    Image* img = Img("Fill", nullptr, 540, 960, 100, 100);
    // Each pair is an input and the stored result. NaN compares false with both bounds, so a
    // simple clamp could let it through; it has to become 0.
    const std::pair<float, float> cases[] = {{0.25f, 0.25f}, {-1, 0}, {1.5f, 1}, {NAN, 0}};
    for (auto [in, want] : cases) {
        img->SetFillAmount(in);
        EXPECT_EQ(img->fillAmount(), want) << in;
    }
}

TEST_F(UITest, VisitWalksInDrawingOrderWithGroupAlphaAndClip) {
    Canvas* top = UI::CreateCanvas("Top", 1);
    Image* a = Img("A", nullptr, 540, 960, 400, 400);
    a->gameObject().AddComponent<CanvasGroup>()->alpha = 0.5f;
    a->gameObject().AddComponent<RectMask2D>();
    Img("B", &a->transform(), 540, 960, 10, 10)->gameObject().AddComponent<CanvasGroup>()->alpha = 0.5f;
    // Has no graphic component and is visited all the same.
    UI::CreateObject("C", &top->transform());
    std::vector<std::string> order;
    std::vector<float> alpha;
    std::vector<bool> clipped;
    UI::Visit([&](const UIDrawNode& n) {
        order.push_back(n.object->name);
        alpha.push_back(n.alpha);
        clipped.push_back(n.clipped);
    });
    // Canvases come in sort order, and within each one a parent comes before its children.
    EXPECT_EQ(order, (std::vector<std::string>{"Canvas", "A", "B", "Top", "C"}));
    // Group alphas multiply down the tree: B has 0.5 of its own under A's 0.5, giving 0.25. These
    // values are exact in binary, so plain equality works.
    EXPECT_EQ(alpha, (std::vector<float>{1, 0.5f, 0.25f, 1, 1}));
    // A carries the mask but is not clipped by it; only what lies beneath it is.
    EXPECT_EQ(clipped, (std::vector<bool>{false, false, true, false, false}));
}

TEST_F(UITest, IdleFramesWithUIDoNotAllocate) {
    // Buttons 30 wide at a spacing of 40 do not overlap, and the last centre is 100 + 40 * 19 =
    // 860, still on screen. All twenty can therefore be found.
    for (int i = 0; i < 20; ++i) Btn("B" + std::to_string(i), "OnB", 100.f + 40.f * static_cast<float>(i), 960, 30, 30);
    Input::InjectPointer({5, 5}, true);  // held on empty screen: the event system tracks it every frame
    // What a renderer and a waiting automation script do every frame.
    std::vector<ButtonTarget> found;
    int drawn = 0;
    // Wrapped in a std::function once, outside the loops, so that no wrapper is built during the
    // counted frames.
    const std::function<void(const UIDrawNode&)> draw = [&drawn](const UIDrawNode&) { ++drawn; };
    // Warm-up frames let reused buffers grow to their working size. The counter must be created
    // after them, or that one-time growth would be counted.
    for (int i = 0; i < 3; ++i) {
        Frames(1);
        UI::FindButtons("OnB", found);
        UI::Visit(draw);
    }
    AllocationCounter counter;
    for (int i = 0; i < 60; ++i) {
        Frames(1);
        UI::FindButtons("OnB", found);
        UI::Visit(draw);
    }
    EXPECT_EQ(counter.Count(), 0u);
    EXPECT_EQ(found.size(), 20u);
    // 3 warm-up and 60 counted frames make 63 visits, each of the canvas and its 20 buttons.
    EXPECT_EQ(drawn, 63 * 21);
}

}  // namespace
