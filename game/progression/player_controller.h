#pragma once
#include "engine/animation.h"
#include "engine/math.h"
#include "engine/physics.h"
#include "engine/render.h"
#include "engine/runtime.h"
#include "game/progression/model_type.h"

namespace shiftrace {

class WallDetector;

// The meta yard's walking character, steered by the joystick axes: it speeds up while the stick is pushed,
// brakes twice as fast when it is released (a released stick stops it at once: the move is scaled by the
// axes), turns its model towards the stick and reports every step it takes.
class PlayerController : public engine::Component {
  public:
    static constexpr const char* kSpeedParameter = "Speed";

    MetaEvent<engine::Vec3> OnMove;  // on every step, with the character's position
    engine::Ref<engine::CharacterController> cc;
    engine::Ref<engine::Animator> animator;
    engine::Ref<engine::GameObject> model;  // the part that turns
    engine::Ref<engine::Camera> followCamera;
    engine::Ref<WallDetector> wallDetector;
    float maxSpeed = 5;
    float acceleration = 10;
    float rotationSpeed = 10;
    float speed = 0;

    void EnableFollowCamera();
    void DisableFollowCamera();

    void Awake() override;
    void Update() override;
    void OnTriggerEnter(engine::Collider& other) override;
};

}  // namespace shiftrace
