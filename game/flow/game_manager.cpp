/*
 * Changes scenes and feeds runner positions to the race progress display. LoadNextScene_Mission
 * updates the form set before it requests a load. RunnerPlayersSetup fills the runner slots and
 * sets IsInRunnerMode, and from then on Update sends each living runner's z to the display. The
 * manager is kept across scene loads, so its slots can outlast the runners they point to.
 */
#include "game/flow/game_manager.h"

#include "engine/input.h"
#include "game/flow/game_data_handler.h"
#include "game/flow/mission_data_manager.h"
#include "game/flow/race_progress_ui.h"

namespace shiftrace {

void GameManager::Awake() {
    // Only the object that claims the shared instance is kept across scene loads.
    if (ClaimInstance()) engine::DontDestroyOnLoad(&gameObject());
    engine::Input::SetMultiTouchEnabled(false);
    EnableFog();
}

void GameManager::EnableFog() { SceneFog::Current().enabled = true; }
void GameManager::DisableFog() { SceneFog::Current().enabled = false; }

void GameManager::LoadNextScene_Mission(Scenes sceneToLoad) {
    NextSceneToLoad = sceneToLoad;
    // Without a mission manager, CurrentMission keeps its earlier value and the load still goes
    // ahead.
    if (auto* missions = MissionDataManager::instance()) {
        missions->SetCurrentLevel();
        CurrentMission = missions->CurrentMissionSet;
    }
    engine::Runtime& rt = runtime();
    rt.LoadScene(static_cast<int>(IsInTestMode ? TestSceneToLoad : NextSceneToLoad), engine::LoadSceneMode::Single);
    // The Single load replaces the open scenes, so the additive UI load has to follow it.
    if (NextSceneToLoad == Scenes::Gameplay)
        rt.LoadScene(static_cast<int>(Scenes::UI), engine::LoadSceneMode::Additive);
}

void GameManager::RunnerPlayersSetup(engine::Transform* endPos, engine::Transform* playerPos,
                                     std::span<engine::Transform* const> aiRunners) {
    // Fewer than two opponents leave their slots empty rather than reading past the list.
    players[0] = playerPos ? &playerPos->gameObject() : nullptr;
    for (std::size_t i = 1; i < players.size(); ++i)
        players[i] = (i - 1 < aiRunners.size() && aiRunners[i - 1]) ? &aiRunners[i - 1]->gameObject() : nullptr;
    // Straight-line distance between the two points; if either is missing, the length is 0.
    TotalGroundLength = (playerPos && endPos) ? engine::Vec3::Distance(playerPos->position(), endPos->position()) : 0.f;
    if (RaceProgressUI* ui = RaceProgressUI::Current()) {
        const GameDataHandler* data = GameDataHandler::instance();
        ui->SetupLevelUI(data ? data->DisplayLevelNumber() : 1, TotalGroundLength);
    }
    IsInRunnerMode = true;
}

void GameManager::Update() {
    if (!IsInRunnerMode) return;
    RaceProgressUI* ui = RaceProgressUI::Current();
    if (!ui) return;
    // The slot index doubles as the id the display receives, so the order of players must stay
    // fixed.
    for (std::size_t i = 0; i < players.size(); ++i)
        // A runner destroyed by a scene reload before the next set-up is skipped.
        if (engine::GameObject* runner = players[i].Get())
            ui->PlayerProgress(static_cast<int>(i), runner->transform().position().z);
}

}  // namespace shiftrace
