/*
 * Swaps the renderer's colour between two lists, with the colour found at Awake kept as the normal
 * one.
 */
#include "game/progression/transparent_wall.h"

namespace shiftrace {

void TransparentWall::Awake() {
    if (engine::ShapeRenderer* r = _renderer.Get()) normalMaterials = {r->color};
}

void TransparentWall::Apply(const std::vector<engine::Color>& materials) {
    engine::ShapeRenderer* r = _renderer.Get();
    // With an empty list or no renderer the colour stays as it is.
    if (r && !materials.empty()) r->color = materials.front();
}

void TransparentWall::SetToTransparent() {
    Apply(transparentMaterials);
    transparent_ = true;
}

void TransparentWall::SetToNormal() {
    Apply(normalMaterials);
    transparent_ = false;
}

}  // namespace shiftrace
