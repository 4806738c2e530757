/*
 * Casts a ray from this object toward the given position and moves the see-through state from the
 * wall hit last to the one hit now.
 */
#include "game/progression/wall_detector.h"

#include "game/progression/transparent_wall.h"

namespace shiftrace {

void WallDetector::DetectWalls(engine::Vec3 playerPos) {
    // Restored before the cast, so the early returns below cannot leave the old wall see-through.
    if (TransparentWall* last = lastWallHit.Get()) last->SetToNormal();
    const engine::Vec3 from = transform().position();
    if (!engine::Physics::Raycast(from, playerPos - from, wallHit, maxRaycastDistance, wallLayerMask)) return;
    TransparentWall* wall =
        wallHit.collider ? wallHit.collider->gameObject().GetComponent<TransparentWall>() : nullptr;
    if (!wall) return;
    lastWallHit = wall;
    wall->SetToTransparent();
}

}  // namespace shiftrace
