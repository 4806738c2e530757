/*
 * Moves a drone after its target and animates its drawing. DroneFollow::Update passes both
 * positions to SmoothDamp, which carries its velocity from frame to frame in currentVelocity.
 * DroneLook needs Setup first, since it builds the parts that Pose picks by position; LateUpdate
 * then derives bob, lean and rotor look from elapsed time and the distance moved since the last
 * pose.
 */
#include "game/race/drone_follow.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <string>
#include <utility>

#include "engine/runtime.h"

namespace shiftrace {

engine::Vec3 DroneFollow::SmoothDamp(engine::Vec3 current, engine::Vec3 goal, engine::Vec3& velocity, float smooth,
                                     float limit, float dt) {
    if (dt <= 0) return current;
    smooth = std::max(0.0001f, smooth);
    const float omega = 2.f / smooth;
    const float x = omega * dt;
    // Approximates exp(-x) without calling it: smooth 0.7 and dt 0.02 give x = 0.057 and a decay
    // of about 0.945.
    const float decay = 1.f / (1.f + x + 0.48f * x * x + 0.235f * x * x * x);
    engine::Vec3 change = current - goal;
    const engine::Vec3 originalGoal = goal;
    const float maxChange = limit * smooth;
    const float length = change.Length();
    if (length > maxChange && length > 0) change = change * (maxChange / length);
    // The working goal is pulled in to the capped distance: with limit 5 and smooth 0.7, a goal 10
    // units away counts as 3.5 away.
    goal = current - change;
    const engine::Vec3 temp = (velocity + change * omega) * dt;
    velocity = (velocity - temp * omega) * decay;
    engine::Vec3 output = goal + (change + temp) * decay;
    // Never overshoot the real goal.
    const engine::Vec3 toGoal = originalGoal - current;
    const engine::Vec3 past = output - originalGoal;
    // A positive dot product means the step went past the real goal; velocity is cleared too, or
    // the next step would carry on beyond it.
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

namespace {

// The drone drawings' view box is 120 x 100; the hubs of their rotors sit at (28, 26) and (92, 26).
constexpr float kAspect = 100.f / 120.f;
constexpr engine::Vec2 kBodyPivot{0.5f, 0.45f};
constexpr engine::Vec2 kLeftHub{28.f / 120.f, 1.f - 26.f / 100.f};
constexpr engine::Vec2 kRightHub{92.f / 120.f, 1.f - 26.f / 100.f};
constexpr float kWidth = 1.1f;  // world units: about two thirds of a runner's height

}  // namespace

std::string_view DroneArtFor(int index) {
    static constexpr std::string_view kArt[] = {"Items/DroneScout", "Items/DroneHover", "Items/DroneBlaze"};
    if (index < 0 || index >= static_cast<int>(std::size(kArt))) return {};
    return kArt[index];
}

void DroneLook::Setup(int index) {
    engine::ArtRenderer* r = art.Get();
    if (!r) return;
    r->art = std::string(DroneArtFor(index));
    r->visible = !r->art.empty();
    r->size = {kWidth, kWidth * kAspect};
    r->anchor = {0.5f, 0.5f};
    r->parts.clear();
    r->parts.reserve(3);
    // The order matters: Pose takes the rotors from indices 1 and 2.
    const std::pair<const char*, engine::Vec2> parts[] = {
        {"Body", kBodyPivot}, {"RotorLeft", kLeftHub}, {"RotorRight", kRightHub}};
    for (const auto& [element, pivot] : parts) {
        engine::ArtPart part;
        part.element = element;
        part.pivot = pivot;
        r->parts.push_back(std::move(part));
    }
    Pose(0);
}

void DroneLook::LateUpdate() { Pose(engine::Time::deltaTime()); }

void DroneLook::Pose(float dt) {
    engine::ArtRenderer* r = art.Get();
    if (!r || r->parts.size() < 3) return;
    time_ += dt;
    // Lean into the drone's own motion across the screen (forward is screen right), eased so a jolt of the
    // runner does not flick it.
    const engine::Vec3 here = transform().position();
    float target = 0;
    // Moving 4 units a second toward +z gives -6 degrees. Without seen_, the first pose would
    // measure its motion from the origin.
    if (seen_ && dt > 0) target = std::clamp(-(here.z - last_.z) / dt * 1.5f, -kMaxLean, kMaxLean);
    last_ = here;
    seen_ = true;
    // The cap at 1 keeps a long frame from easing past the target lean.
    lean_ += (target - lean_) * std::min(1.f, dt * 6.f);

    r->center = {0, kBob * std::sin(time_ * 2.6f), 0};
    r->rotation = lean_ + 2.5f * std::sin(time_ * 1.9f);
    // Each blade shows edge-on and flat in turn, the two out of step, and never quite solid.
    const float spin = time_ * kRotorRate;
    // The second rotor runs a quarter turn ahead, so one is at its widest while the other is at
    // its narrowest.
    const float phases[2] = {spin, spin + 1.5707963f};
    for (int i = 0; i < 2; ++i) {
        engine::ArtPart& rotor = r->parts[static_cast<std::size_t>(i + 1)];
        rotor.scale = {0.2f + 0.8f * std::abs(std::cos(phases[i])), 1};
        rotor.alpha = 0.55f + 0.35f * std::abs(std::sin(phases[i]));
    }
}

}  // namespace shiftrace
