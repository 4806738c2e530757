#pragma once
#include "monetization/ads/ad_unit.h"
#include "monetization/ads/ad_view_unit.h"
#include "monetization/ads/applovin_ad_view.h"

namespace Monetization::Runtime::Ads {

// AppLovin MAX banner: an ApplovinAdView that tracks whether it is shown, asked for by its size (320 x 50 or
// adaptive) and a banner position.
class ApplovinBanner final : public BannerUnit<ApplovinAdView<BannerAdUnit>> {
public:
    ApplovinBanner();

    void RepositionBanner(BannerPosition newPosition) override;

    void CreateBanner() { Create(); }
    void SetBannerAutoRefreshStatus(AutoRefresh value) { SetAutoRefreshStatus(value); }
};

}  // namespace Monetization::Runtime::Ads
