/*
 * Steps an engine runtime in frames of 1/60 s and checks animators, animation clips, blend shapes
 * and particle systems. A test creates objects through the fixture's rt, sets them up, advances
 * with Frames or Seconds and compares the state with times worked out by hand. An animator frame
 * first looks for a transition and then adds its time step, so an exit time reached in one frame
 * takes effect in the next. Many particle checks stop a little before or after an event, so that
 * rounding in the summed steps does not decide the result.
 */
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
    // Runs whole frames of kDt, so 0.5 s is 30 frames.
    void Seconds(double s) { RunFor(s, kDt); }
};

// ---- Animator ----

// The runner model's machine: flags select the motion, "Attack" is played directly, "Change" is a trigger.
Animator* RunnerAnimator(GameObject* go) {
    auto* a = go->AddComponent<Animator>();
    // The four flags plus Speed, Lane and Change make the seven parameters that parameterCount is
    // checked against. Adding one here changes that number.
    for (const char* flag : {"Run", "Climb", "Fly", "Swim"}) a->AddBool(flag);
    a->AddFloat("Speed");
    a->AddInt("Lane");
    a->AddTrigger("Change");
    // The state added first is the one the machine starts in.
    a->AddState("Idle");
    for (const char* s : {"Run", "Climb", "Fly", "Swim"}) a->AddState(s);
    a->AddState("Attack", 0.5f, false);
    a->AddState("Puff", 0.25f, false);
    // These apply from whatever state is current, so a flag left on also pulls the model out of a
    // state entered by Play. Tests clear the flags before they play "Attack".
    for (const char* flag : {"Run", "Climb", "Fly", "Swim"}) a->AddAnyStateTransition(flag).If(flag);
    a->AddAnyStateTransition("Puff").If("Change");
    // Exit time counts in lengths of the state, not in seconds: 1 means the full 0.25 s of "Puff"
    // and the full 0.5 s of "Attack".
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
    // A setter refuses an unknown name or a parameter of another type by returning false. The
    // stored value stays as it was, which the later read of Speed confirms.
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

    // Being disabled hides the parameters without erasing them. Count, lookup by index and lookup
    // by hash must agree on that, or code that loops over the count would read null entries.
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

    // The object's own active flag is still on here, so the check has to look at the whole chain
    // of parents.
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
    // The step in the transition frame plus these 14 make 15/60 = 0.25 s, the full length of
    // "Puff". The exit time has been reached, but the transition is looked for at the start of the
    // next frame.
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
    // Long enough for "Puff" to play its 0.25 s and fall back to "Idle", so the check below starts
    // from a known state.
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
    // The frame that entered "Run" counts as the first step, and five more make six. A restart on
    // each frame would leave this at a single step.
    EXPECT_NEAR(a->CurrentStateTime(), 6 * kDt, 1e-6);

    // Both flags change before the next frame, so the machine sees one flag on and the result does
    // not depend on the order of the transitions.
    a->SetBool("Run", false);
    a->SetBool("Climb", true);
    Frames(1, kDt);
    EXPECT_EQ(a->CurrentStateName(), "Climb");

    // With Climb still on, the any-state transition would take the model out of "Attack" in the
    // next frame.
    a->SetBool("Climb", false);
    EXPECT_TRUE(a->Play("Attack"));
    // Play switches at once, without a frame, and starts the state at time zero.
    EXPECT_EQ(a->CurrentStateName(), "Attack");
    EXPECT_FLOAT_EQ(a->CurrentStateTime(), 0.f);
    // Unlike a transition, Play adds no step of its own, so 30 frames bring the state exactly to
    // 0.5 s and the 31st leaves it. The return to "Run" depends on the exit time alone; the Run
    // flag is off.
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
    // The condition holds at 0.1, yet the model must stay in "Stand": a transition whose target
    // state does not exist is passed over.
    a->AddTransition("Stand", "Nowhere").When("Speed", AnimatorConditionMode::Greater, 0);  // detached
    // Exactly on the threshold. Greater is strict, so two frames at 0.1 cause no move to "Walk".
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
    // None of these two seconds may reach the state time, which stays at the 0.5 s it had when the
    // component was switched off.
    Seconds(2.0);
    EXPECT_EQ(a->CurrentStateName(), "Glow");
    EXPECT_NEAR(a->CurrentStateTime(), 0.5f, 1e-4);
    a->SetEnabled(true);
    // The second half of "Glow" brings it to its full 1 s, and the extra frame takes the
    // transition.
    Seconds(0.5);
    Frames(1, kDt);
    EXPECT_EQ(a->CurrentStateName(), "Hidden");
    // Switching the object off and on restarts at the first state, while switching the component
    // off and on above went on from where it stood. No frame is needed to see the restart.
    go->SetActive(false);
    go->SetActive(true);
    EXPECT_EQ(a->CurrentStateName(), "Glow");
    // Speed scales the time step: 0.25 s at double speed moves the state on by 0.5 s.
    a->speed = 2;
    Seconds(0.25);
    EXPECT_NEAR(a->CurrentStateTime(), 0.5f, 1e-4);
}

