/*
 * Lets a panel's own event system run only when no other is active.
 */
#include "monetization/core/event_system_enabler.h"

#include <vector>

#include "engine/runtime.h"

namespace Monetization::Runtime::Utilities {

void EventSystemEnabler::OnEnable() {
    std::vector<EventSystem*> systems;
    engine::Runtime::Current().FindObjectsOfType(systems);
    bool another = false;
    // Its own system is left out of the search; otherwise, once enabled, it would count as the
    // other one and switch itself off.
    for (auto* s : systems) another = another || (s != m_EventSystem.Get() && s->isActiveAndEnabled());
    const bool on = !another;
    if (auto* es = m_EventSystem.Get()) es->SetEnabled(on);
    if (auto* im = m_InputModule.Get()) im->SetEnabled(on);
}

}  // namespace Monetization::Runtime::Utilities
