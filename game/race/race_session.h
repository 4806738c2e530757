#pragma once
#include <functional>
#include <memory>

#include "engine/runtime.h"
#include "game/race/runner_controller_manager.h"
#include "game/race/runner_data.h"

namespace shiftrace {

// A headless race on the current process for tests, benchmarks and tools: the long-lived managers a race
// needs and a gameplay scene holding the level and the player's side, loaded through the engine's scene
// loading so a reopen is a real scene reload.
class RaceSession {
public:
    static constexpr int kSceneIndex = 2;

    // Without opponents the player's side runs alone (for checks of the player's own costs).
    explicit RaceSession(engine::Runtime& rt, bool withOpponents = true);

    // Loads the race of a template number (1..29) as the current level; false when its form set is missing.
    // The first frame has run (buttons and level set up), the race has not started.
    bool Open(int templateNumber);
    RunnerControllerManager* controller() const { return RunnerControllerManager::Instance(); }
    // Presses Play: the race start routine.
    void Play();

    struct Outcome {
        bool finished = false;
        double seconds = 0;  // game time from the start (after any reveal) to the frame the finish was entered
        float z = 0;         // the runner's forward position at the end
        RunnerGroundType ground = RunnerGroundType::Road;  // the terrain it was on at the end
    };
    // Frames of `dt` until the result is computed or `limitSeconds` of game time have passed since Play;
    // `perFrame` runs after each frame and may end the run early by returning false.
    Outcome Run(double limitSeconds, double dt = 1.0 / 60.0, const std::function<bool()>& perFrame = {});

private:
    engine::Runtime& rt_;
    double playTime_ = 0;
};

}  // namespace shiftrace
