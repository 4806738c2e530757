#pragma once
#include "engine/object.h"
#include "engine/render.h"

namespace shiftrace {

// What a container shows of its hero: the model object, the renderer of its body and that of its extra item
// (absent for a hero without one).
struct ModelDisplay {
    engine::Ref<engine::GameObject> model;
    engine::Ref<engine::ShapeRenderer> skin;
    engine::Ref<engine::ShapeRenderer> additionalSkin;
};

}  // namespace shiftrace
