/*
 * Turns the one-based current level into a list index and selects that form set: level 7 reads
 * entry 6.
 */
#include "game/flow/mission_data_manager.h"

#include "game/flow/game_data_handler.h"

namespace shiftrace {

void MissionDataManager::Awake() {
    if (ClaimInstance()) engine::DontDestroyOnLoad(&gameObject());
}

void MissionDataManager::SetCurrentLevel() {
    GameDataHandler* data = GameDataHandler::instance();
    if (!data) return;
    const int i = data->GetCurrentLevel() - 1;
    // Stored even when the list has no such entry, so it can differ from the set in use.
    CurrentMissionIs = i;
    if (i >= 0 && static_cast<std::size_t>(i) < AllMissionsSet.size()) CurrentMissionSet = AllMissionsSet[i];
}

}  // namespace shiftrace
