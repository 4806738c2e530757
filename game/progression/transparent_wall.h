#pragma once
#include <vector>

#include "engine/math.h"
#include "engine/render.h"
#include "engine/runtime.h"

namespace shiftrace {

// A yard wall that turns see-through while it stands between the camera and the walking character. Materials
// are colours: the renderer draws the first of the list it is given.
class TransparentWall : public engine::Component {
  public:
    engine::Ref<engine::ShapeRenderer> _renderer;
    std::vector<engine::Color> transparentMaterials;
    std::vector<engine::Color> normalMaterials;  // taken from the renderer at creation

    void SetToTransparent();
    void SetToNormal();
    bool IsTransparent() const { return transparent_; }

    void Awake() override;

  private:
    void Apply(const std::vector<engine::Color>& materials);
    bool transparent_ = false;
};

}  // namespace shiftrace
