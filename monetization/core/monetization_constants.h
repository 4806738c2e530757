#pragma once
#include <optional>
#include <string>
#include <string_view>

namespace platform::admob {
class AdRequest;
}

namespace Monetization::Runtime::Ads {
struct AdNetworkInfo;
}

namespace Monetization::Runtime::Utilities {

// The layer's constants and device facts. The verbose-logging switch is stored as "UseLogs" (int, absent = 0);
// only the AppLovin start reads it, Message writes every line whatever it says.
class MonetizationConstants {
public:
    static constexpr std::string_view kUseLogsKey = "UseLogs";
    MonetizationConstants() = delete;
    // True when the stored "UseLogs" equals 1.
    static bool UseLogs();
    // Toast "Logs Enabled" (short), store "UseLogs" = 1, save the store.
    static void EnableLogs();
    // The device's advertising id from the maker's DeviceInfo class; empty optional when it cannot be had.
    static std::optional<std::string> GetAdvertisingID();
    // A new AdMob request: "npa" (non-personalised ads) is "0" while personalised ads are allowed, else "1".
    static platform::admob::AdRequest CreateAdRequest();
    // AdMob's published sample units (collapsible banner, banner, medium rectangle, interstitial, rewarded;
    // no app-open), used in place of the configured ones when test ads are on.
    static Ads::AdNetworkInfo GetAdmobTestAds();
};

}  // namespace Monetization::Runtime::Utilities
