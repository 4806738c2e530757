#pragma once
#include <functional>
#include <string_view>

#include "engine/animation.h"
#include "engine/object.h"

namespace shiftrace {

// Clips carry timing and events only; this applies what a clip shows (a needle's place, a pulse) from the
// clip's name and play time after the animation has stepped. It stops posing when the animation is disabled
// or stops, so a frozen clip leaves its object where it was.
class RewardClipPose : public engine::Component {
  public:
    using PoseFn = std::function<void(std::string_view clip, float time)>;

    engine::Ref<engine::Animation> clip;
    PoseFn pose;

    void LateUpdate() override;

  private:
    bool wasPlaying_ = false;
};

// Adds a clip-playing animation and its pose to `go`.
RewardClipPose* AddRewardClipPose(engine::GameObject& go, engine::Animation& clip,
                                  RewardClipPose::PoseFn pose);

}  // namespace shiftrace
