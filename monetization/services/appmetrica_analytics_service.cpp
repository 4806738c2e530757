/*
 * Sends events, ad revenue and attribution to the AppMetrica SDK, which the constructor activates
 * from the stored settings. That one attempt decides isInitialized_; if it fails, each sending
 * method returns without doing anything, and nothing is kept for later. Events leave as a bare
 * name, as dumped JSON, as a path that GetJsonFromParams nests in stringBuilder, or as text from
 * the caller. stringBuilder and json_ are shared between calls and overwritten, so the class can't
 * be used from several threads at once.
 */
#include "monetization/services/appmetrica_analytics_service.h"

#include "monetization/core/load_configuration.h"
#include "monetization/core/message.h"
#include "monetization/core/monetization_configurations_path.h"
#include "monetization/core/thread_dispatcher.h"
#include "monetization/services/analytics_configurations.h"
#include "platform/adjust.h"

namespace Monetization::Runtime::Analytics {
namespace {
using Configurations::MonetizationConfigurationsPath;
using Logger::Message;
using Logger::Tag;
}  // namespace

AppMetricaAnalyticsNetwork::AppMetricaAnalyticsNetwork() {
    stringBuilder.reserve(128);
    json_.reserve(256);

    AppMetricaConfiguration settings;
    Configurations::LoadConfiguration(MonetizationConfigurationsPath::AppMetrica, settings, Tag::Appmetrica,
                                      "AppMetrica");
    platform::AppMetricaConfig config;
    config.apiKey = settings.ApiKey;
    config.sessionsAutoTracking = settings.SessionsAutoTracking;
    config.nativeCrashReporting = settings.NativeCrashReporting;
    config.crashReporting = settings.CrashReporting;
    config.sessionTimeout = settings.SessionTimeout;
    config.logs = settings.Logs;
    config.firstActivationAsUpdate = false;
    // The config has to be complete here, because no other place in the class activates the SDK or
    // passes settings to it.
    isInitialized_ = platform::AppMetrica::Current().Activate(config);

    // What a dispatched action throws is reported to AppMetrica as a crash.
    Utilities::ThreadDispatcher::SetUnhandledExceptionReporter(
        [](std::string_view message, std::string_view stackTrace) {
            // Captures nothing and fetches the SDK instance on each call, so the reporter doesn't
            // depend on this object staying alive.
            platform::AppMetrica::Current().ReportUnhandledException(message, stackTrace);
        });
}

void AppMetricaAnalyticsNetwork::SendEvent(std::string_view name) {
    if (!isInitialized_) return;
    platform::AppMetrica::Current().ReportEvent(name);
}

void AppMetricaAnalyticsNetwork::SendEvent(std::string_view name, const EventParameters& parameters) {
    if (!isInitialized_) return;
    // Text that is not valid UTF-8 is replaced rather than thrown at the caller.
    json_ = parameters.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
    platform::AppMetrica::Current().ReportEvent(name, json_);
}

void AppMetricaAnalyticsNetwork::SendPathEvent(std::string_view name, std::span<const std::string> path) {
    if (!isInitialized_) return;
    // Fills stringBuilder, so it has to run before the text is passed on below; false means the
    // path was empty.
    if (!GetJsonFromParams(path)) {
        Message::LogError(Tag::Appmetrica, "Event '" + std::string(name) + "' needs at least one parameter");
        return;
    }
    platform::AppMetrica::Current().ReportEvent(name, stringBuilder);
}

void AppMetricaAnalyticsNetwork::SendJsonEvent(std::string_view name, std::string_view json) {
    if (!isInitialized_) return;
    platform::AppMetrica::Current().ReportEvent(name, json);
}

bool AppMetricaAnalyticsNetwork::GetJsonFromParams(std::span<const std::string> data) {
    stringBuilder.clear();
    if (data.empty()) return false;
    // Stops before the last element, which is the value and not a key. Three elements open two
    // objects, matched by the two closing braces at the end; a single element opens none and stays
    // a quoted string.
    for (std::size_t i = 0; i + 1 < data.size(); ++i) {
        stringBuilder += "{\"";
        stringBuilder += data[i];
        stringBuilder += "\":";
    }
    stringBuilder += '"';
    stringBuilder += data.back();
    stringBuilder += '"';
    stringBuilder.append(data.size() - 1, '}');
    return true;
}

platform::AppMetricaAdType AppMetricaAnalyticsNetwork::AdTypeFor(Ads::AdFormat format) {
    using Ads::AdFormat;
    using platform::AppMetricaAdType;
    // AppOpen has no type of its own here and goes out as Other, and a collapsible banner counts
    // as Banner. A value outside the enumerators ends up as Other as well.
    switch (format) {
        case AdFormat::Interstitial: return AppMetricaAdType::Interstitial;
        case AdFormat::Rewarded: return AppMetricaAdType::Rewarded;
        case AdFormat::AppOpen: return AppMetricaAdType::Other;
        case AdFormat::Banner: return AppMetricaAdType::Banner;
        case AdFormat::MRec: return AppMetricaAdType::Mrec;
        case AdFormat::CollapsibleBanner: return AppMetricaAdType::Banner;
    }
    return AppMetricaAdType::Other;
}

void AppMetricaAnalyticsNetwork::ReportAdRevenue(const AdRevenueInfo& info) {
    if (!isInitialized_) return;
    platform::AppMetricaAdRevenue r;
    r.adRevenue = info.Revenue;
    r.currency = info.Currency;
    r.adNetwork = info.AdSource;
    r.adUnitId = info.AdUnitName;
    r.adPlacementName = info.AdPlacement;
    r.adType = AdTypeFor(info.AdFormat);
    r.payload.emplace_back(std::string(kLayerVersion), info.Platform);
    platform::AppMetrica::Current().ReportAdRevenue(r);
}

void AppMetricaAnalyticsNetwork::ReportExternalAttribution(const platform::AdjustAttribution& attribution) {
    if (!isInitialized_) return;
    platform::AppMetrica::Current().ReportExternalAttribution(platform::ExternalAttributionFromAdjust(attribution));
}

}  // namespace Monetization::Runtime::Analytics
