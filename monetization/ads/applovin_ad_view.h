#pragma once
#include <string>
#include <string_view>

#include "monetization/ads/ad_unit.h"
#include "monetization/ads/applovin_shared.h"
#include "platform/applovin.h"

namespace Monetization::Runtime::Ads {

// The auto-refresh state an AppLovin ad view last gave the SDK.
enum class ApplovinAutoRefresh : int { NotSet = 0, Enabled = 1, Disabled = 2 };

// "NotSet", "Enabled", "Disabled".
std::string_view ToString(ApplovinAutoRefresh value);

// What one AppLovin ad-view format brings to ApplovinAdView: its SDK calls, its texts and its unit's flags.
template <class Unit>
struct ApplovinViewFormat {
    std::string_view name;              // the log lines' subject: "BANNER", "MRec"
    std::string_view revenuePlacement;  // the placement its paid impressions are reported under
    std::string_view retryName;         // the delayed retry's name
    bool Unit::*hasAd;                  // the unit's "an ad is loaded" flag
    bool Unit::*active;                 // the unit's "shown" flag; null where the format keeps none
    platform::applovin::AdViewEvents& (*events)();
    // Creates the view on the SDK (which starts its first load); returns the log line for it.
    std::string (*create)(const Unit& unit);
    void (*load)(std::string_view adUnitId);
    void (*show)(std::string_view adUnitId);
    void (*hide)(std::string_view adUnitId);
    void (*startAutoRefresh)(std::string_view adUnitId);
    void (*stopAutoRefresh)(std::string_view adUnitId);
    // Whether the game still wants the format shown, and the ads manager's show of it.
    bool (*wanted)();
    void (*showWanted)();
};

// An AppLovin MAX ad view (banner, medium rectangle). Created (and loading) when it gets its id; the SDK
// keeps the view, so a destroy only hides it. A failed load hides the view and stops auto-refresh, and
// kRetryDelay later asks the ads manager again while the game still wants the format. SDK events reach it on
// the main thread only.
template <class Unit>
class ApplovinAdView : public Unit {
public:
    using AutoRefresh = ApplovinAutoRefresh;
    static constexpr float kRetryDelay = 3.0f;

    explicit ApplovinAdView(const ApplovinViewFormat<Unit>& format) : format_(format) {}

    void Initialize(const std::string& id) override;

    // The auto-refresh state last given to the SDK.
    AutoRefresh refreshStatus = AutoRefresh::NotSet;

protected:
    void Create();
    void SetAutoRefreshStatus(AutoRefresh value);
    void Load();
    bool Has();
    void Show();
    void Hide();
    void Destroy();

private:
    void ListenEvents();
    void OnLoaded();
    void OnLoadFailed(const std::string& message);
    void SetActive(bool value);

    const ApplovinViewFormat<Unit>& format_;
    ApplovinShared::Subscription subscription_;
};

extern template class ApplovinAdView<BannerAdUnit>;
extern template class ApplovinAdView<MRecAdUnit>;

}  // namespace Monetization::Runtime::Ads
