#pragma once
#include "engine/runtime.h"

namespace shiftrace {

class LevelData;

// Spawns the level template of the race. One per load of the gameplay scene.
class LevelManager : public engine::Component, public engine::SharedInstance<LevelManager> {
public:
    engine::Ref<LevelData> activeLevel;

    // index = template number - 1 ("Levels/Level07" for index 6). A template that cannot be built leaves
    // activeLevel empty.
    void SpawnLevel(int index);
    // The spawned template's finish line, or null.
    engine::Transform* GetFinishLine() const;

    void Awake() override;
};

}  // namespace shiftrace
