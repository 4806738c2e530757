#pragma once
#include <coroutine>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <utility>

namespace engine {

class Component;

enum class WaitKind : std::uint8_t { None, Frame, ScaledSeconds, RealSeconds, EndOfFrame, Until, While };

// Scheduler record of one started routine (the outermost coroutine and the innermost one it is waiting in).
struct RoutineState {
    std::uint64_t id = 0;
    Component* owner = nullptr;
    std::coroutine_handle<> top;
    std::coroutine_handle<> current;
    WaitKind wait = WaitKind::None;
    double until = 0;
    std::uint64_t waitFrame = 0;
    std::function<bool()> predicate;
    bool running = false;
    bool finished = false;
    bool stopRequested = false;
};

// A suspendable routine: write a coroutine returning Routine and start it with Component::StartRoutine, or
// co_await it inside another routine to run it nested (the outer one resumes when the inner one ends).
class [[nodiscard]] Routine {
public:
    struct promise_type;
    using Handle = std::coroutine_handle<promise_type>;

    struct promise_type {
        RoutineState* state = nullptr;
        std::coroutine_handle<> continuation;

        Routine get_return_object() { return Routine(Handle::from_promise(*this)); }
        std::suspend_always initial_suspend() noexcept { return {}; }
        struct FinalAwaiter {
            bool await_ready() noexcept { return false; }
            std::coroutine_handle<> await_suspend(Handle h) noexcept {
                auto& p = h.promise();
                if (p.continuation) {
                    p.state->current = p.continuation;
                    return p.continuation;
                }
                p.state->finished = true;
                return std::noop_coroutine();
            }
            void await_resume() noexcept {}
        };
        FinalAwaiter final_suspend() noexcept { return {}; }
        void return_void() {}
        void unhandled_exception();
        // Frames come from a per-thread recycling pool, so starting a routine allocates nothing once a
        // routine of that size has ended before.
        static void* operator new(std::size_t size);
        static void operator delete(void* frame, std::size_t size) noexcept;
    };

    Routine() = default;
    explicit Routine(Handle h) : h_(h) {}
    Routine(Routine&& o) noexcept : h_(std::exchange(o.h_, {})) {}
    Routine& operator=(Routine&& o) noexcept {
        if (this != &o) {
            if (h_) h_.destroy();
            h_ = std::exchange(o.h_, {});
        }
        return *this;
    }
    ~Routine() {
        if (h_) h_.destroy();
    }
    Handle Release() { return std::exchange(h_, {}); }
    bool Valid() const { return static_cast<bool>(h_); }

    // Nesting: the inner routine starts at once and the outer one waits until it ends.
    bool await_ready() const noexcept { return !h_ || h_.done(); }
    std::coroutine_handle<> await_suspend(Handle parent) noexcept {
        auto& p = h_.promise();
        p.state = parent.promise().state;
        p.continuation = parent;
        p.state->current = h_;
        return h_;
    }
    void await_resume() const noexcept {}

private:
    Handle h_;
};

namespace detail {
RoutineState& StateOf(Routine::Handle h);
std::uint64_t FrameCount();
double ScaledNow();
double RealNow();
bool InEndOfFramePass();
}  // namespace detail

// Wait until the next frame.
struct WaitFrame {
    bool await_ready() const noexcept { return false; }
    void await_suspend(Routine::Handle h) const {
        auto& s = detail::StateOf(h);
        s.wait = WaitKind::Frame;
        s.waitFrame = detail::FrameCount();
    }
    void await_resume() const noexcept {}
};

// Wait the given seconds of scaled game time (never ends while the time scale is 0).
struct WaitSeconds {
    double seconds;
    bool await_ready() const noexcept { return false; }
    void await_suspend(Routine::Handle h) const {
        auto& s = detail::StateOf(h);
        s.wait = WaitKind::ScaledSeconds;
        s.until = detail::ScaledNow() + seconds;
        s.waitFrame = detail::FrameCount();
    }
    void await_resume() const noexcept {}
};

// Wait the given seconds of real (unscaled) time.
struct WaitRealSeconds {
    double seconds;
    bool await_ready() const noexcept { return false; }
    void await_suspend(Routine::Handle h) const {
        auto& s = detail::StateOf(h);
        s.wait = WaitKind::RealSeconds;
        s.until = detail::RealNow() + seconds;
        s.waitFrame = detail::FrameCount();
    }
    void await_resume() const noexcept {}
};

// Wait until every update of this frame has run.
struct WaitEndOfFrame {
    bool await_ready() const noexcept { return false; }
    void await_suspend(Routine::Handle h) const {
        auto& s = detail::StateOf(h);
        s.wait = WaitKind::EndOfFrame;
        s.waitFrame = detail::FrameCount() + (detail::InEndOfFramePass() ? 1 : 0);
    }
    void await_resume() const noexcept {}
};

namespace detail {
// Checked once per frame after the updates, from the next frame on.
template <WaitKind Kind>
struct WaitCondition {
    std::function<bool()> predicate;
    bool await_ready() const noexcept { return false; }
    void await_suspend(Routine::Handle h) {
        auto& s = StateOf(h);
        s.wait = Kind;
        s.predicate = std::move(predicate);
        s.waitFrame = FrameCount();
    }
    void await_resume() const noexcept {}
};
}  // namespace detail

// Resumes once the predicate holds / once it no longer holds.
using WaitUntil = detail::WaitCondition<WaitKind::Until>;
using WaitWhile = detail::WaitCondition<WaitKind::While>;

}  // namespace engine
