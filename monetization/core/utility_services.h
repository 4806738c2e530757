#pragma once
#include "monetization/core/delayed_action_manager.h"
#include "monetization/core/thread_dispatcher.h"

namespace Monetization::Runtime::Utilities::detail {

// One per process: the dispatcher and the delayed-action list, created together so that their frame hook
// ticks them in a fixed order (dispatcher first) whichever is used first.
struct UtilityServices {
    UtilityServices();
    CustomDispatcher dispatcher;
    PerformantParallelActions actions;
    UnhandledExceptionReporter reporter;
};

UtilityServices& Services();

}  // namespace Monetization::Runtime::Utilities::detail
