#pragma once
#include "engine/runtime.h"

namespace shiftrace {

// What the race progress feed writes to. The game UI implements it and registers itself when it is
// created; the slot reads as empty once its owner is destroyed (a scene reload).
class RaceProgressUI {
public:
    virtual ~RaceProgressUI() = default;
    virtual void SetupLevelUI(int levelNumber, float pathLength) = 0;
    virtual void PlayerProgress(int id, float zPos) = 0;

    // The registered UI of this process, or null.
    static RaceProgressUI* Current();
    // `owner` is the component whose life the registration follows (normally the implementer itself).
    static void Register(engine::Component& owner, RaceProgressUI& ui);
};

}  // namespace shiftrace