TEST_F(AnimationTest, StateEventsFireOnEveryLap) {
    GameObject* go = rt->CreateObject("runner");
    auto* a = go->AddComponent<Animator>();
    std::vector<int> steps;
    go->AddComponent<NamedCallbacks>()->Register("OnFootstep", [&](const std::any& i) {
        // The payload must be an int, as passed to AddEvent; any_cast throws on another type.
        steps.push_back(std::any_cast<int>(i));
    });
    // The events are added out of order but fire by time. In 1.2 s of 0.5 s laps they fall at 0,
    // 0.25, 0.5, 0.75 and 1.0; the next would be at 1.25.
    a->AddState("Run", 0.5f, true).AddEvent(0.25f, "OnFootstep", 1).AddEvent(0.f, "OnFootstep", 0);
    Seconds(1.2);
    EXPECT_EQ(steps, (std::vector<int>{0, 1, 0, 1, 0}));
    // Normalized time keeps the finished laps: 1.2 / 0.5 = 2.4, not 0.4.
    EXPECT_NEAR(a->CurrentStateNormalizedTime(), 2.4f, 1e-3);
}

// ---- Animation clips ----

TEST_F(AnimationTest, ClipEventsFireOnceEachAtTheirTimes) {
    GameObject* go = rt->CreateObject("scroller");
    auto* anim = go->AddComponent<Animation>();
    // Set before the clip is added, since adding a clip to an enabled automatic component starts
    // it.
    anim->playAutomatically = false;
    std::vector<std::pair<std::string, double>> fired;
    // The text is captured by value because the parameter is gone once note returns. The rest is
    // captured by reference and lives as long as the test.
    auto note = [&](const char* what) { return [&, what] { fired.emplace_back(what, rt->time().time); }; };
    AnimationClip& needle = anim->AddClip("Needle", 1.f);
    needle.AddEvent(0.5f, note("x3")).AddEvent(0.f, note("x2")).AddEvent(1.f, note("end")).AddEvent(0.25f, note("x4"));
    EXPECT_FLOAT_EQ(anim->ClipLength("Needle"), 1.f);
    EXPECT_FLOAT_EQ(anim->ClipLength("Missing"), 0.f);
    EXPECT_FALSE(anim->IsPlaying());
    ASSERT_TRUE(anim->Play("Needle"));
    EXPECT_TRUE(anim->IsPlaying("Needle"));
    // Twice the clip's length, so an event that fired again would show up as a fifth entry.
    Seconds(2.0);
    ASSERT_EQ(fired.size(), 4u);
    const std::vector<std::pair<std::string, double>> want{{"x2", 0}, {"x4", 0.25}, {"x3", 0.5}, {"end", 1.0}};
    for (std::size_t i = 0; i < want.size(); ++i) {
        EXPECT_EQ(fired[i].first, want[i].first);
        // Fired on the first frame at or past the event time.
        EXPECT_GE(fired[i].second + 1e-6, want[i].second) << want[i].first;
        // The margin absorbs rounding in the summed frame times; an event may be up to one frame
        // late, but not early.
        EXPECT_LT(fired[i].second, want[i].second + kDt + 1e-6) << want[i].first;
    }
    EXPECT_FALSE(anim->IsPlaying()) << "a clip played once stops at its end";
}

