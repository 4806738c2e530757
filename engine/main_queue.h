#pragma once
#include <atomic>
#include <functional>
#include <mutex>
#include <vector>

namespace engine {

// Hand-off from other threads to the main thread; drained once per frame before the updates.
class MainThreadQueue {
public:
    void Post(std::function<void()> fn) {
        std::lock_guard lock(mutex_);
        pending_.push_back(std::move(fn));
        hasWork_.store(true, std::memory_order_release);
    }
    void Drain() {
        if (!hasWork_.load(std::memory_order_acquire)) return;  // idle frames stay lock-free
        {
            std::lock_guard lock(mutex_);
            running_.swap(pending_);
            hasWork_.store(false, std::memory_order_release);
        }
        for (auto& fn : running_) fn();
        running_.clear();
    }

private:
    std::mutex mutex_;
    std::atomic<bool> hasWork_{false};
    std::vector<std::function<void()>> pending_;
    std::vector<std::function<void()>> running_;
};

}  // namespace engine
