/*
 * Gathers stateless helpers around the ad and logging set-up: a switch kept in the player
 * preferences, a Java lookup of the advertising id, and builders for ad requests and sample ad
 * units. Nothing is cached here, so a changed preference takes effect at the next call.
 */
#include "monetization/core/monetization_constants.h"

#include "engine/player_prefs.h"
#include "monetization/ads/ad_units_configuration.h"
#include "monetization/core/mobile_toast.h"
#include "monetization/core/monetization_preferences.h"
#include "platform/admob.h"
#include "platform/android.h"

namespace Monetization::Runtime::Utilities {

// Only an exact 1 counts as on; an absent key reads as 0 and, like a stored 2, gives false.
bool MonetizationConstants::UseLogs() { return engine::PlayerPrefs::GetInt(kUseLogsKey, 0) == 1; }

void MonetizationConstants::EnableLogs() {
    MobileToast::Show("Logs Enabled", false);
    engine::PlayerPrefs::SetInt(kUseLogsKey, 1);
    engine::PlayerPrefs::Save();
}

std::optional<std::string> MonetizationConstants::GetAdvertisingID() {
    namespace android = platform::android;
    try {
        android::JavaClass deviceInfo(android::kDeviceInfoClass);
        android::JavaClass player(android::kPlayerClass);
        auto activity = player.GetStatic<android::JavaObject>("currentActivity");
        if (activity.IsNull()) return std::nullopt;
        return deviceInfo.CallStatic<std::optional<std::string>>("getAdvertisingId", activity);
    } catch (const std::exception&) {
        // A bridge failure gives the same empty result as a missing activity, so callers cannot
        // tell the two apart, and nothing is logged.
        return std::nullopt;
    }
}

platform::admob::AdRequest MonetizationConstants::CreateAdRequest() {
    platform::admob::AdRequest request;
    // The flag is inverted: PersonalizedAds defaults to true, so before a choice is stored the
    // request carries "0", and a stored false gives "1".
    request.AddExtra("npa", Configurations::MonetizationPreferences::PersonalizedAds.Get() ? "0" : "1");
    return request;
}

Ads::AdNetworkInfo MonetizationConstants::GetAdmobTestAds() {
    using Ads::AdFormat;
    // The key is never passed to AdMob; the sample app id stands in for it.
    return Ads::AdNetworkInfo{"ca-app-pub-3940256099942544~3347511713",
                              {
                                  {AdFormat::CollapsibleBanner, "ca-app-pub-3940256099942544/2014213617"},
                                  {AdFormat::Banner, "ca-app-pub-3940256099942544/6300978111"},
                                  {AdFormat::MRec, "ca-app-pub-3940256099942544/6300978111"},
                                  {AdFormat::Interstitial, "ca-app-pub-3940256099942544/1033173712"},
                                  {AdFormat::Rewarded, "ca-app-pub-3940256099942544/5224354917"},
                              }};
}

}  // namespace Monetization::Runtime::Utilities
