#pragma once
#include "engine/audio.h"
#include "engine/object.h"
#include "engine/physics.h"
#include "game/race/race_services.h"

namespace shiftrace {

// The vibration manager's pulse for a collected key; registered by the vibration manager like the race's other
// pulses, checked for absence before every call.
class RaceKeyVibration : public RaceSlot<RaceKeyVibration> {
public:
    virtual ~RaceKeyVibration() = default;
    virtual void VibrateOnKeyPickup() = 0;
};

// A key on the track, picked once. Keys are neither counted nor stored.
class KeyPickup : public engine::Component {
public:
    engine::Ref<engine::GameObject> gfx;
    engine::Ref<engine::AudioSource> sfx;
    engine::Ref<engine::Collider> m_collider;
    bool isPicked = false;

    void Pick();
};

}  // namespace shiftrace
