#pragma once
#include <array>
#include <cstdint>

#include "engine/math.h"
#include "engine/object.h"
#include "engine/render.h"
#include "game/flow/forms.h"

namespace engine {
class Animator;
}  // namespace engine

namespace shiftrace {

class Runner;

// What a form's character is doing, read from its model's animator (the state the race sets) and the form.
enum class RunnerMotion : std::uint8_t { Idle, Run, Swim, Climb, Fly, Glide, Fall, Smash };

// The drawing of one form ("Forms/<FormName>"), its parts in drawing order and how big it stands.
struct FormArt {
    // Roles a part's pose follows.
    enum class Role : std::uint8_t {
        Body, Head, ArmBack, ArmFront, LegBack, LegFront,
        Sway,   // tails, scarves, fins: swing with the motion
        Wings,  // shown only while gliding
        Rotor,  // spins
        Board,  // shown only while riding on snow
        Fixed,
    };
    struct Part {
        const char* element;
        Role role;
        engine::Vec2 pivot;  // fractions of the drawing, (0,0) bottom-left
    };
    static constexpr int kMaxParts = 10;
    std::array<Part, kMaxParts> parts{};
    int count = 0;
    float height = 1.6f;  // world units the drawing spans
};
const FormArt& FormArtOf(RunnerType type);

// One form model's look: an art renderer with the character's parts posed every frame from its motion (a
// run cycle paced by the runner's speed, a swim stroke, climbing, flying, gliding and smashing). Works on
// the floats of parts set up once, so a frame allocates nothing.
class RunnerLook : public engine::Component {
public:
    RunnerType type = RunnerType::_Miles;
    engine::Ref<engine::ArtRenderer> art;
    engine::Ref<engine::Animator> animator;
    engine::Ref<Runner> runner;  // the body whose speed paces the cycle; none: a steady pace

    // Builds the drawing's parts; call once after the fields are set.
    void Setup();
    RunnerMotion motion() const { return motion_; }
    float cyclePhase() const { return phase_; }

    // The motion a form shows for its animator state (an Animator state hash).
    static RunnerMotion MotionFor(RunnerType type, int stateHash);

    void LateUpdate() override;

private:
    void Pose(float dt);

    RunnerMotion motion_ = RunnerMotion::Idle;
    float phase_ = 0;      // radians through the current cycle
    float stateTime_ = 0;  // seconds in the current motion
};

}  // namespace shiftrace
