#pragma once
#include "monetization/ads/ad_unit.h"

namespace Monetization::Runtime::Ads {

// Gives a network's ad-view base (its Load, Has, Show, Hide and Destroy) the names the banner unit is called
// by.
template <class View>
class BannerUnit : public View {
public:
    using View::View;

    void LoadBanner() override { this->Load(); }
    bool HasBanner() override { return this->Has(); }
    void ShowBanner() override { this->Show(); }
    void HideBanner() override { this->Hide(); }
    void DestroyBanner() override { this->Destroy(); }
    bool IsBannerActive() override { return this->_isBannerActive; }
};

// The same for the medium-rectangle unit.
template <class View>
class MRecUnit : public View {
public:
    using View::View;

    bool HasMRec() override { return this->Has(); }
    void ShowMRec() override { this->Show(); }
    void HideMRec() override { this->Hide(); }
    void LoadMRec() override { this->Load(); }
    void DestroyMRec() override { this->Destroy(); }
};

}  // namespace Monetization::Runtime::Ads
