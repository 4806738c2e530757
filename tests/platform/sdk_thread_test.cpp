/*
 * Drives SdkHub, which runs delayed tasks on named threads against a clock that the main thread
 * moves with AdvanceTo. A post sets a due time, and AdvanceTo releases what is due by its target.
 * In lockstep and inline mode the due tasks finish before AdvanceTo returns, in one order across
 * threads, so the same cases run in both. In free mode tasks overlap the main thread, so those
 * tests meet them through promises, a locked log and bounded waits. Shutdown drops what is still
 * pending, and the last groups check that nothing of it stays behind.
 */
#include "platform/sdk_thread.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <memory>
#include <mutex>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/alloc_counter.h"

namespace platform {
namespace {

// What one task saw when it ran. Tasks run one at a time with the main thread waiting, so plain vectors
// are safe to append to; a broken hand-off shows up as a race under ThreadSanitizer.
struct Step {
    std::string label;
    // The hub's clock as the task read it, which is the task's due time in the modes that use this
    // type.
    double now;
};

// Lockstep and inline run the same schedule in the same order; every ordering case runs in both.
class SdkThreadTest : public ::testing::TestWithParam<SdkThreadMode> {
protected:
    void Record(const std::string& label) { runs.push_back({label, hub.Now()}); }
    std::vector<std::string> Labels() const {
        std::vector<std::string> out;
        for (const auto& r : runs) out.push_back(r.label);
        return out;
    }

