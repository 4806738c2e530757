/*
 * Turns ad formats and revenue records into readable text.
 */
#include "monetization/services/ad_revenue_info.h"

#include <fmt/format.h>

#include "monetization/services/analytics_number_format.h"

namespace Monetization::Runtime::Ads {

std::string AdFormatName(AdFormat format) {
    // There is no default case, so a compiler that checks enum switches can point out a new
    // enumerator that has no name here.
    switch (format) {
        case AdFormat::Interstitial: return "Interstitial";
        case AdFormat::Rewarded: return "Rewarded";
        case AdFormat::AppOpen: return "AppOpen";
        case AdFormat::Banner: return "Banner";
        case AdFormat::MRec: return "MRec";
        case AdFormat::CollapsibleBanner: return "CollapsibleBanner";
    }
    // Reached only by a number cast from outside the enumeration: 9 gives "9".
    return std::to_string(static_cast<int>(format));
}

std::string AdRevenueInfo::ToString() const {
    // Two of the labels are arguments themselves, so the nine placeholders and nine arguments must
    // stay in step.
    return fmt::format("{} : {} Platform : {} AdSource : {} AdUnitName : {} Currency : {} {} : {} AdPlacement : {}",
                       "AdFormat", AdFormatName(AdFormat), Platform, AdSource, AdUnitName, Currency, "Revenue",
                       Analytics::FormatNumber(Revenue), AdPlacement);
}

}  // namespace Monetization::Runtime::Ads
