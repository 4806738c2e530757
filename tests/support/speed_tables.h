#pragma once
#include "game/race/runner_data.h"

namespace shiftrace::testing {

// Every field distinct, so a rule that reads the wrong one shows.
inline RunnerMoveSpeedInfo DistinctTable() {
    RunnerMoveSpeedInfo t;
    t.Road = 5.1f;
    t.UpwardsSlope = 4.2f;
    t.DownwardsSlope = 6.3f;
    t.Water = 1.4f;
    t.Sand = 2.5f;
    t.Snow = 2.6f;
    t.BridgeTree = 3.7f;
    t.RockClimbWall = 6.8f;
    t.LogToGoUnder = 1.9f;
    t.WoodBlocksToBreak = 0.7f;
    t.HeliBridge = 5.5f;
    t.Glider = 8.2f;
    return t;
}

}  // namespace shiftrace::testing
