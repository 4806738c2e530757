#pragma once
#include <memory>

#include "monetization/ads/ad_unit.h"
#include "monetization/ads/ad_view_unit.h"
#include "monetization/ads/admob_ad_view.h"
#include "platform/admob.h"

namespace Monetization::Runtime::Ads {

// AdMob banner: an AdmobAdView that tracks whether it is shown, sized 320 x 50 or adaptive to the full width.
class AdmobBanner final : public BannerUnit<AdmobAdView<BannerAdUnit>> {
public:
    AdmobBanner();

    void RepositionBanner(BannerPosition newPosition) override;

    // The current view.
    std::unique_ptr<platform::admob::BannerView> bannerView;

private:
    std::unique_ptr<platform::admob::BannerView>& View() override { return bannerView; }
};

}  // namespace Monetization::Runtime::Ads
