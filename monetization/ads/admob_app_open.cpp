/*
 * Carries an AdMob app-open ad through load, show and close, then requests the next one. Load
 * answers and ad events pass through OnMainThread before they touch the unit's state. Two flags
 * steer the cycle: isLoadingAd lasts from a request until AppOpenResponse, and isAppOpenVisible
 * from the opened event until Destroy. While either is set, no new load starts.
 */
#include "monetization/ads/admob_app_open.h"

#include "monetization/ads/admob_shared.h"
#include "monetization/ads/ads_manager.h"
#include "monetization/core/message.h"
#include "monetization/core/monetization_constants.h"

namespace Monetization::Runtime::Ads {

namespace {
using AdmobShared::OnMainThread;
using Logger::Message;
using Logger::Tag;
using platform::admob::AdError;
using platform::admob::AdValue;
using platform::admob::AppOpenAd;
using platform::admob::LoadAdError;
}  // namespace

void AdmobAppOpen::Initialize(const std::string& id) {
    adUnitId = id;
    if (!IsAdUnitEmpty()) LoadAppOpen();
}

void AdmobAppOpen::LoadAppOpen() {
    if (IsAdUnitEmpty() || isAppOpenVisible || isLoadingAd) return;
    isLoadingAd = true;
    // The held ad is destroyed before its successor is requested, which is why the guard above
    // must refuse a load while an ad is on screen.
    if (appOpenAd) {
        appOpenAd->Destroy();
        appOpenAd.reset();
    }
    std::weak_ptr<char> life = life_;
    AppOpenAd::Load(adUnitId, Utilities::MonetizationConstants::CreateAdRequest(),
                    [this, life](std::shared_ptr<AppOpenAd> ad, std::optional<LoadAdError> error) {
                        OnMainThread(life, [this, ad = std::move(ad), error = std::move(error)]() mutable {
                            AppOpenResponse(std::move(ad), std::move(error));
                        });
                    });
}

void AdmobAppOpen::AppOpenResponse(std::shared_ptr<AppOpenAd> ad, std::optional<LoadAdError> error) {
    // Cleared for both outcomes; if a failure left it set, LoadAppOpen would return early on every
    // later call.
    isLoadingAd = false;
    if (error || !ad) {
        Destroy();
        return;
    }
    appOpenAd = std::move(ad);
    std::weak_ptr<char> life = life_;
    appOpenAd->OnAdFullScreenContentOpened +=
        [this, life] { OnMainThread(life, [this] { isAppOpenVisible = true; }); };
    appOpenAd->OnAdFullScreenContentClosed += [this, life] { OnMainThread(life, [this] { OnClosed(); }); };
    appOpenAd->OnAdFullScreenContentFailed += [this, life](const AdError&) {
        OnMainThread(life, [this] {
            showPending = false;
            Destroy();
        });
    };
    appOpenAd->OnAdPaid += [this, life](const AdValue& value) {
        OnMainThread(life,
                     [this, value] { AdmobShared::ReportRevenue(AdType(), adUnitId, value, placementName); });
    };
    // Comes last, after the handlers are attached, so that the events of this immediate show are
    // received.
    if (showAppOpenOnLoad) {
        // Disarms every network's app-open unit, this one included, so only one ad shows on load.
        AdsManager::ShowAppOpenOnLoad(false);
        AdsManager::ExtendAppOpenTime();
        ShowAppOpen("on_first_load");
    }
}

bool AdmobAppOpen::HasAppOpen(bool doRequest) {
    if (IsAdUnitEmpty() || isAppOpenVisible || isLoadingAd) return false;
    const bool ready = appOpenAd && appOpenAd->CanShowAd();
    // The result describes the state before the request: a call that starts a load still returns
    // false.
    if (!ready && doRequest) LoadAppOpen();
    return ready;
}

void AdmobAppOpen::ShowAppOpen(std::string_view placement) {
    Message::Log(Tag::Admob, "Appopen Showed: " + std::string(placement));
    placementName = std::string(placement);
    AdsManager::HideAllBanners();
    if (!appOpenAd) return;
    // Set before Show, so that a close or failure handled during the call clears it and is not
    // overwritten afterwards.
    showPending = true;
    appOpenAd->Show();
}

void AdmobAppOpen::Destroy() {
    isAppOpenVisible = false;
    if (appOpenAd) {
        appOpenAd->Destroy();
        appOpenAd.reset();
    }
}

void AdmobAppOpen::OnClosed() {
    Message::Log(Tag::Admob, "Appopen Closed");
    showPending = false;
    AdsManager::ResumeAllBanners();
    // Destroy must come before the load: it clears isAppOpenVisible, which would otherwise make
    // LoadAppOpen return at once.
    Destroy();
    LoadAppOpen();
}

}  // namespace Monetization::Runtime::Ads
