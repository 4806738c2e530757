#include "game/flow/level_manager.h"

#include "engine/resources.h"
#include "game/flow/level_data.h"
#include "game/flow/level_data.h"

namespace shiftrace {

void LevelManager::Awake() { ClaimInstance(); }

void LevelManager::SpawnLevel(int index) {
    // The template keeps its own pose; the resources report a template that cannot be built.
    engine::GameObject* level = runtime().resources().Instantiate(LevelTemplatePath(index + 1));
    activeLevel = level ? level->GetComponent<LevelData>() : nullptr;
}

engine::Transform* LevelManager::GetFinishLine() const {
    LevelData* level = activeLevel.Get();
    return level ? level->finishLine : nullptr;
}

}  // namespace shiftrace
