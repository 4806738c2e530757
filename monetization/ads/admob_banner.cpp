/*
 * Supplies the banner's part of the shared AdMob view code: a constant table of its flags, size,
 * position, log text and ads manager calls, handed to the base at construction.
 */
#include "monetization/ads/admob_banner.h"

#include <fmt/format.h>

#include "monetization/ads/admob_shared.h"
#include "monetization/ads/ads_manager.h"

namespace Monetization::Runtime::Ads {

namespace {
using platform::admob::AdSize;

// AdmobAdView keeps a reference to this table and not a copy, so it has to outlive the banners; at
// namespace scope it does.
constexpr AdmobViewFormat<BannerAdUnit> kBanner{
    .name = "Banner",
    .hasAd = &BannerAdUnit::hasBanner,
    .active = &BannerAdUnit::_isBannerActive,
    .size =
        [](const BannerAdUnit& unit) {
            return unit.bannerInfo.bannerSize == BannerSize::Adaptive
                       ? AdSize::GetCurrentOrientationAnchoredAdaptiveBannerAdSizeWithWidth(AdSize::FullWidth)
                       : AdSize::Banner();
        },
    .position =
        [](const BannerAdUnit& unit) { return AdmobShared::MapPosition(unit.bannerInfo.BannerPosition); },
    .loadingLine =
        [](const BannerAdUnit& unit) {
            return fmt::format("Banner is loading with size {}", BannerSizeName(unit.bannerInfo.bannerSize));
        },
    .wanted = &AdsManager::BannerStatus,
    .showWanted = &AdsManager::ShowBanner,
};
}  // namespace

AdmobBanner::AdmobBanner() : BannerUnit(kBanner) {}

void AdmobBanner::RepositionBanner(BannerPosition newPosition) {
    // Stored before the live view is moved, so that a view built by a later load starts at the
    // same position.
    bannerInfo.BannerPosition = newPosition;
    Reposition(AdmobShared::MapPosition(newPosition));
}

}  // namespace Monetization::Runtime::Ads
