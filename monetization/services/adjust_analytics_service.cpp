/*
 * Starts the Adjust SDK, passes the attribution it reports on to AppMetrica, and sends it one
 * record per paid ad impression. Initialize has to succeed first: until then ReportAdRevenue drops
 * what it is given. Work the SDK wants done on the main thread goes through the layer's
 * ThreadDispatcher.
 */
#include "monetization/services/adjust_analytics_service.h"

#include <memory>

#include "monetization/core/load_configuration.h"
#include "monetization/core/message.h"
#include "monetization/core/monetization_configurations_path.h"
#include "monetization/core/thread_dispatcher.h"
#include "monetization/services/analytics_configurations.h"
#include "monetization/services/consent_manager.h"
#include "monetization/services/consent_settings.h"
#include "platform/adjust.h"
#include "platform/appmetrica.h"

namespace Monetization::Runtime::Analytics {
namespace {
using Configurations::MonetizationConfigurationsPath;
using Logger::Message;
using Logger::Tag;
}  // namespace

// The match is exact and case-sensitive against the AdPlatforms constants: "Admob" gives
// "admob_sdk", while "AdMob" gives nothing.
std::optional<std::string> AdjustAnalyticsNetwork::SourceFor(std::string_view platform) {
    if (platform == Ads::AdPlatforms::APPLOVIN) return std::string("applovin_max_sdk");
    if (platform == Ads::AdPlatforms::ADMOB) return std::string("admob_sdk");
    return std::nullopt;
}

void AdjustAnalyticsNetwork::Initialize() {
    Message::Log(Tag::Adjust, "Initiazling...");

    // Starts out as Sandbox with Info logging, the struct's defaults, before the asset is read
    // into it.
    AdjustConfiguration settings;
    Configurations::LoadConfiguration(MonetizationConfigurationsPath::Adjust, settings, Tag::Adjust, "Adjust");
    platform::AdjustConfig config;
    config.appToken = settings.AppToken;
    config.environment = settings.Environment;
    config.logLevel = settings.LogLevel;
    // Captures nothing, so the callback does not depend on how long this object lives.
    config.attributionChanged = [](const platform::AdjustAttribution& attribution) {
        platform::AppMetrica::Current().ReportExternalAttribution(
            platform::ExternalAttributionFromAdjust(attribution));
    };

    platform::Adjust& adjust = platform::Adjust::Current();
    // The SDK's main-thread hand-off runs on the layer's dispatcher; a null action never reaches the queue.
    adjust.SetMainThreadHandOff([](std::function<void()> action) {
        // Set before InitSdk, so that work handed off during the start already finds its way to
        // the dispatcher.
        if (action) Utilities::ThreadDispatcher::Enqueue(std::move(action));
    });
    // On refusal the method leaves before the consent consumer is registered and the flag is set,
    // so later revenue reports are ignored.
    if (!adjust.InitSdk(std::move(config))) {
        Message::LogError(Tag::Adjust, "Adjust did not start");
        return;
    }
    Consent::ConsentManager::AddAndUpdateConsentService(std::make_shared<Consent::AdjustConsentSettings>());
    isInitialized_ = true;
}

void AdjustAnalyticsNetwork::ReportAdRevenue(const AdRevenueInfo& info) {
    if (!isInitialized_) return;
    platform::AdjustAdRevenue r;
    // Stays empty for a platform SourceFor does not know; the record is still tracked with its
    // other fields.
    r.source = SourceFor(info.Platform);
    r.SetRevenue(info.Revenue, info.Currency);
    r.adRevenueNetwork = info.AdSource;
    r.adRevenueUnit = info.AdUnitName;
    r.adRevenuePlacement = info.AdPlacement;
    platform::Adjust::Current().TrackAdRevenue(r);
}

}  // namespace Monetization::Runtime::Analytics
