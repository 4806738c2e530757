#pragma once
#include <span>
#include <string>
#include <string_view>

#include "monetization/services/analytics_manager.h"
#include "platform/appmetrica.h"

namespace platform {
struct AdjustAttribution;
}

namespace Monetization::Runtime::Analytics {

// AppMetrica: events with JSON payloads and ad revenue. Activated by its constructor, so it reports from
// process start, before consent. Main thread.
class AppMetricaAnalyticsNetwork final : public IAnalyticsEventsService,
                                         public IAnalyticsAdRevenueService,
                                         public IMarketingServices {
public:
    // The layer's version text, the key of the revenue payload.
    static constexpr std::string_view kLayerVersion = "5.3.5";

    // Loads "Configurations/AppMetricaSettings" and activates the SDK; IsInitialized tells whether it took.
    AppMetricaAnalyticsNetwork();
    bool IsInitialized() const { return isInitialized_; }

    void SendEvent(std::string_view name) override;
    // The parameters as compact JSON (nested objects stay nested).
    void SendEvent(std::string_view name, const EventParameters& parameters) override;
    // The nested-object text of the elements; an empty list is refused (logged, nothing sent).
    void SendPathEvent(std::string_view name, std::span<const std::string> path);
    // The text unchanged.
    void SendJsonEvent(std::string_view name, std::string_view json);

    void ReportAdRevenue(const AdRevenueInfo& info) override;
    void ReportExternalAttribution(const platform::AdjustAttribution& attribution);

    // (a, b, c) -> {"a":{"b":"c"}}; (a) -> "a". Elements are inserted as they are, without escaping. False for
    // an empty list. The text lives in the service's reused builder until the next call.
    bool GetJsonFromParams(std::span<const std::string> data);
    const std::string& JsonText() const { return stringBuilder; }

    static platform::AppMetricaAdType AdTypeFor(Ads::AdFormat format);

private:
    bool isInitialized_ = false;
    std::string stringBuilder;
    std::string json_;
};

}  // namespace Monetization::Runtime::Analytics
