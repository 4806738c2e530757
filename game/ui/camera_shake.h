#pragma once
#include "engine/object.h"
#include "game/race/race_services.h"

namespace shiftrace {

// On the race camera: shakes it while the speed booster runs.
class CameraShake : public engine::Component, public RaceCameraShake {
public:
    float speedBoostShake = 0.1f;

    // An endless position shake around where the camera is now.
    void ShakeOnSpeedBoost() override;
    // Ends the shake with the camera back at rest.
    void Stop();

    void Awake() override;
};

}  // namespace shiftrace
