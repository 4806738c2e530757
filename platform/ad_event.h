#pragma once
#include <cstddef>
#include <functional>
#include <mutex>
#include <utility>
#include <vector>

namespace platform {

// A multicast SDK event. Handlers may be added and removed from any thread, also from inside a handler;
// Raise calls the handlers present when it starts that are still subscribed when their turn comes, on the
// raising thread.
template <class... Args>
class AdEvent {
  public:
    using Handler = std::function<void(const Args&...)>;

    // Returns an id for Remove.
    int Add(Handler handler) {
        std::lock_guard lock(mutex_);
        const int id = nextId_++;
        handlers_.emplace_back(id, std::move(handler));
        return id;
    }
    int operator+=(Handler handler) { return Add(std::move(handler)); }
    void Remove(int id) {
        std::lock_guard lock(mutex_);
        std::erase_if(handlers_, [id](const auto& h) { return h.first == id; });
    }
    void Clear() {
        std::lock_guard lock(mutex_);
        handlers_.clear();
    }
    std::size_t Count() const {
        std::lock_guard lock(mutex_);
        return handlers_.size();
    }

    // SDK side.
    void Raise(const Args&... args) const {
        std::vector<std::pair<int, Handler>> copy;
        {
            std::lock_guard lock(mutex_);
            if (handlers_.empty()) return;
            copy = handlers_;
        }
        for (auto& [id, fn] : copy) {
            if (!Live(id) || !fn) continue;
            fn(args...);
        }
    }

  private:
    bool Live(int id) const {
        std::lock_guard lock(mutex_);
        for (const auto& h : handlers_)
            if (h.first == id) return true;
        return false;
    }

    mutable std::mutex mutex_;
    std::vector<std::pair<int, Handler>> handlers_;
    int nextId_ = 1;
};

}  // namespace platform
