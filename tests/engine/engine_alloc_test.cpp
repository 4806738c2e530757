#include <gtest/gtest.h>

#include <array>
#include <string>

#include "engine/animation.h"
#include "engine/runtime.h"
#include "engine/tween_callbacks.h"
#include "tests/support/alloc_counter.h"
#include "tests/support/engine_fixture.h"

using namespace engine;
using shiftrace::testing::AllocationCounter;
using shiftrace::testing::EngineTest;

namespace {

class Idle : public Component {
public:
    int updates = 0;
    void Update() override { ++updates; }
    void FixedUpdate() override {}
    void LateUpdate() override {}
};

Routine WaitLong(int kind) {
    switch (kind % 4) {
        case 0: co_await WaitSeconds{1000}; break;
        case 1: co_await WaitRealSeconds{1000}; break;
        case 2: co_await WaitUntil{[] { return false; }}; break;
        default: co_await WaitWhile{[] { return true; }}; break;
    }
}

TEST_F(EngineTest, IdleFramesWithComponentsRoutinesAndDelayedCallsDoNotAllocate) {
    std::vector<Idle*> comps;
    for (int i = 0; i < 200; ++i) comps.push_back(rt->CreateObject("o")->AddComponent<Idle>());
    for (int i = 0; i < 100; ++i) comps[i]->StartRoutine(WaitLong(i));
    comps[0]->Invoke("later", 1000.f, [] {});
    Frames(5);  // settle starts and first suspensions
    AllocationCounter counter;
    Frames(120);  // several physics steps per frame included
    EXPECT_EQ(counter.Count(), 0u);
    EXPECT_EQ(comps[0]->updates, 125);
}

// Restarts a waiting routine every frame, as an opponent re-thinks on every terrain change, and now and then
// starts a short one beside it.
class Restarter : public Component {
public:
    RoutineHandle pending;
    int landed = 0;
    void Update() override {
        if (pending) StopRoutine(pending);
        pending = StartRoutine(Think());
        if (Time::frameCount() % 7 == 0) StartRoutine(Blink());
    }
    Routine Think() {
        co_await WaitRealSeconds{0.5};
        ++landed;
    }
    Routine Blink() {
        co_await WaitFrame{};
        co_await WaitSeconds{0.05};
    }
};

TEST_F(EngineTest, RestartedAndShortRoutinesDoNotAllocateOnceWarmedUp) {
    std::vector<Restarter*> comps;
    for (int i = 0; i < 20; ++i) comps.push_back(rt->CreateObject("r")->AddComponent<Restarter>());
    Frames(30);
    AllocationCounter counter;
    Frames(300);
    EXPECT_EQ(counter.Count(), 0u);
    EXPECT_EQ(comps[0]->landed, 0) << "each restart drops the wait before it lands";
    EXPECT_GT(rt->RoutineCount(), 20u);
}

// A looping clip whose events call named methods, as a reward meter ticking through its segments: the event
// names are longer than a string keeps inline, and the receiver's callback holds more than a function keeps
// inline, so a copy of either per event would allocate.
TEST_F(EngineTest, LoopingClipEventsCallingNamedMethodsDoNotAllocate) {
    GameObject* go = rt->CreateObject("meter");
    auto* receiver = go->AddComponent<NamedCallbacks>();
    int ticks = 0;
    const std::array<double, 4> state{1, 2, 3, 4};  // a capture too big for the function's own room
    receiver->Register("SegmentReachedEvent_Value", [&ticks, state] { ticks += state[0] > 0 ? 1 : 0; });
    AnimationClip clip{"Sweep", 0.5f, WrapMode::Loop, {}};
    for (int i = 0; i < 5; ++i) clip.AddEvent(0.1f * static_cast<float>(i), std::string("SegmentReachedEvent_Value"));
    go->AddComponent<Animation>(std::vector<AnimationClip>{clip});
    Frames(40);
    const int before = ticks;
    AllocationCounter counter;
    Frames(120);
    EXPECT_EQ(counter.Count(), 0u);
    EXPECT_GE(ticks - before, 18) << "five events every half second, for 2 s";
}

}  // namespace
