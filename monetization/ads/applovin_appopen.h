#pragma once
#include <memory>
#include <string>
#include <string_view>

#include "monetization/ads/ad_unit.h"

namespace Monetization::Runtime::Ads {

// AppLovin MAX app-open ad. Hides the banners for its show and brings them back when it closes, then loads
// the next one; armed with showAppOpenOnLoad it shows the first ad that loads ("on_first_load"). A failed
// load is not retried: the next HasAppOpen(true) asks again. SDK events reach it on the main thread only.
class ApplovinAppopen final : public AppOpenAdUnit {
public:
    void Initialize(const std::string& id) override;
    void LoadAppOpen() override;
    void ShowAppOpen(std::string_view placement) override;
    bool HasAppOpen(bool doRequest) override;

private:
    void ListenEvents();
    void OnLoaded();
    void OnHidden();

    bool listening_ = false;
    std::shared_ptr<char> life_ = std::make_shared<char>(0);
};

}  // namespace Monetization::Runtime::Ads
