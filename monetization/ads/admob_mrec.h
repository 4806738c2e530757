#pragma once
#include <memory>

#include "monetization/ads/ad_unit.h"
#include "monetization/ads/ad_view_unit.h"
#include "monetization/ads/admob_ad_view.h"
#include "platform/admob.h"

namespace Monetization::Runtime::Ads {

// AdMob medium rectangle (300 x 250): an AdmobAdView of its own at a medium-rectangle position.
class AdmobMRec final : public MRecUnit<AdmobAdView<MRecAdUnit>> {
public:
    AdmobMRec();

    void RepositionMRec(MRecPosition newPosition) override;

    // The current medium-rectangle view.
    std::unique_ptr<platform::admob::BannerView> mrecView;

private:
    std::unique_ptr<platform::admob::BannerView>& View() override { return mrecView; }
};

}  // namespace Monetization::Runtime::Ads
