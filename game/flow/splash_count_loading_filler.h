#pragma once
#include "engine/routine.h"
#include "engine/runtime.h"

namespace shiftrace {

// The start-up screen's wait: start delay, privacy policy accepted, consent answered, then the first race.
class SplashCountLoadingFiller : public engine::Component {
public:
    float startDelay = 1;

    void Start() override;

private:
    engine::Routine StartUp();
};

}  // namespace shiftrace
