#pragma once
#include <vector>

#include "engine/object.h"
#include "game/race/race_services.h"

namespace shiftrace::testing {

// Stand-ins for the game UI and the vibration manager as the race reaches them; put them on an object that
// survives scene loads, as the real ones do, and register them with their slots.
class FakeUi : public engine::Component, public RaceGameUi {
public:
    void ShowSpeedBoostBtn() override { ++speedBtn; }
    void ShowFreezeBtn() override { ++freezeBtn; }
    void DisableLevelProgress() override { ++progressOff; }
    void RaceFinished(int position) override { finished.push_back(position); }
    void UpdateSpeedBoostFill(float value) override { lastFill = value; }
    int speedBtn = 0, freezeBtn = 0, progressOff = 0;
    std::vector<int> finished;
    float lastFill = -1;
};

class FakeVibration : public engine::Component, public RaceVibration {
public:
    void VibrateOnShifterChange() override { ++shifts; }
    void VibrateOnBreakingObstacles() override { ++breaks; }
    int shifts = 0, breaks = 0;
};

}  // namespace shiftrace::testing
