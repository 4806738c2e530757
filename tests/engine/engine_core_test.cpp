/*
 * Checks the engine's frame loop and object lifetime by driving a real Runtime frame by frame and
 * comparing the order of what happens. Components that note their notifications write to a log
 * shared through a global pointer, which the fixture sets before a test and clears after it; a
 * test discards the setup notes with Take and then compares a frame's notes as a whole. Further
 * groups cover the scaled and real clocks, delayed calls, coroutine routines, scene loads, shared
 * instances, and the transform and component lookups. Small lambdas run inside notifications and
 * routines to change the world in mid-frame.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "engine/runtime.h"
#include "tests/support/engine_fixture.h"

using namespace engine;
using shiftrace::testing::EngineTest;

namespace {

std::vector<std::string>* g_log = nullptr;
bool g_recordFixed = false;  // physics steps are noise except where the order is the point

// Writes every notification it receives as "<object>.<notification>".
class Recorder : public Component {
public:
    // Runs inside Update, after the note is written, so a test can create or destroy things in the
    // middle of a frame pass.
    std::function<void(Recorder&)> onUpdate;
    std::function<void(Recorder&)> onAwake;
    void Awake() override {
        Note("Awake");
        if (onAwake) onAwake(*this);
    }
    void OnEnable() override { Note("OnEnable"); }
    void Start() override { Note("Start"); }
    void Update() override {
        Note("Update");
        if (onUpdate) onUpdate(*this);
    }
    void LateUpdate() override { Note("LateUpdate"); }
    void FixedUpdate() override {
        if (g_recordFixed) Note("FixedUpdate");
    }
    void OnDisable() override { Note("OnDisable"); }
    void OnDestroy() override { Note("OnDestroy"); }
    void OnApplicationPause(bool p) override { Note(p ? "Pause" : "Resume"); }
    void Note(const std::string& what) {
        if (g_log) g_log->push_back(gameObject().name + "." + what);
    }
};

class CoreTest : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        g_log = &log;
    }
    void TearDown() override {
        // The base goes first so that a Recorder notified during teardown still has a log to write
        // to; the globals are then reset for the next test.
        EngineTest::TearDown();
        g_log = nullptr;
        g_recordFixed = false;
    }
    std::vector<std::string> Take() { return std::exchange(log, {}); }
    std::vector<std::string> log;
};

using Lines = std::vector<std::string>;

TEST_F(CoreTest, SceneLoadWakesEveryObjectBeforeStartAndStartsBeforeFirstUpdate) {
    int seenField = 0;
    g_recordFixed = true;
    rt->RegisterScene(0, "Splash", [&](Runtime& r, Scene&) {
        auto* a = r.CreateObject("A")->AddComponent<Recorder>();
        // Builders wire fields after AddComponent; creation must still see them.
        a->onAwake = [&](Recorder&) { seenField = 7; };
        r.CreateObject("B")->AddComponent<Recorder>();
    });
    // LoadScene just queues; ApplyPendingLoads runs the builder here, outside a frame, so the
    // wake-up notes can be checked apart from the first frame.
    rt->LoadScene(0);
    rt->ApplyPendingLoads();
    EXPECT_EQ(seenField, 7);
    // Awake is held back past AddComponent while a scene is built; then each object gets Awake and
    // OnEnable before the next one wakes.
    EXPECT_EQ(Take(), (Lines{"A.Awake", "A.OnEnable", "B.Awake", "B.OnEnable"}));
    // 0.02 s is one physics step, so FixedUpdate shows up exactly once per object, between Start
    // and Update.
    Frames(1, 0.02);
    EXPECT_EQ(Take(), (Lines{"A.Start", "B.Start", "A.FixedUpdate", "B.FixedUpdate", "A.Update", "B.Update",
                             "A.LateUpdate", "B.LateUpdate"}));
}

TEST_F(CoreTest, ObjectCreatedDuringFrameWakesAtOnceAndStartsBeforeItsFirstUpdateNextFrame) {
    auto* a = rt->CreateObject("A")->AddComponent<Recorder>();
    Frames(1);
    Take();
    a->onUpdate = [&](Recorder& self) {
        self.onUpdate = nullptr;
        self.runtime().CreateObject("C")->AddComponent<Recorder>();
    };
    Frames(1);
    // Outside a scene builder AddComponent wakes the component before returning. C gets neither
    // Start nor LateUpdate until the next frame.
    EXPECT_EQ(Take(), (Lines{"A.Update", "C.Awake", "C.OnEnable", "A.LateUpdate"}));
    Frames(1);
    EXPECT_EQ(Take(), (Lines{"C.Start", "A.Update", "C.Update", "A.LateUpdate", "C.LateUpdate"}));
}

// An object kept inactive since it was made starts when first activated, in creation order with newer ones
// that are waiting too, though others made after it started long ago.
TEST_F(CoreTest, ObjectActivatedLateStartsInCreationOrderBeforeItsFirstUpdate) {
    GameObject* a = rt->CreateObject("A");
    a->SetActive(false);
    a->AddComponent<Recorder>();
    rt->CreateObject("B")->AddComponent<Recorder>();
    Frames(2);
    Take();
    a->SetActive(true);
    rt->CreateObject("C")->AddComponent<Recorder>();
    Frames(1);
    // Waking follows the calls, starting follows creation. A also updates ahead of B, which had
    // been running for two frames before A woke.
    EXPECT_EQ(Take(), (Lines{"A.Awake", "A.OnEnable", "C.Awake", "C.OnEnable", "A.Start", "C.Start", "A.Update",
                             "B.Update", "C.Update", "A.LateUpdate", "B.LateUpdate", "C.LateUpdate"}));
}

TEST_F(CoreTest, DestroyedObjectLeavesAtFrameEndAfterDisableAndDestroy) {
    auto* a = rt->CreateObject("A")->AddComponent<Recorder>();
    GameObject* b = rt->CreateObject("B");
    b->AddComponent<Recorder>();
    GameObject* child = rt->CreateObject("Child", &b->transform());
    child->AddComponent<Recorder>();
    Ref<GameObject> bRef(b);
    Frames(1);
    Take();
    a->onUpdate = [&](Recorder& self) {
        self.onUpdate = nullptr;
        Destroy(b);
        EXPECT_TRUE(bRef) << "still reachable until the end of the frame";
    };
    Frames(1);
    // B was marked before its turn, so it gets no Update and no LateUpdate in its last frame.
    // Removal comes after the LateUpdate pass, children before their parent.
    EXPECT_EQ(Take(), (Lines{"A.Update", "A.LateUpdate", "Child.OnDisable", "Child.OnDestroy", "B.OnDisable",
                             "B.OnDestroy"}));
    EXPECT_FALSE(bRef);
    EXPECT_EQ(rt->ObjectCount(), 1u);
}

// Frame passes drop the components found to have only the base versions of a call; the others keep their
// creation order while components around them come, go, or turn out to have nothing to do.
class OnlyLate : public Component {
public:
    // Writes without a null check, so it needs a CoreTest, which sets g_log.
    void LateUpdate() override { g_log->push_back(gameObject().name + ".LateUpdate"); }
};
class Silent : public Component {};

TEST_F(CoreTest, FramePassesCallOnlyWhatComponentsOverrideInCreationOrder) {
    g_recordFixed = true;
    rt->CreateObject("A")->AddComponent<Recorder>();
    Component* silent = rt->CreateObject("B")->AddComponent<Silent>();
    GameObject* c = rt->CreateObject("C");
    c->AddComponent<OnlyLate>();
    c->AddComponent<Silent>();
    rt->CreateObject("D")->AddComponent<Recorder>();
    Frames(1, 0.02);
    Take();
    Frames(1, 0.02);
    EXPECT_EQ(Take(), (Lines{"A.FixedUpdate", "D.FixedUpdate", "A.Update", "D.Update", "A.LateUpdate",
                             "C.LateUpdate", "D.LateUpdate"}));
    // One component alone and one whole object go, both from between A and D, and two objects come
    // at the end; the survivors must keep their order.
    Destroy(silent);
    Destroy(c);
    rt->CreateObject("E")->AddComponent<Recorder>();
    rt->CreateObject("F")->AddComponent<Silent>();
    Frames(1, 0.02);
    Take();
    Frames(1, 0.02);
    EXPECT_EQ(Take(), (Lines{"A.FixedUpdate", "D.FixedUpdate", "E.FixedUpdate", "A.Update", "D.Update",
                             "E.Update", "A.LateUpdate", "D.LateUpdate", "E.LateUpdate"}));
}

TEST_F(CoreTest, MemberAccessThroughADeadRefStopsWithTheTypeNamed) {
    // The threadsafe style runs the test again in a new process up to the failing statement,
    // rather than forking this one with whatever threads it has.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    auto* rec = rt->CreateObject("A")->AddComponent<Recorder>();
    Ref<Recorder> ref(rec);
    EXPECT_EQ(ref->gameObject().name, "A");
    Destroy(&rec->gameObject());
    Frames(1);
    EXPECT_DEATH(ref->enabled(), "Ref<\\(anonymous namespace\\)::Recorder> was used after its target was destroyed");
    // A Ref that never had a target stops the same way as one whose target has died.
    EXPECT_DEATH((void)*Ref<GameObject>(), "Ref<engine::GameObject>");
}

TEST_F(CoreTest, ComponentMayDestroyItselfAndOthersInsideNotifications) {
    GameObject* a = rt->CreateObject("A");
    auto* rec = a->AddComponent<Recorder>();
    GameObject* b = rt->CreateObject("B");
    b->AddComponent<Recorder>();
    rec->onUpdate = [&](Recorder& self) {
        Destroy(&self.gameObject());
        Destroy(b);
        Destroy(b);  // twice is harmless
    };
    Frames(2);
    EXPECT_EQ(rt->ObjectCount(), 0u);
}

TEST_F(CoreTest, DeactivationStopsRoutinesAndReactivationDoesNotWakeTwice) {
    GameObject* a = rt->CreateObject("A");
    auto* rec = a->AddComponent<Recorder>();
    int ticks = 0;
    // A coroutine lambda reads its captures through the lambda object, which is not copied into
    // the coroutine. This one is a named local that outlives the routine; temporaries called in
    // place in other tests take what they need as parameters, which the coroutine keeps.
    auto loop = [&]() -> Routine {
        for (;;) {
            ++ticks;
            co_await WaitFrame{};
        }
    };
    Frames(1);
    // StartRoutine runs the body up to its first wait at once, which is tick 1; three frames add
    // three more.
    auto h = rec->StartRoutine(loop());
    Frames(3);
    EXPECT_EQ(ticks, 4);
    Take();
    a->SetActive(false);
    EXPECT_FALSE(rec->IsRoutineRunning(h));
    Frames(3);
    EXPECT_EQ(ticks, 4);
    a->SetActive(true);
    Frames(1);
    // No second Awake or Start, and no routine picks up again: deactivation ended it rather than
    // pausing it.
    EXPECT_EQ(Take(), (Lines{"A.OnDisable", "A.OnEnable", "A.Update", "A.LateUpdate"}));
    EXPECT_EQ(rt->RoutineCount(), 0u);
}

TEST_F(CoreTest, DisabledComponentGetsNoUpdatesButKeepsRoutines) {
    auto* rec = rt->CreateObject("A")->AddComponent<Recorder>();
    Frames(1);
    int ticks = 0;
    rec->StartRoutine([](int& t) -> Routine {
        for (;;) {
            ++t;
            co_await WaitFrame{};
        }
    }(ticks));
    Take();
    // Disabling the component, unlike deactivating its object, leaves its routine running: 1 tick
    // at the start plus 2 frames makes 3.
    rec->SetEnabled(false);
    Frames(2);
    EXPECT_EQ(Take(), (Lines{"A.OnDisable"}));
    EXPECT_EQ(ticks, 3);
}

TEST_F(CoreTest, ApplicationPauseReachesActiveComponents) {
    rt->CreateObject("A")->AddComponent<Recorder>();
    GameObject* off = rt->CreateObject("Off");
    off->SetActive(false);
    off->AddComponent<Recorder>();
    Take();
    rt->SendApplicationPause(true);
    rt->SendApplicationPause(false);
    EXPECT_EQ(Take(), (Lines{"A.Pause", "A.Resume"}));
}

// ---- time ----

struct TimeCase {
    double scale;
    double realSeconds;
    bool scaledWaitDone;
    bool realWaitDone;
    // Steps of 0.02 s of scaled time: 0.1 * 10 s gives 1 s, which is 50 steps.
    int physicsSteps;
    bool invokeFired;
};

class TimeScaleTest : public EngineTest, public ::testing::WithParamInterface<TimeCase> {};

class StepCounter : public Component {
public:
    int steps = 0;
    void FixedUpdate() override { ++steps; }
};

TEST_P(TimeScaleTest, WaitsStepsAndDelayedCallsFollowTheirClock) {
    const TimeCase tc = GetParam();
    auto* c = rt->CreateObject("T")->AddComponent<StepCounter>();
    // A frame of no length starts the component without moving either clock, so the waits below
    // begin at time 0.
    Frames(1, 0.0);
    bool scaledDone = false, realDone = false, invoked = false;
    c->StartRoutine([](bool& d) -> Routine {
        co_await WaitSeconds{1.0};
        d = true;
    }(scaledDone));
    c->StartRoutine([](bool& d) -> Routine {
        co_await WaitRealSeconds{1.0};
        d = true;
    }(realDone));
    c->Invoke("ping", 1.0f, [&] { invoked = true; });
    // The scale changes after the waits have begun, so they must follow the clock as it runs, not
    // an end time worked out from the scale at their start.
    rt->SetTimeScale(tc.scale);
    RunFor(tc.realSeconds);
    EXPECT_EQ(scaledDone, tc.scaledWaitDone);
    EXPECT_EQ(realDone, tc.realWaitDone);
    EXPECT_EQ(c->steps, tc.physicsSteps);
    EXPECT_EQ(invoked, tc.invokeFired);
    EXPECT_NEAR(rt->time().time, tc.scale * tc.realSeconds, 1e-6);
}

// The rows cover normal speed, a full stop, slow motion before and just at 1 s of scaled time, and
// a run too short for either wait. With scale 0 the real wait still ends.
INSTANTIATE_TEST_SUITE_P(Scales, TimeScaleTest,
                         ::testing::Values(TimeCase{1.0, 2.0, true, true, 100, true},
                                           TimeCase{0.0, 2.0, false, true, 0, false},
                                           TimeCase{0.1, 2.0, false, true, 10, false},
                                           TimeCase{0.1, 10.0, true, true, 50, true},
                                           TimeCase{1.0, 0.5, false, false, 25, false}));

TEST_F(EngineTest, ScaledWaitEndsOnTheFrameItsTimeIsReached) {
    auto* c = rt->CreateObject("T")->AddComponent<StepCounter>();
    std::uint64_t doneFrame = 0;
    Frames(1);
    const auto startFrame = rt->time().frameCount;
    c->StartRoutine([](std::uint64_t& f) -> Routine {
        co_await WaitSeconds{1.0};
        f = Time::frameCount();
    }(doneFrame));
    Frames(70);
    // A default frame is 1/60 s, so 1 s is reached on exactly the 60th frame after the start;
    // rounding in the summed time must not push it to the 61st.
    EXPECT_EQ(doneFrame - startFrame, 60u);
}

TEST_F(EngineTest, RepeatingAndCancelledDelayedCalls) {
    auto* c = rt->CreateObject("T")->AddComponent<StepCounter>();
    int repeats = 0, once = 0;
    c->InvokeRepeating("tick", 0.5f, 0.5f, [&] { ++repeats; });
    c->Invoke("once", 0.25f, [&] { ++once; });
    c->Invoke("cancelled", 0.25f, [&] { ADD_FAILURE() << "cancelled call ran"; });
    EXPECT_TRUE(c->IsInvoking("cancelled"));
    c->CancelInvoke("cancelled");
    EXPECT_FALSE(c->IsInvoking("cancelled"));
    RunFor(2.05);
    // Due at 0.5, 1.0, 1.5 and 2.0 s; the extra 0.05 s keeps rounding from deciding whether the
    // last one has run.
    EXPECT_EQ(repeats, 4);
    EXPECT_EQ(once, 1);
    c->CancelInvoke();
    RunFor(1.0);
    EXPECT_EQ(repeats, 4);
}

TEST_F(EngineTest, DelayedCallsEndWithTheirComponent) {
    GameObject* go = rt->CreateObject("T");
    auto* c = go->AddComponent<StepCounter>();
    bool ran = false;
    c->Invoke("late", 0.5f, [&] { ran = true; });
    Destroy(go);
    RunFor(1.0);
    EXPECT_FALSE(ran);
}

// ---- routines ----

TEST_F(CoreTest, NestedRoutineRunsAtOnceAndOuterResumesWhenItEnds) {
    auto* c = rt->CreateObject("A")->AddComponent<Recorder>();
    Frames(1);
    Take();
    auto inner = [](std::vector<std::string>& out) -> Routine {
        out.push_back("inner-begin");
        co_await WaitFrame{};
        out.push_back("inner-end");
    };
    auto outer = [&](std::vector<std::string>& out) -> Routine {
        out.push_back("outer-begin");
        co_await inner(out);
        out.push_back("outer-end");
    };
    std::vector<std::string> steps;
    c->StartRoutine(outer(steps));
    EXPECT_EQ(steps, (Lines{"outer-begin", "inner-begin"}));
    Frames(1);
    // The outer routine resumes in the same frame in which the inner one ends, so nesting costs no
    // extra frame.
    EXPECT_EQ(steps, (Lines{"outer-begin", "inner-begin", "inner-end", "outer-end"}));
    EXPECT_EQ(rt->RoutineCount(), 0u);
}

TEST_F(CoreTest, StoppingAnOuterRoutineEndsItsNestedOneAndARoutineMayStopItself) {
    auto* c = rt->CreateObject("A")->AddComponent<Recorder>();
    Frames(1);
    int innerTicks = 0;
    auto inner = [](int& t) -> Routine {
        for (;;) {
            ++t;
            co_await WaitFrame{};
        }
    };
    auto outer = [&]() -> Routine { co_await inner(innerTicks); };
    auto h = c->StartRoutine(outer());
    Frames(2);
    // The handle names the outer routine; the inner one, at 1 + 2 ticks by now, must end with it.
    c->StopRoutine(h);
    Frames(2);
    EXPECT_EQ(innerTicks, 3);
    bool after = false;
    c->StartRoutine([](Component& self, bool& a) -> Routine {
        co_await WaitFrame{};
        // The call returns into the routine it has just stopped, which runs on to its next wait
        // and is then never resumed.
        self.StopAllRoutines();
        co_await WaitFrame{};
        a = true;
    }(*c, after));
    Frames(3);
    EXPECT_FALSE(after);
    EXPECT_EQ(rt->RoutineCount(), 0u);
}

TEST_F(CoreTest, EndOfFrameWaitResumesAfterLateUpdateAndConditionWaitsPollEachFrame) {
    auto* c = rt->CreateObject("A")->AddComponent<Recorder>();
    Frames(1);
    Take();
    c->StartRoutine([](Recorder& r) -> Routine {
        // Started between frames, so the wait ends in the very next frame, after LateUpdate.
        co_await WaitEndOfFrame{};
        r.Note("EndOfFrame");
    }(*c));
    Frames(1);
    EXPECT_EQ(Take(), (Lines{"A.Update", "A.LateUpdate", "A.EndOfFrame"}));
    bool flag = false, passed = false, whileDone = false;
    c->StartRoutine([](bool& f, bool& p) -> Routine {
        co_await WaitUntil{[&f] { return f; }};
        p = true;
    }(flag, passed));
    c->StartRoutine([](bool& f, bool& p) -> Routine {
        // The condition is inverted, so setting the one flag releases both waits: WaitUntil ends
        // on true, WaitWhile on false.
        co_await WaitWhile{[&f] { return !f; }};
        p = true;
    }(flag, whileDone));
    Frames(3);
    EXPECT_FALSE(passed);
    flag = true;
    Frames(1);
    EXPECT_TRUE(passed);
    EXPECT_TRUE(whileDone);
}

TEST_F(CoreTest, RoutineOnInactiveObjectDoesNotStart) {
    GameObject* go = rt->CreateObject("A");
    auto* c = go->AddComponent<Recorder>();
    go->SetActive(false);
    bool ran = false;
    auto h = c->StartRoutine([](bool& r) -> Routine {
        r = true;
        co_return;
    }(ran));
    // The handle is empty and the body did not run even to its first statement, which on an active
    // object would happen inside StartRoutine.
    EXPECT_FALSE(h);
    EXPECT_FALSE(ran);
}

TEST_F(CoreTest, ExceptionInRoutineEndsOnlyThatRoutine) {
    auto* c = rt->CreateObject("A")->AddComponent<Recorder>();
    std::vector<std::string> errors;
    rt->console().AddSink([&](LogLevel l, std::string_view line) {
        if (l == LogLevel::Error) errors.emplace_back(line);
    });
    c->StartRoutine([]() -> Routine {
        co_await WaitFrame{};
        throw std::runtime_error("boom");
    }());
    Frames(3);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_NE(errors[0].find("boom"), std::string::npos);
    EXPECT_EQ(rt->RoutineCount(), 0u);
}

// ---- scenes ----

TEST_F(CoreTest, SingleLoadReplacesAdditiveStacksAndSurvivorsOutliveEveryLoad) {
    std::vector<std::string> records;
    rt->trace().SetWriter([&](std::string_view kind, TraceFields&& f) {
        if (kind == "scene") records.push_back(f["scene"].get<std::string>() + "/" + f["mode"].get<std::string>());
    });
    rt->RegisterScene(0, "Splash", [](Runtime& r, Scene&) {
        GameObject* keeper = r.CreateObject("Keeper");
        keeper->AddComponent<Recorder>();
        r.DontDestroyOnLoad(keeper);
        r.CreateObject("SplashOnly")->AddComponent<Recorder>();
    });
    rt->RegisterScene(1, "UI", [](Runtime& r, Scene&) { r.CreateObject("Hud")->AddComponent<Recorder>(); });
    rt->RegisterScene(2, "Gameplay", [](Runtime& r, Scene&) { r.CreateObject("Track")->AddComponent<Recorder>(); });
    rt->LoadScene(0);
    Frames(1);
    rt->LoadScene(2);
    // Both loads wait for the next frame and are applied in the order asked: the single one clears
    // Splash, then UI is added on top. In the other order the single load would have removed UI.
    rt->LoadScene(1, LoadSceneMode::Additive);
    Frames(2);
    EXPECT_TRUE(rt->IsSceneLoaded("Gameplay"));
    EXPECT_TRUE(rt->IsSceneLoaded("UI"));
    EXPECT_FALSE(rt->IsSceneLoaded("Splash"));
    EXPECT_EQ(rt->ActiveScene()->name, "Gameplay");
    EXPECT_EQ(rt->Find("Hud")->scene()->name, "UI");
    EXPECT_EQ(rt->Find("SplashOnly"), nullptr);
    ASSERT_NE(rt->Find("Keeper"), nullptr);
    // Loading the scene that is already active is a real reload: its Track is destroyed and built
    // again.
    rt->LoadScene(2);
    Frames(1);
    EXPECT_FALSE(rt->IsSceneLoaded("UI"));
    EXPECT_NE(rt->Find("Keeper"), nullptr);
    EXPECT_NE(rt->Find("Track"), nullptr);
    EXPECT_EQ(records, (Lines{"Splash/single", "Gameplay/single", "UI/additive", "Gameplay/single"}));
    const auto notes = Take();
    // Keeper woke once and was not destroyed by the loads that followed. The one Track.OnDestroy
    // belongs to the copy replaced by the reload; the present one is alive.
    EXPECT_EQ(std::count(notes.begin(), notes.end(), "Keeper.Awake"), 1);
    EXPECT_EQ(std::count(notes.begin(), notes.end(), "Track.OnDestroy"), 1);
    EXPECT_EQ(std::count(notes.begin(), notes.end(), "Keeper.OnDestroy"), 0);
}

TEST_F(CoreTest, LoadingAnUnknownBuildIndexIsAnErrorNotACrash) {
    std::vector<std::string> errors;
    rt->console().AddSink([&](LogLevel, std::string_view line) { errors.emplace_back(line); });
    rt->LoadScene(9);
    Frames(1);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_NE(errors[0].find("9"), std::string::npos);
}

// ---- shared instances and process state ----

class Manager : public Component, public SharedInstance<Manager> {
public:
    bool duplicate = false;
    void Awake() override {
        // The claim is made in Awake, so the first component to wake keeps the instance; a later
        // one finds it taken and removes its object.
        if (!ClaimInstance()) {
            duplicate = true;
            Destroy(&gameObject());
        }
    }
};

TEST_F(EngineTest, FirstCreatedBecomesInstanceAndDestroyedInstanceNeverDangles) {
    EXPECT_EQ(Manager::Instance(), nullptr);
    auto* first = rt->CreateObject("M1")->AddComponent<Manager>();
    auto* second = rt->CreateObject("M2")->AddComponent<Manager>();
    EXPECT_EQ(Manager::Instance(), first);
    EXPECT_TRUE(second->duplicate);
    Destroy(&first->gameObject());
    Frames(1);
    EXPECT_EQ(Manager::Instance(), nullptr);
    auto* third = rt->CreateObject("M3")->AddComponent<Manager>();
    EXPECT_EQ(Manager::Instance(), third);
    // A fresh process starts with no instance.
    rt.reset();
    // M3 is still alive when the old runtime goes, so this also covers an instance that was not
    // destroyed by hand.
    rt = std::make_unique<Runtime>();
    EXPECT_EQ(Manager::Instance(), nullptr);
}

TEST_F(EngineTest, AHookMayRegisterMoreHooksWhileItRuns) {
    // Engine systems are created on first use, which may be inside another system's hook.
    int added = 0;
    std::string tag = "a capture too large for small-buffer storage, so a moved hook would dangle";
    rt->AddFrameStartHook([this, &added, tag] {
        if (added == 0)
            for (int i = 0; i < 64; ++i) rt->AddFrameStartHook([&added] { ++added; });
        added += tag.empty() ? 0 : 1;
    });
    Frames(2);
    // In each frame the first hook adds 1 and the 64 it registered add 1 each. They run already in
    // the frame in which they were added, so the sum is 65 after one frame and 130 after two.
    EXPECT_EQ(added, 1 + 64 + 1 + 64);
}

TEST_F(EngineTest, TransformTreeComposesParentPose) {
    GameObject* parent = rt->CreateObject("P");
    GameObject* child = rt->CreateObject("C", &parent->transform());
    parent->transform().localPosition = {1, 2, 3};
    parent->transform().SetEulerAngles({0, 90, 0});
    parent->transform().localScale = {2, 2, 2};
    child->transform().localPosition = {0, 0, 1};
    // The child's (0, 0, 1) is scaled to (0, 0, 2), turned 90 degrees about y to (2, 0, 0), then
    // moved by (1, 2, 3) to (3, 2, 3).
    Vec3 w = child->transform().position();
    EXPECT_NEAR(w.x, 3.f, 1e-5);
    EXPECT_NEAR(w.y, 2.f, 1e-5);
    EXPECT_NEAR(w.z, 3.f, 1e-5);
    // Re-parenting with world position kept.
    child->transform().SetParent(nullptr);
    Vec3 w2 = child->transform().position();
    EXPECT_NEAR(w2.x, 3.f, 1e-5);
    EXPECT_EQ(parent->transform().childCount(), 0u);
    child->transform().SetParent(&parent->transform(), false);
    EXPECT_EQ(parent->transform().Find("C"), &child->transform());
    parent->SetActive(false);
    EXPECT_FALSE(child->activeInHierarchy());
    EXPECT_TRUE(child->activeSelf());
}

TEST_F(EngineTest, ComponentsFoundOnObjectChildrenAndScene) {
    GameObject* root = rt->CreateObject("Root");
    GameObject* kid = rt->CreateObject("Kid", &root->transform());
    auto* sc = kid->AddComponent<StepCounter>();
    EXPECT_EQ(root->GetComponent<StepCounter>(), nullptr);
    EXPECT_EQ(root->GetComponentInChildren<StepCounter>(), sc);
    EXPECT_EQ(kid->GetComponentInParent<StepCounter>(), sc);
    EXPECT_EQ(rt->FindObjectOfType<StepCounter>(), sc);
    kid->SetActive(false);
    // Searches skip inactive objects unless told otherwise by the argument true.
    EXPECT_EQ(root->GetComponentInChildren<StepCounter>(), nullptr);
    EXPECT_EQ(root->GetComponentInChildren<StepCounter>(true), sc);
    EXPECT_EQ(rt->FindObjectOfType<StepCounter>(), nullptr);
}

}  // namespace
