#pragma once
#include "engine/audio.h"
#include "engine/object.h"

namespace shiftrace {

// Footstep sounds of a runner model, called by the model's animation events.
class Footsteps : public engine::Component {
public:
    engine::Ref<engine::AudioSource> leftFoot;
    engine::Ref<engine::AudioSource> rightFoot;

    // 0 is the right foot, anything else the left.
    void OnFootstep(int index);
};

}  // namespace shiftrace
