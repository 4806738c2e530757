#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/animation.h"
#include "engine/runtime.h"
#include "engine/tween_callbacks.h"
#include "tests/support/alloc_counter.h"
#include "tests/support/engine_fixture.h"

using namespace engine;
using shiftrace::testing::AllocationCounter;
using shiftrace::testing::EngineTest;

namespace {

constexpr double kDt = 1.0 / 60.0;

class AnimationTest : public EngineTest {
protected:
    void Seconds(double s) { RunFor(s, kDt); }
};

// ---- Animator ----

// The runner model's machine: flags select the motion, "Attack" is played directly, "Change" is a trigger.
Animator* RunnerAnimator(GameObject* go) {
    auto* a = go->AddComponent<Animator>();
    for (const char* flag : {"Run", "Climb", "Fly", "Swim"}) a->AddBool(flag);
    a->AddFloat("Speed");
    a->AddInt("Lane");
    a->AddTrigger("Change");
    a->AddState("Idle");
    for (const char* s : {"Run", "Climb", "Fly", "Swim"}) a->AddState(s);
    a->AddState("Attack", 0.5f, false);
    a->AddState("Puff", 0.25f, false);
    for (const char* flag : {"Run", "Climb", "Fly", "Swim"}) a->AddAnyStateTransition(flag).If(flag);
    a->AddAnyStateTransition("Puff").If("Change");
    a->AddTransition("Puff", "Idle").AfterExitTime(1);
    a->AddTransition("Attack", "Run").AfterExitTime(1);
    return a;
}

TEST_F(AnimationTest, AnimatorParametersAreTypedAndAddressedByHash) {
    auto* a = RunnerAnimator(rt->CreateObject("model"));
    const int run = Animator::StringToHash("Run");
    EXPECT_EQ(run, Animator::StringToHash("Run"));
    EXPECT_NE(run, Animator::StringToHash("Swim"));
    EXPECT_TRUE(a->SetBool(run, true));
    EXPECT_TRUE(a->GetBool("Run"));
    EXPECT_TRUE(a->SetFloat("Speed", 0.5f));
    EXPECT_FLOAT_EQ(a->GetFloat(Animator::StringToHash("Speed")), 0.5f);
    EXPECT_TRUE(a->SetInteger("Lane", 2));
    EXPECT_EQ(a->GetInteger("Lane"), 2);
    EXPECT_FALSE(a->SetBool("Speed", true)) << "wrong type";
    EXPECT_FALSE(a->SetFloat("Jump", 1.f)) << "unknown";
    EXPECT_FALSE(a->SetTrigger("Run"));
    EXPECT_FLOAT_EQ(a->GetFloat("Speed"), 0.5f);
    EXPECT_FALSE(a->GetBool("Jump"));
}

TEST_F(AnimationTest, AnimatorHasNoParametersWhileDisabledOrInactive) {
    GameObject* go = rt->CreateObject("model");
    auto* a = RunnerAnimator(go);
    const int swim = Animator::StringToHash("Swim");
    EXPECT_TRUE(a->HasParameter(swim));
    EXPECT_FALSE(a->HasParameter(Animator::StringToHash("Jump")));
    EXPECT_EQ(a->parameterCount(), 7);
    a->SetBool(swim, true);

    a->SetEnabled(false);
    EXPECT_FALSE(a->HasParameter(swim));
    EXPECT_EQ(a->parameterCount(), 0);
    EXPECT_EQ(a->GetParameter(0), nullptr);
    a->SetEnabled(true);
    EXPECT_TRUE(a->HasParameter(swim));

    go->SetActive(false);
    EXPECT_FALSE(a->HasParameter(swim));
    go->SetActive(true);
    EXPECT_TRUE(a->HasParameter(swim));
    EXPECT_TRUE(a->GetBool(swim)) << "values survive";

    GameObject* parent = rt->CreateObject("runner");
    go->transform().SetParent(&parent->transform());
    parent->SetActive(false);
    EXPECT_FALSE(a->HasParameter(swim)) << "an inactive parent counts too";
}

TEST_F(AnimationTest, TriggerIsConsumedByTheTransitionThatUsesItOnce) {
    auto* a = RunnerAnimator(rt->CreateObject("puff"));
    Frames(1, kDt);
    EXPECT_EQ(a->CurrentStateName(), "Idle");
    a->SetTrigger("Change");
    a->SetTrigger("Change");  // twice before a frame is still one
    EXPECT_TRUE(a->IsTriggerSet(Animator::StringToHash("Change")));
    Frames(1, kDt);
    EXPECT_EQ(a->CurrentStateName(), "Puff");
    EXPECT_FALSE(a->IsTriggerSet(Animator::StringToHash("Change")));
    Frames(14, kDt);  // the frame of the transition already played the first step
    EXPECT_EQ(a->CurrentStateName(), "Puff") << "waits for its exit time";
    Frames(1, kDt);
    EXPECT_EQ(a->CurrentStateName(), "Idle");
    Seconds(1.0);
    EXPECT_EQ(a->CurrentStateName(), "Idle") << "the used trigger does not fire again";

    // A trigger set while the animator is off waits for it; ResetTrigger withdraws one.
    a->SetEnabled(false);
    a->SetTrigger("Change");
    Frames(3, kDt);
    EXPECT_EQ(a->CurrentStateName(), "Idle");
    a->SetEnabled(true);
    Frames(1, kDt);
    EXPECT_EQ(a->CurrentStateName(), "Puff");
    Seconds(0.5);
    a->SetTrigger("Change");
    a->ResetTrigger("Change");
    Frames(2, kDt);
    EXPECT_EQ(a->CurrentStateName(), "Idle");
}

TEST_F(AnimationTest, FlagsDriveStatesAndDirectPlayReturnsThroughExitTime) {
    auto* a = RunnerAnimator(rt->CreateObject("model"));
    a->SetBool("Run", true);
    Frames(1, kDt);
    EXPECT_EQ(a->CurrentStateName(), "Run");
    Frames(5, kDt);
    EXPECT_EQ(a->CurrentStateName(), "Run") << "an any-state transition does not restart its own state";
    EXPECT_NEAR(a->CurrentStateTime(), 6 * kDt, 1e-6);

    a->SetBool("Run", false);
    a->SetBool("Climb", true);
    Frames(1, kDt);
    EXPECT_EQ(a->CurrentStateName(), "Climb");

    a->SetBool("Climb", false);
    EXPECT_TRUE(a->Play("Attack"));
    EXPECT_EQ(a->CurrentStateName(), "Attack");
    EXPECT_FLOAT_EQ(a->CurrentStateTime(), 0.f);
    Seconds(0.5);
    EXPECT_EQ(a->CurrentStateName(), "Attack");
    Frames(1, kDt);
    EXPECT_EQ(a->CurrentStateName(), "Run");
    EXPECT_FALSE(a->Play("Jump"));
    EXPECT_EQ(a->CurrentStateName(), "Run");
    EXPECT_TRUE(a->Play(Animator::StringToHash("Swim")));
    EXPECT_TRUE(a->IsInState("Swim"));
}

TEST_F(AnimationTest, NumericConditionsCompareWithTheirThresholds) {
    auto* a = rt->CreateObject("walker")->AddComponent<Animator>();
    a->AddFloat("Speed");
    a->AddInt("Lane");
    a->AddState("Stand");
    a->AddState("Walk");
    a->AddState("Left");
    a->AddTransition("Stand", "Walk").When("Speed", AnimatorConditionMode::Greater, 0.1f);
    a->AddTransition("Walk", "Stand").When("Speed", AnimatorConditionMode::Less, 0.1f);
    a->AddTransition("Walk", "Left").When("Lane", AnimatorConditionMode::Equals, -1);
    a->AddTransition("Stand", "Nowhere").When("Speed", AnimatorConditionMode::Greater, 0);  // detached
    a->SetFloat("Speed", 0.1f);
    Frames(2, kDt);
    EXPECT_EQ(a->CurrentStateName(), "Stand");
    a->SetFloat("Speed", 0.6f);
    Frames(1, kDt);
    EXPECT_EQ(a->CurrentStateName(), "Walk");
    a->SetInteger("Lane", -1);
    Frames(1, kDt);
    EXPECT_EQ(a->CurrentStateName(), "Left");
}

TEST_F(AnimationTest, DisablingFreezesTheAnimatorAndReactivatingTheObjectRestartsIt) {
    GameObject* go = rt->CreateObject("star");
    auto* a = go->AddComponent<Animator>();
    a->AddState("Glow", 1.f, false);
    a->AddState("Hidden");
    a->AddTransition("Glow", "Hidden").AfterExitTime(1);
    Seconds(0.5);
    a->SetEnabled(false);
    Seconds(2.0);
    EXPECT_EQ(a->CurrentStateName(), "Glow");
    EXPECT_NEAR(a->CurrentStateTime(), 0.5f, 1e-4);
    a->SetEnabled(true);
    Seconds(0.5);
    Frames(1, kDt);
    EXPECT_EQ(a->CurrentStateName(), "Hidden");
    go->SetActive(false);
    go->SetActive(true);
    EXPECT_EQ(a->CurrentStateName(), "Glow");
    a->speed = 2;
    Seconds(0.25);
    EXPECT_NEAR(a->CurrentStateTime(), 0.5f, 1e-4);
}

TEST_F(AnimationTest, StateEventsFireOnEveryLap) {
    GameObject* go = rt->CreateObject("runner");
    auto* a = go->AddComponent<Animator>();
    std::vector<int> steps;
    go->AddComponent<NamedCallbacks>()->Register("OnFootstep", [&](const std::any& i) {
        steps.push_back(std::any_cast<int>(i));
    });
    a->AddState("Run", 0.5f, true).AddEvent(0.25f, "OnFootstep", 1).AddEvent(0.f, "OnFootstep", 0);
    Seconds(1.2);
    EXPECT_EQ(steps, (std::vector<int>{0, 1, 0, 1, 0}));
    EXPECT_NEAR(a->CurrentStateNormalizedTime(), 2.4f, 1e-3);
}

// ---- Animation clips ----

TEST_F(AnimationTest, ClipEventsFireOnceEachAtTheirTimes) {
    GameObject* go = rt->CreateObject("scroller");
    auto* anim = go->AddComponent<Animation>();
    anim->playAutomatically = false;
    std::vector<std::pair<std::string, double>> fired;
    auto note = [&](const char* what) { return [&, what] { fired.emplace_back(what, rt->time().time); }; };
    AnimationClip& needle = anim->AddClip("Needle", 1.f);
    needle.AddEvent(0.5f, note("x3")).AddEvent(0.f, note("x2")).AddEvent(1.f, note("end")).AddEvent(0.25f, note("x4"));
    EXPECT_FLOAT_EQ(anim->ClipLength("Needle"), 1.f);
    EXPECT_FLOAT_EQ(anim->ClipLength("Missing"), 0.f);
    EXPECT_FALSE(anim->IsPlaying());
    ASSERT_TRUE(anim->Play("Needle"));
    EXPECT_TRUE(anim->IsPlaying("Needle"));
    Seconds(2.0);
    ASSERT_EQ(fired.size(), 4u);
    const std::vector<std::pair<std::string, double>> want{{"x2", 0}, {"x4", 0.25}, {"x3", 0.5}, {"end", 1.0}};
    for (std::size_t i = 0; i < want.size(); ++i) {
        EXPECT_EQ(fired[i].first, want[i].first);
        // Fired on the first frame at or past the event time.
        EXPECT_GE(fired[i].second + 1e-6, want[i].second) << want[i].first;
        EXPECT_LT(fired[i].second, want[i].second + kDt + 1e-6) << want[i].first;
    }
    EXPECT_FALSE(anim->IsPlaying()) << "a clip played once stops at its end";
}

TEST_F(AnimationTest, LoopingClipsRepeatTheirEventsAndClampedOnesHoldTheEnd) {
    GameObject* go = rt->CreateObject("fx");
    auto* anim = go->AddComponent<Animation>();
    int pulses = 0, ends = 0;
    anim->AddClip("Pulse", 0.5f, WrapMode::Loop).AddEvent(0.1f, [&] { ++pulses; });
    anim->AddClip("Open", 0.5f, WrapMode::ClampForever).AddEvent(0.5f, [&] { ++ends; });
    EXPECT_TRUE(anim->IsPlaying("Pulse")) << "the first clip is the default and plays automatically";
    Seconds(2.0);
    EXPECT_EQ(pulses, 4);
    anim->Play("Open");
    Seconds(2.0);
    EXPECT_EQ(ends, 1);
    EXPECT_TRUE(anim->IsPlaying("Open"));
    EXPECT_FLOAT_EQ(anim->time(), 0.5f);
}

TEST_F(AnimationTest, EventsMayReplaceTheClipOrDestroyTheObject) {
    GameObject* toast = rt->CreateObject("toast");
    auto* calls = toast->AddComponent<NamedCallbacks>();
    calls->Register("SelfDestruct", [toast] { Destroy(toast); });
    std::vector<AnimationClip> clips(2);
    clips[0].name = "Show";
    clips[0].length = 1.f;
    clips[1].name = "Hide";
    clips[1].length = 0.5f;
    int late = 0;
    Animation* anim = nullptr;
    clips[0].AddEvent(0.5f, [&] { anim->Play("Hide"); }).AddEvent(0.5f, [&] { ++late; });
    clips[1].AddEvent(0.5f, "SelfDestruct");
    anim = toast->AddComponent<Animation>(std::move(clips));
    Ref<GameObject> alive(toast);
    EXPECT_TRUE(anim->IsPlaying("Show"));
    Seconds(0.5);
    EXPECT_TRUE(anim->IsPlaying("Hide"));
    EXPECT_EQ(late, 0) << "the rest of a replaced clip does not fire";
    Seconds(0.6);
    EXPECT_FALSE(alive);
}

TEST_F(AnimationTest, AutomaticClipRestartsWhenReactivatedAndFreezesWhenDisabled) {
    GameObject* go = rt->CreateObject("pop");
    std::vector<AnimationClip> clips(1);
    clips[0].name = "Pop";
    clips[0].length = 1.f;
    auto* anim = go->AddComponent<Animation>(std::move(clips));
    Seconds(0.5);
    anim->SetEnabled(false);
    Seconds(1.0);
    EXPECT_TRUE(anim->IsPlaying());
    EXPECT_NEAR(anim->time(), 0.5f, 1e-4);
    anim->SetEnabled(true);
    EXPECT_NEAR(anim->time(), 0.f, 1e-4) << "enabling plays the default clip again";
    Seconds(1.0);
    EXPECT_FALSE(anim->IsPlaying());
    go->SetActive(false);
    go->SetActive(true);
    EXPECT_TRUE(anim->IsPlaying("Pop"));
    anim->Stop();
    EXPECT_FALSE(anim->IsPlaying());
    EXPECT_FALSE(anim->Play("Missing"));
}

TEST_F(AnimationTest, ClipAddedAfterAnAutomaticComponentWasEnabledStartsPlaying) {
    auto* anim = rt->CreateObject("touch")->AddComponent<Animation>();
    EXPECT_FALSE(anim->IsPlaying());
    anim->AddClip("Ripple", 0.3f);
    EXPECT_TRUE(anim->IsPlaying("Ripple"));
    Seconds(0.3);
    EXPECT_FALSE(anim->IsPlaying());
}

// ---- blend shapes ----

TEST_F(AnimationTest, BlendShapeWeightsAreKeptPerIndex) {
    auto* cape = rt->CreateObject("cape")->AddComponent<BlendShapes>(std::vector<std::string>{"Open", "Flap"});
    EXPECT_EQ(cape->blendShapeCount(), 2);
    EXPECT_EQ(cape->GetBlendShapeIndex("Flap"), 1);
    EXPECT_EQ(cape->GetBlendShapeIndex("Fold"), -1);
    EXPECT_TRUE(cape->SetBlendShapeWeight(0, 40));
    EXPECT_FLOAT_EQ(cape->GetBlendShapeWeight(0), 40);
    EXPECT_FLOAT_EQ(cape->GetBlendShapeWeight(1), 0);
    EXPECT_FALSE(cape->SetBlendShapeWeight(2, 10));
    EXPECT_FALSE(cape->SetBlendShapeWeight(-1, 10));
    EXPECT_FLOAT_EQ(cape->GetBlendShapeWeight(7), 0);
    EXPECT_EQ(cape->AddBlendShape("Fold"), 2);
    EXPECT_EQ(cape->GetBlendShapeName(2), "Fold");
}

// ---- particles ----

TEST_F(AnimationTest, ParticleSystemThatDoesNotLoopStopsByItself) {
    GameObject* go = rt->CreateObject("pfx");
    auto* once = go->AddComponent<ParticleSystem>(1.f, false, false);
    auto* looping = go->AddComponent<ParticleSystem>(1.f, true, true);
    auto* lingering = go->AddComponent<ParticleSystem>(1.f, false, false);
    lingering->startLifetime = 0.5f;
    EXPECT_FALSE(once->isPlaying());
    EXPECT_TRUE(looping->isPlaying()) << "plays on awake";
    once->Play();
    lingering->Play();
    Seconds(0.95);
    EXPECT_TRUE(once->isPlaying());
    Seconds(0.05);
    EXPECT_FALSE(once->isPlaying());
    EXPECT_TRUE(once->isStopped());
    EXPECT_TRUE(lingering->isPlaying()) << "its last particles are still alive";
    Seconds(0.5);
    EXPECT_FALSE(lingering->isPlaying());
    Seconds(3.0);
    EXPECT_TRUE(looping->isPlaying());
    EXPECT_EQ(looping->playCount(), 1);

    rt->SetTimeScale(0);
    once->Play();
    Seconds(2.0);
    EXPECT_TRUE(once->isPlaying()) << "stands still with the game";
    rt->SetTimeScale(1);

    go->SetActive(false);
    EXPECT_FALSE(looping->isPlaying());
    go->SetActive(true);
    EXPECT_TRUE(looping->isPlaying());
    EXPECT_EQ(looping->playCount(), 2);
    EXPECT_FALSE(once->isPlaying()) << "deactivation cleared it and it does not play on awake";
}

TEST_F(AnimationTest, PausedParticlesResumeWhereTheyWere) {
    auto* p = rt->CreateObject("pfx")->AddComponent<ParticleSystem>(1.f, false, true);
    Seconds(0.5);
    p->Pause();
    EXPECT_TRUE(p->isPaused());
    Seconds(2.0);
    p->Play();
    EXPECT_EQ(p->playCount(), 1);
    Seconds(0.45);
    EXPECT_TRUE(p->isPlaying());
    Seconds(0.1);
    EXPECT_FALSE(p->isPlaying());
}

TEST_F(AnimationTest, SteppingAnimatorsClipsAndParticlesDoesNotAllocate) {
    for (int i = 0; i < 20; ++i) {
        GameObject* go = rt->CreateObject("model");
        auto* a = RunnerAnimator(go);
        a->SetBool("Run", i % 2 == 0);
        go->AddComponent<Animation>()->AddClip("Idle", 0.7f, WrapMode::Loop);
        go->AddComponent<ParticleSystem>(0.3f, true, true);
    }
    Frames(3, kDt);
    AllocationCounter counter;
    Frames(120, kDt);
    EXPECT_EQ(counter.Count(), 0u);
}

}  // namespace
