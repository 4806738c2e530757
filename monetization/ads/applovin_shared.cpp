/*
 * Translates the game's ad positions into MAX's and turns a paid impression into an analytics
 * record. Medium-rectangle positions reuse the banner mapping except for the two it lacks, so a
 * change to the banner switch moves both formats.
 */
#include "monetization/ads/applovin_shared.h"

#include <string>

#include "monetization/services/analytics_manager.h"

namespace Monetization::Runtime::Ads::ApplovinShared {

using platform::applovin::AdViewPosition;

AdViewPosition MapBannerPosition(BannerPosition position) {
    switch (position) {
        case BannerPosition::Top:
            return AdViewPosition::TopCenter;
        case BannerPosition::TopLeft:
            return AdViewPosition::TopLeft;
        case BannerPosition::TopRight:
            return AdViewPosition::TopRight;
        case BannerPosition::Bottom:
            return AdViewPosition::BottomCenter;
        case BannerPosition::BottomLeft:
            return AdViewPosition::BottomLeft;
        case BannerPosition::BottomRight:
            return AdViewPosition::BottomRight;
        case BannerPosition::Center:
            return AdViewPosition::Centered;
    }
    // Reached only by a number cast to the enum that matches no case.
    return AdViewPosition::BottomCenter;
}

AdViewPosition MapMRecPosition(MRecPosition position) {
    switch (position) {
        case MRecPosition::CenterLeft:
            return AdViewPosition::CenterLeft;
        case MRecPosition::CenterRight:
            return AdViewPosition::CenterRight;
        default:
            break;
    }
    // The remaining positions are carried over by number, so both enums must keep the same values
    // for the same places. The range check sends a number below 0 or above Center to BottomCenter
    // before the cast.
    const int value = static_cast<int>(position);
    if (value < 0 || value > static_cast<int>(BannerPosition::Center)) return AdViewPosition::BottomCenter;
    return MapBannerPosition(static_cast<BannerPosition>(value));
}

void ReportRevenue(AdFormat format, const platform::applovin::AdInfo& adInfo, std::string_view placement) {
    Analytics::AnalyticsManager::ReportAdRevenue(
        AdRevenueInfo(format, std::string(AdPlatforms::APPLOVIN), adInfo.networkName, adInfo.adUnitIdentifier,
                      "USD", adInfo.revenue, std::string(placement)));
}

}  // namespace Monetization::Runtime::Ads::ApplovinShared
