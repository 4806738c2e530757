#pragma once
#include "engine/runtime.h"
#include "engine/tween.h"

namespace shiftrace::UserEngagementKit {

// Rocks its object around z for ever: -rotation degrees over `time`, then +_rotation over `_time`, and again.
// For shines and rays behind rewards.
class RotateAroundAlternate : public engine::Component {
  public:
    bool startClockwise = true;
    float time = 5;
    float rotation = 360;
    engine::Ease easetype = engine::Ease::Linear;
    float _time = 5;
    float _rotation = 360;
    engine::Ease _easetype = engine::Ease::Linear;

    void ClockWise();
    void AntiClockWise();

    void Start() override;
};

}  // namespace shiftrace::UserEngagementKit
