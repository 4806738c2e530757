#pragma once
#include <atomic>
#include <cstddef>
#include <exception>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "engine/log.h"

namespace engine {

// Hand-off from other threads to the main thread; drained once per frame before the updates.
class MainThreadQueue {
public:
  // Room for a burst of hand-offs up front, so neither posting nor the per-frame drain grows the lists.
  static constexpr std::size_t kReserved = 64;
  MainThreadQueue() {
      pending_.reserve(kReserved);
      running_.reserve(kReserved);
  }
  // Any thread.
  void Post(std::function<void()> fn) {
      std::lock_guard lock(mutex_);
      pending_.push_back(std::move(fn));
      hasWork_.store(true, std::memory_order_release);
    }
    // Main thread.
    void Drain() {
        if (!hasWork_.load(std::memory_order_acquire)) return;  // idle frames stay lock-free
        {
            std::lock_guard lock(mutex_);
            running_.swap(pending_);
            hasWork_.store(false, std::memory_order_release);
        }
        // One failing callback must neither stop the rest nor leave them to run again on a later frame.
        for (auto& fn : running_) {
            try {
                if (fn) fn();
            } catch (const std::exception& e) {
                Debug::LogError(std::string("Main-thread callback failed: ") + e.what());
            } catch (...) {
                Debug::LogError("Main-thread callback failed: unknown exception");
            }
        }
        running_.clear();
    }

private:
    std::mutex mutex_;
    std::atomic<bool> hasWork_{false};
    std::vector<std::function<void()>> pending_;
    std::vector<std::function<void()>> running_;
};

}  // namespace engine