TEST_F(AnimationTest, LoopingClipsRepeatTheirEventsAndClampedOnesHoldTheEnd) {
    GameObject* go = rt->CreateObject("fx");
    auto* anim = go->AddComponent<Animation>();
    int pulses = 0, ends = 0;
    anim->AddClip("Pulse", 0.5f, WrapMode::Loop).AddEvent(0.1f, [&] { ++pulses; });
    // Adding a second clip does not disturb the one already playing, so "Pulse" stays the default.
    anim->AddClip("Open", 0.5f, WrapMode::ClampForever).AddEvent(0.5f, [&] { ++ends; });
    EXPECT_TRUE(anim->IsPlaying("Pulse")) << "the first clip is the default and plays automatically";
    Seconds(2.0);
    // Pulses come at 0.1, 0.6, 1.1 and 1.6 s.
    EXPECT_EQ(pulses, 4);
    anim->Play("Open");
    Seconds(2.0);
    // A clamped clip stays at its last moment and still counts as playing, so its end event must
    // not fire again on the frames that follow.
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
    // The clips, with their events, have to exist before the component that takes them. The
    // callback therefore captures this variable by reference, and it is filled in before a frame
    // can fire the event.
    Animation* anim = nullptr;
    // Both events are due in the same frame. The first replaces the clip while its events are
    // still being worked through, so the second must be dropped.
    clips[0].AddEvent(0.5f, [&] { anim->Play("Hide"); }).AddEvent(0.5f, [&] { ++late; });
    // Given by name, so it is looked up in the callbacks registered on the same object. It
    // destroys the object that owns the clip being stepped.
    clips[1].AddEvent(0.5f, "SelfDestruct");
    anim = toast->AddComponent<Animation>(std::move(clips));
    Ref<GameObject> alive(toast);
    EXPECT_TRUE(anim->IsPlaying("Show"));
    Seconds(0.5);
    EXPECT_TRUE(anim->IsPlaying("Hide"));
    EXPECT_EQ(late, 0) << "the rest of a replaced clip does not fire";
    // "Hide" started at about 0.5 s and ends 0.5 s later; the extra 0.1 s gives the destruction
    // time to take effect.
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
    // An Animation component starts over when enabled, whereas an Animator keeps its state time.
    // Don't make the two behave alike without checking both tests.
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
    // The component was enabled with no clips, so there was nothing to start. The first clip added
    // has to make up for that.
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
    // A shape starts at weight 0, and writing to one index leaves the others alone. A read outside
    // the range also gives 0, so the value alone can't tell a bad index from an unused shape.
    EXPECT_FLOAT_EQ(cape->GetBlendShapeWeight(1), 0);
    EXPECT_FALSE(cape->SetBlendShapeWeight(2, 10));
    EXPECT_FALSE(cape->SetBlendShapeWeight(-1, 10));
    EXPECT_FLOAT_EQ(cape->GetBlendShapeWeight(7), 0);
    // The returned index is the next free one, so the indexes already handed out stay valid.
    EXPECT_EQ(cape->AddBlendShape("Fold"), 2);
    EXPECT_EQ(cape->GetBlendShapeName(2), "Fold");
}

// ---- particles ----

