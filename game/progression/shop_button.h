#pragma once
#include <string>

#include "engine/runtime.h"
#include "engine/ui.h"
#include "game/progression/shop.h"

namespace shiftrace {

// A reward button of the shop: a bundle of coins, speed boosts or freeze boosts, granted once the player has
// watched `adCount` rewarded ads for it. The ads watched towards the next bundle are stored under `Key`, so
// progress survives launches and two buttons of the same type and amount share it.
class ShopButton : public engine::Component {
  public:
    static constexpr const char* kHandler = "OnClickAdBtn";
    // The full bar stays a second, then empties over a second.
    static constexpr float kEmptyDelay = 1;
    static constexpr float kEmptySeconds = 1;

    ShopButtonType type = ShopButtonType::coin;
    int rewardAmount = 0;
    engine::Ref<engine::Text> rewardAmountText;
    std::string rewardIcon = "Coin";  // sprite of the reward burst
    engine::Ref<engine::Button> rewardButton;
    int adCount = 1;  // at least 1
    engine::Ref<engine::Text> adProgressText;
    engine::Ref<engine::Image> adProgressBar;

    // "coin:500", "speedBoost:2": the stored key of the progress and the rewarded-ad placement.
    std::string Key() const;
    int AdProgress() const;
    void SetAdProgress(int value) const;

    void OnClickAdBtn();
    // The reward action of one watched ad.
    void RewardClaim();
    void UpdateProgressUI();

    void Start() override;

  private:
    void ShowProgressText();
};

}  // namespace shiftrace
