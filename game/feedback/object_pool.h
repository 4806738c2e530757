#pragma once
#include <concepts>
#include <deque>
#include <functional>
#include <memory>

#include "engine/object.h"

namespace shiftrace {

// Something a pool hands out: the pool sets ReturnToPool on every object it creates, and the object calls it
// when it is done.
class IPoolable {
  public:
    virtual ~IPoolable() = default;
    std::function<void()> ReturnToPool;
};

// Reuses components of one kind, first returned first handed out. The template is the code that makes a
// new copy (the engine's templates are builders). The pool neither hides, resets nor checks what comes back;
// that is the caller's and the object's concern. An idle object destroyed meanwhile is skipped, and an
// object returned after its pool is gone is simply not taken back.
template <class T>
requires std::derived_from<T, engine::Component> && std::derived_from<T, IPoolable>
class ObjectPool {
  public:
    using Template = std::function<T*()>;

    explicit ObjectPool(Template templateCopy) : template_(std::move(templateCopy)) {}
    ObjectPool(const ObjectPool&) = delete;
    ObjectPool& operator=(const ObjectPool&) = delete;

    // An idle object as it was returned, or a new copy of the template (null when the template makes none).
    T* Get() {
        while (!idle_->empty()) {
            T* obj = idle_->front().Get();
            idle_->pop_front();
            if (obj) return obj;
        }
        T* obj = template_ ? template_() : nullptr;
        if (!obj) return nullptr;
        std::weak_ptr<Queue> pool = idle_;
        engine::Ref<T> self(obj);
        obj->ReturnToPool = [pool, self] {
            if (auto q = pool.lock())
                if (self) q->push_back(self);
        };
        return obj;
    }

    void Return(T* obj) {
        if (obj) idle_->push_back(engine::Ref<T>(obj));
    }

    std::size_t IdleCount() const { return idle_->size(); }

  private:
    using Queue = std::deque<engine::Ref<T>>;
    Template template_;
    std::shared_ptr<Queue> idle_ = std::make_shared<Queue>();
};

}  // namespace shiftrace
