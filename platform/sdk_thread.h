#pragma once
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace platform {

class SdkHub;

// How the simulated SDKs' tasks meet the frame loop.
enum class SdkThreadMode {
    // Real threads, one task at a time across the hub in (due time, post order), the main thread blocked
    // meanwhile: deterministic interleaving.
    Lockstep,
    // Real threads running concurrently with the frame loop: each thread runs its own tasks in (due time,
    // post
    // order) once the main thread's clock has reached them, without the main thread waiting for them.
    Free,
    // No threads: the main thread runs the tasks itself, at the same clock points and in the same order as
    // lockstep (builds without threads, such as the browser's).
    Inline,
};

// The thread one simulated SDK delivers its callbacks on.
class SdkThread {
public:
    SdkThread(const SdkThread&) = delete;
    SdkThread& operator=(const SdkThread&) = delete;
    ~SdkThread();

    const std::string& Name() const { return name_; }
    // From any thread. Runs `task` on this thread at hub time (poster's time + delay). The poster's time is
    // the running task's due time inside a task of the same hub, the hub's current time anywhere else.
    // Negative or NaN delays count as 0. Dropped once the hub has shut down.
    void Post(double delaySeconds, std::function<void()> task);
    // True inside this thread's tasks (inline: while the main thread runs one of them).
    bool IsCurrent() const;

private:
    friend class SdkHub;
    struct Task {
        double due;
        std::uint64_t seq;
        SdkThread* thread;
        std::function<void()> run;
    };

    SdkThread(SdkHub& hub, std::string name);
    void RunLockstep();
    void RunFree();
    bool DueNow() const;  // free: the earliest own task is due by the hub's clock (hub's mutex held)

    SdkHub& hub_;
    const std::string name_;
    // Guarded by the hub's mutex.
    std::condition_variable wake_;
    std::function<void()> task_;  // lockstep: the task handed over
    double taskDue_ = 0;
    bool hasTask_ = false;
    std::string error_;
    std::vector<Task> queue_;  // free: this thread's heap, earliest (due, seq) at the front
    double runningDue_ = std::numeric_limits<double>::infinity();  // free: due time of the task running now

    std::thread::id id_;
    std::thread thread_;
};

class SdkHub {
public:
    // Called on the main thread (inside AdvanceTo) after a task let an exception out on its SDK thread.
    using ErrorHandler = std::function<void(const SdkThread& thread, std::string_view what)>;
    // Free mode: how far (clock seconds) a due task may be left unfinished before AdvanceTo waits for it, so a
    // starved SDK thread answers late as a busy phone's would, never after the game gave up on it. Waiting
    // for the start alone let a slow task's answer arrive seconds of clock later on a fast headless loop.
    static constexpr double kFreeMaxLag = 0.1;

    explicit SdkHub(SdkThreadMode mode = DefaultMode());
    ~SdkHub();  // Shutdown()
    SdkHub(const SdkHub&) = delete;
    SdkHub& operator=(const SdkHub&) = delete;

    // Lockstep where threads exist, inline where they do not.
    static SdkThreadMode DefaultMode();
    // Main thread, before the first CreateThread (std::logic_error after).
    void SetMode(SdkThreadMode mode);
    SdkThreadMode Mode() const { return mode_; }

    // Main thread. The reference stays valid for the hub's lifetime. After Shutdown the thread never starts.
    SdkThread& CreateThread(std::string name);
    // Main thread, once per frame with the frame's time; never goes back.
    // Lockstep and inline: runs every task due at or before `now` in (due time, post order), one at a time,
    // each finished before the next starts; tasks posted meanwhile that are due by `now` run in the same
    // call. While a task runs, Now() is its due time. A call from inside a task does nothing.
    // Free: moves the clock on and wakes the threads with tasks due; waits only for a task more than
    // kFreeMaxLag overdue to finish. Reports the errors the threads caught since the last call.
    void AdvanceTo(double now);
    // The clock: lockstep and inline, the running task's due time inside a task; otherwise the last
    // AdvanceTo.
    double Now() const;
    std::size_t Pending() const;
    // Drops pending tasks and joins the threads; idempotent. From inside a task it only stops the hub (a
    // thread cannot join itself); the joins happen on the next call from outside or in the destructor.
    void Shutdown();
    // Main thread. Without a handler a throwing task is dropped quietly and the next one runs.
    void SetErrorHandler(ErrorHandler handler);

    // Main thread: while one is alive no SDK task runs, so the main thread may change what the tasks read
    // (the device profile, the network). Free: waits for the tasks under way to end and holds back the rest;
    // lockstep and inline: nothing runs outside AdvanceTo anyway.
    class Pause {
    public:
        explicit Pause(SdkHub& hub);
        ~Pause();
        Pause(const Pause&) = delete;
        Pause& operator=(const Pause&) = delete;

    private:
        SdkHub& hub_;
    };

private:
    friend class SdkThread;
    using Task = SdkThread::Task;
    struct Failure {
        const SdkThread* thread;
        std::string what;
    };
    static bool RunsLater(const Task& a, const Task& b);
    void Enqueue(SdkThread& thread, double delaySeconds, std::function<void()> run);
    bool OnOwnThread() const;
    void AdvanceFree(std::unique_lock<std::mutex>& lock, double now);
    void ReportFailures(std::unique_lock<std::mutex>& lock);
    bool Overdue(double before) const;

    mutable std::mutex mutex_;
    std::condition_variable done_;
    std::vector<Task> queue_;  // lockstep and inline: heap, earliest (due, seq) at the front
    std::vector<std::unique_ptr<SdkThread>> threads_;
    SdkThreadMode mode_;
    double now_ = 0;
    std::uint64_t nextSeq_ = 0;
    bool stopping_ = false;
    bool joining_ = false;
    int paused_ = 0;                            // free: Pause scopes alive
    int running_ = 0;                           // free: tasks under way
    const SdkThread* inlineRunning_ = nullptr;  // inline: whose task the main thread runs
    std::vector<Failure> failures_;             // free: caught on the threads, reported by AdvanceTo
    ErrorHandler onError_;
};

}  // namespace platform
