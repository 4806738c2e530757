#pragma once
#include <string>
#include <string_view>

#include "monetization/ads/ad_unit.h"
#include "monetization/ads/applovin_shared.h"

namespace Monetization::Runtime::Ads {

// AppLovin MAX rewarded ad. Reloads after every close; after a failed load it reloads once, 2 s later, and
// then waits for demand until an ad has been found ready again. A show pays its reward once, however often
// the network reports it. SDK events reach it on the main thread only.
class ApplovinRewarded final : public RewardedAdUnit {
public:
    static constexpr float kRetryDelay = 2.0f;

    void Initialize(const std::string& id) override;
    void LoadRewarded() override;
    void ShowRewarded(std::string_view placement, Action onRewardedCallback) override;
    bool HasRewarded(bool doRequest) override;
    void OnCloseLost() override;

    // One automatic reload after a load failure is still allowed.
    bool requestAdOnFail = true;

private:
    void ListenEvents();
    void OnLoadFailed();
    void OnRewardReceived();
    void OnShowEnded();

    ApplovinShared::Subscription subscription_;
};

}  // namespace Monetization::Runtime::Ads
