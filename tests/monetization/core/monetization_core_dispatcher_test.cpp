/*
 * Covers the hand-over of work to the main thread: actions queued with Enqueue from any thread are
 * run by the dispatcher's tick, which the frame loop calls after the Update pass. The first tests
 * fix the order on one thread, including actions that queue more actions, and the handling of
 * exceptions. The last two add real threads, first plain ones racing the loop and then the
 * simulated SDK's. Most of them record what ran in a local list and compare it whole, so lost,
 * repeated and reordered actions all fail.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "engine/runtime.h"
#include "monetization/core/message.h"
#include "monetization/core/thread_dispatcher.h"
#include "platform/device.h"
#include "tests/support/engine_fixture.h"
#include "tests/support/trace_recorder.h"

using Monetization::Runtime::Utilities::ThreadDispatcher;

namespace {

class MonetizationCoreDispatcherTest : public shiftrace::testing::TracedEngineTest {
protected:
    // Native logger lines as "<level> <line>".
    std::vector<std::string> NativeLines() const { return trace.NativeLines(true); }
};

// Component that forwards its Update to a test's lambda, giving a mark for where the Update pass
// falls within a frame.
class Updater : public engine::Component {
public:
    std::function<void()> onUpdate;
    void Update() override {
        if (onUpdate) onUpdate();
    }
};

TEST_F(MonetizationCoreDispatcherTest, QueuedActionsRunOnTheNextFrameAfterTheUpdatePassInOrder) {
    std::vector<std::string> seen;
    auto* probe = rt->CreateObject("probe")->AddComponent<Updater>();
    probe->onUpdate = [&] { seen.push_back("update " + std::to_string(rt->time().frameCount)); };
    ThreadDispatcher::Enqueue([&] { seen.push_back("a " + std::to_string(rt->time().frameCount)); });
    ThreadDispatcher::Enqueue(nullptr);  // skipped, not fatal
    ThreadDispatcher::Enqueue([&] { seen.push_back("b " + std::to_string(rt->time().frameCount)); });
    EXPECT_TRUE(seen.empty()) << "nothing runs inside Enqueue";
    Frames(2);
    // Both actions come after "update 1" and within frame 1, so the dispatcher ticks once the
    // components have updated. Frame 2 has only the update, so nothing ran twice.
    EXPECT_EQ(seen, (std::vector<std::string>{"update 1", "a 1", "b 1", "update 2"}));
}

TEST_F(MonetizationCoreDispatcherTest, AnActionEnqueuedByARunningActionRunsInTheSameTick) {
    std::vector<std::string> seen;
    ThreadDispatcher::Enqueue([&] {
        seen.push_back("outer");
        ThreadDispatcher::Enqueue([&] {
            seen.push_back("inner");
            ThreadDispatcher::Enqueue([&] { seen.push_back("innermost"); });
        });
    });
    ThreadDispatcher::Enqueue([&] { seen.push_back("second"); });
    // Called directly instead of through a frame, so that everything seen below belongs to exactly
    // one tick.
    ThreadDispatcher::GetTickable().Tick();
    // The inner action joins the back of the queue, behind "second", which was already waiting.
    // The tick goes on until the queue is empty, so even the third level runs in it.
    EXPECT_EQ(seen, (std::vector<std::string>{"outer", "second", "inner", "innermost"}));
    ThreadDispatcher::GetTickable().Tick();
    EXPECT_EQ(seen.size(), 4u) << "nothing left for the next tick";
}

TEST_F(MonetizationCoreDispatcherTest, AThrowingActionIsLoggedOnceUnderDispatcherReportedAndTheNextStillRuns) {
    std::vector<std::string> reports;
    // The reporter receives the same message and type name that go into the log line, as two
    // separate values.
    ThreadDispatcher::SetUnhandledExceptionReporter(
        [&](std::string_view message, std::string_view stackTrace) {
            reports.push_back(std::string(message) + " | " + std::string(stackTrace));
        });
    bool nextRan = false;
    int unknownThrows = 0;
    ThreadDispatcher::Enqueue([] { throw std::runtime_error("ad callback failed"); });
    ThreadDispatcher::Enqueue([&] { nextRan = true; });
    ThreadDispatcher::Enqueue([&] {
        ++unknownThrows;
        // Not a std::exception, so there is no message or type to read; the log and the reporter
        // get "unknown exception" and "(none)" instead.
        throw 42;
    });
    // Turns nextRan false again if the second action had not run by now, or if the throwing one
    // had not run exactly once.
    ThreadDispatcher::Enqueue([&] { nextRan = nextRan && unknownThrows == 1; });
    Frames(1);
    EXPECT_TRUE(nextRan);
    EXPECT_EQ(NativeLines(),
              (std::vector<std::string>{
                  "error [Dispatcher] Exception > Message : ad callback failed, StackTrace : std::runtime_error",
                  "error [Dispatcher] Exception > Message : unknown exception, StackTrace : (none)"}));
    EXPECT_EQ(reports, (std::vector<std::string>{"ad callback failed | std::runtime_error", "unknown exception | (none)"}));
    Frames(3);
    // Still the two lines from frame 1 after three more frames.
    EXPECT_EQ(NativeLines().size(), 2u) << "a failed action is not retried";
}

// Plain threads racing the frame loop: every action runs exactly once, on the main thread, in each thread's order.
TEST_F(MonetizationCoreDispatcherTest, EnqueuesFromOtherThreadsRunOnTheMainThreadExactlyOnce) {
    constexpr int kThreads = 4;
    constexpr int kPerThread = 500;
    ThreadDispatcher::GetTickable();  // first use on the main thread
    Frames(2);
    const auto mainId = std::this_thread::get_id();
    std::vector<std::vector<int>> seen(kThreads);  // touched by the main thread only
    int offMain = 0;
    std::atomic<int> finished{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < kPerThread; ++i) {
                ThreadDispatcher::Enqueue([&, t, i] {
                    if (std::this_thread::get_id() != mainId) ++offMain;
                    seen[t].push_back(i);
                });
            }
            // Counted after the thread's last Enqueue, so once the main loop reads 4, all 2000
            // actions have been queued.
            finished.fetch_add(1);
        });
    }
    while (finished.load() < kThreads) rt->Frame(1.0 / 60);
    for (auto& th : threads) th.join();
    // The last actions may have been queued after the loop's final tick but before its final check
    // of the counter; one more frame runs them.
    rt->Frame(1.0 / 60);
    EXPECT_EQ(offMain, 0);
    for (int t = 0; t < kThreads; ++t) {
        ASSERT_EQ(seen[t].size(), static_cast<std::size_t>(kPerThread)) << "thread " << t;
        // Comparing each value with its index checks order and completeness together. Order is
        // expected only within a thread, as the threads interleave freely.
        for (int i = 0; i < kPerThread; ++i) ASSERT_EQ(seen[t][i], i) << "thread " << t;
    }
}

// The simulated SDKs' threads answer at frame start; their hand-off runs in the same frame.
TEST_F(MonetizationCoreDispatcherTest, SdkThreadCallbacksReachTheMainThreadOnTheFrameTheyArrive) {
    auto& hub = platform::Device().sdk;
    platform::SdkThread& network = hub.CreateThread("AppLovin");
    const auto mainId = std::this_thread::get_id();
    std::vector<std::pair<std::string, std::uint64_t>> seen;
    bool postedOffMain = false;
    auto answer = [&](std::string what, double latency) {
        // The text is captured by value here and again below, because both lambdas run long after
        // this call and its parameter are gone.
        network.Post(latency, [&, what] {
            postedOffMain = postedOffMain || std::this_thread::get_id() != mainId;
            ThreadDispatcher::Enqueue([&, what] {
                EXPECT_EQ(std::this_thread::get_id(), mainId);
                seen.emplace_back(what, rt->time().frameCount);
            });
        });
    };
    // Posted first but due later, so the result has to follow the latencies and not the order of
    // posting.
    answer("loaded", 0.5);
    answer("init", 0.1);
    Frames(40);
    EXPECT_TRUE(postedOffMain);
    // At 60 frames a second, 0.1 s is frame 6 and 0.5 s is frame 30. The action runs in the frame
    // of the answer, not in the one after.
    EXPECT_EQ(seen, (std::vector<std::pair<std::string, std::uint64_t>>{{"init", 6}, {"loaded", 30}}));
}

}  // namespace
