#pragma once
#include "monetization/ads/ad_unit.h"
#include "monetization/ads/ad_view_unit.h"
#include "monetization/ads/applovin_ad_view.h"

namespace Monetization::Runtime::Ads {

// AppLovin MAX medium rectangle (300 x 250): an ApplovinAdView at a medium-rectangle position.
class ApplovinMRec final : public MRecUnit<ApplovinAdView<MRecAdUnit>> {
public:
    ApplovinMRec();

    void RepositionMRec(MRecPosition newPosition) override;

    void CreateMRec() { Create(); }
    void SetMRecAutoRefreshStatus(AutoRefresh value) { SetAutoRefreshStatus(value); }
};

}  // namespace Monetization::Runtime::Ads