TEST_F(AnimationTest, ParticleSystemThatDoesNotLoopStopsByItself) {
    GameObject* go = rt->CreateObject("pfx");
    // The arguments are the duration in seconds, whether it loops, and whether it plays on awake.
    // Three systems sit on one object, so they also share its activation.
    auto* once = go->AddComponent<ParticleSystem>(1.f, false, false);
    auto* looping = go->AddComponent<ParticleSystem>(1.f, true, true);
    auto* lingering = go->AddComponent<ParticleSystem>(1.f, false, false);
    // A system that does not loop plays for its duration plus this lifetime: 1 + 0.5 = 1.5 s.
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
    // Laps of a looping system are not new plays. Switching the object off and on is, which gives
    // 2 further down.
    EXPECT_EQ(looping->playCount(), 1);

    rt->SetTimeScale(0);
    // Left playing on purpose, so that the deactivation below has something to clear.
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
    // Play on a paused system resumes it and does not count as another start.
    EXPECT_EQ(p->playCount(), 1);
    // The paused 2 s are left out: 0.5 + 0.45 = 0.95 s is still within the duration of 1 s, and
    // 0.1 more is past it.
    Seconds(0.45);
    EXPECT_TRUE(p->isPlaying());
    Seconds(0.1);
    EXPECT_FALSE(p->isPlaying());
}

// A puff of the kind the race plays: bursts plus a rate, gravity, size and colour over life.
ParticleSystem* Puff(Runtime& rt, std::uint64_t seed) {
    // Does not play on awake, so the settings and the seed are in place before a particle is
    // drawn.
    auto* p = rt.CreateObject("puff")->AddComponent<ParticleSystem>(0.5f, false, false);
    p->startLifetime = 0.4f;
    p->lifetimeSpread = 0.25f;
    p->emissionRate = 30;
    // Over its 0.5 s the puff emits 12 + 5 from the bursts and 15 from the rate, 32 in all. That
    // stays below the default cap of 64, so the cap does not shape the seed test.
    p->bursts = {{0.f, 12}, {0.25f, 5}};
    p->startSpeed = 3;
    p->speedSpread = 0.5f;
    p->gravity = {0, -9.8f, 0};
    p->startSize = 0.1f;
    p->endSize = 0.5f;
    p->startColor = {1, 1, 1, 1};
    p->endColor = {1, 1, 1, 0};
    p->angularSpeedSpread = 90;
    p->Seed(seed);
    return p;
}

TEST_F(AnimationTest, ParticlesFollowTheirSeedFrameForFrame) {
    ParticleSystem* a = Puff(*rt, 7);
    ParticleSystem* b = Puff(*rt, 7);
    ParticleSystem* other = Puff(*rt, 8);
    a->Play();
    b->Play();
    other->Play();
    bool differs = false;
    // Twenty frames are a third of a second, long enough to take in the second burst at 0.25 s.
    for (int f = 0; f < 20; ++f) {
        Frames(1, kDt);
        // Must stop the test on a mismatch, because the loop reads both lists with the same index.
        ASSERT_EQ(a->particleCount(), b->particleCount());
        for (std::size_t i = 0; i < a->particles().size(); ++i) {
            const Particle& pa = a->particles()[i];
            const Particle& pb = b->particles()[i];
            // Exact equality is meant: the same seed and the same steps must repeat the same
            // arithmetic, so a tolerance would hide a difference.
            EXPECT_EQ(pa.position, pb.position);
            EXPECT_EQ(pa.size, pb.size);
            EXPECT_EQ(pa.rotation, pb.rotation);
            EXPECT_EQ(pa.color, pb.color);
        }
        if (!other->particles().empty() && !a->particles().empty() &&
            !(other->particles()[0].position == a->particles()[0].position))
            differs = true;
    }
    EXPECT_TRUE(differs) << "another seed draws other particles";
}

TEST_F(AnimationTest, ParticlesDoNotTouchTheGameStream) {
    // A copy of the game's generator, taken before any particles exist. If a particle drew from
    // the game's stream, the copy would lag behind and the next numbers would differ, and effects
    // could then change the course of a game.
    Random before = rt->random();
    ParticleSystem* p = Puff(*rt, 1);
    p->Seed(0);
    rt->CreateObject("unseeded")->AddComponent<ParticleSystem>(1.f, false, true)->Emit(5);
    p->Play();
    Frames(10, kDt);
    EXPECT_EQ(rt->random().Next(), before.Next());
}

