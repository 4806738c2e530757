#pragma once
#include "engine/animation.h"
#include "engine/runtime.h"
#include "engine/ui.h"

namespace shiftrace {

// A small self-contained multiplier meter: its clip's events call Multiplier(m); the multiply button stops
// the meter, the claim button is spent by GiveReward. The panel that uses it pays GetRewardValue().
class RewardMultiplier : public engine::Component {
  public:
    static constexpr const char* kMeterClip = "MultiplierMeter";

    int multiplier = 0;
    int baseRewardValue = 100;
    engine::Ref<engine::Button> claimButton;  // handler "GiveReward"
    engine::Ref<engine::Text> rewardText;
    engine::Ref<engine::Animation> multiplierAnimation;

    void Multiplier(int m);
    // multiplier x baseRewardValue; never below the base value (before the clip's first event multiplier is
    // 0).
    int GetRewardValue() const;
    void OnClickMultiplyRewardBtn();
    void GiveReward();
};

// A meter under `parent` at `anchoredPosition`: value text, a x2..x5 segment bar with its marker and looping
// clip, a multiply button (handler "OnClickMultiplyRewardBtn") and a claim button (handler "GiveReward").
RewardMultiplier* BuildRewardMultiplier(engine::Transform& parent, engine::Vec2 anchoredPosition = {0, 0},
                                        int baseRewardValue = 100);

}  // namespace shiftrace
