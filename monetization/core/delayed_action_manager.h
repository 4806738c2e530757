#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "monetization/core/thread_dispatcher.h"

namespace Monetization::Runtime::Utilities {

// Real (unscaled) time on the engine's clock: the virtual clock when headless, wall time in the window.
class Stopwatch {
public:
    void Restart();
    double ElapsedSeconds() const;
    std::int64_t ElapsedMilliseconds() const;

private:
    double start_ = 0;
};

class IDelayedActionService {
public:
    virtual ~IDelayedActionService() = default;
    // delay in seconds; an empty name writes no log lines.
    virtual void AddAction(Action action, float delay, std::string_view actionName) = 0;
};

// Delayed actions timed on real time, so a slowed or paused game does not lengthen them. Main thread only.
// Due entries run newest first; entries added during a tick are first looked at in the next one. An action
// that throws is logged under SDK and dropped.
class PerformantParallelActions final : public IDelayedActionService, public ITickable {
public:
    PerformantParallelActions();
    void AddAction(Action action, float delay, std::string_view actionName) override;
    void Tick() override;
    std::size_t PendingCount() const { return _delayedActions.size(); }

private:
    struct ActionData {
        Action action;
        float delay = 0;
        std::string actionName;
        Stopwatch stopwatch;
    };
    void Invoke(std::size_t index);
    std::vector<ActionData> _delayedActions;
};

// The process's delayed-action list, created on first use and ticked by the frame loop right after the
// dispatcher.
class DelayedActionManager {
public:
    DelayedActionManager() = delete;
    static void Add(Action action, float delay, std::string_view actionName = {});
    static IDelayedActionService& actionService();
    static ITickable& GetTickable();
};

}  // namespace Monetization::Runtime::Utilities
