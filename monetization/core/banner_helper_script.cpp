/*
 * Applies one of two configured banner layouts when its component is enabled or disabled. Both
 * paths go through BannerCall, which starts from nothing shown, so the outcome depends on the last
 * call and not on what was visible before.
 */
#include "monetization/core/banner_helper_script.h"

#include "monetization/ads/ads_manager.h"

namespace Monetization::Runtime {

using Ads::AdsManager;

void BannerHelperScript::OnEnable() {
    if (OnEnableCheck) BannerCall(OnEnableBannerType, OnEnablebannerPosition, OnEnableMrecPosition);
}

void BannerHelperScript::OnDisable() {
    if (OnDisableCheck) BannerCall(OnDisableBannerType, OnDisablebannerPosition, OnDisableMrecPosition);
}

void BannerHelperScript::BannerCall(BannerType bannerType, Ads::BannerPosition bannerPosition,
                                    Ads::MRecPosition mRecPosition) {
    // Hiding comes first for each type: SimpleBanner must also remove a medium rectangle left by
    // the previous screen, and NONE ends here with both hidden.
    AdsManager::HideBanner();
    AdsManager::HideMRec();
    switch (bannerType) {
        case BannerType::Both:
            // Placed before being shown, so neither ad appears at its old position first.
            AdsManager::RepositionBanner(bannerPosition);
            AdsManager::RepositionMRec(mRecPosition);
            AdsManager::ShowBanner();
            AdsManager::ShowMRec();
            break;
        case BannerType::SqaureBanner:
            AdsManager::RepositionMRec(mRecPosition);
            AdsManager::ShowMRec();
            break;
        case BannerType::SimpleBanner:
            AdsManager::RepositionBanner(bannerPosition);
            AdsManager::ShowBanner();
            break;
        case BannerType::NONE:
            break;
    }
}

}  // namespace Monetization::Runtime
