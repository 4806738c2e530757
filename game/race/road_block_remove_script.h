#pragma once
#include <functional>
#include <vector>

#include "engine/animation.h"
#include "engine/audio.h"
#include "engine/object.h"
#include "engine/physics.h"

namespace shiftrace {

// A wooden road block: its trigger volume is terrain "WoodBlocksToBreak", its solid collider stops runners
// until a strong form smashes it.
class RoadBlockRemoveScript : public engine::Component {
public:
    engine::Ref<engine::Collider> m_trigger;
    engine::Ref<engine::Collider> m_collider;
    engine::Ref<engine::GameObject> explosionPoint;
    std::vector<engine::Ref<engine::Rigidbody>> breakawayParts;
    engine::Ref<engine::ParticleSystem> pfx;
    engine::Ref<engine::AudioSource> sfx;
    float destroyFXDelay = 1;
    float partsDisableDelay = 2.5f;
    float explosionForce = 4;
    float upwardModifier = 0.5f;
    float explosionRadius = 0.5f;
    // Raised on removal, for scene wiring.
    std::vector<std::function<void()>> OnBreak;

    bool IsRemoved() const { return isRemoved_; }
    void Remove();
    void DestroyFXDelayed();
    void DisableParts();

private:
    bool isRemoved_ = false;
};

// Attaches the block behaviour to the level builder's "RoadBlock" props.
void RegisterRoadBlockProp();

}  // namespace shiftrace
