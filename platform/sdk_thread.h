#pragma once
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace platform {

class SdkHub;

// The thread one simulated SDK delivers its callbacks on. Tasks run one at a time across the whole hub, in
// virtual-time order, with the main thread blocked meanwhile: real threads, deterministic interleaving.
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
    bool IsCurrent() const;

private:
    friend class SdkHub;
    SdkThread(SdkHub& hub, std::string name);
    void Run();

    SdkHub& hub_;
    const std::string name_;
    // Guarded by the hub's mutex.
    std::condition_variable wake_;
    std::function<void()> task_;
    double taskDue_ = 0;
    bool hasTask_ = false;
    std::string error_;

    std::thread::id id_;
    std::thread thread_;
};

class SdkHub {
public:
    // Called on the main thread (inside AdvanceTo) after a task let an exception out on its SDK thread.
    using ErrorHandler = std::function<void(const SdkThread& thread, std::string_view what)>;

    SdkHub();
    ~SdkHub();  // Shutdown()
    SdkHub(const SdkHub&) = delete;
    SdkHub& operator=(const SdkHub&) = delete;

    // Main thread. The reference stays valid for the hub's lifetime. After Shutdown the thread never starts.
    SdkThread& CreateThread(std::string name);
    // Main thread, once per frame with the frame's virtual time: runs every task due at or before `now` in
    // (due time, post order), each on its own thread, one at a time, waiting for each to finish. Tasks posted
    // meanwhile that are due by `now` run in the same call. While a task runs, Now() is its due time. Time
    // never goes back. A call from inside a task does nothing.
    void AdvanceTo(double now);
    double Now() const;
    std::size_t Pending() const;
    // Drops pending tasks and joins the threads; idempotent. From inside a task it only stops the hub (a
    // thread cannot join itself); the joins happen on the next call from outside or in the destructor.
    void Shutdown();
    // Main thread. Without a handler a throwing task is dropped quietly and the next one runs.
    void SetErrorHandler(ErrorHandler handler);

private:
    friend class SdkThread;
    struct Task {
        double due;
        std::uint64_t seq;
        SdkThread* thread;
        std::function<void()> run;
    };
    static bool RunsLater(const Task& a, const Task& b);
    void Enqueue(SdkThread& thread, double delaySeconds, std::function<void()> run);
    bool OnOwnThread() const;

    mutable std::mutex mutex_;
    std::condition_variable done_;
    std::vector<Task> queue_;  // heap, earliest (due, seq) at the front
    std::vector<std::unique_ptr<SdkThread>> threads_;
    double now_ = 0;
    std::uint64_t nextSeq_ = 0;
    bool stopping_ = false;
    bool joining_ = false;
    ErrorHandler onError_;
};

}  // namespace platform