    // Members are destroyed in reverse order, so runs goes before the hub. Tasks still pending
    // then must be dropped, not run, because they would append to it.
    SdkHub hub{GetParam()};
    std::vector<Step> runs;
};

TEST_P(SdkThreadTest, TasksRunOnTheirOwnThread) {
    SdkThread& ads = hub.CreateThread("ads");
    // The first reference stays in use after this call, so creating a thread must not move the
    // existing ones.
    SdkThread& analytics = hub.CreateThread("analytics");
    EXPECT_EQ(ads.Name(), "ads");
    EXPECT_FALSE(ads.IsCurrent());
    EXPECT_FALSE(analytics.IsCurrent());

    struct Seen {
        std::thread::id id;
        bool adsCurrent;
        bool analyticsCurrent;
    };
    std::vector<Seen> seen;
    auto probe = [&] {
        seen.push_back({std::this_thread::get_id(), ads.IsCurrent(), analytics.IsCurrent()});
    };
    ads.Post(0.1, probe);
    analytics.Post(0.2, probe);
    ads.Post(0.3, probe);
    hub.AdvanceTo(1.0);

    ASSERT_EQ(seen.size(), 3u);
    const auto main = std::this_thread::get_id();
    if (GetParam() == SdkThreadMode::Inline) {
        for (const auto& s : seen) EXPECT_EQ(s.id, main) << "inline tasks run on the main thread";
    } else {
        EXPECT_NE(seen[0].id, main);
        EXPECT_NE(seen[1].id, main);
        EXPECT_NE(seen[0].id, seen[1].id);
        EXPECT_EQ(seen[0].id, seen[2].id) << "one SDK keeps one thread";
    }
    // In inline mode these hold although every id is the main thread's, so IsCurrent tells whose
    // task is running, not which system thread it is on.
    EXPECT_TRUE(seen[0].adsCurrent);
    EXPECT_FALSE(seen[0].analyticsCurrent);
    EXPECT_FALSE(seen[1].adsCurrent);
    EXPECT_TRUE(seen[1].analyticsCurrent);
}

TEST_P(SdkThreadTest, RunsByDueTimeThenPostOrderAcrossThreads) {
    SdkThread* threads[] = {&hub.CreateThread("a"), &hub.CreateThread("b"), &hub.CreateThread("c")};
    struct Post {
        int thread;
        double delay;
        const char* label;
    };
    // Each label carries its due time, and #1 to #3 mark the post order of the three-way tie at
    // 0.2. Ties spread over different threads, so sorting within one thread would not be enough.
    const Post posts[] = {
        {0, 0.5, "a@0.5"}, {1, 0.2, "b@0.2#1"}, {2, 0.2, "c@0.2#2"}, {0, 0.0, "a@0"},
        {1, 0.5, "b@0.5"}, {0, 0.2, "a@0.2#3"}, {2, 0.0, "c@0"},     {2, 0.9, "c@0.9"},
    };
    for (const auto& p : posts) {
        const std::string label = p.label;
        threads[p.thread]->Post(p.delay, [this, label] { Record(label); });
    }
    hub.AdvanceTo(1.0);
    EXPECT_EQ(Labels(), (std::vector<std::string>{"a@0", "c@0", "b@0.2#1", "c@0.2#2", "a@0.2#3", "a@0.5",
                                                  "b@0.5", "c@0.9"}));
    // While a task runs the hub's clock reads its due time.
    ASSERT_EQ(runs.size(), 8u);
    EXPECT_EQ(runs[2].now, 0.2);
    EXPECT_EQ(runs[7].now, 0.9);
    // The clock ends at the target of the call, not at the last task's 0.9.
    EXPECT_EQ(hub.Now(), 1.0);
    EXPECT_EQ(hub.Pending(), 0u);
}

// A chain hopping between threads is timed from each task's due time, not from the frame it ran in, so
// it lands on the same times whether the main thread steps in small frames or in one jump.
TEST_P(SdkThreadTest, ChainedPostsAccumulateLatencyExactly) {
    SdkThread& sdk = hub.CreateThread("sdk");
    SdkThread& network = hub.CreateThread("network");
    const double latency = 0.07;
    // Tasks hold this function by reference, so it has to outlive the chain. The ten hops end at
    // about 0.7 s, well within the 2 s of frames below.
    std::function<void(int)> hop = [&](int left) {
        Record("hop");
        if (left == 0) return;
        // hop(9) posts to sdk, hop(8) to network, hop(7) to sdk again, so from the second hop on
        // every post crosses threads.
        SdkThread& next = (left % 2 == 0) ? network : sdk;
        next.Post(latency, [&hop, left] { hop(left - 1); });
    };
    sdk.Post(latency, [&] { hop(9); });

    for (int frame = 1; frame <= 120; ++frame) hub.AdvanceTo(frame / 60.0);

    std::vector<double> expected;
    double t = 0;
    // Adds up step by step as the chain does. The comparison is exact, and i * latency could
    // differ in the last bits.
    for (int i = 0; i < 10; ++i) expected.push_back(t += latency);
    std::vector<double> got;
    for (const auto& r : runs) got.push_back(r.now);
    EXPECT_EQ(got, expected);
}

TEST_P(SdkThreadTest, PostsFromTasksDueByNowRunInTheSameCall) {
    SdkThread& a = hub.CreateThread("a");
    SdkThread& b = hub.CreateThread("b");
    // "first" runs at 0.1 and so does its zero-delay post. From there 0.3 more is due at 0.4,
    // exactly the target, and runs in this call; 0.5 more is due at 0.6 and stays pending.
    a.Post(0.1, [&] {
        Record("first");
        b.Post(0.0, [&] {
            Record("same time");
            a.Post(0.3, [&] { Record("still due"); });
            a.Post(0.5, [&] { Record("too late"); });
        });
    });
    hub.AdvanceTo(0.4);
    EXPECT_EQ(Labels(), (std::vector<std::string>{"first", "same time", "still due"}));
    EXPECT_EQ(hub.Pending(), 1u);
}

TEST_P(SdkThreadTest, TaskDueLaterWaitsForALaterAdvance) {
    SdkThread& sdk = hub.CreateThread("sdk");
    sdk.Post(0.5, [&] { Record("first"); });
    hub.AdvanceTo(0.25);
    hub.AdvanceTo(0.4999);
    EXPECT_TRUE(runs.empty());
    EXPECT_EQ(hub.Pending(), 1u);
    hub.AdvanceTo(0.5);  // due exactly now runs
    EXPECT_EQ(Labels(), std::vector<std::string>{"first"});

    // From the main thread the delay counts from the hub's current time.
    hub.AdvanceTo(1.0);
    sdk.Post(0.25, [&] { Record("second"); });
    // Posted at 1.0 with 0.25 to wait, so it is due at 1.25 and not yet at 1.2.
    hub.AdvanceTo(1.2);
    EXPECT_EQ(runs.size(), 1u);
    hub.AdvanceTo(1.25);
    ASSERT_EQ(runs.size(), 2u);
    EXPECT_EQ(runs[1].now, 1.25);

    // The clock does not run backwards.
    hub.AdvanceTo(0.1);
    EXPECT_EQ(hub.Now(), 1.25);
}

TEST_P(SdkThreadTest, IdleFramesDoNotAllocate) {
    SdkThread& sdk = hub.CreateThread("sdk");
    hub.CreateThread("idle");
    sdk.Post(100.0, [&] { Record("late"); });
    // One advance before counting starts, so that work done once on first use is not charged to
    // the idle frames.
    hub.AdvanceTo(0.0);
    {
        shiftrace::testing::AllocationCounter counter;
        // 600 frames take the clock to 10 s, far short of the task at 100 s, so every one of them
        // is idle.
        for (int frame = 1; frame <= 600; ++frame) hub.AdvanceTo(frame / 60.0);
        EXPECT_EQ(counter.Count(), 0u);
    }
    EXPECT_TRUE(runs.empty());
    EXPECT_EQ(hub.Pending(), 1u);
    EXPECT_EQ(hub.Now(), 10.0);
}

// Free mode is left out: its threads overlap, so there is no single order to compare.
INSTANTIATE_TEST_SUITE_P(Ordered, SdkThreadTest,
                         ::testing::Values(SdkThreadMode::Lockstep, SdkThreadMode::Inline),
                         [](const auto& p) {
                             return p.param == SdkThreadMode::Lockstep ? "Lockstep" : "Inline";
                         });

// A busy schedule: several threads, ties, random latencies, chains, posts from the main thread between
// frames. Returns the labels and times in the order they ran.
std::vector<std::pair<std::string, double>> RunSchedule(double frameSeconds,
                                                        SdkThreadMode mode = SdkThreadMode::Lockstep) {
    SdkHub hub(mode);
    std::vector<SdkThread*> threads;
    for (const char* name : {"max", "admob", "firebase", "ump"}) threads.push_back(&hub.CreateThread(name));
    // The standard fixes this generator's output for a given seed, and plain remainders avoid
    // library-dependent distributions. Tasks draw from it while they run, so one swap in the order
    // also changes the later delays and threads and is easy to notice.
    std::mt19937_64 rng(42);
    // Appended to from several threads without a lock. That needs a mode that runs one task at a
    // time, so don't pass Free here.
    std::vector<std::pair<std::string, double>> order;
    std::function<void(int, int)> task = [&](int id, int depth) {
        order.emplace_back(
            fmt::format("{}:{}:{}", id, depth, threads[static_cast<std::size_t>(id % 4)]->Name()), hub.Now());
        // Each task posts two more down to depth 3, so one root makes 1 + 2 + 4 + 8 = 15 runs.
        if (depth < 3) {
            for (int k = 0; k < 2; ++k) {
                // One of 0, 0.05, 0.1, 0.15 or 0.2 s. So few values make equal due times common,
                // which is what tests the tie rule.
                const double delay = static_cast<double>(rng() % 5) * 0.05;
                threads[rng() % 4]->Post(delay, [&task, id, depth] { task(id, depth + 1); });
            }
        }
    };
    int nextId = 0;
    for (double t = 0; t < 3.0; t += frameSeconds) {
        // At most one root per frame, from 0, 0.25 and so on up to 1.25 s. It is posted before
        // this frame's advance, so its delay counts from the previous frame's time and the due
        // times depend on the frame length.
        if (nextId < 6 && t >= nextId * 0.25) {
            const int id = nextId++;
            threads[static_cast<std::size_t>(id % 4)]->Post(0.1, [&task, id] { task(id, 0); });
        }
        hub.AdvanceTo(t);
    }
    hub.AdvanceTo(100);
    return order;
}

TEST(SdkThreadDeterminism, SameScheduleRunsInTheSameOrder) {
    const auto first = RunSchedule(1.0 / 60);
    const auto second = RunSchedule(1.0 / 60);
    // Six roots of 15 runs each, 90 in all. A shorter list would mean that some tasks were lost.
    ASSERT_EQ(first.size(), 6u * (1 + 2 + 4 + 8));
    EXPECT_EQ(first, second);
    for (std::size_t i = 1; i < first.size(); ++i) EXPECT_LE(first[i - 1].second, first[i].second) << i;
    EXPECT_EQ(RunSchedule(1.0 / 60, SdkThreadMode::Inline), first) << "inline keeps lockstep's order";
    // Both sides use 0.25 s frames, because another frame length moves the roots' due times and
    // cannot be compared with the first list.
    EXPECT_EQ(RunSchedule(0.25, SdkThreadMode::Inline), RunSchedule(0.25)) << "in coarse frames too";
}

TEST(SdkThreadModes, AreSetBeforeTheFirstThread) {
    SdkHub hub;
    EXPECT_EQ(hub.Mode(), SdkHub::DefaultMode());
    hub.SetMode(SdkThreadMode::Free);
    EXPECT_EQ(hub.Mode(), SdkThreadMode::Free);
    hub.CreateThread("ads");
    EXPECT_THROW(hub.SetMode(SdkThreadMode::Lockstep), std::logic_error);
    // Asking for the mode already in force changes nothing, so it is accepted even after a thread
    // exists.
    EXPECT_NO_THROW(hub.SetMode(SdkThreadMode::Free));
}

// ---- free threads ----

// Waits are bounded: a broken hand-off fails the test instead of hanging it.
constexpr auto kBound = std::chrono::milliseconds(5000);

// What free tasks saw, appended from their own threads.
struct Log {
    void Add(std::string label) {
        // Held until after the notify: a waiter cannot return, and so cannot destroy this object,
        // while the notify is still under way.
        std::lock_guard lock(mutex);
        labels.push_back(std::move(label));
        changed.notify_all();
    }
    // Waits until `n` labels are in, or the bound passes.
    std::vector<std::string> Await(std::size_t n, std::chrono::milliseconds bound = kBound) {
        std::unique_lock lock(mutex);
        // The condition is checked before the first sleep, so labels that are already in count and
        // a stray wake-up does not end the wait.
        changed.wait_for(lock, bound, [&] { return labels.size() >= n; });
        // After a timeout this is whatever has arrived, so the caller's comparison fails and shows
        // the partial list. The copy is made under the lock.
        return labels;
    }
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::string> labels;
};

TEST(SdkThreadFree, TasksRunWhileTheMainThreadIsElsewhere) {
    SdkHub hub(SdkThreadMode::Free);
    SdkThread& ads = hub.CreateThread("ads");
    SdkThread& consent = hub.CreateThread("consent");
    std::promise<void> mainGoesOn;
    std::promise<void> adsWaiting;
    std::promise<std::thread::id> consentRan;
    // A shared future can be copied, so the task can hold its own; a plain future would make the
    // lambda move-only.
    std::shared_future<void> goOn = mainGoesOn.get_future().share();
    bool adsSawMain = false;
    // The ads task holds its thread until the main thread has come back from the frame: in lockstep the
    // frame would wait for it instead.
    ads.Post(0.1, [&, goOn] {
        adsWaiting.set_value();
        adsSawMain = goOn.wait_for(kBound) == std::future_status::ready;
    });
    consent.Post(0.1, [&] { consentRan.set_value(std::this_thread::get_id()); });
    hub.AdvanceTo(0.05);
    hub.AdvanceTo(0.1);
    ASSERT_EQ(adsWaiting.get_future().wait_for(kBound), std::future_status::ready);
    auto consentId = consentRan.get_future();
    // The ads task is still blocked at this point, because mainGoesOn is not set until later. So
    // the two SDK threads really overlap.
    ASSERT_EQ(consentId.wait_for(kBound), std::future_status::ready) << "another thread is not held up";
    EXPECT_NE(consentId.get(), std::this_thread::get_id());
    mainGoesOn.set_value();
    // Joins the ads thread, so its write to the plain bool is complete before the read below.
    hub.Shutdown();
    EXPECT_TRUE(adsSawMain);
}

TEST(SdkThreadFree, EachThreadRunsItsTasksInDueOrderOnceTheClockReachesThem) {
    SdkHub hub(SdkThreadMode::Free);
    SdkThread& sdk = hub.CreateThread("sdk");
    Log log;
    std::atomic<double> firstNow{-1};
    // Posted first but due after the next one, so running in post order would fail.
    sdk.Post(0.3, [&] { log.Add("c@0.3"); });
    sdk.Post(0.1, [&] {
        firstNow = hub.Now();
        log.Add("a@0.1");
        // Timed from this task's due time: due at 0.15, so it runs before the 0.3 task.
        sdk.Post(0.05, [&] { log.Add("b@0.15"); });
    });
    sdk.Post(0.3, [&] { log.Add("d@0.3"); });
    sdk.Post(5.0, [&] { log.Add("never"); });
    hub.AdvanceTo(0.05);
    EXPECT_EQ(hub.Pending(), 4u) << "nothing is due yet";
    // A single jump covers all four, including the 0.15 task, which does not exist until the 0.1
    // task posts it.
    hub.AdvanceTo(0.3);
    EXPECT_EQ(log.Await(4), (std::vector<std::string>{"a@0.1", "b@0.15", "c@0.3", "d@0.3"}));
    // At least 0.1, not exactly: in free mode the main thread may already have moved the clock on
    // when the task reads it.
    EXPECT_GE(firstNow.load(), 0.1);
    EXPECT_EQ(hub.Pending(), 1u);
    hub.Shutdown();
    EXPECT_EQ(log.Await(4).size(), 4u);
}

TEST(SdkThreadFree, TheClockLetsATaskRunWithinTheLagButWaitsForAnOverdueOneToFinish) {
    SdkHub hub(SdkThreadMode::Free);
    SdkThread& slow = hub.CreateThread("slow");
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::atomic<bool> finished{false};
    slow.Post(0.0, [&, released] {
        (void)released.wait_for(kBound);
        finished = true;
    });
    // Within the lag the frame goes on while the task runs (it waits for this thread to release it).
    hub.AdvanceTo(SdkHub::kFreeMaxLag / 2);
    EXPECT_FALSE(finished.load());
    release.set_value();

    // Far past the due time, a slow task has finished before the frame goes on: on a fast headless loop its
    // answer would otherwise come seconds of clock late, after the game's own time-outs.
    std::promise<void> never;
    // This promise is never set, so the wait below lasts its full 50 ms and the task is still busy
    // when the clock jumps.
    std::shared_future<void> nothing = never.get_future().share();
    std::atomic<bool> slowDone{false};
    slow.Post(0.0, [&, nothing] {
        (void)nothing.wait_for(std::chrono::milliseconds(50));
        slowDone = true;
    });
    hub.AdvanceTo(10.0);
    EXPECT_TRUE(slowDone.load());
    EXPECT_EQ(hub.Pending(), 0u);
}

TEST(SdkThreadFree, ErrorsAreReportedOnTheMainThreadAtALaterFrame) {
    SdkHub hub(SdkThreadMode::Free);
    SdkThread& sdk = hub.CreateThread("analytics");
    std::vector<std::string> reports;
    const auto main = std::this_thread::get_id();
    // Starts true and turns false at the first call from another thread. The comparison of reports
    // shows that the handler was called at all.
    bool handlerOnMain = true;
    hub.SetErrorHandler([&](const SdkThread& thread, std::string_view what) {
        handlerOnMain = handlerOnMain && std::this_thread::get_id() == main;
        reports.push_back(thread.Name() + ": " + std::string(what));
    });
    Log log;
    sdk.Post(0.0, [] { throw std::runtime_error("socket closed"); });
    sdk.Post(0.0, [&] { log.Add("after"); });
    hub.AdvanceTo(0.0);
    // One thread runs its tasks in order, so once "after" is in, the throwing task is over and the
    // next advance has its error to deliver.
    ASSERT_EQ(log.Await(1).size(), 1u) << "the next task runs";
    hub.AdvanceTo(1.0 / 60);
    EXPECT_EQ(reports, std::vector<std::string>{"analytics: socket closed"});
    EXPECT_TRUE(handlerOnMain);
}

TEST(SdkThreadFree, ShutdownDropsPendingTasksAndJoinsBusyThreads) {
    // Each task captures a copy, so the count falls back to 1 only when every task object, run or
    // dropped, has been destroyed.
    auto token = std::make_shared<int>(0);
    std::atomic<int> ran{0};
    {
        SdkHub hub(SdkThreadMode::Free);
        SdkThread& a = hub.CreateThread("a");
        SdkThread& b = hub.CreateThread("b");
        Log log;
        a.Post(0.0, [&, token] {
            ++ran;
            log.Add("ran");
        });
        b.Post(5.0, [&ran, token] { ++ran; });
        hub.AdvanceTo(0.0);
        ASSERT_EQ(log.Await(1).size(), 1u);
        // Must come before the scope ends: log is declared after the hub and so destroyed first,
        // and the join makes sure that no task still uses it.
        hub.Shutdown();
        EXPECT_EQ(hub.Pending(), 0u);
        // After shutdown this is dropped, and the advance to 100 s finds nothing to run.
        a.Post(0.0, [&ran, token] { ++ran; });
        hub.AdvanceTo(100.0);
    }
    EXPECT_EQ(ran.load(), 1);
    EXPECT_EQ(token.use_count(), 1) << "every task is destroyed";
}

TEST(SdkThreadFree, APauseWaitsForTheTaskUnderWayAndHoldsBackTheRest) {
    SdkHub hub(SdkThreadMode::Free);
    SdkThread& sdk = hub.CreateThread("sdk");
    Log log;
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    sdk.Post(0.0, [&, released] {
        log.Add("task started");
        (void)released.wait_for(kBound);
        log.Add("task done");
    });
    hub.AdvanceTo(0.0);
    ASSERT_EQ(log.Await(1).size(), 1u);
    std::promise<void> endPause;
    // The pause is taken on a second thread because its constructor blocks until the running task
    // ends, and that task waits for this thread to release it.
    std::thread pauser([&] {
        SdkHub::Pause pause(hub);
        log.Add("paused");
        // The pause lasts as long as the object, so the thread stays here to keep it alive until
        // the test ends it.
        endPause.get_future().wait();
    });
    // A pause that did not wait would be in by now; one that waits is not, until the task is let go.
    const auto seen = log.Await(2, std::chrono::milliseconds(200));
    release.set_value();
    // "paused" must come after "task done". A pause that did not wait would have put it between
    // the two task labels.
    ASSERT_EQ(log.Await(3), (std::vector<std::string>{"task started", "task done", "paused"})) << seen.size();

    sdk.Post(0.0, [&] { log.Add("held back"); });
    // The advance has to return although a due task cannot start. If it waited for that task,
    // endPause would never be set.
    hub.AdvanceTo(1.0);
    EXPECT_EQ(hub.Pending(), 1u) << "due, but not started while paused";
    endPause.set_value();
    pauser.join();
    // No further advance follows: ending the pause is enough to let the held task run.
    EXPECT_EQ(log.Await(4).back(), "held back");
}

TEST(SdkThreadFree, IdleFramesDoNotAllocate) {
    SdkHub hub(SdkThreadMode::Free);
    hub.CreateThread("sdk").Post(100.0, [] {});
    hub.CreateThread("idle");
    hub.AdvanceTo(0.0);
    {
        // The same check with free threads: the clock reaches 10 s and the posted task is due at
        // 100 s.
        shiftrace::testing::AllocationCounter counter;
        for (int frame = 1; frame <= 600; ++frame) hub.AdvanceTo(frame / 60.0);
        EXPECT_EQ(counter.Count(), 0u);
    }
    EXPECT_EQ(hub.Pending(), 1u);
}

TEST(SdkThreadShutdown, DropsPendingTasksAndJoins) {
    auto token = std::make_shared<int>(0);
    // A plain int, read straight after the advance: this relies on due tasks having finished when
    // AdvanceTo returns.
    int ran = 0;
    {
        SdkHub hub;
        SdkThread& a = hub.CreateThread("a");
        SdkThread& b = hub.CreateThread("b");
        a.Post(0.1, [&ran, token] { ++ran; });
        b.Post(5.0, [&ran, token] { ++ran; });
        a.Post(9.0, [&ran, token] { ++ran; });
        hub.AdvanceTo(1.0);
        EXPECT_EQ(ran, 1);
        // The tasks at 5.0 and 9.0 are left; the one at 0.1 has run.
        EXPECT_EQ(hub.Pending(), 2u);

        hub.Shutdown();
        EXPECT_EQ(hub.Pending(), 0u);
        EXPECT_EQ(token.use_count(), 1) << "dropped tasks are destroyed";
        b.Post(0.0, [&ran, token] { ++ran; });
        EXPECT_EQ(hub.Pending(), 0u) << "posts after shutdown are dropped";
        hub.AdvanceTo(100.0);
        EXPECT_EQ(ran, 1);
        hub.Shutdown();
        // And the destructor shuts down a third time.
    }
    EXPECT_EQ(token.use_count(), 1);

    // Destroying a hub with pending tasks and never-used threads does not hang.
    {
        SdkHub hub;
        hub.CreateThread("idle");
        hub.CreateThread("busy").Post(1.0, [token] {});
    }
    // The destructor alone has to drop the task at 1.0 and release its copy of the token, as there
    // is no explicit Shutdown in this scope.
    EXPECT_EQ(token.use_count(), 1);
}

TEST(SdkThreadShutdown, FromInsideATaskStopsTheRest) {
    SdkHub hub;
    SdkThread& a = hub.CreateThread("a");
    SdkThread& b = hub.CreateThread("b");
    std::vector<std::string> ran;
    a.Post(0.1, [&] { ran.push_back("first"); });
    b.Post(0.2, [&] {
        ran.push_back("stopper");
        // When tasks have threads of their own, this runs on b's thread, which cannot join itself.
        // The joining is left to the later call on the main thread.
        hub.Shutdown();
    });
    a.Post(0.3, [&] { ran.push_back("never"); });
    hub.AdvanceTo(1.0);
    // The third task was also due by 1.0, so the advance already under way has to stop at the
    // shutdown and not finish its list.
    EXPECT_EQ(ran, (std::vector<std::string>{"first", "stopper"}));
    EXPECT_EQ(hub.Pending(), 0u);
    hub.Shutdown();  // joins from the main thread
}

TEST(SdkThreadErrors, ThrowingTaskIsReportedAndTheNextOneRuns) {
    SdkHub hub;
    SdkThread& sdk = hub.CreateThread("analytics");
    std::vector<std::string> reports;
    const auto main = std::this_thread::get_id();
    // Starts false, so it fails as well if the handler is never called.
    bool handlerOnMain = false;
    hub.SetErrorHandler([&](const SdkThread& thread, std::string_view what) {
        handlerOnMain = std::this_thread::get_id() == main;
        reports.push_back(thread.Name() + ": " + std::string(what));
    });
    bool after = false;
    sdk.Post(0.1, [] { throw std::runtime_error("socket closed"); });
    sdk.Post(0.2, [&] { after = true; });
    hub.AdvanceTo(1.0);
    // The report is in as soon as the advance returns; in free mode a later frame is needed.
    EXPECT_EQ(reports, std::vector<std::string>{"analytics: socket closed"});
    EXPECT_TRUE(handlerOnMain);
    EXPECT_TRUE(after);
}

}  // namespace
}  // namespace platform
