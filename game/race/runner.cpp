/*
 * Moves runners and senses the terrain around them. In each physics step Runner tests its feet for
 * ground, derives its state from form and terrain, turns that state into a velocity and hands it
 * to the rigid body. After each frame the checker maps the tags of nearby colliders to a terrain
 * type and reports a change to the opponent or the player controller; an opponent passes it on to
 * its Runner for the next step. The checker also reports wooden blocks and notices the finish.
 */
#include "game/race/runner.h"

#include <algorithm>
#include <cmath>

#include "engine/runtime.h"
#include "game/race/road_block_remove_script.h"
#include "game/race/runner_controller_manager.h"
#include "game/race/tags.h"

namespace shiftrace {

// ---- Runner ----

void Runner::UpdateStateFlags() {
    // Each branch assigns only the flags its form uses, so FixedUpdate must clear them all first;
    // otherwise climbing would stay set after a change from Spiderman to another form. Without a
    // model the default branch sets the flags and no animation is touched.
    const RunnerGroundType g = currentGroundType;
    RunnerData* model = currentRunner.Get();
    const RunnerType form = model ? model->TypeIs() : RunnerType::_Miles;
    bool running = false;
    switch (form) {
        case RunnerType::Batman:
            swimming = g == RunnerGroundType::Water;
            // The checker reports Road when it finds no terrain patch, so Road without ground
            // contact means the runner is in the air.
            gliding = g == RunnerGroundType::Road && !grounded;
            if (model) {
                model->FlyOrFall(gliding);
                model->Swimming(swimming);
            }
            running = !gliding && !swimming;
            break;
        case RunnerType::Shazam:
            flying = g == RunnerGroundType::WoodBlocksToBreak || g == RunnerGroundType::HeliBridge ||
                     g == RunnerGroundType::LogToGoUnder || g == RunnerGroundType::RockClimbWall;
            if (model) model->FlyOrFall(flying);
            running = !flying;
            break;
        case RunnerType::Spiderman:
            swimming = g == RunnerGroundType::Water;
            climbing = g == RunnerGroundType::RockClimbWall;
            falling = g == RunnerGroundType::Road && !grounded;
            if (model) {
                model->FlyOrFall(falling);
                model->Climbing(climbing);
                model->Swimming(swimming);
            }
            running = !falling && !climbing && !swimming;
            break;
        default:
            swimming = g == RunnerGroundType::Water;
            falling = g == RunnerGroundType::Road && !grounded;
            if (model) {
                model->FlyOrFall(falling);
                model->Swimming(swimming);
            }
            running = !falling && !swimming;
            break;
    }
    if (model) model->Running(running);
}

// The first matching state wins: flying, climbing, gliding, then running or falling. It needs the
// flags of the current step, and it never writes x. Without form data the fall speed is 0 and the
// speed table holds its defaults.
void Runner::SetVelocity() {
    RunnerData* model = currentRunner.Get();
    const RunnerDataScriptable* data = model ? model->DataToUse : nullptr;
    const RunnerMoveSpeedInfo table = data ? data->MoveSpeed : RunnerMoveSpeedInfo{};
    const float fall = data ? data->DropFallSpeed : 0.f;
    const RunnerType form = data ? data->TypeIs : RunnerType::_Miles;
    const float dt = engine::Time::fixedDeltaTime();

    if (flying) {
        // The HeliBridge speed serves for every terrain that makes a form fly. Forward speed is
        // zero here, so the runner goes straight up until the terrain changes.
        velocity.y = boosterEnabled ? boosterSpeedY : table.HeliBridge;
        velocity.z = 0;
    } else if (climbing) {
        velocity.y = boosterEnabled ? boosterSpeedY : table.RockClimbWall;
        velocity.z = 0;
    } else if (gliding && !grounded) {
        // The sinking speed is assigned, not accumulated, so a glide descends at a constant rate.
        velocity.y = -fall;
        velocity.z = boosterEnabled ? boosterSpeedZ : table.Glider;
    } else {
        // Upward speed left over from a climb or flight is halved each step, 2 to 1 to 0.5 before
        // the fall term, so the runner does not shoot far past the top.
        if (velocity.y > 0) velocity.y *= 0.5f;
        velocity.y -= fall * dt * dt;
        if (boosterEnabled)
            velocity.z = form == RunnerType::Flash ? 3.5f : boosterSpeedZ;
        else
            velocity.z = table.SpeedFor(currentGroundType);
    }
    // On the ground, downward speed built up in a fall is limited: -5 becomes -2, while -1 stays
    // as it is.
    if (grounded) velocity.y = std::max(velocity.y, -2.f);
}

void Runner::ApplyUpgradeSpeedValue() {
    RunnerData* model = currentRunner.Get();
    if (!model) return;
    const float factor = model->UpgradeFactor();
    // This scales the stored velocity in place, so it must run once after each SetVelocity; run
    // twice, a factor of 1.2 would act as 1.44 on z.
    if (factor != 1.f) velocity = velocity * factor;
}

Runner::TrailOrientation Runner::GetBoosterTrailOrientation() const {
    TrailOrientation o;
    o.localPosition = engine::Vec3::Up() * (swimming ? 0.f : 0.2f);
    engine::Vec3 dir{};
    // Ground contact takes precedence over climbing and flying. In the remaining cases the trail
    // follows the velocity, and the length test avoids dividing by almost zero; no direction gives
    // the identity rotation.
    if (grounded) {
        dir = transform().forward();
    } else if (climbing || flying) {
        dir = transform().up();
    } else {
        const float len = velocity.Length();
        if (len > 1e-5f) dir = velocity / len;
    }
    o.rotation = dir.Length() > 0 ? engine::Quat::LookRotation(dir) : engine::Quat::Identity();
    return o;
}

void Runner::FixedUpdate() {
    engine::Rigidbody* body = runnerMover.Get();
    if (!canMove) {
        // The body is stopped anew in each step while movement is off. The stored velocity is left
        // alone, so its y value can carry into the first step after movement resumes.
        if (body) body->SetVelocity(engine::Vec3::Zero());
        return;
    }
    grounded = flying = falling = gliding = swimming = climbing = false;
    if (engine::GameObject* feet = groundCheck.Get()) {
        // Only whether anything was hit matters, so a buffer for one collider is enough.
        grounded = engine::Physics::OverlapSphereNonAlloc(feet->transform().position(), groundCheckDistance,
                                                          groundHit_.data(), static_cast<int>(groundHit_.size()),
                                                          groundCheckLayers) > 0;
    }
    UpdateStateFlags();
    SetVelocity();
    ApplyUpgradeSpeedValue();
    if (body) body->SetVelocity(velocity);
}

// ---- RunnerGroundTriggerChecker ----

RunnerGroundReports* RunnerGroundTriggerChecker::Target() const {
    if (RunnerAiLink* ai = runnerAiScript.Get()) return ai;
    return RunnerControllerManager::Instance();
}

void RunnerGroundTriggerChecker::RoadBlockTest(engine::Collider& collider) {
    auto* block = collider.gameObject().GetComponent<RoadBlockRemoveScript>();
    if (!block) return;
    if (RunnerGroundReports* target = Target()) target->TryDestroyRoadBlock(*block);
}

void RunnerGroundTriggerChecker::CheckGround() {
    GroundPatchFound = false;
    const int n = engine::Physics::OverlapSphereNonAlloc(transform().position(), GroundPatchDistance,
                                                         collidersDetected.data(), sphereCastBudget,
                                                         GroundPatchCheckLayers, engine::QueryTriggers::Collide);
    RunnerAiLink* ai = runnerAiScript.Get();
    for (int i = 0; i < n; ++i) {
        engine::Collider* c = collidersDetected[static_cast<std::size_t>(i)];
        if (!c) continue;
        const std::string& tag = c->gameObject().tag;
        if (tag == Tags::Finish) {
            if (ai) {
                if (!ai->raceFinished) {
                    RunnerControllerManager* player = RunnerControllerManager::Instance();
                    // An opponent counts only if it arrives while the player is still racing, and
                    // raceFinished keeps it from being counted again in later frames.
                    if (player && !player->FinishedRace) player->AiReachedBeforePlayer += 1;
                    ai->raceFinished = true;
                }
            } else if (!FinishReached) {
                FinishReached = true;
                if (RunnerControllerManager* player = RunnerControllerManager::Instance()) player->ActivateFinishCase();
            }
        }
        // Once the player has finished, the terrain stays frozen at its last value. Blocks are
        // still tested if that value was wood, so a block overlapping the finish can still break.
        if (FinishReached) {
            if (GroundPatchIs == RunnerGroundType::WoodBlocksToBreak) RoadBlockTest(*c);
            continue;
        }
        GroundPatchFound = true;
        // When several patches overlap, the last collider in the buffer decides the terrain.
        GroundPatchIs = GroundTypeForTag(tag);
        if (GroundPatchIs == RunnerGroundType::WoodBlocksToBreak) RoadBlockTest(*c);
    }
    if (FinishReached) return;
    if (!GroundPatchFound) GroundPatchIs = RunnerGroundType::Road;
    // Only changes are reported. Reporting in every frame would restart an opponent's think delay
    // each time, and it would never reach a decision.
    if (GroundPatchIs != CheckGroundPatchIs) {
        CheckGroundPatchIs = GroundPatchIs;
        if (RunnerGroundReports* target = Target()) target->ChangeGroundType(GroundPatchIs);
    }
}

}  // namespace shiftrace
