/*
 * Moves the yard character each frame from the two input axes, turns its model and raises OnMove,
 * to which Awake ties the wall detector. Touching a collectable's trigger collects it.
 */
#include "game/progression/player_controller.h"

#include <algorithm>

#include "engine/input.h"
#include "engine/tween.h"
#include "game/progression/collectable.h"
#include "game/progression/wall_detector.h"

namespace shiftrace {

void PlayerController::Awake() {
    // Walls between the camera and the character turn see-through as it walks.
    engine::Ref<WallDetector> detector = wallDetector;
    // Holds a handle, checked on each call, so a detector that is gone is skipped.
    OnMove.Add([detector](engine::Vec3 position) {
        if (WallDetector* d = detector.Get()) d->DetectWalls(position);
    });
}

void PlayerController::Update() {
    const float h = engine::Input::GetAxis("Horizontal");
    const float v = engine::Input::GetAxis("Vertical");
    const float dt = engine::Time::deltaTime();
    // Uses the speed left by the previous frame, so the first step from rest has zero length. With
    // acceleration 10 and dt 0.02, speed then becomes 0.2 for the next frame.
    if (engine::CharacterController* mover = cc.Get()) mover->Move({h * speed * dt, 0, v * speed * dt});
    const engine::Vec3 direction{h, 0, v};
    if (direction.Length() > 0) {
        speed += acceleration * dt;
        if (engine::GameObject* m = model.Get()) {
            engine::Transform& t = m->transform();
            // Turns by a share of the remaining angle, 10 * 0.02 = 0.2 per frame here; the clamp
            // keeps a long frame from turning past the target.
            t.SetRotation(engine::Slerp(t.rotation(), engine::Quat::LookRotation(direction),
                                        engine::Clamp01(rotationSpeed * dt)));
        }
        OnMove(transform().position());
    } else {
        speed -= 2 * acceleration * dt;
    }
    speed = std::clamp(speed, 0.f, maxSpeed);
    if (engine::Animator* a = animator.Get(); a && maxSpeed > 0)
        a->SetFloat(kSpeedParameter, speed / maxSpeed);
}

void PlayerController::OnTriggerEnter(engine::Collider& other) {
    if (Collectable* pickup = other.gameObject().GetComponent<Collectable>()) pickup->Collect();
}

void PlayerController::EnableFollowCamera() {
    if (engine::Camera* c = followCamera.Get()) c->SetEnabled(true);
}

void PlayerController::DisableFollowCamera() {
    if (engine::Camera* c = followCamera.Get()) c->SetEnabled(false);
}

}  // namespace shiftrace
