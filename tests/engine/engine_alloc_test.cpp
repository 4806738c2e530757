#include <gtest/gtest.h>

#include "engine/runtime.h"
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

}  // namespace
