#pragma once
#include <string>
#include <string_view>

#include "monetization/ads/ad_unit.h"
#include "monetization/ads/applovin_shared.h"

namespace Monetization::Runtime::Ads {

// AppLovin MAX interstitial. Keeps itself loaded: reloads after every close and after every failed load,
// backing off 2, 4, 8, 16, 32, then 64 s between failed attempts. The show's close callback runs once. SDK
// events reach it on the main thread only.
class ApplovinInterstitial final : public IntersitialAdUnit {
public:
    void Initialize(const std::string& id) override;
    void LoadInterstitial() override;
    void ShowInterstitial(std::string_view placement, Action onClosed) override;
    bool HasInterstitial(bool doRequest) override;
    void OnCloseLost() override { OnHidden(); }

    // Consecutive load failures since the last successful load.
    int retryAttempt = 0;

    // Seconds before the reload that follows failure number `attempt` (1 for the first).
    static float RetryDelay(int attempt);

private:
    void ListenEvents();
    void OnLoaded();
    void OnLoadFailed();
    void OnHidden();

    ApplovinShared::Subscription subscription_;
};

}  // namespace Monetization::Runtime::Ads
