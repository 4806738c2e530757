#include "game/race/event_trigger_3d.h"

namespace shiftrace {

void EventTrigger3D::OnTriggerEnter(engine::Collider& other) {
    for (const std::string& tag : tagsToCompare) {
        if (!other.gameObject().CompareTag(tag)) continue;
        // Index loop: a handler may add handlers.
        for (std::size_t i = 0; i < OnEnter.size(); ++i)
            if (OnEnter[i]) OnEnter[i](other);
        if (disableOnTrigger) gameObject().SetActive(false);
        return;
    }
}

}  // namespace shiftrace
