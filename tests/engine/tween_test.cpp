/*
 * Drives tweens through a live runtime in fixed steps and compares the fields they write with
 * values worked out by hand. A typical test creates an object, starts a tween on its transform or
 * component, advances simulated time and then reads the field, the handle and the callback
 * counters. Tweens are reached through static calls that take no runtime, so they depend on the
 * runtime the fixture holds in rt. The first part uses the chained Tween handle. The second part
 * uses Motion, which takes named parameters, and also collects console warnings.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "engine/runtime.h"
#include "engine/tween.h"
#include "engine/tween_motion.h"
#include "tests/support/alloc_counter.h"
#include "tests/support/engine_fixture.h"

using namespace engine;
using shiftrace::testing::AllocationCounter;
using shiftrace::testing::EngineTest;

namespace {

// At this step half a second is 30 frames and one second is 60. Because 1/60 has no exact binary
// form, mid-run values are compared with a tolerance, while finished tweens are often expected to
// hit their end value exactly.
constexpr double kDt = 1.0 / 60.0;

// A widget-like component with plain fields, standing in for UI images and scroll views.
class Gauge : public Component {
public:
    // Starts full, so a tween to 0 has a distance to cover and a delay that holds the start value
    // is visible.
    float fill = 1;
    Color tint{1, 1, 1, 1};
};

// Shared base for the tests that need a runtime. References returned by Obj belong to objects in
// rt, so they must not be used after rt is reset.
class TweenTest : public EngineTest {
protected:
    Transform& Obj(const char* name = "o") { return rt->CreateObject(name)->transform(); }
    // Simulated seconds, not wall time: Seconds(1.0) runs 60 frames of kDt.
    void Seconds(double s) { RunFor(s, kDt); }
};

// ---- timing ----

struct TimingCase {
    const char* name;
    double timeScale;
    bool ignoreTimeScale;
    // Expected x after 0.5 real seconds of a 10 unit, 1 second linear move.
    float expectedAfterHalfSecond;
};

// Uses WithParamInterface rather than TestWithParam because the fixture already brings in the test
// base class, and inheriting it twice would be ambiguous.
class TweenTimingTest : public TweenTest, public ::testing::WithParamInterface<TimingCase> {};

TEST_P(TweenTimingTest, ProgressFollowsScaledOrUnscaledTime) {
    const TimingCase& c = GetParam();
    Transform& t = Obj();
    int completed = 0;
    Tween tw = Tween::LocalMove(t, {10, 0, 0}, 1.f)
                   .SetEase(Ease::Linear)
                   .SetIgnoreTimeScale(c.ignoreTimeScale)
                   .OnComplete([&] { ++completed; });
    // Set after the tween is made, which shows that the scale is applied while the tween runs and
    // not captured at creation.
    rt->SetTimeScale(c.timeScale);
    Seconds(0.5);
    EXPECT_NEAR(t.localPosition.x, c.expectedAfterHalfSecond, 1e-4);
    // Even the fastest case is only halfway, so completion here would mean time was counted twice.
    EXPECT_EQ(completed, 0);
    EXPECT_TRUE(tw.IsActive());
}

// The lambda turns each case's name into the test suffix. Names must stay unique within the suite
// and hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Tween, TweenTimingTest,
                         ::testing::Values(TimingCase{"Normal", 1, false, 5.f}, TimingCase{"Paused", 0, false, 0.f},
                                           TimingCase{"PausedUnscaled", 0, true, 5.f},
                                           TimingCase{"Slow", 0.5, false, 2.5f},
                                           TimingCase{"SlowUnscaled", 0.5, true, 5.f}),
                         [](const auto& p) { return std::string(p.param.name); });

// Pins the exact frame: after 59 steps progress is 59/60 and nothing has completed, and the 60th
// step must finish the tween even though sixty rounded additions of 1/60 need not sum to exactly
// 1. The further 30 frames show that completion fires once and the tween leaves the active set.
TEST_F(TweenTest, CompletesOnTheFrameItsDurationIsReachedAndCountsFromTheNextFrame) {
    Transform& t = Obj();
    int completed = 0;
    Tween::LocalMove(t, {1, 0, 0}, 1.f).SetEase(Ease::Linear).OnComplete([&] { ++completed; });
    Frames(59, kDt);
    EXPECT_EQ(completed, 0);
    EXPECT_LT(t.localPosition.x, 1.f);
    Frames(1, kDt);
    EXPECT_EQ(completed, 1);
    EXPECT_FLOAT_EQ(t.localPosition.x, 1.f);
    Frames(30, kDt);
    EXPECT_EQ(completed, 1);
    EXPECT_EQ(Tween::ActiveCount(), 0);
}

TEST_F(TweenTest, TweenMadeDuringUpdateStartsCountingOnTheNextFrame) {
    struct Starter : Component {
        Tween made;
        void Update() override {
            // The frame check keeps a second tween from starting once the first has ended and its
            // handle is inactive again.
            if (!made.IsActive() && runtime().time().frameCount == 3)
                made = Tween::LocalMove(transform(), {6, 0, 0}, 0.1f).SetEase(Ease::Linear);
        }
    };
    auto* s = rt->CreateObject("s")->AddComponent<Starter>();
    Frames(3, 0.05);
    EXPECT_TRUE(s->made.IsActive());
    // The frame that creates the tween adds no time to it. With 0.05 s steps and a 0.1 s duration,
    // x is 0 after frame 3, 3 after frame 4 and 6 after frame 5.
    EXPECT_FLOAT_EQ(s->transform().localPosition.x, 0.f);
    Frames(1, 0.05);
    EXPECT_NEAR(s->transform().localPosition.x, 3.f, 1e-4);
    Frames(1, 0.05);
    EXPECT_FALSE(s->made.IsActive());
    EXPECT_FLOAT_EQ(s->transform().localPosition.x, 6.f);
}

// ---- eases ----

TEST(TweenEase, EveryEaseStartsAtZeroAndEndsAtOne) {
    // Walks the enum by number, which relies on values running without gaps from 0 to InOutBounce.
    // An ease added after InOutBounce needs this bound moved, or it goes untested.
    for (int i = 0; i <= static_cast<int>(Ease::InOutBounce); ++i) {
        const auto e = static_cast<Ease>(i);
        EXPECT_NEAR(EaseValue(e, 0.f), 0.f, 1e-4) << EaseName(e);
        EXPECT_NEAR(EaseValue(e, 1.f), 1.f, 1e-4) << EaseName(e);
        // Round trip: each name that EaseName gives must parse back to the same ease.
        EXPECT_EQ(ParseEase(EaseName(e)), e) << EaseName(e);
    }
}

struct EaseCase {
    Ease ease;
    float t;
    float expected;
};

// Evaluates plain functions and needs no runtime, so it derives from TestWithParam directly.
class TweenEaseValueTest : public ::testing::TestWithParam<EaseCase> {};

TEST_P(TweenEaseValueTest, MatchesItsCurve) {
    const EaseCase& c = GetParam();
    EXPECT_NEAR(EaseValue(c.ease, c.t), c.expected, 1e-4) << EaseName(c.ease) << " at " << c.t;
}

INSTANTIATE_TEST_SUITE_P(
    Tween, TweenEaseValueTest,
    ::testing::Values(EaseCase{Ease::Linear, 0.3f, 0.3f}, EaseCase{Ease::InQuad, 0.5f, 0.25f},
                      EaseCase{Ease::OutQuad, 0.5f, 0.75f}, EaseCase{Ease::OutCubic, 0.5f, 0.875f},
                      EaseCase{Ease::InOutSine, 0.5f, 0.5f}, EaseCase{Ease::InOutSine, 0.25f, 0.1464466f},
                      EaseCase{Ease::OutBounce, 0.5f, 0.765625f}, EaseCase{Ease::OutElastic, 0.5f, 1.015625f},
                      EaseCase{Ease::OutBack, 0.5f, 1.0876975f}, EaseCase{Ease::InBack, 0.5f, -0.0876975f},
                      // Out of range clamps to the ends.
                      EaseCase{Ease::OutBounce, 2.f, 1.f}, EaseCase{Ease::InQuad, -1.f, 0.f}));

// The "ease" prefix is optional and case is ignored. An unknown name, an empty string and the bare
// prefix, which leaves no curve name, all give nullopt instead of a default.
TEST(TweenEase, ParsesNamesWithOrWithoutThePrefixInAnyCase) {
    EXPECT_EQ(ParseEase("easeOutBounce"), Ease::OutBounce);
    EXPECT_EQ(ParseEase("linear"), Ease::Linear);
    EXPECT_EQ(ParseEase("easeInOutSine"), Ease::InOutSine);
    EXPECT_EQ(ParseEase("OUTELASTIC"), Ease::OutElastic);
    EXPECT_EQ(ParseEase("spring"), std::nullopt);
    EXPECT_EQ(ParseEase("ease"), std::nullopt);
    EXPECT_EQ(ParseEase(""), std::nullopt);
}

TEST_F(TweenTest, EaseShapesTheTweenedValue) {
    Transform& t = Obj();
    Tween::LocalMove(t, {4, 0, 0}, 1.f).SetEase(Ease::OutQuad);
    Seconds(0.5);
    // OutQuad at 0.5 is 0.75, and 0.75 of 4 units is 3; a linear tween would be at 2.
    EXPECT_NEAR(t.localPosition.x, 3.f, 1e-3);
}

// ---- kill ----

struct KillCase {
    const char* name;
    // Passed on to KillTarget: true jumps to the end value and runs OnComplete, false leaves the
    // target where it is.
    bool complete;
    float expectedX;
    int expectedCompletions;
};

class TweenKillTest : public TweenTest, public ::testing::WithParamInterface<KillCase> {};

// Killing halfway through a 10 unit move leaves x at 5, or at 10 when completion is asked for.
// OnKill runs once in both cases, OnComplete only with completion.
TEST_P(TweenKillTest, KillByTargetStopsOrCompletes) {
    const KillCase& c = GetParam();
    Transform& t = Obj();
    int completed = 0, killed = 0;
    Tween tw = Tween::LocalMove(t, {10, 0, 0}, 1.f)
                   .SetEase(Ease::Linear)
                   .OnComplete([&] { ++completed; })
                   .OnKill([&] { ++killed; });
    // Tween on a second object, so that a kill which ignored its target would show up in the
    // returned count and in this handle.
    Tween other = Tween::LocalMove(Obj("other"), {1, 0, 0}, 1.f);
    Seconds(0.5);
    EXPECT_TRUE(Tween::IsTweening(t));
    EXPECT_EQ(Tween::KillTarget(t, c.complete), 1);
    EXPECT_NEAR(t.localPosition.x, c.expectedX, 1e-3);
    EXPECT_EQ(completed, c.expectedCompletions);
    EXPECT_EQ(killed, 1);
    EXPECT_FALSE(tw.IsActive());
    EXPECT_FALSE(Tween::IsTweening(t));
    EXPECT_TRUE(other.IsActive()) << "other targets keep running";
    // Runs past the original end time: a killed tween must neither write to its target nor call
    // back again.
    Seconds(1.0);
    EXPECT_NEAR(t.localPosition.x, c.expectedX, 1e-3);
    EXPECT_EQ(completed, c.expectedCompletions);
    EXPECT_EQ(killed, 1);
}

INSTANTIATE_TEST_SUITE_P(Tween, TweenKillTest,
                         ::testing::Values(KillCase{"WhereItIs", false, 5.f, 0}, KillCase{"Completed", true, 10.f, 1}),
                         [](const auto& p) { return std::string(p.param.name); });

// Complete skips the rest of the delay as well as the duration: 1 second into a 3 second delay the
// scale is still 2, then goes straight to 5. The second Complete finds the tween ended and does
// nothing.
TEST_F(TweenTest, CompletingATweenStillInItsDelayJumpsToItsEnd) {
    Transform& t = Obj();
    t.localScale = {2, 2, 2};
    int completed = 0;
    Tween tw = Tween::Scale(t, 5.f, 1.f).SetDelay(3.f).OnComplete([&] { ++completed; });
    Seconds(1.0);
    EXPECT_FLOAT_EQ(t.localScale.x, 2.f);
    tw.Complete();
    EXPECT_FLOAT_EQ(t.localScale.x, 5.f);
    EXPECT_EQ(completed, 1);
    tw.Complete();
    EXPECT_EQ(completed, 1);
}

// A field tween is tied to its component, yet killing the owning object reaches it too. The order
// sets the counts: KillId takes move and loose first, so only fill is left for KillTarget, which
// returns 1.
TEST_F(TweenTest, KillingAnObjectCoversTweensOfItsComponentsAndIdsSelectTweens) {
    GameObject* go = rt->CreateObject("panel");
    auto* gauge = go->AddComponent<Gauge>();
    Tween fill = Tween::Field(*gauge, gauge->fill, 0.f, 1.f);
    Tween move = Tween::LocalMove(go->transform(), {1, 1, 1}, 1.f).SetId("intro");
    // Has no target object, so only its id can select it here.
    Tween loose = Tween::Value<float>(0, 1, 1.f, [](float) {}).SetId("intro");
    EXPECT_TRUE(Tween::IsTweening(gauge));
    EXPECT_EQ(Tween::KillId("intro"), 2);
    EXPECT_TRUE(fill.IsActive());
    EXPECT_FALSE(move.IsActive());
    EXPECT_FALSE(loose.IsActive());
    EXPECT_EQ(Tween::KillTarget(go), 1);
    EXPECT_FALSE(fill.IsActive());
}

// ---- loops ----

struct LoopCase {
    const char* name;
    // Number of passes; -1 loops without end.
    int loops;
    LoopType type;
    double at;
    float expected;
    bool active;
    int completions;
};

class TweenLoopTest : public TweenTest, public ::testing::WithParamInterface<LoopCase> {};

// Restart begins each pass at the start value, Yoyo reverses every second pass. An endless Yoyo at
// 1.75 s is 0.75 into its backward pass, so x is 1 - 0.75 = 0.25; at 2.25 s it is 0.25 into a
// forward pass, again 0.25. Two Yoyo passes finish back at 0, three Restart passes at 1.
TEST_P(TweenLoopTest, ValueFollowsTheLoop) {
    const LoopCase& c = GetParam();
    Transform& t = Obj();
    int completed = 0, steps = 0;
    Tween tw = Tween::LocalMove(t, {1, 0, 0}, 1.f)
                   .SetEase(Ease::Linear)
                   .SetLoops(c.loops, c.type)
                   .OnStepComplete([&] { ++steps; })
                   .OnComplete([&] { ++completed; });
    Seconds(c.at);
    EXPECT_NEAR(t.localPosition.x, c.expected, 1e-3);
    EXPECT_EQ(tw.IsActive(), c.active);
    EXPECT_EQ(completed, c.completions);
    // While the tween runs, a step has completed for each whole second, for example 2 at 2.5 s.
    // Finished tweens are left out, so nothing here fixes whether the last pass counts as a step.
    if (c.active) {
        EXPECT_EQ(steps, static_cast<int>(std::floor(c.at + 1e-6)));
    }
}

INSTANTIATE_TEST_SUITE_P(Tween, TweenLoopTest,
                         ::testing::Values(LoopCase{"EndlessRestart", -1, LoopType::Restart, 2.5, 0.5f, true, 0},
                                           LoopCase{"EndlessYoyoBack", -1, LoopType::Yoyo, 1.75, 0.25f, true, 0},
                                           LoopCase{"EndlessYoyoForthAgain", -1, LoopType::Yoyo, 2.25, 0.25f, true, 0},
                                           LoopCase{"TwoYoyoEndsAtStart", 2, LoopType::Yoyo, 2.0, 0.f, false, 1},
                                           LoopCase{"ThreeRestartEndsAtEnd", 3, LoopType::Restart, 3.5, 1.f, false,
                                                    1}),
                         [](const auto& p) { return std::string(p.param.name); });

// An endless tween has no last pass, so completing it means landing on the end value. At 10.3 s it
// is 0.3 into a forward pass and must jump to 1.
TEST_F(TweenTest, CompletingAnEndlessTweenLeavesItAtItsEndValue) {
    Transform& t = Obj();
    int completed = 0;
    Tween::LocalMove(t, {1, 0, 0}, 1.f).SetEase(Ease::Linear).SetLoops(-1, LoopType::Yoyo).OnComplete([&] {
        ++completed;
    });
    Seconds(10.3);
    EXPECT_EQ(Tween::KillTarget(t, true), 1);
    EXPECT_FLOAT_EQ(t.localPosition.x, 1.f);
    EXPECT_EQ(completed, 1);
}

// ---- delay and start values ----

TEST_F(TweenTest, DelayHoldsTheStartAndStartValuesAreReadWhenItEnds) {
    Transform& t = Obj();
    int started = 0, completed = 0;
    Tween::LocalMove(t, {10, 0, 0}, 1.f)
        .SetEase(Ease::Linear)
        .SetDelay(0.5f)
        .OnStart([&] { ++started; })
        .OnComplete([&] { ++completed; });
    Seconds(0.25);
    EXPECT_EQ(started, 0);
    // Moved by something else while the tween waits.
    t.localPosition = {4, t.localPosition.y, t.localPosition.z};
    Seconds(0.25);
    EXPECT_EQ(started, 1);
    // The frame that ends the delay calls OnStart but does not yet move the target.
    EXPECT_FLOAT_EQ(t.localPosition.x, 4.f);
    Seconds(0.5);
    EXPECT_NEAR(t.localPosition.x, 7.f, 1e-3);
    Seconds(0.5);
    EXPECT_EQ(completed, 1);
    EXPECT_EQ(started, 1);
    EXPECT_FLOAT_EQ(t.localPosition.x, 10.f);
}

// From swaps the ends: the given 0 becomes the start and is written before any frame runs, while
// the current scale of 1 becomes the end.
TEST_F(TweenTest, FromShowsTheGivenValueAtOnceAndReturnsToTheCurrentOne) {
    Transform& t = Obj();
    t.localScale = {1, 1, 1};
    Tween::Scale(t, 0.f, 0.5f).SetEase(Ease::Linear).From();
    EXPECT_FLOAT_EQ(t.localScale.x, 0.f);
    Seconds(0.25);
    EXPECT_NEAR(t.localScale.x, 0.5f, 1e-3);
    Seconds(0.25);
    EXPECT_FLOAT_EQ(t.localScale.x, 1.f);
}

// ---- callbacks that change the tween set ----

TEST_F(TweenTest, CompletionThatStartsTheNextTweenSurvivesKillWithCompletion) {
    // A colour cycle: each completion starts the next fade on the same target.
    GameObject* go = rt->CreateObject("label");
    auto* g = go->AddComponent<Gauge>();
    std::vector<Color> palette{{1, 0, 0, 1}, {0, 1, 0, 1}, {0, 0, 1, 1}};
    int index = 0;
    // Held in a std::function so the lambda can name itself. Each call picks the next colour and
    // hands itself on as the completion callback.
    std::function<void()> next = [&] {
        const Color to = palette[static_cast<std::size_t>(index++ % 3)];
        Tween::Field(*g, g->tint, to, 1.f).SetEase(Ease::Linear).SetDelay(0.5f).OnComplete(next);
    };
    next();
    // Each fade takes 0.5 s of delay plus 1 s of running, so the first ends at 1.5 s. After 0.75 s
    // more the second is 0.25 into its run from red to green, which gives a green of 0.25.
    Seconds(1.5);
    EXPECT_EQ(g->tint, palette[0]);
    Seconds(0.75);
    EXPECT_NEAR(g->tint.g, 0.25f, 1e-3);
    // The completion run by this kill starts a third fade on the same target. That fade is neither
    // counted nor killed; otherwise the cycle would stop here.
    EXPECT_EQ(Tween::KillTarget(g, true), 1);
    EXPECT_EQ(g->tint, palette[1]);
    EXPECT_TRUE(Tween::IsTweening(g)) << "the fade started by the completion keeps going";
    Seconds(1.5);
    EXPECT_EQ(g->tint, palette[2]);
}

// Changes the tween set from inside callbacks, while the runtime is in the middle of updating it.
// Killing itself, killing another tween, adding one and killing all must each leave the update
// able to carry on.
TEST_F(TweenTest, CallbacksMayKillOtherTweensThemselvesAndEverything) {
    Transform& a = Obj("a");
    Transform& b = Obj("b");
    Transform& c = Obj("c");
    int bCompleted = 0, updates = 0;
    Tween tb = Tween::LocalMove(b, {1, 0, 0}, 1.f).OnComplete([&] { ++bCompleted; });
    // Declared before it is assigned because the OnUpdate lambda captures the handle by reference
    // and kills it through that handle.
    Tween ta;
    ta = Tween::LocalMove(a, {1, 0, 0}, 1.f).OnUpdate([&] {
        ++updates;
        tb.Kill();
        ta.Kill();
    });
    Tween tc = Tween::LocalMove(c, {1, 0, 0}, 0.1f).OnComplete([] { Tween::KillAll(); });
    // Filled in by the next tween's completion after 0.05 s, frame 3. The kill-all from tc comes
    // at 0.1 s, frame 6, so late is already running and must go with the rest.
    Tween late;
    Tween::LocalMove(c, {0, 1, 0}, 0.05f).OnComplete([&] { late = Tween::LocalMove(c, {0, 0, 5}, 1.f); });
    Seconds(0.2);
    // One update only: after ta kills itself in its first callback it gets no more. tb dies in the
    // same callback, long before its 1 second is up.
    EXPECT_EQ(updates, 1);
    EXPECT_EQ(bCompleted, 0);
    EXPECT_FALSE(ta.IsActive());
    EXPECT_FALSE(tb.IsActive());
    EXPECT_FALSE(tc.IsActive());
    EXPECT_FALSE(late.IsActive()) << "made before the kill-all, so it went with it";
    EXPECT_EQ(Tween::ActiveCount(), 0);
    // Tweens made after a kill-all run normally.
    Tween fresh = Tween::LocalMove(c, {0, 0, 1}, 0.1f);
    Seconds(0.2);
    EXPECT_FLOAT_EQ(c.localPosition.z, 1.f);
}

// ---- ownership ----

TEST_F(TweenTest, TweenOfADestroyedTargetEndsSilently) {
    GameObject* go = rt->CreateObject("coin");
    auto* gauge = go->AddComponent<Gauge>();
    GameObject* keeper = rt->CreateObject("keeper");
    auto* keptGauge = keeper->AddComponent<Gauge>();
    int completed = 0, killed = 0;
    Tween move = Tween::Move(go->transform(), {5, 0, 0}, 1.f).OnComplete([&] { ++completed; }).OnKill([&] {
        ++killed;
    });
    Tween fill = Tween::Field(*gauge, gauge->fill, 0.f, 1.f).OnComplete([&] { ++completed; });
    Tween keptFill = Tween::Field(*keptGauge, keptGauge->fill, 0.f, 1.f).OnComplete([&] { ++completed; });
    Seconds(0.5);
    Destroy(go);
    Destroy(keptGauge);  // a component alone
    Seconds(1.0);
    EXPECT_FALSE(move.IsActive());
    EXPECT_FALSE(fill.IsActive());
    EXPECT_FALSE(keptFill.IsActive());
    EXPECT_EQ(completed, 0);
    EXPECT_EQ(killed, 1);
    EXPECT_EQ(Tween::ActiveCount(), 0);
    // The stale handle is harmless.
    move.SetEase(Ease::Linear).SetDelay(1).OnComplete([] {}).Kill(true);
    EXPECT_FALSE(Tween::IsTweening(keeper));
}

// A paused tween stays active without playing, and the paused time is not made up later: 0.25 s,
// then a 1 s pause, then 0.5 s gives 0.75.
TEST_F(TweenTest, PauseHoldsProgressAndPlayResumes) {
    Transform& t = Obj();
    Tween tw = Tween::LocalMove(t, {1, 0, 0}, 1.f).SetEase(Ease::Linear);
    Seconds(0.25);
    tw.Pause();
    EXPECT_TRUE(tw.IsActive());
    EXPECT_FALSE(tw.IsPlaying());
    Seconds(1.0);
    EXPECT_NEAR(t.localPosition.x, 0.25f, 1e-3);
    tw.Play();
    EXPECT_TRUE(tw.IsPlaying());
    Seconds(0.5);
    EXPECT_NEAR(t.localPosition.x, 0.75f, 1e-3);
}

// ---- transform motions ----

float AngleGap(float a, float b) {
    float d = std::fmod(a - b, 360.f);
    if (d > 180.f) d -= 360.f;
    if (d < -180.f) d += 360.f;
    return std::abs(d);
}

// The default mode turns the short way: 270 is reached as -90, so halfway is -45, or 315.
// Beyond360 keeps the full angle: 720 degrees in 2 s passes 180 at 0.5 s, 540 (again 180) at 1.5 s
// and ends at 0.
TEST_F(TweenTest, RotationTakesTheShortestWayOrCountsWholeTurns) {
    Transform& shortest = Obj("shortest");
    Transform& spin = Obj("spin");
    Tween::LocalRotate(shortest, {0, 270, 0}, 1.f).SetEase(Ease::Linear);
    Tween::LocalRotate(spin, {0, 720, 0}, 2.f, RotateMode::Beyond360).SetEase(Ease::Linear);
    Seconds(0.5);
    EXPECT_LT(AngleGap(shortest.localEulerAngles().y, 315.f), 0.1f) << "270 is reached by turning back 90";
    EXPECT_LT(AngleGap(spin.localEulerAngles().y, 180.f), 0.1f);
    Seconds(1.0);
    EXPECT_LT(AngleGap(spin.localEulerAngles().y, 180.f), 0.1f) << "one and a half turns";
    Seconds(0.5);
    EXPECT_LT(AngleGap(shortest.localEulerAngles().y, 270.f), 0.1f);
    EXPECT_LT(AngleGap(spin.localEulerAngles().y, 0.f), 0.1f);
}

// The target is a world position, so under a parent at x = 10 a move to 12 must write a local x of
// 2.
TEST_F(TweenTest, MoveWorksInWorldSpaceUnderAParent) {
    Transform& parent = Obj("parent");
    parent.localPosition = {10, 0, 0};
    Transform& child = rt->CreateObject("child", &parent)->transform();
    Tween::Move(child, {12, 0, 0}, 1.f).SetEase(Ease::Linear);
    Seconds(1.0);
    EXPECT_NEAR(child.position().x, 12.f, 1e-4);
    EXPECT_NEAR(child.localPosition.x, 2.f, 1e-4);
}

// Runs a 1 second shake for its full 60 frames and returns the offset from the rest position after
// each. The rest position is not the origin, so a shake that overwrote it instead of adding to it
// would show as a large offset. The last entry is the final, settled frame.
std::vector<Vec3> RecordShake(Runtime& runtime, Vec3 strength, bool snapping, bool fadeOut) {
    Transform& t = runtime.CreateObject("cam")->transform();
    t.localPosition = {1, 2, 3};
    Tween::ShakePosition(t, 1.f, strength, 10, 90, snapping, fadeOut);
    std::vector<Vec3> out;
    for (int i = 0; i < 60; ++i) {
        runtime.Frame(kDt);
        out.push_back(t.localPosition - Vec3{1, 2, 3});
    }
    return out;
}

TEST_F(TweenTest, ShakeStaysWithinItsStrengthEndsWhereItStartedAndRepeatsPerSeed) {
    const Vec3 strength{0.5f, 0.25f, 0.f};
    std::vector<Vec3> first = RecordShake(*rt, strength, false, false);
    // The upper bounds alone would also hold for a shake that never moves, so the largest offsets
    // are tracked to prove that it does.
    float maxX = 0, maxY = 0;
    for (const Vec3& o : first) {
        EXPECT_LE(std::abs(o.x), strength.x + 1e-4f);
        EXPECT_LE(std::abs(o.y), strength.y + 1e-4f);
        EXPECT_FLOAT_EQ(o.z, 0.f);
        maxX = std::max(maxX, std::abs(o.x));
        maxY = std::max(maxY, std::abs(o.y));
    }
    EXPECT_GT(maxX, 0.05f);
    EXPECT_GT(maxY, 0.02f);
    EXPECT_NEAR(first.back().Length(), 0.f, 1e-5);

    // The old runtime is destroyed before the new one is built, so the two never exist together;
    // static Tween calls have no argument to tell them apart. The new one starts from the same
    // seed, and the recorded offsets must match exactly, not just closely.
    rt.reset();
    rt = std::make_unique<Runtime>();
    EXPECT_EQ(RecordShake(*rt, strength, false, false), first) << "a fresh process with the same seed shakes alike";
}

// Compares the largest offset in the first 20 frames with that of the last 15: with fade-out the
// tail must stay below 60% of the opening. Snapped offsets can be tested for whole numbers because
// the rest position is itself whole.
TEST_F(TweenTest, ShakeFadeOutShrinksAndSnappingKeepsWholeUnits) {
    std::vector<Vec3> faded = RecordShake(*rt, {1, 1, 1}, false, true);
    float early = 0, late = 0;
    for (std::size_t i = 0; i < faded.size(); ++i) {
        if (i < 20) early = std::max(early, faded[i].Length());
        if (i >= 45) late = std::max(late, faded[i].Length());
    }
    EXPECT_LT(late, early * 0.6f);

    std::vector<Vec3> snapped = RecordShake(*rt, {3, 3, 3}, true, false);
    for (const Vec3& o : snapped) {
        EXPECT_FLOAT_EQ(o.x, std::round(o.x));
        EXPECT_FLOAT_EQ(o.y, std::round(o.y));
    }
}

TEST_F(TweenTest, EndlessShakeKilledWithCompletionPutsTheCameraBack) {
    Transform& cam = Obj("cam");
    cam.localPosition = {0, 5, -10};
    Tween::ShakePosition(cam, 1.f, 0.1f, 10, 90, false, false).SetLoops(-1, LoopType::Restart);
    // Stops partway through the fourth pass, where the camera is off its rest position. At a whole
    // second a pass has just ended and the check for movement could fail.
    Seconds(3.37);
    EXPECT_GT((cam.localPosition - Vec3{0, 5, -10}).Length(), 0.f);
    EXPECT_EQ(Tween::KillTarget(cam, true), 1);
    // Exact comparison: completion must restore the rest position itself, with no rounding left
    // over.
    EXPECT_EQ(cam.localPosition, (Vec3{0, 5, -10}));
}

// A 0.2 s punch lasts 12 frames, the whole loop. It must pass the rest scale on both sides and end
// on it exactly, while z, with a punch of 0, never changes.
TEST_F(TweenTest, PunchSwingsAroundTheRestScaleAndSettlesThere) {
    Transform& t = Obj();
    t.localScale = {1, 1, 1};
    Tween::PunchScale(t, {0.1f, 0.1f, 0}, 0.2f);
    // Start values lie outside the expected range, so the first sample replaces both.
    float most = 0, least = 2;
    for (int i = 0; i < 12; ++i) {
        Frames(1, kDt);
        most = std::max(most, t.localScale.x);
        least = std::min(least, t.localScale.x);
        EXPECT_FLOAT_EQ(t.localScale.z, 1.f);
    }
    EXPECT_GT(most, 1.05f);
    EXPECT_LT(least, 1.f);
    EXPECT_EQ(t.localScale, (Vec3{1, 1, 1}));
}

// ---- generic values ----

TEST_F(TweenTest, GetterSetterAndFieldTweensDriveUiStyleValues) {
    GameObject* go = rt->CreateObject("bar");
    auto* g = go->AddComponent<Gauge>();
    float scroll = 1;
    std::vector<float> reported;
    // Getter and setter tweens know no object, so SetTarget ties this one to go. After 1 s it is
    // 0.2 s into its 0.8 s run, a quarter of the way, so scroll is 1 - 0.25 = 0.75.
    Tween::To<float>([&] { return scroll; }, [&](float v) { scroll = v; }, 0.f, 0.8f)
        .SetDelay(0.8f)
        .SetEase(Ease::Linear)
        .SetTarget(go);
    Tween::Field(*g, g->fill, 0.f, 1.f).SetDelay(1.f).SetEase(Ease::Linear);
    Tween::Value<float>(10, 20, 1.f, [&](float v) { reported.push_back(v); }).SetEase(Ease::Linear);
    Seconds(1.0);
    EXPECT_FLOAT_EQ(g->fill, 1.f) << "stays full through the delay";
    EXPECT_NEAR(scroll, 0.75f, 1e-3);
    // One report per frame for 60 frames, so nothing is reported at creation. ASSERT stops the
    // test here, since back() on an empty vector is undefined.
    ASSERT_EQ(reported.size(), 60u);
    EXPECT_FLOAT_EQ(reported.back(), 20.f);
    Seconds(1.0);
    EXPECT_FLOAT_EQ(g->fill, 0.f);
    EXPECT_FLOAT_EQ(scroll, 0.f);
}

// ---- allocation ----

TEST_F(TweenTest, RunningAndIdleFramesDoNotAllocate) {
    Transform& a = Obj("a");
    Transform& b = Obj("b");
    Tween::LocalMove(a, {1, 2, 3}, 5.f).SetLoops(-1, LoopType::Yoyo);
    Tween::ShakePosition(b, 5.f, 1.f);
    // Ends inside the counted frames, so finishing a tween is covered by the no-allocation rule as
    // well as running one.
    Tween::LocalRotate(a, {0, 90, 0}, 0.5f);
    Frames(2, kDt);  // starts read their values and build their paths
    {
        AllocationCounter counter;
        Frames(60, kDt);
        EXPECT_EQ(counter.Count(), 0u);
    }
    // The kill and the two frames after it fall outside both counters, so the second one measures
    // idle frames only.
    Tween::KillAll();
    Frames(2, kDt);
    AllocationCounter counter;
    Frames(60, kDt);
    EXPECT_EQ(counter.Count(), 0u);
}

// Without a runtime a tween call returns an empty handle: chained setters still work on it, it is
// never active and KillAll finds nothing.
TEST_F(TweenTest, NoRuntimeGivesEmptyHandles) {
    rt.reset();
    EXPECT_FALSE(Tween::Value<float>(0, 1, 1.f, nullptr).SetEase(Ease::Linear).IsActive());
    EXPECT_EQ(Tween::KillAll(), 0);
    EXPECT_FALSE(Motion::ValueTo(nullptr, TweenArgs::Hash("from", 0, "to", 1)).IsActive());
    // Leaves the fixture with a live runtime again, as the test found it.
    rt = std::make_unique<Runtime>();
}

}  // namespace

// ---- named-parameter motions ----

namespace {

// Adds a record of console warnings, so tests can check both that bad arguments are reported and
// that good ones are silent.
class TweenMotionTest : public TweenTest {
protected:
    void SetUp() override {
        // Has to come first, since the next statement already uses rt.
        TweenTest::SetUp();
        rt->console().AddSink([this](LogLevel level, std::string_view line) {
            // Copies the text into a string, because the view is not known to outlive the call.
            if (level == LogLevel::Warning) warnings.emplace_back(line);
        });
    }
    std::vector<std::string> warnings;
};

// The same target of 12 under a parent at x = 10 ends at local 2 in world space and at local 12
// with "islocal". After 1 s, 0.5 s of delay has passed and half the move is done, so x is 1 or 6.
TEST_F(TweenMotionTest, MoveToInWorldOrLocalSpaceWithDelayEaseAndCompletion) {
    struct Case {
        bool local;
        Vec3 expectedLocal;
    };
    for (const Case& c : {Case{false, {2, 0, 0}}, Case{true, {12, 0, 0}}}) {
        Transform& parent = Obj("parent");
        parent.localPosition = {10, 0, 0};
        GameObject* go = rt->CreateObject("icon", &parent);
        int done = 0;
        Tween t = Motion::MoveTo(go, TweenArgs::Hash("position", Vec3{12, 0, 0}, "time", 1, "delay", 0.5,
                                                     "easetype", "linear", "islocal", c.local, "oncomplete",
                                                     [&] { ++done; }));
        ASSERT_TRUE(t.IsActive());
        Seconds(1.0);
        EXPECT_NEAR(go->transform().localPosition.x, c.expectedLocal.x / 2, 1e-3) << "local " << c.local;
        EXPECT_EQ(done, 0);
        Seconds(0.5);
        EXPECT_NEAR(go->transform().localPosition.x, c.expectedLocal.x, 1e-3) << "local " << c.local;
        EXPECT_EQ(done, 1);
    }
    EXPECT_TRUE(warnings.empty());
}

// Given only "x", the move leaves y and z at 2 and 3. With no "easetype" the halfway value must
// follow OutExpo from 1 to 5.
TEST_F(TweenMotionTest, SingleAxesMoveOnlyTheirAxisAndTheDefaultEaseIsOutExpo) {
    GameObject* go = rt->CreateObject("o");
    go->transform().localPosition = {1, 2, 3};
    Motion::MoveTo(go, TweenArgs::Hash("x", 5, "time", 1));
    Seconds(0.5);
    EXPECT_NEAR(go->transform().localPosition.x, 1 + 4 * EaseValue(Ease::OutExpo, 0.5f), 1e-3);
    Seconds(0.5);
    EXPECT_EQ(go->transform().localPosition, (Vec3{5, 2, 3}));
}

// The current scale of 2 becomes the end and the given zero shows before the first frame, so
// halfway is 1. Also shows that "easetype" takes an Ease value as well as a name.
TEST_F(TweenMotionTest, ScaleFromShowsTheGivenScaleAtOnceAndGrowsBack) {
    GameObject* go = rt->CreateObject("icon");
    go->transform().localScale = {2, 2, 2};
    Motion::ScaleFrom(go, TweenArgs::Hash("scale", Vec3::Zero(), "time", 0.5, "easetype", Ease::Linear));
    EXPECT_EQ(go->transform().localScale, Vec3::Zero());
    Seconds(0.25);
    EXPECT_NEAR(go->transform().localScale.y, 1.f, 1e-3);
    Seconds(0.25);
    EXPECT_EQ(go->transform().localScale, (Vec3{2, 2, 2}));
}

// Each punch lasts 0.2 s but is replaced after 3 frames, 0.05 s. If a new punch took the
// half-swung scale as its rest value, the error would build up over the five; the final scale must
// be exactly 1. Only the last punch runs to its end, so one completion is counted.
TEST_F(TweenMotionTest, RepeatedPunchesOnOneObjectLeaveItsScaleWhereItWas) {
    GameObject* box = rt->CreateObject("earnings");
    int punches = 0;
    for (int i = 0; i < 5; ++i) {
        Motion::PunchScale(box, TweenArgs::Hash("x", 0.1, "y", 0.1, "time", 0.2, "oncomplete", [&] { ++punches; }));
        Frames(3, kDt);  // the next icon lands before this punch is over
        EXPECT_FLOAT_EQ(box->transform().localScale.z, 1.f);
        EXPECT_NE(box->transform().localScale.x, 1.f);
    }
    Seconds(0.5);
    EXPECT_EQ(box->transform().localScale, (Vec3{1, 1, 1}));
    EXPECT_EQ(punches, 1) << "replaced punches end without completing";
}

TEST_F(TweenMotionTest, NewerMoveReplacesTheOlderOneOnlyWhenItStarts) {
    GameObject* go = rt->CreateObject("icon");
    Tween first = Motion::MoveTo(go, TweenArgs::Hash("position", Vec3{10, 0, 0}, "time", 1, "easetype", "linear"));
    Tween second =
        Motion::MoveTo(go, TweenArgs::Hash("y", 10, "time", 1, "delay", 0.5, "easetype", "linear"));
    Seconds(0.25);
    EXPECT_TRUE(first.IsActive());
    EXPECT_NEAR(go->transform().localPosition.x, 2.5f, 1e-3);
    Seconds(0.25);
    EXPECT_FALSE(first.IsActive());
    Seconds(1.0);
    EXPECT_NEAR(go->transform().localPosition.x, 5.f, 1e-3) << "where the first one was left";
    EXPECT_NEAR(go->transform().localPosition.y, 10.f, 1e-3);
    EXPECT_FALSE(second.IsActive());
}

TEST_F(TweenMotionTest, RotateAddSwingsBackAndForthThroughCompletionCallbacks) {
    GameObject* rays = rt->CreateObject("rays");
    int swings = 0;
    // Each callback starts the other through a captured reference, so both are declared first and
    // both must be assigned before the first call.
    std::function<void()> clockwise, anticlockwise;
    clockwise = [&] {
        ++swings;
        Motion::RotateAdd(rays, TweenArgs::Hash("z", -90, "time", 1, "easetype", "linear", "oncomplete", anticlockwise));
    };
    anticlockwise = [&] {
        ++swings;
        Motion::RotateAdd(rays, TweenArgs::Hash("z", 90, "time", 1, "easetype", "linear", "oncomplete", clockwise));
    };
    clockwise();
    Seconds(0.5);
    EXPECT_LT(AngleGap(rays->transform().localEulerAngles().z, -45.f), 0.05f);
    Seconds(1.0);
    EXPECT_LT(AngleGap(rays->transform().localEulerAngles().z, -45.f), 0.05f);
    EXPECT_EQ(swings, 2);
    // Ten seconds in all, ten finished swings and an eleventh just begun. The count goes up when a
    // swing starts, hence 11, and an even number of finished swings brings the angle back to 0.
    Seconds(8.5);
    EXPECT_EQ(swings, 11);
    EXPECT_LT(AngleGap(rays->transform().localEulerAngles().z, 0.f), 0.05f);
}

// The types of "from" and "to" decide what is tweened, and whole numbers are tweened as floats.
// The callback may take that type directly or a std::any, which then holds a float even though 1
// and 0 were given as ints; any_cast would throw on another type.
TEST_F(TweenMotionTest, ValueToReportsFloatsVectorsAndColours) {
    GameObject* go = rt->CreateObject("counter");
    float f = -1;
    Vec3 v;
    Color c{0, 0, 0, 0};
    std::vector<float> viaAny;
    Motion::ValueTo(go, TweenArgs::Hash("from", 0, "to", 10, "time", 1, "easetype", "linear", "onupdate",
                                        [&](float x) { f = x; }));
    Motion::ValueTo(go, TweenArgs::Hash("from", Vec3{}, "to", Vec3{2, 4, 6}, "time", 1, "easetype", "linear",
                                        "onupdate", [&](Vec3 x) { v = x; }));
    Motion::ValueTo(go, TweenArgs::Hash("from", Color{0, 0, 0, 0}, "to", Color{1, 1, 1, 1}, "time", 1,
                                        "easetype", "linear", "onupdate", [&](Color x) { c = x; }));
    Motion::ValueTo(go, TweenArgs::Hash("from", 1, "to", 0, "time", 1, "easetype", "linear", "onupdate",
                                        [&](const std::any& x) { viaAny.push_back(std::any_cast<float>(x)); }));
    Seconds(0.5);
    EXPECT_NEAR(f, 5.f, 1e-3);
    EXPECT_NEAR(v.z, 3.f, 1e-3);
    EXPECT_NEAR(c.a, 0.5f, 1e-3);
    ASSERT_FALSE(viaAny.empty());
    EXPECT_NEAR(viaAny.back(), 0.5f, 1e-3);
    EXPECT_TRUE(warnings.empty());
}

// A caller-defined type, used to show that completion parameters arrive unchanged through
// std::any.
struct Landing {
    std::string icon;
    bool last;
};

// A completion given by name is looked up in the NamedCallbacks of "oncompletetarget", or of the
// moved object when no target is given. "oncompleteparams" goes to the callback, named or not, as
// a std::any.
TEST_F(TweenMotionTest, NamedCompletionReachesTheCompletionTargetWithItsParameters) {
    GameObject* manager = rt->CreateObject("RewardClaimAnimation");
    auto* calls = manager->AddComponent<NamedCallbacks>();
    std::vector<std::pair<std::string, bool>> landed;
    calls->Register("ResetChildObject", [&](const std::any& p) {
        // The cast must name the exact stored type; anything else throws.
        const auto& l = std::any_cast<const Landing&>(p);
        landed.emplace_back(l.icon, l.last);
    });
    GameObject* icon = rt->CreateObject("icon1");
    int onIcon = 0;
    icon->AddComponent<NamedCallbacks>()->Register("Landed", [&] { ++onIcon; });

    Motion::MoveTo(icon, TweenArgs::Hash("position", Vec3{0, 5, 0}, "time", 0.25, "oncomplete", "ResetChildObject",
                                         "oncompletetarget", manager, "oncompleteparams", Landing{"icon1", true}));
    Motion::ScaleTo(icon, TweenArgs::Hash("scale", 2, "time", 0.1, "oncomplete", "Landed"));
    // The literal "value" comes back as a std::string, so text parameters are not kept as char
    // pointers. This tween ends at 0.1 s, before the 0.25 s move, so its entry is landed[0].
    Motion::ValueTo(icon, TweenArgs::Hash("from", 0, "to", 1, "time", 0.1, "oncomplete",
                                          [&](const std::any& p) { landed.emplace_back(std::any_cast<std::string>(p), false); },
                                          "oncompleteparams", "value"));
    Seconds(0.5);
    EXPECT_EQ(onIcon, 1) << "without a completion target the moved object answers";
    ASSERT_EQ(landed.size(), 2u);
    EXPECT_EQ(landed[0], (std::pair<std::string, bool>{"value", false}));
    EXPECT_EQ(landed[1], (std::pair<std::string, bool>{"icon1", true}));
}

// Stop also ends tweens started directly through Tween, which is why it returns 2. They stop in
// place without completing: x stays at 5, the other object goes on to 10, and a null object counts
// as 0.
TEST_F(TweenMotionTest, StopEndsEveryTweenOfTheObjectWhereItIs) {
    GameObject* go = rt->CreateObject("icon");
    GameObject* other = rt->CreateObject("other");
    int done = 0;
    Motion::MoveTo(go, TweenArgs::Hash("x", 10, "time", 1, "easetype", "linear", "oncomplete", [&] { ++done; }));
    Tween::Scale(go->transform(), 3.f, 1.f);
    Motion::MoveTo(other, TweenArgs::Hash("x", 10, "time", 1));
    Seconds(0.5);
    EXPECT_EQ(Motion::Stop(go), 2);
    Seconds(1.0);
    EXPECT_NEAR(go->transform().localPosition.x, 5.f, 1e-3);
    EXPECT_EQ(done, 0);
    EXPECT_FLOAT_EQ(other->transform().localPosition.x, 10.f);
    EXPECT_EQ(Motion::Stop(nullptr), 0);
}

// The pingpong loop type loops without a loop count being given: y is back at 0.5 at 1.5 s and at
// 0 at 2 s. Time scale 0 would hold it at 0 but for "ignoretimescale".
TEST_F(TweenMotionTest, PingPongLoopsAndIgnoringTimeScale) {
    GameObject* go = rt->CreateObject("o");
    Motion::MoveTo(go, TweenArgs::Hash("y", 1, "time", 1, "easetype", "linear", "looptype", "pingpong",
                                       "ignoretimescale", true));
    rt->SetTimeScale(0);
    Seconds(1.5);
    EXPECT_NEAR(go->transform().localPosition.y, 0.5f, 1e-3);
    Seconds(0.5);
    EXPECT_NEAR(go->transform().localPosition.y, 0.f, 1e-3);
}

TEST_F(TweenMotionTest, BadArgumentsWarnAndGiveNoTween) {
    GameObject* go = rt->CreateObject("o");
    // Wrapped in lambdas so each call runs after the warnings are cleared. In order: no
    // destination, a position of the wrong type, no punch amount, ends of different types, a
    // callback that cannot take the value, and a null object.
    const std::vector<std::function<Tween()>> bad{
        [&] { return Motion::MoveTo(go, TweenArgs::Hash("time", 1)); },
        [&] { return Motion::MoveTo(go, TweenArgs::Hash("position", "up")); },
        [&] { return Motion::PunchScale(go, TweenArgs::Hash("time", 1)); },
        [&] { return Motion::ValueTo(go, TweenArgs::Hash("from", 0, "to", Vec3{1, 1, 1})); },
        [&] { return Motion::ValueTo(go, TweenArgs::Hash("from", 0, "to", 1, "onupdate", [](Vec3) {})); },
        [&] { return Motion::ScaleFrom(nullptr, TweenArgs::Hash("scale", 0)); },
    };
    for (std::size_t i = 0; i < bad.size(); ++i) {
        warnings.clear();
        EXPECT_FALSE(bad[i]().IsActive()) << "case " << i;
        EXPECT_FALSE(warnings.empty()) << "case " << i;
    }
    // Rejected calls must not leave a half-built tween behind.
    EXPECT_EQ(Tween::ActiveCount(), 0);
    // An unknown ease still moves, with the default ease.
    warnings.clear();
    Tween t = Motion::MoveTo(go, TweenArgs::Hash("x", 1, "time", 1, "easetype", "wobbly"));
    EXPECT_TRUE(t.IsActive());
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_NE(warnings[0].find("wobbly"), std::string::npos);
    Destroy(go);
    Frames(1, kDt);
    // The object is destroyed by now, so the pointer is cleared within the call and null is what
    // gets passed.
    EXPECT_FALSE(Motion::MoveTo(go = nullptr, TweenArgs::Hash("x", 1)).IsActive());
}

// "time" replaces the earlier "Time", so the size stays at 4 and the value read is 3.5. Get
// returns null when the value cannot be read as the asked type: a double reads as float and a Vec2
// as Vec3 with z = 0, but a number does not read as bool.
TEST(TweenArgs, KeysIgnoreCaseAndValuesKeepTheirTypes) {
    TweenArgs a = TweenArgs::Hash("Time", 2, "EaseType", "easeInQuad", "isLocal", true, "position", Vec2{1, 2});
    a.Set("time", 3.5);
    // ASSERT, because the next line dereferences the pointer.
    ASSERT_NE(a.Get<float>("TIME"), nullptr);
    EXPECT_FLOAT_EQ(*a.Get<float>("time"), 3.5f);
    EXPECT_EQ(*a.Get<std::string>("easetype"), "easeInQuad");
    EXPECT_TRUE(*a.Get<bool>("islocal"));
    EXPECT_EQ(*a.Get<Vec3>("position"), (Vec3{1, 2, 0}));
    EXPECT_EQ(a.Get<bool>("time"), nullptr);
    EXPECT_EQ(a.size(), 4u);
}

}  // namespace
