#pragma once
#include <functional>
#include <string>
#include <vector>

#include "engine/object.h"
#include "engine/physics.h"

namespace shiftrace {

// Scene wiring without code: raises OnEnter for a collider that enters this trigger volume carrying one of the
// listed tags.
class EventTrigger3D : public engine::Component {
public:
    std::vector<std::function<void(engine::Collider&)>> OnEnter;
    std::vector<std::string> tagsToCompare;
    // Hide this object after its first reaction.
    bool disableOnTrigger = false;

    void OnTriggerEnter(engine::Collider& other) override;
};

}  // namespace shiftrace
