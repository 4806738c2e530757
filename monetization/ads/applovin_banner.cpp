/*
 * Supplies the banner's half of the shared ad view: a table of MaxSdk calls, unit fields and
 * AdsManager functions. The constructor hands the table to the base class, so creating, loading,
 * showing and hiding a banner go through its pointers.
 */
#include "monetization/ads/applovin_banner.h"

#include <fmt/format.h>

#include "monetization/ads/ads_manager.h"

namespace Monetization::Runtime::Ads {

namespace {
using platform::applovin::MaxSdk;
using platform::applovin::MaxSdkCallbacks;

constexpr float kSimpleBannerWidthDp = 320;

std::string CreateOnSdk(const BannerAdUnit& unit) {
    const BannerInfo& info = unit.bannerInfo;
    MaxSdk::CreateBanner(unit.adUnitId, ApplovinShared::MapBannerPosition(info.BannerPosition));
    // A size that is neither of these two sets no width and no extra parameter.
    if (info.bannerSize == BannerSize::Simple_320x50) {
        MaxSdk::SetBannerWidth(unit.adUnitId, kSimpleBannerWidthDp);
    } else if (info.bannerSize == BannerSize::Adaptive) {
        MaxSdk::SetBannerExtraParameter(unit.adUnitId, "adaptive_banner", "true");
    }
    return fmt::format("BANNER IS CREATED & LOADING, SIZE : {}, Position : {}",
                       BannerSizeName(info.bannerSize), BannerPositionName(info.BannerPosition));
}

// The table has static storage, so it outlives each banner constructed with it.
constexpr ApplovinViewFormat<BannerAdUnit> kBanner{
    .name = "BANNER",
    .revenuePlacement = "adaptive",
    .retryName = "Retry MAX banner",
    .hasAd = &BannerAdUnit::hasBanner,
    .active = &BannerAdUnit::_isBannerActive,
    .events = &MaxSdkCallbacks::Banner,
    .create = &CreateOnSdk,
    .load = &MaxSdk::LoadBanner,
    .show = &MaxSdk::ShowBanner,
    .hide = &MaxSdk::HideBanner,
    .startAutoRefresh = &MaxSdk::StartBannerAutoRefresh,
    .stopAutoRefresh = &MaxSdk::StopBannerAutoRefresh,
    .wanted = &AdsManager::BannerStatus,
    .showWanted = &AdsManager::ShowBanner,
};
}  // namespace

ApplovinBanner::ApplovinBanner() : BannerUnit(kBanner) {}

void ApplovinBanner::RepositionBanner(BannerPosition newPosition) {
    // Stored as well as sent: CreateOnSdk reads bannerInfo, so a banner created later also starts
    // at the new position.
    bannerInfo.BannerPosition = newPosition;
    MaxSdk::UpdateBannerPosition(adUnitId, ApplovinShared::MapBannerPosition(newPosition));
}

}  // namespace Monetization::Runtime::Ads
