#include "game/race/drone_follow.h"

#include <algorithm>

#include "engine/runtime.h"

namespace shiftrace {

engine::Vec3 DroneFollow::SmoothDamp(engine::Vec3 current, engine::Vec3 goal, engine::Vec3& velocity, float smooth,
                                     float limit, float dt) {
    if (dt <= 0) return current;
    smooth = std::max(0.0001f, smooth);
    const float omega = 2.f / smooth;
    const float x = omega * dt;
    const float decay = 1.f / (1.f + x + 0.48f * x * x + 0.235f * x * x * x);
    engine::Vec3 change = current - goal;
    const engine::Vec3 originalGoal = goal;
    const float maxChange = limit * smooth;
    const float length = change.Length();
    if (length > maxChange && length > 0) change = change * (maxChange / length);
    goal = current - change;
    const engine::Vec3 temp = (velocity + change * omega) * dt;
    velocity = (velocity - temp * omega) * decay;
    engine::Vec3 output = goal + (change + temp) * decay;
    // Never overshoot the real goal.
    const engine::Vec3 toGoal = originalGoal - current;
    const engine::Vec3 past = output - originalGoal;
    if (engine::Vec3::Dot(toGoal, past) > 0) {
        output = originalGoal;
        velocity = engine::Vec3::Zero();
    }
    return output;
}

void DroneFollow::Update() {
    engine::GameObject* t = target.Get();
    if (!t) return;
    transform().SetPosition(SmoothDamp(transform().position(), t->transform().position(), currentVelocity, smoothTime,
                                       maxSpeed, engine::Time::deltaTime()));
}

}  // namespace shiftrace
