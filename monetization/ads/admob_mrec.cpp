#include "monetization/ads/admob_mrec.h"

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

void AdmobMRec::Initialize(const std::string& id) { adUnitId = id; }

bool AdmobMRec::HasMRec() {
    if (hasMrec) return mrecView != nullptr;
    LoadMRec();
    return false;
}

void AdmobMRec::LoadMRec() {
    if (isLoading) {
        Message::LogWarning(Tag::Admob, "MRec is already loading");
        return;
    }
    DestroyView();
    mrecView = std::make_unique<BannerView>(adUnitId, AdSize::MediumRectangle(),
                                            AdmobShared::MapPosition(bannerInfo.MrecPosition));
    const std::uint64_t view = ++viewSerial_;
    std::weak_ptr<char> life = life_;
    mrecView->OnBannerAdLoadFailed +=
        [this, life, view](const LoadAdError&) { OnMainThread(life, [this, view] { OnLoadFailed(view); }); };
    mrecView->OnBannerAdLoaded +=
        [this, life, view] { OnMainThread(life, [this, view] { OnLoaded(view); }); };
    mrecView->OnAdClicked += [life] { OnMainThread(life, [] { AdsManager::ExtendAppOpenTime(); }); };
    mrecView->OnAdPaid += [this, life](const AdValue& value) {
        OnMainThread(life, [this, value] { AdmobShared::ReportRevenue(AdType(), adUnitId, value, "none"); });
    };
    mrecView->LoadAd(Utilities::MonetizationConstants::CreateAdRequest());
    Message::Log(Tag::Admob, "MRec is loading with size (300x250)");
    isLoading = true;
}

void AdmobMRec::ShowMRec() {
    if (mrecView) mrecView->Show();
    Message::Log(Tag::Admob, "MRec is showing");
}

void AdmobMRec::HideMRec() {
    if (mrecView) mrecView->Hide();
    Message::Log(Tag::Admob, "MRec is hidden");
}

void AdmobMRec::DestroyMRec() {
    DestroyView();
    hasMrec = false;
    // A load in flight went with the view; without this the next demand would wait for it for good.
    isLoading = false;
    Message::Log(Tag::Admob, "MRec is destroyed");
}

void AdmobMRec::RepositionMRec(MRecPosition newPosition) {
    bannerInfo.MrecPosition = newPosition;
    if (mrecView) mrecView->SetPosition(AdmobShared::MapPosition(newPosition));
}

void AdmobMRec::DestroyView() {
    if (!mrecView) return;
    mrecView->Destroy();
    mrecView.reset();
}

void AdmobMRec::OnLoaded(std::uint64_t view) {
    if (view != viewSerial_ || !mrecView) return;
    isLoading = false;
    hasMrec = true;
    Message::Log(Tag::Admob, "MRec ad loaded");
    if (AdsManager::MRecStatus())
        AdsManager::ShowMRec();
    else
        HideMRec();
}

void AdmobMRec::OnLoadFailed(std::uint64_t view) {
    if (view != viewSerial_ || !mrecView) return;
    isLoading = false;
    hasMrec = false;
    Message::LogError(Tag::Admob, "MRec failed to load.");
}

}  // namespace Monetization::Runtime::Ads
