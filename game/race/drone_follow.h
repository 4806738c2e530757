#pragma once
#include <string_view>

#include "engine/math.h"
#include "engine/object.h"
#include "engine/render.h"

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

// The drawing of the drone at `index` in the player's list of drones (the order the shop sells them in);
// empty for an index with no drawing.
std::string_view DroneArtFor(int index);

// A drone's drawing in flight: it bobs on the air, leans into the way it moves and its rotors spin too fast
// to see. Poses the parts of drawings built as the drone drawings are ("Body", "RotorLeft", "RotorRight");
// works on parts set up once, so a frame allocates nothing.
class DroneLook : public engine::Component {
public:
    static constexpr float kBob = 0.07f;       // world units up and down
    static constexpr float kMaxLean = 16.f;    // degrees
    static constexpr float kRotorRate = 38.f;  // radians a second

    engine::Ref<engine::ArtRenderer> art;

    // Draws the drone at `index` on `art` with its parts; call once after the fields are set.
    void Setup(int index);

    void LateUpdate() override;

private:
    void Pose(float dt);

    float time_ = 0;
    float lean_ = 0;
    engine::Vec3 last_{};
    bool seen_ = false;  // last_ holds a position from an earlier frame
};

}  // namespace shiftrace
