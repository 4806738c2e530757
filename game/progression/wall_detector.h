#pragma once
#include "engine/math.h"
#include "engine/physics.h"
#include "engine/runtime.h"

namespace shiftrace {

class TransparentWall;

// Sits on the camera side of the walking character and, on every step, makes the wall between itself and the
// character see-through: at most one at a time, and it stays so until the character moves again.
class WallDetector : public engine::Component {
  public:
    int wallLayerMask = 0;
    float maxRaycastDistance = 20;
    engine::Ref<TransparentWall> lastWallHit;
    engine::RaycastHit wallHit;

    void DetectWalls(engine::Vec3 playerPos);
};

}  // namespace shiftrace
