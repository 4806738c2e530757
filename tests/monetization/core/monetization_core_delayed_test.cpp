/*
 * Pins down when delayed actions run, in what order, what they log and what happens when one
 * throws. Each test adds actions, advances the runtime by a fixed number of frames, and compares
 * the frame numbers or log lines it collected. Frames last 1/60 s, so a delay converts directly
 * into a frame number: 0.5 s is frame 30.
 */
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "engine/runtime.h"
#include "monetization/core/delayed_action_manager.h"
#include "tests/support/engine_fixture.h"
#include "tests/support/trace_recorder.h"

using Monetization::Runtime::Utilities::DelayedActionManager;
using Monetization::Runtime::Utilities::PerformantParallelActions;

namespace {

class MonetizationCoreDelayedActionsTest : public shiftrace::testing::TracedEngineTest {
protected:
    std::uint64_t Frame() const { return rt->time().frameCount; }
    // The cast is unchecked, so this helper is valid only while the manager's service really is a
    // PerformantParallelActions.
    std::size_t Pending() { return static_cast<PerformantParallelActions&>(DelayedActionManager::actionService()).PendingCount(); }
};

TEST_F(MonetizationCoreDelayedActionsTest, ZeroDelayRunsAtTheNextTickNotInsideAdd) {
    // A list rather than a single number, so a second run would show up as an extra entry.
    std::vector<std::uint64_t> ranAt;
    DelayedActionManager::Add([&] { ranAt.push_back(Frame()); }, 0);
    EXPECT_TRUE(ranAt.empty());
    Frames(3);
    EXPECT_EQ(ranAt, (std::vector<std::uint64_t>{1})) << "runs once, on the first frame";
    EXPECT_EQ(Pending(), 0u);
}

TEST_F(MonetizationCoreDelayedActionsTest, DueEntriesOfOneTickRunNewestFirstAndEntriesAddedMeanwhileWait) {
    std::vector<std::string> seen;
    for (const char* name : {"a", "b", "c"})
        DelayedActionManager::Add([&seen, name, this] { seen.push_back(name + std::to_string(Frame())); }, 0.5f);
    DelayedActionManager::Add(
        [&] {
            seen.push_back("parent" + std::to_string(Frame()));
            // The child refers to the test's own locals and not to anything inside the parent
            // action, so it stays valid once the parent has been dropped.
            DelayedActionManager::Add([&] { seen.push_back("child" + std::to_string(Frame())); }, 0);
        },
        0.5f);
    RunFor(0.5);  // 30 frames of 1/60 s
    EXPECT_EQ(seen, (std::vector<std::string>{"parent30", "c30", "b30", "a30"}));
    Frames(1);
    EXPECT_EQ(seen.back(), "child31") << "added from inside a tick, even with delay 0, waits for the next";
}

TEST_F(MonetizationCoreDelayedActionsTest, DelaysAreRealTimeSoAStoppedGameClockDoesNotHoldThemBack) {
    rt->SetTimeScale(0);
    std::uint64_t ranAt = 0;
    DelayedActionManager::Add([&] { ranAt = Frame(); }, 1.0f);
    // 59 frames make about 0.983 s, just short of the delay; the 60th completes the second.
    Frames(59);
    EXPECT_EQ(ranAt, 0u);
    Frames(1);
    EXPECT_EQ(ranAt, 60u);
    EXPECT_EQ(rt->time().time, 0.0) << "game time really stood still";
}

TEST_F(MonetizationCoreDelayedActionsTest, OnlyNamedActionsWriteTheirTwoLogLines) {
    struct Case {
        const char* name;
        float delay;
        std::vector<std::string> lines;
    };
    const std::vector<Case> cases = {
        {"Retry", 0.5f,
         {"[SDK] Added action 'Retry' to be invoked after 0.5s delay",
          "[SDK] Invoking action 'Retry', Elapsed 500 milliseconds"}},
        {"ShowBanner", 2.f,
         {"[SDK] Added action 'ShowBanner' to be invoked after 2s delay",
          "[SDK] Invoking action 'ShowBanner', Elapsed 2000 milliseconds"}},
        {"", 0.5f, {}},
    };
    // Time runs for exactly the delay, so an action that came a frame late would fail the check on
    // ran. The extra frames after it would expose a repeated log line.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        trace.Clear();
        bool ran = false;
        DelayedActionManager::Add([&] { ran = true; }, c.delay, c.name);
        RunFor(c.delay);
        EXPECT_TRUE(ran);
        Frames(5);
        EXPECT_EQ(trace.NativeLines(), c.lines);
    }
    trace.Clear();
    DelayedActionManager::Add([] {}, 0.1f);  // the name defaults to empty
    Frames(10);
    EXPECT_TRUE(trace.NativeLines().empty());
}

TEST_F(MonetizationCoreDelayedActionsTest, AThrowingActionIsLoggedAndDroppedWhileOthersDueWithItStillRun) {
    bool otherRan = false;
    int throws = 0;
    // Added before the throwing action and therefore run after it, since entries due together go
    // newest first. It only runs if the tick carries on past the exception.
    DelayedActionManager::Add([&] { otherRan = true; }, 0.2f);
    DelayedActionManager::Add(
        [&] {
            ++throws;
            throw std::out_of_range("no ad unit");
        },
        0.2f);
    DelayedActionManager::Add(nullptr, 0.2f, "Nothing");  // ignored outright
    // Two and not three: the null action was never stored, and the exact log comparison below
    // shows that its name was not logged either.
    EXPECT_EQ(Pending(), 2u);
    RunFor(0.2);
    Frames(10);
    EXPECT_TRUE(otherRan);
    EXPECT_EQ(throws, 1) << "a throwing action never runs again";
    EXPECT_EQ(Pending(), 0u);
    // The StackTrace field carries the name of the exception's type. The failing action has no
    // name, so this is the only line.
    EXPECT_EQ(trace.NativeLines(),
              (std::vector<std::string>{"[SDK] Exception > Message : no ad unit, StackTrace : std::out_of_range"}));
}

}  // namespace
