#pragma once
#include <string>
#include <string_view>

#include "engine/math.h"
#include "engine/object.h"
#include "engine/render.h"

namespace shiftrace::PelmoraBonus {

// Scrolls the texture of a water surface along its length.
class WaterDisplacement : public engine::Component {
public:
    engine::Ref<engine::ShapeRenderer> m_renderer;
    std::string propertyName = "_MainTex";
    float scrollSpeed = 0.3f;

    // The offset of a texture property on this surface's own material instance; zero for other properties.
    engine::Vec2 GetTextureOffset(std::string_view property) const;

    void LateUpdate() override;

private:
    // The flat-colour renderer has no material of its own; the surface keeps its instance's offset here.
    engine::Vec2 offset_{};
};

}  // namespace shiftrace::PelmoraBonus
