#pragma once
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "monetization/services/analytics_manager.h"
#include "platform/firebase.h"

namespace Monetization::Runtime::Analytics {

// An event sent before Firebase was initialized; null parameters: sent by name alone.
struct FirebaseEvent {
    std::string name;
    EventParameters parameters;
};

// Firebase Analytics: events with typed parameters, cached until Initialize() finds the dependencies
// available; ad revenue as "ad_impression". Main thread.
class FirebaseAnalyticsNetwork final : public IAnalyticsInitialization,
                                       public IAnalyticsEventsService,
                                       public IAnalyticsAdRevenueService,
                                       public IMarketingServices {
public:
    static constexpr std::string_view kErrorCodesPage = "https://firebase.google.com/docs/analytics/errors";

    FirebaseAnalyticsNetwork();

    // True once this process's dependency check reported Available.
    static bool DependenciesAvailable();
    // Resets DependenciesAvailable and asks Firebase to check; on the main thread, Available sets it and runs
    // `onComplete` (when given); any other answer runs nothing.
    static void CheckAndFixDependenciesAsync(std::function<void()> onComplete);

    // Without available dependencies it does nothing, for good: nothing retries.
    void Initialize() override;
    bool IsInitialized() const override { return isInitialized_; }

    // "ad_impression" is dropped here: only ReportAdRevenue builds those.
    void SendEvent(std::string_view name) override;
    void SendEvent(std::string_view name, const EventParameters& parameters) override;
    // Dropped until initialized.
    void ReportAdRevenue(const AdRevenueInfo& info) override;

    // Refills the reused parameter list from an object in its key order: integers, floating-point numbers and
    // the text of everything else (booleans "True"/"False"); null and nested objects are skipped with a
    // warning. False when nothing was produced.
    bool ConvertToFirebaseParameters(const EventParameters& parameters);
    const std::vector<platform::firebase::Parameter>& Parameters() const { return fbParams; }

    // The events waiting for initialization; nullopt once they were replayed.
    const std::optional<std::vector<FirebaseEvent>>& CachedEvents() const { return cacheEvents; }

private:
    void Send(std::string_view name, const EventParameters* parameters);

    bool isInitialized_ = false;
    std::vector<platform::firebase::Parameter> fbParams;
    std::optional<std::vector<FirebaseEvent>> cacheEvents;
};

}  // namespace Monetization::Runtime::Analytics
