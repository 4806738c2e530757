#pragma once
#include <string>
#include <string_view>

#include "monetization/ads/ad_unit.h"
#include "monetization/ads/applovin_shared.h"

namespace Monetization::Runtime::Ads {

// AppLovin MAX app-open ad. Hides the banners for its show and brings them back when it closes, then loads
// the next one; armed with showAppOpenOnLoad it shows the first ad that loads ("on_first_load"). A failed
// load is not retried: the next HasAppOpen(true) asks again. SDK events reach it on the main thread only.
class ApplovinAppopen final : public AppOpenAdUnit {
public:
    void Initialize(const std::string& id) override;
    void LoadAppOpen() override;
    void ShowAppOpen(std::string_view placement) override;
    bool HasAppOpen(bool doRequest) override;
    void OnCloseLost() override { OnHidden(); }

  private:
    void ListenEvents();
    void OnLoaded();
    void OnHidden();

    ApplovinShared::Subscription subscription_;
};

}  // namespace Monetization::Runtime::Ads
