#pragma once
#include <optional>
#include <string>
#include <string_view>

#include "monetization/services/analytics_manager.h"

namespace Monetization::Runtime::Analytics {

// Adjust: attribution (forwarded to AppMetrica) and ad revenue. Started by Initialize, after consent.
class AdjustAnalyticsNetwork final : public IAnalyticsInitialization, public IAnalyticsAdRevenueService {
public:
    // Loads "Configurations/AdjustToken", routes the SDK's main-thread hand-off into the layer's dispatcher,
    // starts the SDK and registers its consent consumer. IsInitialized stays false when the SDK refuses.
    void Initialize() override;
    bool IsInitialized() const override { return isInitialized_; }

    void ReportAdRevenue(const AdRevenueInfo& info) override;

    // "applovin_max_sdk" for AppLovin, "admob_sdk" for AdMob, nothing for any other platform text.
    static std::optional<std::string> SourceFor(std::string_view platform);

private:
    bool isInitialized_ = false;
};

}  // namespace Monetization::Runtime::Analytics