TEST_F(AnimationTest, BurstsAndRateEmitTheirCounts) {
    struct Case {
        const char* name;
        float rate;
        std::vector<ParticleBurst> bursts;
        double after;
        int expected;
    };
    // The windows avoid the exact moment of an emission. At rate 20, 0.525 s gives 10.5, so 10
    // whole particles; at rate 10, 0.55 s gives 5, and the burst of 5 makes 10.
    const Case cases[] = {
        {"burst at the start shows at once", 0, {{0.f, 12}}, kDt, 12},
        {"a later burst waits for its time", 0, {{0.f, 3}, {0.5f, 4}}, 0.45, 3},
        {"both bursts", 0, {{0.f, 3}, {0.5f, 4}}, 0.55, 7},
        {"rate over half a second", 20, {}, 0.525, 10},
        {"rate and burst", 10, {{0.2f, 5}}, 0.55, 10},
        {"capped at maxParticles", 0, {{0.f, 500}}, kDt, 64},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The duration of 2 s is longer than the longest window, so emission is not cut off in any
        // case.
        auto* p = rt->CreateObject("pfx")->AddComponent<ParticleSystem>(2.f, false, false);
        p->startLifetime = 5;  // nothing dies in these windows
        p->emissionRate = c.rate;
        p->bursts = c.bursts;
        p->Play();
        Seconds(c.after);
        EXPECT_EQ(p->particleCount(), c.expected);
        rt->Destroy(&p->gameObject());
        Frames(1, kDt);
    }
}

TEST_F(AnimationTest, LoopingBurstsFireEveryCycle) {
    auto* p = rt->CreateObject("pfx")->AddComponent<ParticleSystem>(0.5f, true, false);
    // Nothing dies or hits the cap in 1.2 s, so the live count equals the number emitted.
    p->startLifetime = 10;
    p->maxParticles = 100;
    p->bursts = {{0.f, 2}, {0.3f, 1}};
    p->Play();
    Seconds(1.2);  // cycles at 0, 0.5, 1.0: six from the starts, two from 0.3 and 0.8
    EXPECT_EQ(p->particleCount(), 8);
    EXPECT_TRUE(p->isPlaying());
}

TEST_F(AnimationTest, ParticlesLiveTheirLifetimeAndThenTheSystemStops) {
    auto* p = rt->CreateObject("pfx")->AddComponent<ParticleSystem>(0.1f, false, false);
    p->startLifetime = 0.5f;
    p->bursts = {{0.f, 10}};
    p->startSize = 0.2f;
    p->endSize = 1.0f;
    p->startColor = {1, 0, 0, 1};
    p->endColor = {0, 0, 1, 0};
    p->gravity = {0, -10, 0};
    // Without a starting speed, gravity is the one thing that moves the particles.
    p->startSpeed = 0;
    p->Play();
    // Half of the 0.5 s lifetime: size 0.2 + 0.8 × 0.5 = 0.6, red and alpha 0.5, and a fall of
    // about 0.5 × 10 × 0.25² = 0.31. The tolerances leave room for a frame of difference in age.
    Seconds(0.25);
    ASSERT_EQ(p->particleCount(), 10);
    const Particle& mid = p->particles()[0];
    EXPECT_NEAR(mid.size, 0.6f, 0.05f) << "half way from start to end size";
    EXPECT_NEAR(mid.color.a, 0.5f, 0.05f);
    EXPECT_NEAR(mid.color.r, 0.5f, 0.05f);
    EXPECT_LT(mid.position.y, -0.2f) << "gravity pulled it down";
    Seconds(0.2);
    EXPECT_EQ(p->particleCount(), 10);
    EXPECT_TRUE(p->isPlaying());
    // Now at 0.55 s, past the lifetime of the burst at the start. The system itself runs to 0.1 +
    // 0.5 = 0.6 s, which the last step reaches.
    Seconds(0.1);
    EXPECT_EQ(p->particleCount(), 0);
    Seconds(0.05);
    EXPECT_TRUE(p->isStopped()) << "emission and the last lifetime over";
}

