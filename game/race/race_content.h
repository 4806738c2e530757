#pragma once
#include <string>
#include <vector>

#include "engine/math.h"
#include "engine/render.h"
#include "engine/runtime.h"
#include "game/race/runner.h"
#include "game/race/runner_controller_manager.h"

namespace shiftrace {

// Body dimensions every runner shares (one collider for all forms), low enough to pass under logs.
namespace RunnerBody {
inline constexpr float Height = 1.4f;
inline constexpr float Radius = 0.35f;      // the models' width
inline constexpr float FootRadius = 0.45f;  // the collider: a ball at the feet
inline constexpr float ProbeHeight = 0.8f;  // terrain probe, between the feet and 1.4 above them
}  // namespace RunnerBody

// Scene-building shorthands the race's builders share: a child object at a local position, and a flat
// shape on an object.
engine::GameObject* RaceChild(engine::Runtime& rt, engine::GameObject* parent, std::string name, engine::Vec3 local);
engine::ShapeRenderer* RacePaint(engine::GameObject* go, engine::Shape shape, engine::Vec3 size, engine::Color color,
                                 int order, engine::Vec3 center = {});

// One runner as built in code: the moving body with its motion and terrain probe and one model per form
// (all inactive; the controller activates one). Opponents are built the same way.
struct RunnerRig {
    engine::GameObject* root = nullptr;
    Runner* runner = nullptr;
    RunnerGroundTriggerChecker* checker = nullptr;
    std::vector<RunnerData*> models;  // in kAllRunnerTypes order
};
RunnerRig BuildRunnerRig(engine::Runtime& rt, std::string name, engine::Vec3 position, engine::Transform* parent = nullptr);

// The player's side of the gameplay scene: runner, form buttons, camera rig and effects, wired to a
// RunnerControllerManager. Call inside a build scope (the scene builder does).
RunnerControllerManager* BuildPlayerRace(engine::Runtime& rt);

// The level props' race behaviour and the runners' collision rules (once per process).
void ConfigureRaceWorld();

// Adds the race to the gameplay scene's builders and the road block to the level props (once per process).
void RegisterRaceContent(engine::Runtime& rt);

}  // namespace shiftrace
