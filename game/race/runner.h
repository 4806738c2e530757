#pragma once
#include <array>

#include "engine/math.h"
#include "engine/object.h"
#include "engine/physics.h"
#include "game/race/runner_data.h"

namespace shiftrace {

class RoadBlockRemoveScript;

// Where a runner's terrain checker sends its reports: the player controller or an opponent.
class RunnerGroundReports {
public:
    virtual ~RunnerGroundReports() = default;
    virtual void ChangeGroundType(RunnerGroundType ground) = 0;
    virtual void TryDestroyRoadBlock(RoadBlockRemoveScript& block) = 0;
};

// What the terrain checker of an opponent's runner needs from the opponent; the opponent controller
// derives from it.
class RunnerAiLink : public engine::Component, public RunnerGroundReports {
public:
    bool raceFinished = false;
};

// The one motion component of every runner, the player's and each opponent's: turns the active form and the
// terrain under it into the rigid body's velocity every physics step. It moves along z (forward) and y only.
class Runner : public engine::Component {
public:
    engine::Ref<engine::Rigidbody> runnerMover;
    engine::Ref<engine::GameObject> groundCheck;  // a point at the runner's feet
    int groundCheckLayers = 0;
    float groundCheckDistance = 0.1f;
    float boosterSpeedZ = 4;
    float boosterSpeedY = 2;
    bool canMove = false;
    engine::Vec3 velocity{};
    engine::Ref<RunnerData> currentRunner;
    RunnerGroundType currentGroundType = RunnerGroundType::Road;
    bool boosterEnabled = false;

    bool grounded = false;
    bool flying = false;
    bool falling = false;
    bool gliding = false;
    bool swimming = false;
    bool climbing = false;

    struct TrailOrientation {
        engine::Vec3 localPosition{};
        engine::Quat rotation{};
    };

    // Steps 5 and 6 of the physics step, public so the rules can be checked on their own.
    void SetVelocity();
    void ApplyUpgradeSpeedValue();
    TrailOrientation GetBoosterTrailOrientation() const;
    void SetSpeedBoost(bool enabled) { boosterEnabled = enabled; }
    void SetMoveable(bool moveable) { canMove = moveable; }

    // The form's flags and animation from the terrain and `grounded` (step 3 and 4 of the physics step).
    void UpdateStateFlags();

    void FixedUpdate() override;

private:
    std::array<engine::Collider*, 1> groundHit_{};
};

// On every runner at body height: after each frame finds the terrain segment the runner is in, notices the
// finish line and hands wooden road blocks to the controller. Reports go to `runnerAiScript` when set (an
// opponent), else to the player controller.
class RunnerGroundTriggerChecker : public engine::Component {
public:
    static constexpr int sphereCastBudget = 10;

    float GroundPatchDistance = 0.1f;
    int GroundPatchCheckLayers = 0;
    engine::Ref<RunnerAiLink> runnerAiScript;
    RunnerGroundType GroundPatchIs = RunnerGroundType::Road;
    RunnerGroundType CheckGroundPatchIs = RunnerGroundType::Road;
    bool GroundPatchFound = false;
    bool FinishReached = false;

    // The terrain check (also run by LateUpdate).
    void CheckGround();
    void LateUpdate() override { CheckGround(); }

private:
    RunnerGroundReports* Target() const;
    void RoadBlockTest(engine::Collider& collider);

    std::array<engine::Collider*, sphereCastBudget> collidersDetected{};
};

}  // namespace shiftrace
