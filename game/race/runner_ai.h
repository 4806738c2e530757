#pragma once
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/animation.h"
#include "engine/routine.h"
#include "engine/runtime.h"
#include "game/race/race_services.h"
#include "game/race/runner.h"
#include "game/race/runner_data.h"

namespace shiftrace {

// Tag of every opponent's runner body (the player's is "Player"); trigger filters of the level props use it.
inline constexpr std::string_view kAiRunnerTag = "AiRunner";

// Think delays of one opponent slot, in seconds of real time.
struct AiLevelSetting {
    float easy = 1;
    float medium = 1;
    float hard = 1;

    // The delay of a difficulty; values outside the enumeration use `easy`.
    float For(AiLevel level) const;
};

// One opponent slot: where it starts and how long it thinks.
struct RunnerAiData {
    engine::Ref<engine::GameObject> spawnPoint;  // its transform's position
    AiLevelSetting thinkDelay;
};

// One computer opponent: the same runner, checker and form models as the player's, choosing its form after each
// terrain change once the terrain has stayed the same for a whole think delay.
class RunnerAi : public RunnerAiLink {
public:
    static constexpr float kSetupDelay = 0.15f;  // the transformation, in scaled time

    engine::Ref<Runner> runner;
    engine::Ref<RunnerData> miles;
    std::vector<engine::Ref<RunnerData>> allRunners;
    std::vector<engine::Ref<RunnerData>> levelRunnerDatas;
    engine::Ref<RunnerData> currentRunner;
    RunnerGroundType currentGroundType = RunnerGroundType::Road;

    engine::Ref<engine::Animator> ChangeAnimator;
    engine::Ref<engine::GameObject> ChangePuffObject;
    int changeTriggerId = 0;

    float thinkDelay = 1;
    engine::RoutineHandle switchRunner;

    float freezeTime = 15;
    bool freezeActive = false;
    float freezeElapsedTime = 0;
    engine::Ref<engine::GameObject> freezePfx;
    engine::Ref<engine::Animator> freezeAnimator;
    int breakIceTriggerId = 0;

    void SetupAi(float delay, std::span<const RunnerType> levelRunnerTypes);
    void StartAiRunner();
    void ChangeGroundType(RunnerGroundType ground) override;
    void TryDestroyRoadBlock(RoadBlockRemoveScript& block) override;
    void Freeze();
    void UnFreeze();
    void PauseRunner();
    void ResumeRunner();
    void StartupAi();
    void PlayAttackAnimation();

    // Restarts the pending decision (nothing once finished or while frozen).
    void SwitchRunner();
    // Makes `model` the active form; the swap of the visible model follows after the transformation.
    void SetupRunnerController(RunnerData* model, bool isStart);
    RunnerType CurrentRunnerType() const { return currentRunner ? currentRunner->TypeIs() : RunnerType::_Miles; }
    bool IsDecisionPending() const { return IsRoutineRunning(switchRunner); }

    void Awake() override;
    void Update() override;
    void FixedUpdate() override;

private:
    engine::Routine SelectRunner();
    engine::Routine SwitchProcess(engine::Ref<RunnerData> oldModel, engine::Ref<RunnerData> newModel, bool isStart);

    // The forms of levelRunnerDatas, for the pick.
    std::vector<const RunnerDataScriptable*> levelForms_;
};

// The race's opponents: creates one per slot and forwards start, freeze, pause and resume to all of them. One per
// load of the gameplay scene.
class RunnerAiManager : public engine::Component,
                        public engine::SharedInstance<RunnerAiManager>,
                        public RaceOpponents {
public:
    static constexpr std::string_view kDefaultTemplate = "Race/RunnerAi";

    // Resources template that builds one opponent (a RunnerAi on its runner's root).
    std::string opponentTemplate = std::string(kDefaultTemplate);
    std::vector<RunnerAiData> aiRunners;
    std::vector<engine::Ref<RunnerAi>> activeAiList;

    std::vector<engine::Transform*> SpawnAi(AiLevel aiLevel, std::span<const RunnerType> animalTypesInLevel) override;
    void StartAiRun() override;
    void FreezeAI();
    void PauseRunner();
    void ResumeRunner();

    // Every slot moves: r is drawn from 0..i-1, never i.
    static void ShuffleSlots(std::vector<RunnerAiData>& slots, engine::Random& random);

    void Awake() override;
};

}  // namespace shiftrace
