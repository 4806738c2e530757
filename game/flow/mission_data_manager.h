#pragma once
#include <memory>
#include <vector>

#include "engine/runtime.h"

namespace shiftrace {

struct MissionDataScriptable;

// Chooses the form set of the level about to load. One per process, made in the start-up scene.
class MissionDataManager : public engine::Component, public engine::SharedInstance<MissionDataManager> {
public:
    static MissionDataManager* instance() { return Instance(); }

    // Entry i belongs to template number i + 1 (the Splash builder fills it from the mission assets).
    std::vector<std::shared_ptr<const MissionDataScriptable>> AllMissionsSet;
    int CurrentMissionIs = -1;
    std::shared_ptr<const MissionDataScriptable> CurrentMissionSet;

    // Index = GetCurrentLevel() - 1; a template without an entry keeps the previous set.
    void SetCurrentLevel();
    std::shared_ptr<const MissionDataScriptable> GetCurrentLevelMissionData() const { return CurrentMissionSet; }

    void Awake() override;
};

}  // namespace shiftrace
