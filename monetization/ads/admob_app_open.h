#pragma once
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "monetization/ads/ad_unit.h"
#include "platform/admob.h"

namespace Monetization::Runtime::Ads {

// AdMob app-open ad. Loads when it gets its id, after each close and on demand (HasAppOpen(true)) after a
// failed load or show; never while one is on screen or a load is in flight. Hides the banners for its show
// and brings them back when it closes; armed with showAppOpenOnLoad it shows the first ad that loads. SDK
// events reach it on the main thread only.
class AdmobAppOpen final : public AppOpenAdUnit {
public:
    void Initialize(const std::string& id) override;
    void LoadAppOpen() override;
    void ShowAppOpen(std::string_view placement) override;
    bool HasAppOpen(bool doRequest) override;
    void OnCloseLost() override { OnClosed(); }

    // Main thread: the load's answer.
    void AppOpenResponse(std::shared_ptr<platform::admob::AppOpenAd> ad,
                         std::optional<platform::admob::LoadAdError> error);
    // Forgets the ad (destroying it) and that one is on screen.
    void Destroy();

    // A load is in flight.
    bool isLoadingAd = false;
    // The loaded ad.
    std::shared_ptr<platform::admob::AppOpenAd> appOpenAd;

private:
    void OnClosed();

    std::shared_ptr<char> life_ = std::make_shared<char>(0);
};

}  // namespace Monetization::Runtime::Ads
