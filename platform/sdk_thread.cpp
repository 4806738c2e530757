#include "platform/sdk_thread.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <utility>

namespace platform {
namespace {

// Which hub's worker this thread is, and the due time of the task it runs: a post from inside a task is
// timed from that task, not from wherever the main thread's frame happens to be.
thread_local const SdkHub* tlsHub = nullptr;
thread_local double tlsDue = 0;

}  // namespace

SdkThread::SdkThread(SdkHub& hub, std::string name) : hub_(hub), name_(std::move(name)) {}

SdkThread::~SdkThread() {
    // The hub joins before destroying; this only guards against a thread that outlived that by mistake.
    if (thread_.joinable()) thread_.join();
}

void SdkThread::Post(double delaySeconds, std::function<void()> task) {
    hub_.Enqueue(*this, delaySeconds, std::move(task));
}

bool SdkThread::IsCurrent() const { return id_ == std::this_thread::get_id(); }

void SdkThread::Run() {
    tlsHub = &hub_;
    std::unique_lock lock(hub_.mutex_);
    for (;;) {
        wake_.wait(lock, [this] { return hasTask_ || hub_.stopping_; });
        if (!hasTask_) return;
        std::function<void()> task = std::move(task_);
        task_ = nullptr;
        tlsDue = taskDue_;
        lock.unlock();

        std::string error;
        try {
            task();
        } catch (const std::exception& e) {
            error = e.what();
            if (error.empty()) error = "exception";
        } catch (...) {
            error = "unknown exception";
        }
        // Captured state dies here, on this thread, before the main thread moves on.
        task = nullptr;

        lock.lock();
        error_ = std::move(error);
        hasTask_ = false;
        hub_.done_.notify_one();
    }
}

SdkHub::SdkHub() = default;

SdkHub::~SdkHub() { Shutdown(); }

bool SdkHub::RunsLater(const Task& a, const Task& b) {
    if (a.due != b.due) return a.due > b.due;
    return a.seq > b.seq;
}

bool SdkHub::OnOwnThread() const { return tlsHub == this; }

SdkThread& SdkHub::CreateThread(std::string name) {
    std::lock_guard lock(mutex_);
    threads_.push_back(std::unique_ptr<SdkThread>(new SdkThread(*this, std::move(name))));
    SdkThread& thread = *threads_.back();
    if (!stopping_) {
        // The worker blocks on mutex_ until we are done here, so id_ is set before it can run anything.
        thread.thread_ = std::thread(&SdkThread::Run, &thread);
        thread.id_ = thread.thread_.get_id();
    }
    return thread;
}

void SdkHub::Enqueue(SdkThread& thread, double delaySeconds, std::function<void()> run) {
    if (!run) return;
    if (!(delaySeconds > 0)) delaySeconds = 0;
    std::lock_guard lock(mutex_);
    if (stopping_) return;
    const double base = OnOwnThread() ? tlsDue : now_;
    queue_.push_back(Task{base + delaySeconds, nextSeq_++, &thread, std::move(run)});
    std::push_heap(queue_.begin(), queue_.end(), RunsLater);
}

void SdkHub::AdvanceTo(double now) {
    if (OnOwnThread()) return;  // a task cannot wait for tasks; only the main thread drives the clock
    std::unique_lock lock(mutex_);
    while (!stopping_ && !queue_.empty() && queue_.front().due <= now) {
        std::pop_heap(queue_.begin(), queue_.end(), RunsLater);
        Task task = std::move(queue_.back());
        queue_.pop_back();
        now_ = std::max(now_, task.due);

        SdkThread& thread = *task.thread;
        thread.task_ = std::move(task.run);
        thread.taskDue_ = task.due;
        thread.hasTask_ = true;
        thread.wake_.notify_one();
        done_.wait(lock, [&thread] { return !thread.hasTask_; });

        if (!thread.error_.empty()) {
            std::string what = std::move(thread.error_);
            thread.error_.clear();
            if (onError_) {
                lock.unlock();
                onError_(thread, what);
                lock.lock();
            }
        }
    }
    // NaN or an earlier time leaves the clock where it is.
    if (now > now_) now_ = now;
}

double SdkHub::Now() const {
    std::lock_guard lock(mutex_);
    return now_;
}

std::size_t SdkHub::Pending() const {
    std::lock_guard lock(mutex_);
    return queue_.size();
}

void SdkHub::SetErrorHandler(ErrorHandler handler) {
    std::lock_guard lock(mutex_);
    onError_ = std::move(handler);
}

void SdkHub::Shutdown() {
    std::vector<Task> dropped;
    bool join = false;
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        dropped.swap(queue_);
        for (auto& thread : threads_) thread->wake_.notify_one();
        if (!OnOwnThread() && !joining_) {
            joining_ = true;
            join = true;
        }
    }
    // Outside the lock: a dropped task's captures may post from their destructors.
    dropped.clear();
    if (!join) return;
    for (auto& thread : threads_) {
        if (thread->thread_.joinable()) thread->thread_.join();
    }
}

}  // namespace platform