TEST_F(AnimationTest, StoppingOrDeactivatingClearsParticlesButStopEmittingLetsThemFinish) {
    GameObject* go = rt->CreateObject("trail");
    auto* p = go->AddComponent<ParticleSystem>(1.f, true, true);
    p->startLifetime = 0.3f;
    p->emissionRate = 60;
    Seconds(0.5);
    // About 60 × 0.3 = 18 particles are alive once births and deaths balance.
    EXPECT_GT(p->particleCount(), 10);
    go->SetActive(false);
    EXPECT_EQ(p->particleCount(), 0);
    EXPECT_TRUE(p->particles().empty());
    go->SetActive(true);
    Seconds(0.5);
    EXPECT_GT(p->particleCount(), 10);
    p->Stop();
    EXPECT_EQ(p->particleCount(), 0);

    p->Play();
    Seconds(0.5);
    p->StopEmitting();
    // Noted before time moves on. After 0.1 s roughly a third have died, and after 0.4 s even the
    // youngest is past its 0.3 s. A looping system must then stop too.
    const int live = p->particleCount();
    Seconds(0.1);
    EXPECT_GT(p->particleCount(), 0);
    EXPECT_LT(p->particleCount(), live) << "no new ones replace the dying";
    EXPECT_TRUE(p->isPlaying());
    Seconds(0.3);
    EXPECT_EQ(p->particleCount(), 0);
    EXPECT_TRUE(p->isStopped());
}

TEST_F(AnimationTest, WorldSpaceParticlesStayBehindAMovingEmitter) {
    GameObject* go = rt->CreateObject("runner");
    auto* trail = go->AddComponent<ParticleSystem>(1.f, true, false);
    auto* halo = go->AddComponent<ParticleSystem>(1.f, true, false);
    for (ParticleSystem* p : {trail, halo}) {
        p->startLifetime = 10;
        p->startSpeed = 0;
        p->maxParticles = 200;
        // One particle per system, born at the origin in the first frame. The test ends before the
        // next cycle, so index 0 is that particle.
        p->bursts = {{0.f, 1}};
    }
    halo->worldSpace = false;
    trail->Play();
    halo->Play();
    Frames(1, kDt);
    // Moved after the particles were born. In world space they stay at x = 0; otherwise they
    // follow the object to x = 5.
    go->transform().SetPosition({5, 0, 0});
    Frames(1, kDt);
    EXPECT_NEAR(trail->particles()[0].position.x, 0.f, 1e-4f);
    EXPECT_NEAR(halo->particles()[0].position.x, 5.f, 1e-4f);
}

TEST_F(AnimationTest, EmitOnDemandStartsAStoppedSystem) {
    // The duration is zero, so what keeps this system playing is the lifetime of the particles
    // emitted by hand.
    auto* p = rt->CreateObject("coins")->AddComponent<ParticleSystem>(0.f, false, false);
    p->startLifetime = 0.2f;
    p->Emit(6);
    EXPECT_TRUE(p->isPlaying());
    // Emit takes effect at once, without waiting for a frame.
    EXPECT_EQ(p->particleCount(), 6);
    Seconds(0.25);
    EXPECT_TRUE(p->isStopped());
}

TEST_F(AnimationTest, SteppingAnimatorsClipsAndParticlesDoesNotAllocate) {
    for (int i = 0; i < 20; ++i) {
        GameObject* go = rt->CreateObject("model");
        auto* a = RunnerAnimator(go);
        a->SetBool("Run", i % 2 == 0);
        go->AddComponent<Animation>()->AddClip("Idle", 0.7f, WrapMode::Loop);
        auto* fx = go->AddComponent<ParticleSystem>(0.3f, true, true);
        fx->startLifetime = 0.5f;
        fx->emissionRate = 40;
        fx->bursts = {{0.f, 5}};
    }
    // One second is longer than the particles' 0.5 s lifetime and several 0.3 s cycles, so buffers
    // have grown to the size they need before counting starts.
    Frames(60, kDt);  // warm: the systems have been full
    // Created after the warm-up, so setup and first growth stay out of the count. A single
    // allocation in the next 120 frames fails the test.
    AllocationCounter counter;
    Frames(120, kDt);
    EXPECT_EQ(counter.Count(), 0u);
}

}  // namespace
