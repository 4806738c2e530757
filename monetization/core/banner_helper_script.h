#pragma once
#include "engine/object.h"
#include "monetization/ads/ad_format.h"
#include "monetization/core/banner_type.h"

namespace Monetization::Runtime {

// On a screen object: hides the banner and the medium rectangle when the screen is enabled or disabled, then
// shows and places what that moment asks for.
class BannerHelperScript : public engine::Component {
public:
    bool OnEnableCheck = true;
    BannerType OnEnableBannerType = BannerType::NONE;
    Ads::BannerPosition OnEnablebannerPosition = Ads::BannerPosition::Top;
    Ads::MRecPosition OnEnableMrecPosition = Ads::MRecPosition::Top;
    bool OnDisableCheck = true;
    BannerType OnDisableBannerType = BannerType::NONE;
    Ads::BannerPosition OnDisablebannerPosition = Ads::BannerPosition::Top;
    Ads::MRecPosition OnDisableMrecPosition = Ads::MRecPosition::Top;

    void OnEnable() override;
    void OnDisable() override;

    // Hides both (clearing both wanted states), then repositions and shows what `bannerType` names.
    static void BannerCall(BannerType bannerType, Ads::BannerPosition bannerPosition,
                           Ads::MRecPosition mRecPosition);
};

}  // namespace Monetization::Runtime
