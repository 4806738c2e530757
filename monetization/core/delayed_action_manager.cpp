#include "monetization/core/delayed_action_manager.h"

#include <fmt/format.h>

#include <cmath>

#include "engine/runtime.h"
#include "monetization/core/message.h"
#include "monetization/core/utility_services.h"

namespace Monetization::Runtime::Utilities {

using Logger::Message;
using Logger::Tag;

namespace {
// Summed frame steps land a hair short of exact delays (6 x 1/60 < 0.1); the engine's waits allow the same.
constexpr double kSlack = 1e-9;
double RealNow() { return engine::Runtime::Current().time().unscaledTime; }
}  // namespace

void Stopwatch::Restart() { start_ = RealNow(); }
double Stopwatch::ElapsedSeconds() const { return RealNow() - start_; }
std::int64_t Stopwatch::ElapsedMilliseconds() const {
    return static_cast<std::int64_t>(std::floor((ElapsedSeconds() + kSlack) * 1000.0));
}

PerformantParallelActions::PerformantParallelActions() { _delayedActions.reserve(8); }

void PerformantParallelActions::AddAction(Action action, float delay, std::string_view actionName) {
    if (!action) return;
    ActionData entry{std::move(action), delay, std::string(actionName), {}};
    entry.stopwatch.Restart();
    if (!actionName.empty())
        Message::Log(Tag::SDK, fmt::format("Added action '{}' to be invoked after {}s delay", actionName, delay));
    _delayedActions.push_back(std::move(entry));
}

void PerformantParallelActions::Tick() {
    // From the end, so removing a due entry never shifts one this walk has still to visit; entries added by
    // an action land above the index and wait for the next tick.
    for (std::size_t i = _delayedActions.size(); i-- > 0;) {
        const ActionData& entry = _delayedActions[i];
        if (entry.stopwatch.ElapsedSeconds() + kSlack >= static_cast<double>(entry.delay)) Invoke(i);
    }
}

void PerformantParallelActions::Invoke(std::size_t index) {
    // The action may add entries and grow the list: run a moved-out copy and remove by index afterwards.
    Action action;
    {
        ActionData& entry = _delayedActions[index];
        if (!entry.actionName.empty())
            Message::Log(Tag::SDK, fmt::format("Invoking action '{}', Elapsed {} milliseconds", entry.actionName,
                                                entry.stopwatch.ElapsedMilliseconds()));
        entry.stopwatch.Restart();
        action = std::move(entry.action);
    }
    try {
        action();
    } catch (const std::exception& e) {
        Message::LogException(Tag::SDK, e);
    } catch (...) {
        Message::LogUnknownException(Tag::SDK);
    }
    _delayedActions.erase(_delayedActions.begin() + static_cast<std::ptrdiff_t>(index));
}

void DelayedActionManager::Add(Action action, float delay, std::string_view actionName) {
    detail::Services().actions.AddAction(std::move(action), delay, actionName);
}
IDelayedActionService& DelayedActionManager::actionService() { return detail::Services().actions; }
ITickable& DelayedActionManager::GetTickable() { return detail::Services().actions; }

}  // namespace Monetization::Runtime::Utilities
