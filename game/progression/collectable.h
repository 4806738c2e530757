#pragma once
#include "engine/animation.h"
#include "engine/audio.h"
#include "engine/math.h"
#include "engine/physics.h"
#include "engine/runtime.h"
#include "game/progression/model_type.h"

namespace shiftrace {

// A pickup in the meta yard: the walking character collects it by walking into it, once.
class Collectable : public engine::Component {
  public:
    engine::Ref<engine::GameObject> gfx;
    engine::Ref<engine::AudioSource> sfx;
    engine::Ref<engine::ParticleSystem> pfx;
    engine::Ref<engine::Collider> _collider;
    MetaEvent<engine::Vec3> OnCollect;  // with the pickup's position

    // Effect and sound, the pickup disappears and takes no more contacts.
    void Collect();
};

}  // namespace shiftrace
