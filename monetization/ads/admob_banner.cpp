#include "monetization/ads/admob_banner.h"

#include <fmt/format.h>

#include "monetization/ads/admob_shared.h"
#include "monetization/ads/ads_manager.h"
#include "monetization/core/message.h"
#include "monetization/core/monetization_constants.h"

namespace Monetization::Runtime::Ads {

namespace {
using AdmobShared::OnMainThread;
using Logger::Message;
using Logger::Tag;
using platform::admob::AdSize;
using platform::admob::AdValue;
using platform::admob::BannerView;
using platform::admob::LoadAdError;
}  // namespace

void AdmobBanner::Initialize(const std::string& id) { adUnitId = id; }

bool AdmobBanner::HasBanner() {
    if (hasBanner) return bannerView != nullptr;
    LoadBanner();
    return false;
}

void AdmobBanner::LoadBanner() {
    if (isLoading) {
        Message::LogWarning(Tag::Admob, "Banner is already loading");
        return;
    }
    const AdSize size =
        bannerInfo.bannerSize == BannerSize::Adaptive
            ? AdSize::GetCurrentOrientationAnchoredAdaptiveBannerAdSizeWithWidth(AdSize::FullWidth)
            : AdSize::Banner();
    DestroyView();
    bannerView =
        std::make_unique<BannerView>(adUnitId, size, AdmobShared::MapPosition(bannerInfo.BannerPosition));
    const std::uint64_t view = ++viewSerial_;
    std::weak_ptr<char> life = life_;
    bannerView->OnBannerAdLoadFailed +=
        [this, life, view](const LoadAdError&) { OnMainThread(life, [this, view] { OnLoadFailed(view); }); };
    bannerView->OnBannerAdLoaded +=
        [this, life, view] { OnMainThread(life, [this, view] { OnLoaded(view); }); };
    bannerView->OnAdClicked += [life] { OnMainThread(life, [] { AdsManager::ExtendAppOpenTime(); }); };
    bannerView->OnAdPaid += [this, life](const AdValue& value) {
        OnMainThread(life, [this, value] { AdmobShared::ReportRevenue(AdType(), adUnitId, value, "none"); });
    };
    bannerView->LoadAd(Utilities::MonetizationConstants::CreateAdRequest());
    Message::Log(Tag::Admob,
                 fmt::format("Banner is loading with size {}", BannerSizeName(bannerInfo.bannerSize)));
    isLoading = true;
}

void AdmobBanner::ShowBanner() {
    if (bannerView) bannerView->Show();
    _isBannerActive = true;
    Message::Log(Tag::Admob, "Banner is showing");
}

void AdmobBanner::HideBanner() {
    _isBannerActive = false;
    if (bannerView) bannerView->Hide();
    Message::Log(Tag::Admob, "Banner is hidden");
}

void AdmobBanner::DestroyBanner() {
    DestroyView();
    hasBanner = false;
    _isBannerActive = false;
    // A load in flight went with the view; without this the next demand would wait for it for good.
    isLoading = false;
    Message::Log(Tag::Admob, "Banner is destroyed");
}

void AdmobBanner::RepositionBanner(BannerPosition newPosition) {
    bannerInfo.BannerPosition = newPosition;
    if (bannerView) bannerView->SetPosition(AdmobShared::MapPosition(newPosition));
}

void AdmobBanner::DestroyView() {
    if (!bannerView) return;
    bannerView->Destroy();
    bannerView.reset();
}

void AdmobBanner::OnLoaded(std::uint64_t view) {
    if (view != viewSerial_ || !bannerView) return;
    isLoading = false;
    hasBanner = true;
    _isBannerActive = true;
    Message::Log(Tag::Admob, "Banner ad loaded");
    // AppLovin's banner still wins when it is loaded.
    if (AdsManager::BannerStatus())
        AdsManager::ShowBanner();
    else
        HideBanner();
}

void AdmobBanner::OnLoadFailed(std::uint64_t view) {
    if (view != viewSerial_ || !bannerView) return;
    isLoading = false;
    hasBanner = false;
    _isBannerActive = false;
    Message::LogError(Tag::Admob, "Banner failed to load.");
}

}  // namespace Monetization::Runtime::Ads
