#pragma once
#include <functional>
#include <string>

#include "engine/runtime.h"

namespace platform {

// What QA automation may ask of the game beyond taps on named buttons. The game fills these in when a race
// is on screen; empty hooks mean there is nothing to act on.
struct AutomationHooks {
    // Presses form button `index` of the race's button row; false with *error when there is none.
    std::function<bool(int index, std::string* error)> tapForm;
    // The player's runner switches at once to the best form of the level's set on each terrain it enters.
    bool autopilot = false;
};

inline AutomationHooks& Automation() { return engine::Runtime::Current().Static<AutomationHooks>(); }

}  // namespace platform
