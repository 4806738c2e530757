#pragma once
#include <array>
#include <memory>
#include <span>

#include "engine/runtime.h"
#include "game/flow/scenes.h"

namespace shiftrace {

struct MissionDataScriptable;

// Scene changes and the race progress feed. One per process, made in the start-up scene and kept across
// scene loads.
class GameManager : public engine::Component, public engine::SharedInstance<GameManager> {
public:
    static GameManager* instance() { return Instance(); }

    // 0 the player's runner, 1 and 2 the opponents; empty entries (or destroyed runners) are skipped.
    std::array<engine::Ref<engine::GameObject>, 3> players;
    float TotalGroundLength = 0;
    bool IsInRunnerMode = false;
    Scenes NextSceneToLoad = Scenes::Splash;
    std::shared_ptr<const MissionDataScriptable> CurrentMission;  // form set of the level being loaded
    // Development switch: every request loads TestSceneToLoad instead.
    bool IsInTestMode = false;
    Scenes TestSceneToLoad = Scenes::Gameplay;

    // The only way the game changes scene. Picks the level's form set first; Gameplay brings UI on top.
    void LoadNextScene_Mission(Scenes sceneToLoad);
    // Once per race, after the opponents are spawned.
    void RunnerPlayersSetup(engine::Transform* endPos, engine::Transform* playerPos,
                            std::span<engine::Transform* const> aiRunners);
    void EnableFog();
    void DisableFog();

    void Awake() override;
    void Update() override;
};

// The scene's distance fog as the game last switched it (per process).
struct SceneFog {
    bool enabled = false;
    static SceneFog& Current() { return engine::Runtime::Current().Static<SceneFog>(); }
};

}  // namespace shiftrace
