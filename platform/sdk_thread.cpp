#include "platform/sdk_thread.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <stdexcept>
#include <utility>

namespace platform {
namespace {

// Which hub's task this thread is running, and that task's due time: a post from inside a task is timed
// from that task, not from wherever the main thread's frame happens to be.
thread_local const SdkHub* tlsHub = nullptr;
thread_local double tlsDue = 0;

// Runs one task, destroying what it captured before returning; what it let out comes back as text.
std::string RunTask(std::function<void()>& task) {
    std::string error;
    try {
        task();
    } catch (const std::exception& e) {
        error = e.what();
        if (error.empty()) error = "exception";
    } catch (...) {
        error = "unknown exception";
    }
    task = nullptr;
    return error;
}

}  // namespace

SdkThread::SdkThread(SdkHub& hub, std::string name) : hub_(hub), name_(std::move(name)) {}

SdkThread::~SdkThread() {
    // The hub joins before destroying; this only guards against a thread that outlived that by mistake.
    if (thread_.joinable()) thread_.join();
}

void SdkThread::Post(double delaySeconds, std::function<void()> task) {
    hub_.Enqueue(*this, delaySeconds, std::move(task));
}

bool SdkThread::IsCurrent() const {
    if (hub_.mode_ == SdkThreadMode::Inline) return hub_.inlineRunning_ == this;
    return id_ == std::this_thread::get_id();
}

bool SdkThread::DueNow() const {
    return hub_.paused_ == 0 && !queue_.empty() && queue_.front().due <= hub_.now_;
}

void SdkThread::RunLockstep() {
    tlsHub = &hub_;
    std::unique_lock lock(hub_.mutex_);
    for (;;) {
        wake_.wait(lock, [this] { return hasTask_ || hub_.stopping_; });
        if (!hasTask_) return;
        std::function<void()> task = std::move(task_);
        task_ = nullptr;
        tlsDue = taskDue_;
        lock.unlock();
        // Captured state dies inside, on this thread, before the main thread moves on.
        std::string error = RunTask(task);
        lock.lock();
        error_ = std::move(error);
        hasTask_ = false;
        hub_.done_.notify_one();
    }
}

void SdkThread::RunFree() {
    tlsHub = &hub_;
    std::unique_lock lock(hub_.mutex_);
    for (;;) {
        wake_.wait(lock, [this] { return hub_.stopping_ || DueNow(); });
        if (hub_.stopping_) return;
        std::pop_heap(queue_.begin(), queue_.end(), SdkHub::RunsLater);
        Task task = std::move(queue_.back());
        queue_.pop_back();
        tlsDue = task.due;
        runningDue_ = task.due;
        ++hub_.running_;
        lock.unlock();
        std::string error = RunTask(task.run);
        lock.lock();
        if (!error.empty()) hub_.failures_.push_back({this, std::move(error)});
        runningDue_ = std::numeric_limits<double>::infinity();
        --hub_.running_;
        hub_.done_.notify_all();  // a main thread waiting for an overdue task, or for a pause
    }
}

SdkHub::SdkHub(SdkThreadMode mode) : mode_(mode) {}

SdkHub::~SdkHub() { Shutdown(); }

SdkThreadMode SdkHub::DefaultMode() {
#if defined(__EMSCRIPTEN__) && !defined(__EMSCRIPTEN_PTHREADS__)
    return SdkThreadMode::Inline;
#else
    return SdkThreadMode::Lockstep;
#endif
}

void SdkHub::SetMode(SdkThreadMode mode) {
    std::lock_guard lock(mutex_);
    if (mode == mode_) return;
    if (!threads_.empty()) throw std::logic_error("the SDK thread mode is set before the first thread");
    mode_ = mode;
}

bool SdkHub::RunsLater(const Task& a, const Task& b) {
    if (a.due != b.due) return a.due > b.due;
    return a.seq > b.seq;
}

bool SdkHub::OnOwnThread() const { return tlsHub == this; }

SdkThread& SdkHub::CreateThread(std::string name) {
    std::lock_guard lock(mutex_);
    threads_.push_back(std::unique_ptr<SdkThread>(new SdkThread(*this, std::move(name))));
    SdkThread& thread = *threads_.back();
    if (!stopping_ && mode_ != SdkThreadMode::Inline) {
        // The worker blocks on mutex_ until we are done here, so id_ is set before it can run anything.
        thread.thread_ = std::thread(
            mode_ == SdkThreadMode::Free ? &SdkThread::RunFree : &SdkThread::RunLockstep, &thread);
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
    Task task{base + delaySeconds, nextSeq_++, &thread, std::move(run)};
    if (mode_ != SdkThreadMode::Free) {
        queue_.push_back(std::move(task));
        std::push_heap(queue_.begin(), queue_.end(), RunsLater);
        return;
    }
    thread.queue_.push_back(std::move(task));
    std::push_heap(thread.queue_.begin(), thread.queue_.end(), RunsLater);
    if (thread.DueNow()) thread.wake_.notify_one();
}

void SdkHub::AdvanceTo(double now) {
    if (OnOwnThread()) return;  // a task cannot wait for tasks; only the main thread drives the clock
    std::unique_lock lock(mutex_);
    if (mode_ == SdkThreadMode::Free) {
        AdvanceFree(lock, now);
        return;
    }
    while (!stopping_ && !queue_.empty() && queue_.front().due <= now) {
        std::pop_heap(queue_.begin(), queue_.end(), RunsLater);
        Task task = std::move(queue_.back());
        queue_.pop_back();
        now_ = std::max(now_, task.due);

        SdkThread& thread = *task.thread;
        if (mode_ == SdkThreadMode::Inline) {
            // As a worker would: the task sees itself as running on its thread, at its due time.
            inlineRunning_ = &thread;
            tlsHub = this;
            tlsDue = task.due;
            lock.unlock();
            std::string error = RunTask(task.run);
            tlsHub = nullptr;
            inlineRunning_ = nullptr;
            lock.lock();
            thread.error_ = std::move(error);
        } else {
            thread.task_ = std::move(task.run);
            thread.taskDue_ = task.due;
            thread.hasTask_ = true;
            thread.wake_.notify_one();
            done_.wait(lock, [&thread] { return !thread.hasTask_; });
        }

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

bool SdkHub::Overdue(double before) const {
    for (const auto& thread : threads_) {
        if (thread->runningDue_ < before) return true;
        if (!thread->queue_.empty() && thread->queue_.front().due < before) return true;
    }
    return false;
}

void SdkHub::AdvanceFree(std::unique_lock<std::mutex>& lock, double now) {
    if (now > now_) now_ = now;
    for (auto& thread : threads_)
        if (thread->DueNow()) thread->wake_.notify_one();
    const double limit = now_ - kFreeMaxLag;
    done_.wait(lock, [this, limit] { return stopping_ || paused_ > 0 || !Overdue(limit); });
    ReportFailures(lock);
}

void SdkHub::ReportFailures(std::unique_lock<std::mutex>& lock) {
    if (failures_.empty()) return;
    std::vector<Failure> failures;
    failures.swap(failures_);
    if (!onError_) return;
    ErrorHandler handler = onError_;
    lock.unlock();
    for (const Failure& f : failures) handler(*f.thread, f.what);
    lock.lock();
}

SdkHub::Pause::Pause(SdkHub& hub) : hub_(hub) {
    std::unique_lock lock(hub_.mutex_);
    if (hub_.mode_ != SdkThreadMode::Free || hub_.OnOwnThread()) return;
    ++hub_.paused_;
    hub_.done_.wait(lock, [this] { return hub_.running_ == 0 || hub_.stopping_; });
}

SdkHub::Pause::~Pause() {
    std::lock_guard lock(hub_.mutex_);
    if (hub_.mode_ != SdkThreadMode::Free || hub_.OnOwnThread()) return;
    if (--hub_.paused_ > 0) return;
    for (auto& thread : hub_.threads_)
        if (thread->DueNow()) thread->wake_.notify_one();
}

double SdkHub::Now() const {
    std::lock_guard lock(mutex_);
    return now_;
}

std::size_t SdkHub::Pending() const {
    std::lock_guard lock(mutex_);
    std::size_t n = queue_.size();
    for (const auto& thread : threads_) n += thread->queue_.size();
    return n;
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
        for (auto& thread : threads_) {
            for (Task& task : thread->queue_) dropped.push_back(std::move(task));
            thread->queue_.clear();
            thread->wake_.notify_one();
        }
        done_.notify_all();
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
