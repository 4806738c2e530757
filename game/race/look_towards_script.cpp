#include "game/race/look_towards_script.h"

namespace shiftrace {

void LookTowardsScript::LateUpdate() {
    engine::GameObject* other = ObjectPosToLookAt.Get();
    if (!other) return;
    const engine::Vec3 to = other->transform().position() - transform().position();
    // Standing on the point itself gives no direction; keep the last one.
    if (to.Length() > 1e-5f) transform().LookAt(other->transform().position());
}

}  // namespace shiftrace
