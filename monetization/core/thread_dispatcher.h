#pragma once
#include <atomic>
#include <deque>
#include <functional>
#include <mutex>
#include <string_view>

namespace Monetization::Runtime::Utilities {

using Action = std::function<void()>;

// Called once per frame on the main thread.
class ITickable {
public:
    virtual ~ITickable() = default;
    virtual void Tick() = 0;
};

class IDispatcherService {
public:
    virtual ~IDispatcherService() = default;
    virtual void Enqueue(Action action) = 0;
};

// Actions handed over from any thread, run on the main thread at the next tick. The queue's lock is held while
// the tick runs them, so an action may enqueue more (they run in the same tick) and other threads wait until
// the tick is done. An idle tick is one acquire load.
class CustomDispatcher final : public IDispatcherService, public ITickable {
public:
    CustomDispatcher() = default;
    CustomDispatcher(const CustomDispatcher&) = delete;
    CustomDispatcher& operator=(const CustomDispatcher&) = delete;

    // Any thread. A null action is queued too and skipped when its turn comes.
    void Enqueue(Action action) override;
    // Main thread. An action that throws is logged under Dispatcher, reported as an unhandled exception,
    // and the next one runs.
    void Tick() override;

private:
    std::recursive_mutex adEventsQueueLock_;
    std::deque<Action> adEventsQueue;
    std::atomic<bool> adEventsQueueEmpty{true};
};

// Receives what a dispatched action threw (AppMetrica's unhandled-exception report).
using UnhandledExceptionReporter = std::function<void(std::string_view message, std::string_view stackTrace)>;

// The process's main-thread dispatcher. Created on first use, which also hooks it into the frame loop (after
// the Update pass, before the delayed-action list): nobody ticks it by hand. The first use must be on the main
// thread or on an SDK thread while the main thread waits on it; Enqueue itself is safe from any thread after.
class ThreadDispatcher {
public:
    ThreadDispatcher() = delete;
    static void Enqueue(Action action);
    static IDispatcherService& dispatcher();
    static ITickable& GetTickable();
    // Main thread. Empty: exceptions are only logged.
    static void SetUnhandledExceptionReporter(UnhandledExceptionReporter reporter);
};

}  // namespace Monetization::Runtime::Utilities
