#pragma once
#include "engine/object.h"

namespace shiftrace {

// Keeps its object facing another one, after every per-frame update (so after the other has moved).
class LookTowardsScript : public engine::Component {
public:
    engine::Ref<engine::GameObject> ObjectPosToLookAt;  // faced by its transform's position

    void LateUpdate() override;
};

}  // namespace shiftrace
