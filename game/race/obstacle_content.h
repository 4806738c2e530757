#pragma once
#include <array>

#include "engine/math.h"
#include "engine/runtime.h"
#include "game/race/runner_ai.h"

namespace shiftrace {

// The opponent slots of the gameplay scene before the shuffle: lanes beside the player's and think delays (real
// seconds) per difficulty. The difficulty is nothing but these delays.
struct AiSlotConfig {
    engine::Vec3 spawn;
    AiLevelSetting thinkDelay;
};
inline constexpr std::array<AiSlotConfig, 2> kAiSlots = {{
    {{-1.2f, 0, 0}, {1.4f, 0.9f, 0.5f}},
    {{1.2f, 0, 0}, {1.1f, 0.7f, 0.35f}},
}};

// One opponent as the template "Race/RunnerAi" builds it: a runner rig (one model per form, the _Miles model its
// start) tagged kAiRunnerTag, with its transformation puff and freeze effects. Call inside a build scope.
RunnerAi* BuildOpponent(engine::Runtime& rt, engine::Transform* parent = nullptr);
void RegisterOpponentTemplate(engine::Runtime& rt);

// The opponents' side of the gameplay scene: the manager with its slots and spawn points, the key widget and the
// drones' follow rig. Call inside a build scope (the scene builder does).
RunnerAiManager* BuildAiRace(engine::Runtime& rt);

// Behaviour of the level props "Enemy", "KeyPickup" and "WaterSurface" (once per process).
void RegisterObstacleProps();

// The opponent template, the props above and the gameplay scene's opponents (once per process).
void RegisterAiContent(engine::Runtime& rt);

}  // namespace shiftrace
