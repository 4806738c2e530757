#pragma once
#include <string>
#include <string_view>
#include <utility>

namespace Monetization::Runtime::Ads {

// Also the key under which unit ids are stored in the ad-units configuration.
enum class AdFormat : int { Interstitial = 0, Rewarded = 1, AppOpen = 2, Banner = 3, MRec = 4, CollapsibleBanner = 5 };

// The enumerator name ("Interstitial"); the number in decimal for a value outside the enumeration.
std::string AdFormatName(AdFormat format);

// Network names as revenue records carry them.
struct AdPlatforms {
    AdPlatforms() = delete;
    static constexpr std::string_view APPLOVIN = "AppLovin";
    static constexpr std::string_view ADMOB = "Admob";
};

// What one paid ad impression hands to analytics.
struct AdRevenueInfo {
    Ads::AdFormat AdFormat = Ads::AdFormat::Interstitial;
    std::string Platform;
    std::string AdSource;
    std::string AdUnitName;
    double Revenue = 0;
    std::string Currency;
    std::string AdPlacement;

    AdRevenueInfo() = default;
    // The argument order ad units build it in: format, platform, source, unit, currency, revenue, placement.
    AdRevenueInfo(Ads::AdFormat format, std::string platform, std::string source, std::string unitName,
                  std::string currency, double revenue, std::string placement)
        : AdFormat(format),
          Platform(std::move(platform)),
          AdSource(std::move(source)),
          AdUnitName(std::move(unitName)),
          Revenue(revenue),
          Currency(std::move(currency)),
          AdPlacement(std::move(placement)) {}

    // "AdFormat : Banner Platform : AppLovin AdSource : ... AdUnitName : ... Currency : USD Revenue : 0.01
    // AdPlacement : ..."
    std::string ToString() const;
};

}  // namespace Monetization::Runtime::Ads
