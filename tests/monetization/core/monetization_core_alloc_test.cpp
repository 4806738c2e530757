/*
 * Checks that ticking the dispatcher and the delayed actions costs no heap allocation while
 * nothing is due, both by direct calls and through the frame loop.
 */
#include <gtest/gtest.h>

#include "engine/runtime.h"
#include "monetization/core/delayed_action_manager.h"
#include "monetization/core/thread_dispatcher.h"
#include "tests/support/alloc_counter.h"
#include "tests/support/engine_fixture.h"

using Monetization::Runtime::Utilities::DelayedActionManager;
using Monetization::Runtime::Utilities::ThreadDispatcher;
using shiftrace::testing::AllocationCounter;
using shiftrace::testing::EngineTest;

namespace {

class MonetizationCoreAllocTest : public EngineTest {};

TEST_F(MonetizationCoreAllocTest, IdleDispatcherAndDelayedActionTicksDoNotAllocate) {
    int ran = 0;
    ThreadDispatcher::Enqueue([&] { ++ran; });  // one busy tick first: the queue has been used
    // Due after 1000 to 1004 s, far beyond the roughly two seconds of frames run here, so they
    // stay pending; named and unnamed entries are mixed.
    for (int i = 0; i < 5; ++i) DelayedActionManager::Add([&] { ++ran; }, 1000.f + i, i % 2 ? "Later" : "");
    Frames(3);
    ASSERT_EQ(ran, 1);

    // Created only after the warm-up, so allocations made by queueing and by first use are not
    // counted.
    AllocationCounter counter;
    for (int i = 0; i < 1000; ++i) {
        ThreadDispatcher::GetTickable().Tick();
        DelayedActionManager::GetTickable().Tick();
    }
    Frames(120);  // the same through the frame loop's hook
    EXPECT_EQ(counter.Count(), 0u);
    EXPECT_EQ(ran, 1);
}

}  // namespace
