/*
 * Adds each reported ad revenue to a total kept in player preferences and, once the total reaches
 * a remote threshold, reports it and starts again from zero. The total is read back from the store
 * on each counted call, so the two revenue fields merely show the latest calculation.
 */
#include "monetization/services/firebase_taichi_campaign.h"

#include <array>
#include <string>

#include "engine/log.h"
#include "engine/player_prefs.h"
#include "monetization/services/analytics_number_format.h"
#include "monetization/services/firebase_analytics_service.h"
#include "monetization/services/remote_config_manager.h"
#include "platform/firebase.h"

namespace Monetization::Runtime::Analytics {

void FirebaseTaichiCampaign::ReportAdRevenue(const AdRevenueInfo& info) {
    using RemoteConfig::RemoteConfigManager;
    // Latched: once the network has been seen initialized, it is not asked again.
    if (!firebaseInitialized) firebaseInitialized = AnalyticsManager::IsNetworkInitialized<FirebaseAnalyticsNetwork>();
    if (!firebaseInitialized) return;
    if (!RemoteConfigManager::GetRemoteValue<bool>("Taichi_Enabled").Value) return;

    const double r = info.Revenue;
    // The threshold is a float remotely; widened, 0.15f is a little above 0.15.
    const double m = static_cast<double>(RemoteConfigManager::GetRemoteValue<float>("Taichi_MaxValue").Value);
    engine::Debug::Log("RevenueAds:" + FormatNumber(r));

    const std::string stored = engine::PlayerPrefs::GetString(kStoreKey, "0");
    // Text that does not parse as a number counts as 0, so the sum starts afresh.
    custom_revenue = ParseNumber(stored).value_or(0.0);
    currentAccumulatedRevenue = custom_revenue + r;
    const std::string sum = FormatNumber(currentAccumulatedRevenue);
    const std::string sumAndThreshold = "RevenueAds!:" + sum + ":" + FormatNumber(m);
    engine::Debug::Log("RevenueAds!:" + sum);
    engine::Debug::Log(sumAndThreshold);

    // With a threshold of 0.5 and 0.25 stored, a revenue of 0.5 reports 0.75 and stores "0"; the
    // 0.25 above the threshold is not carried over. A revenue of 0.125 reports nothing and stores
    // the sum, 0.375.
    if (currentAccumulatedRevenue >= m) {
        const std::array<platform::firebase::Parameter, 2> params{
            platform::firebase::Parameter("value", currentAccumulatedRevenue),
            platform::firebase::Parameter("currency", "USD"),
        };
        platform::firebase::FirebaseAnalytics::LogEvent("custom_ad_impression", params);
        EventParameters monetization = EventParameters::object();
        monetization["custom_ad_impression"] = sum;
        AnalyticsManager::SendEvent("Monetization", monetization);
        engine::Debug::Log(sumAndThreshold);
        engine::PlayerPrefs::SetString(kStoreKey, "0");
    } else {
        engine::PlayerPrefs::SetString(kStoreKey, sum);
    }
}

}  // namespace Monetization::Runtime::Analytics
