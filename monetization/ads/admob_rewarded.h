#pragma once
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "monetization/ads/ad_unit.h"
#include "platform/admob.h"

namespace Monetization::Runtime::Ads {

// AdMob rewarded ad: loads once when it gets its id and again after each close or failed show, never
// otherwise. The game's reward runs only from the earned-reward callback, once per show. SDK events reach it
// on the main thread only.
class AdmobRewarded final : public RewardedAdUnit {
public:
    void Initialize(const std::string& id) override;
    void LoadRewarded() override;
    void ShowRewarded(std::string_view placement, Action onRewardedCallback) override;
    bool HasRewarded(bool doRequest) override;
    void OnCloseLost() override;

    void RewardedLoadCallback(std::shared_ptr<platform::admob::RewardedAd> ad,
                              std::optional<platform::admob::LoadAdError> error);

    // The last loaded ad.
    std::shared_ptr<platform::admob::RewardedAd> rewardedAd;
    // The ad on screen, kept until it closes, so a load that lands meanwhile cannot silence its reward.
    std::shared_ptr<platform::admob::RewardedAd> showingAd;

  private:
    void OnRewardEarned();
    void OnShowEnded();

    std::shared_ptr<char> life_ = std::make_shared<char>(0);
};

}  // namespace Monetization::Runtime::Ads
