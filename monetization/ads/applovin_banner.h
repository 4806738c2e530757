#pragma once
#include <memory>
#include <string>
#include <string_view>

#include "monetization/ads/ad_unit.h"

namespace Monetization::Runtime::Ads {

// AppLovin MAX banner. Created (and loading) when it gets its id; the SDK keeps the banner, so a destroy only
// hides it. A failed load hides the view and stops auto-refresh, and 3 s later asks the ads manager again
// while the game still wants a banner. SDK events reach it on the main thread only.
class ApplovinBanner final : public BannerAdUnit {
public:
    enum class AutoRefresh : int { NotSet = 0, Enabled = 1, Disabled = 2 };
    static constexpr float kRetryDelay = 3.0f;

    void Initialize(const std::string& id) override;
    void LoadBanner() override;
    bool HasBanner() override;
    void ShowBanner() override;
    void HideBanner() override;
    void DestroyBanner() override;
    bool IsBannerActive() override { return _isBannerActive; }
    void RepositionBanner(BannerPosition newPosition) override;

    void CreateBanner();
    void SetBannerAutoRefreshStatus(AutoRefresh value);

    // The auto-refresh state last given to the SDK.
    AutoRefresh refreshStatus = AutoRefresh::NotSet;

private:
    void ListenEvents();
    void OnLoaded();
    void OnLoadFailed(const std::string& message);

    bool listening_ = false;
    std::shared_ptr<char> life_ = std::make_shared<char>(0);
};

// "NotSet", "Enabled", "Disabled".
std::string_view ToString(ApplovinBanner::AutoRefresh value);

}  // namespace Monetization::Runtime::Ads
