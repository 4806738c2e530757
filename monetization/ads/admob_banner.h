#pragma once
#include <cstdint>
#include <memory>
#include <string>

#include "monetization/ads/ad_unit.h"
#include "platform/admob.h"

namespace Monetization::Runtime::Ads {

// AdMob banner view. Loads on the first demand (HasBanner), then keeps its view and shows or hides it as
// asked; a failed load or a destroy makes the next demand build a new view. No retry of its own. SDK events
// reach it on the main thread only.
class AdmobBanner final : public BannerAdUnit {
public:
    void Initialize(const std::string& id) override;
    void LoadBanner() override;
    bool HasBanner() override;
    void ShowBanner() override;
    void HideBanner() override;
    void DestroyBanner() override;
    bool IsBannerActive() override { return _isBannerActive; }
    void RepositionBanner(BannerPosition newPosition) override;

    // The current view.
    std::unique_ptr<platform::admob::BannerView> bannerView;

private:
    void DestroyView();
    void OnLoaded(std::uint64_t view);
    void OnLoadFailed(std::uint64_t view);

    // Numbers the views, so that an event of a view destroyed meanwhile is not taken for the current one's.
    std::uint64_t viewSerial_ = 0;
    std::shared_ptr<char> life_ = std::make_shared<char>(0);
};

}  // namespace Monetization::Runtime::Ads
