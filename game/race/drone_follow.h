#pragma once
#include "engine/math.h"
#include "engine/object.h"

namespace shiftrace {

// A drone that trails its target with critically damped smoothing.
class DroneFollow : public engine::Component {
public:
    engine::Ref<engine::GameObject> target;  // followed by its transform
    float maxSpeed = 5;
    float smoothTime = 0.7f;
    engine::Vec3 currentVelocity{};

    void Update() override;

    // One step of the smoothing from `current` toward `goal`; `velocity` carries the state between steps. The
    // distance the smoothing reacts to is capped at maxSpeed * smoothTime, which caps the speed near maxSpeed.
    static engine::Vec3 SmoothDamp(engine::Vec3 current, engine::Vec3 goal, engine::Vec3& velocity, float smoothTime,
                                   float maxSpeed, float deltaTime);
};

}  // namespace shiftrace
