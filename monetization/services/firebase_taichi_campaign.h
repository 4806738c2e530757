#pragma once
#include <string_view>

#include "monetization/services/analytics_manager.h"

namespace Monetization::Runtime::Analytics {

// Sums ad revenue in the settings store ("revenue_add") and logs "custom_ad_impression" to Firebase each time
// the sum reaches the remote threshold "Taichi_MaxValue" (a float), then starts again from 0. Counts nothing
// before Firebase analytics is initialized or while "Taichi_Enabled" is off. Main thread.
class FirebaseTaichiCampaign final : public IAnalyticsAdRevenueService {
public:
    static constexpr std::string_view kStoreKey = "revenue_add";

    void ReportAdRevenue(const AdRevenueInfo& info) override;

    double custom_revenue = 0;
    double currentAccumulatedRevenue = 0;
    bool firebaseInitialized = false;
};

}  // namespace Monetization::Runtime::Analytics
