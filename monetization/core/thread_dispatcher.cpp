/*
 * Runs queued actions on the main thread from a frame hook and turns what they throw into log
 * entries and an optional report. The static ThreadDispatcher calls all reach one UtilityServices
 * object held by the current engine runtime, whose construction installs the hook. Enqueue fills
 * the queue and Tick drains it, both under the same lock.
 */
#include "monetization/core/thread_dispatcher.h"

#include "engine/runtime.h"
#include "monetization/core/message.h"
#include "monetization/core/utility_services.h"

namespace Monetization::Runtime::Utilities {

using Logger::Message;
using Logger::Tag;

namespace detail {

UtilityServices::UtilityServices() {
    // Ticked by the frame loop itself, right after the Update pass, so queued work runs before any host exists.
    engine::Runtime::Current().AddUpdateHook([this] {
        dispatcher.Tick();
        actions.Tick();
    });
}

UtilityServices& Services() { return engine::Runtime::Current().Static<UtilityServices>(); }

}  // namespace detail

void CustomDispatcher::Enqueue(Action action) {
    std::lock_guard lock(adEventsQueueLock_);
    adEventsQueue.push_back(std::move(action));
    // Written while the lock is held, like the store in Tick, so the flag cannot be left saying
    // empty while an action waits.
    adEventsQueueEmpty.store(false, std::memory_order_seq_cst);
}

void CustomDispatcher::Tick() {
    if (adEventsQueueEmpty.load(std::memory_order_acquire)) return;
    std::lock_guard lock(adEventsQueueLock_);
    while (!adEventsQueue.empty()) {
        // Taken off the queue before it runs, so an action that throws is not run a second time.
        Action action = std::move(adEventsQueue.front());
        adEventsQueue.pop_front();
        if (!action) continue;
        try {
            action();
        } catch (const std::exception& e) {
            Message::LogException(Tag::Dispatcher, e);
            if (auto& report = detail::Services().reporter) report(e.what(), Logger::ExceptionStackTrace(e));
        } catch (...) {
            Message::LogUnknownException(Tag::Dispatcher);
            if (auto& report = detail::Services().reporter) report(Logger::kUnknownExceptionMessage, Logger::kNoStackTrace);
        }
    }
    // Still under the lock, so no other thread can have queued an action between the last empty
    // check and this store.
    adEventsQueueEmpty.store(true, std::memory_order_seq_cst);
}

void ThreadDispatcher::Enqueue(Action action) { detail::Services().dispatcher.Enqueue(std::move(action)); }
IDispatcherService& ThreadDispatcher::dispatcher() { return detail::Services().dispatcher; }
ITickable& ThreadDispatcher::GetTickable() { return detail::Services().dispatcher; }
void ThreadDispatcher::SetUnhandledExceptionReporter(UnhandledExceptionReporter reporter) {
    detail::Services().reporter = std::move(reporter);
}

}  // namespace Monetization::Runtime::Utilities
