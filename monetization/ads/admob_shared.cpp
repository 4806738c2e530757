/*
 * Translates the ad manager's position numbers and AdMob's paid events into what the SDK and
 * analytics expect; it keeps no state, so its calls need no order.
 */
#include "monetization/ads/admob_shared.h"

#include <string>

#include "monetization/services/analytics_manager.h"

namespace Monetization::Runtime::Ads::AdmobShared {

using platform::admob::AdPosition;

AdPosition MapPosition(int position) {
    switch (position) {
        case 0:
            return AdPosition::Top;
        case 1:
            return AdPosition::TopLeft;
        case 2:
            return AdPosition::TopRight;
        case 3:
            return AdPosition::Bottom;
        case 4:
            return AdPosition::BottomLeft;
        case 5:
            return AdPosition::BottomRight;
        case 6:
            return AdPosition::Center;
        default:
            return AdPosition::Bottom;
    }
}

double RevenueFromMicros(std::int64_t micros) {
    // The cast to float already rounds: 16777217 micros become 16777216, so amounts above about
    // 16.78 dollars can lose their last micros before the division. 2500 micros give 0.0025, to
    // single precision.
    return static_cast<double>(static_cast<float>(micros) / 1000000.0f);
}

void ReportRevenue(AdFormat format, std::string_view adUnitId, const platform::admob::AdValue& value,
                   std::string_view placement) {
    Analytics::AnalyticsManager::ReportAdRevenue(
        AdRevenueInfo(format, std::string(AdPlatforms::ADMOB), "Admob_Native", std::string(adUnitId), "USD",
                      RevenueFromMicros(value.Value), std::string(placement)));
}

}  // namespace Monetization::Runtime::Ads::AdmobShared
