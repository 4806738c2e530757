#pragma once
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "monetization/ads/ad_unit.h"
#include "platform/admob.h"

namespace Monetization::Runtime::Ads {

// AdMob interstitial, the fallback network's: loads once when it gets its id and again after each close, and
// after each failed show, and never otherwise: a failed load is not retried and load requests of the ads
// manager are ignored. SDK events
// reach it on the main thread only.
class AdmobInterstitial final : public IntersitialAdUnit {
public:
    void Initialize(const std::string& id) override;
    void LoadInterstitial() override;
    void ShowInterstitial(std::string_view placement, Action onClosed) override;
    bool HasInterstitial(bool doRequest) override;
    void OnCloseLost() override { OnClosed(); }

    void InterstitialLoadCallback(std::shared_ptr<platform::admob::InterstitialAd> ad,
                                  std::optional<platform::admob::LoadAdError> error);

    // The last loaded ad.
    std::shared_ptr<platform::admob::InterstitialAd> interstitialAd;
    // The ad on screen, kept until it closes.
    std::shared_ptr<platform::admob::InterstitialAd> showingAd;

  private:
    void OnClosed();

    std::shared_ptr<char> life_ = std::make_shared<char>(0);
};

}  // namespace Monetization::Runtime::Ads
