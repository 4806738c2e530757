/*
 * Drives the feedback effects frame by frame and checks what they leave in the scene: positions,
 * rotations, colours, active flags and destroyed objects. Tests advance time with Frames and
 * RunFor, and pin a delay by looking shortly before and shortly after its end. Objects expected to
 * destroy themselves are watched through engine::Ref, which reads false once they are gone. The
 * object pool is tested with a small component whose serial number tells a reused object from a
 * new one.
 */
#include "game/feedback/effects.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "engine/animation.h"
#include "engine/input.h"
#include "engine/ui.h"
#include "game/feedback/object_pool.h"
#include "tests/support/engine_fixture.h"

namespace shiftrace {
namespace {

using engine::Color;
using engine::Vec3;

class EffectsTest : public testing::EngineTest {};

// The least a pooled type needs: the pool fills in the inherited ReturnToPool callback, and
// calling it hands the object back.
class Coin : public engine::Component, public IPoolable {
  public:
    // Counts from 1 in the order the factory makes objects; a 0 would mean the object did not come
    // from the factory.
    int serial = 0;
};

// Returned objects wait in a queue, and the factory runs when no live one is waiting. b goes back
// before a, so b must come out first although a was made first.
TEST_F(EffectsTest, ThePoolHandsOutReturnedObjectsFirstInFirstOutAndMakesCopiesOtherwise) {
    int made = 0;
    // Held by pointer so that the test can destroy the pool ahead of the objects it handed out.
    auto pool = std::make_unique<ObjectPool<Coin>>([&] {
        auto* c = rt->CreateObject("Coin")->AddComponent<Coin>();
        c->serial = ++made;
        return c;
    });
    Coin* a = pool->Get();
    Coin* b = pool->Get();
    EXPECT_EQ(made, 2);
    ASSERT_TRUE(a->ReturnToPool);
    b->gameObject().SetActive(false);
    b->ReturnToPool();
    a->ReturnToPool();
    EXPECT_EQ(pool->Get(), b) << "first returned, first handed out";
    EXPECT_FALSE(b->gameObject().activeSelf()) << "handed out as it came back";
    EXPECT_EQ(pool->Get(), a);
    EXPECT_EQ(pool->Get()->serial, 3) << "an empty pool makes a copy";

    a->ReturnToPool();
    // Destroyed while it waits in the queue. The frame lets the destruction take effect, so the
    // next Get meets a dead entry, passes over it and makes number 4.
    engine::Destroy(&a->gameObject());
    Frames(1);
    EXPECT_EQ(pool->Get()->serial, 4) << "an idle object destroyed meanwhile is skipped";
    b->ReturnToPool();
    // The pool does not own its objects: b outlives it, and b's callback must then do nothing
    // instead of reaching for the pool.
    pool.reset();
    b->ReturnToPool();  // its pool is gone: nothing to go back to
}

// The timings describe a 10 s wait and a 5 s fade, 15 s per colour. Fades end at 15 s on white, at
// 30 s on cyan and at 90 s on blue, the sixth colour, after which index 0 comes round again.
TEST_F(EffectsTest, ColorLerperWaitsFadesAndWrapsAroundItsColours) {
    engine::Canvas* canvas = engine::UI::CreateCanvas("C");
    engine::Text* text =
        engine::UI::CreateText(canvas->transform(), "Sale!", {}, {300, 100}, 40, {0, 0, 0, 1});
    auto* lerper = canvas->gameObject().AddComponent<ColorLerper>();
    lerper->target = text;
    // Alpha is not compared. A channel that fades from 0 to 1 in 5 s moves 0.02 in 0.1 s, so the
    // tolerance covers checks made a few frames off.
    auto near = [](Color a, Color b) {
        return std::fabs(a.r - b.r) < 0.02f && std::fabs(a.g - b.g) < 0.02f && std::fabs(a.b - b.b) < 0.02f;
    };
    RunFor(9.9);
    EXPECT_TRUE(near(text->color, {0, 0, 0, 1})) << "waits its delay first";
    RunFor(2.6);  // 12.5 s: halfway to white
    EXPECT_TRUE(near(text->color, {0.5f, 0.5f, 0.5f, 1}));
    // During a fade the index names the colour being approached, not the one being left.
    EXPECT_EQ(lerper->colorIndex, 0) << "the first colour in order is index 0";
    RunFor(2.6);
    EXPECT_TRUE(near(text->color, {1, 1, 1, 1}));
    RunFor(9.8);  // 24.9 s: still white during the next delay
    EXPECT_TRUE(near(text->color, {1, 1, 1, 1}));
    RunFor(5.2);  // 30.1 s: cyan
    EXPECT_TRUE(near(text->color, {0, 1, 1, 1}));
    // Four more colours of 15 s each, with fades that end at 45, 60, 75 and 90 s.
    RunFor(60);  // 90.1 s: blue, the last colour
    EXPECT_TRUE(near(text->color, {0, 0, 1, 1}));
    RunFor(12.4);  // 102.5 s: halfway from blue back to white
    EXPECT_TRUE(near(text->color, {0.5f, 0.5f, 1, 1})) << "and round again";
    EXPECT_EQ(lerper->colorIndex, 0);
}

TEST_F(EffectsTest, RotateAroundTurnsAboutItsAxisAndTheDefaultAxisNotAtAll) {
    auto* still = rt->CreateObject("Still")->AddComponent<RotateAround>();
    auto* spinner = rt->CreateObject("Spinner")->AddComponent<RotateAround>();
    spinner->axis = Axis::y;
    EXPECT_EQ(still->GetAxis(), (Vec3{}));
    EXPECT_EQ(spinner->GetAxis(), (Vec3{0, 1, 0}));
    RunFor(0.5);
    // A w of exactly 1 is the identity rotation, so the zero axis has produced no turn at all.
    EXPECT_EQ(still->transform().localRotation.w, 1);
    // The default speed works out at 100 degrees a second, so 0.5 s gives 50; the tolerance of 2
    // leaves room for one frame's turn, about 1.7 degrees at 60 frames a second.
    EXPECT_NEAR(spinner->transform().localEulerAngles().y, 50, 2);
}

TEST_F(EffectsTest, AutoRotaterTurnsPerFrameAndItsScaledEntriesStopWhilePaused) {
    engine::GameObject* scaled = rt->CreateObject("Scaled");
    engine::GameObject* unscaled = rt->CreateObject("Unscaled");
    auto* rotater = rt->CreateObject("Rotater")->AddComponent<AutoRotater>();
    // Both entries turn 2 degrees about z per frame; the last value decides whether a time scale
    // of 0 stops the entry.
    rotater->RotateObjcets = {{scaled, {0, 0, 2}, true}, {unscaled, {0, 0, 2}, false}};
    Frames(10);
    EXPECT_NEAR(scaled->transform().localEulerAngles().z, 20, 0.1);
    // Ten frames of double length add 10 * 2 and reach 40 degrees; turning by elapsed time would
    // have reached 60.
    Frames(10, 1.0 / 30.0);
    EXPECT_NEAR(unscaled->transform().localEulerAngles().z, 40, 0.1) << "per frame, whatever the frame time";
    rt->SetTimeScale(0);
    Frames(10);
    EXPECT_NEAR(scaled->transform().localEulerAngles().z, 40, 0.1);
    EXPECT_NEAR(unscaled->transform().localEulerAngles().z, 60, 0.1);
}

TEST_F(EffectsTest, GlowStarsReplayOneStarAtATimeAndAFreshEnableStartsAFreshLoop) {
    engine::GameObject* host = rt->CreateObject("Stars");
    // Inactive during set-up, so the effect is first enabled when its list of stars is complete.
    host->SetActive(false);
    auto* glow = host->AddComponent<GlowStarsEffect>();
    std::vector<engine::GameObject*> stars;
    for (int i = 0; i < 3; ++i) {
        engine::GameObject* star = rt->CreateObject("Star", &host->transform());
        star->AddComponent<engine::Animator>()->AddState("Twinkle", 0.5f, false);
        star->SetActive(false);
        glow->GlowStarsObjects.emplace_back(star);
        stars.push_back(star);
    }
    auto active = [&] {
        int n = 0;
        for (auto* s : stars) n += s->activeSelf() ? 1 : 0;
        return n;
    };
    host->SetActive(true);
    EXPECT_TRUE(glow->CanShow);
    Frames(3);
    EXPECT_EQ(active(), 1);
    const engine::Animator* animator = nullptr;
    for (auto* s : stars)
        if (s->activeSelf()) animator = s->GetComponent<engine::Animator>();
    ASSERT_TRUE(animator);
    EXPECT_GE(animator->speed, 0.25f);
    EXPECT_LE(animator->speed, 1.f);
    // The three frames took about 0.05 s, so this brings the loop close to the 0.8 s gap without a
    // second star.
    RunFor(0.75);
    EXPECT_EQ(active(), 1) << "at least 0.8 s between stars";
    // A star stays active after its turn, so the count climbs to three even though they start one
    // by one.
    RunFor(3);
    EXPECT_EQ(active(), 3);

    host->SetActive(false);
    EXPECT_FALSE(glow->CanShow);
    // Switched off by hand, so the count below shows just the star that the new loop turns on.
    for (auto* s : stars) s->SetActive(false);
    host->SetActive(true);
    Frames(3);
    EXPECT_EQ(active(), 1) << "the new loop starts at once";
}

TEST_F(EffectsTest, AutoDisablerActsAfterItsDelayEachTimeItIsEnabled) {
    engine::GameObject* hint = rt->CreateObject("Hint");
    hint->SetActive(false);
    auto* disabler = hint->AddComponent<AutoDisablerOrDestroyer>();
    disabler->DelayToCheck = 0.5f;
    hint->SetActive(true);
    // 0.45 s and then 0.55 s lie on either side of the 0.5 s delay.
    RunFor(0.45);
    EXPECT_TRUE(hint->activeSelf());
    RunFor(0.1);
    EXPECT_FALSE(hint->activeSelf());
    hint->SetActive(true);
    RunFor(0.45);
    EXPECT_TRUE(hint->activeSelf()) << "the delay starts again";
    // Changed while the delay is already running: the choice between disabling and destroying is
    // made when the delay ends.
    disabler->IsToDestroy = true;
    engine::Ref<engine::GameObject> ref(hint);
    RunFor(0.1);
    EXPECT_FALSE(ref);
}

TEST_F(EffectsTest, TouchEffectsAppearAtThePointerAndGoWhenTheirAnimationEnds) {
    engine::Canvas* canvas = engine::UI::CreateCanvas("Touch", 50);
    auto* fx = canvas->gameObject().AddComponent<TouchFX>();
    // The ring is given no DestroyOnAnimationComplete here, so the one found below was added by
    // the effect.
    fx->touchFXTemplate = [](engine::Transform* parent) {
        engine::GameObject* ring = engine::UI::CreateObject("Ring", parent);
        ring->AddComponent<engine::Animation>()->AddClip("Pop", 0.5f);
        return ring;
    };
    Frames(1);
    // A press for one frame and then a release: the whole tap must leave a single ring.
    engine::Input::InjectPointer({300, 400}, true);
    Frames(1);
    engine::Input::InjectPointer({300, 400}, false);
    Frames(1);
    ASSERT_EQ(canvas->transform().childCount(), 1u);
    engine::GameObject& ring = canvas->transform().GetChild(0).gameObject();
    EXPECT_NEAR(ring.transform().position().x, 300, 0.5);
    EXPECT_NEAR(ring.transform().position().y, 400, 0.5);
    EXPECT_TRUE(ring.GetComponent<DestroyOnAnimationComplete>());
    engine::Ref<engine::GameObject> ref(&ring);
    RunFor(0.4);
    EXPECT_TRUE(ref) << "still animating";
    RunFor(0.2);
    EXPECT_FALSE(ref);
}

TEST_F(EffectsTest, ToastsShowTheirMessageAndDestroyThemselves) {
    engine::Canvas* canvas = engine::UI::CreateCanvas("Toasts");
    auto* toast = canvas->gameObject().AddComponent<Toast>();
    toast->message = engine::UI::CreateText(canvas->transform(), "", {}, {400, 100}, 30);
    toast->SetMessage("Not enough coins");
    EXPECT_EQ(toast->message->text(), "Not enough coins");
    engine::Ref<engine::GameObject> ref(&canvas->gameObject());
    // Destruction takes effect by the next frame, so the second call still finds a live toast and
    // must not upset the removal under way.
    toast->SelfDestruct();
    toast->SelfDestruct();  // a second end-of-clip call while it goes
    Frames(1);
    EXPECT_FALSE(ref);
}

TEST_F(EffectsTest, TheSpiritAnimalHoversWithinItsBandAndKeepsItsScaleRange) {
    engine::GameObject* spirit = rt->CreateObject("Spirit");
    spirit->transform().localPosition = {2, 3, 4};
    auto* animal = spirit->AddComponent<SpiritAnimal>();
    Frames(1);
    // The first frame records the starting place; the hover band runs from there to 1 above it,
    // here y from 3 to 4.
    EXPECT_EQ(animal->referencePosition, (Vec3{2, 3, 4}));
    bool moved = false;
    // 2400 frames at 60 a second are 40 s. Looking at each one catches a band that is left for
    // just a moment.
    for (int i = 0; i < 60 * 40; ++i) {
        Frames(1);
        const engine::Transform& t = spirit->transform();
        ASSERT_GE(t.localPosition.y, 3 - 1e-3f);
        ASSERT_LE(t.localPosition.y, 4 + 1e-3f);
        ASSERT_NEAR(t.localPosition.x, 2, 1e-4);
        ASSERT_GE(t.localScale.x, 0.8f - 0.05f);  // bounce eases overshoot a little
        ASSERT_LE(t.localScale.x, 1.2f + 0.05f);
        // Stays true once set. Height, size or turn will do, since the test does not fix which
        // motion comes when.
        moved = moved || t.localPosition.y > 3.5f || t.localScale.x != 1 || t.localRotation.w != 1;
    }
    EXPECT_TRUE(moved) << "some motion ran in 40 s";
}

}  // namespace
}  // namespace shiftrace
