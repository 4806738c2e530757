/*
 * Recomputes the scroll offset from total time rather than adding up steps, and leaves it
 * unchanged without a renderer.
 */
#include "game/race/water_displacement.h"

#include "engine/runtime.h"

namespace shiftrace::PelmoraBonus {

engine::Vec2 WaterDisplacement::GetTextureOffset(std::string_view property) const {
    return property == propertyName ? offset_ : engine::Vec2{};
}

void WaterDisplacement::LateUpdate() {
    if (!m_renderer) return;
    offset_ = {engine::Time::time() * scrollSpeed, 0};
}

}  // namespace shiftrace::PelmoraBonus
