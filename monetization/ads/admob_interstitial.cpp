/*
 * Keeps one AdMob interstitial at hand: loads it, shows it on request and loads another after a
 * close or a failed show. Load answers and ad events go through OnMainThread with a weak reference
 * to life_, so a pending event does not prolong that token's life. A show stores its callback in
 * onAdClosed, and OnClosed runs it after requesting the next ad.
 */
#include "monetization/ads/admob_interstitial.h"

#include "monetization/ads/admob_shared.h"
#include "monetization/core/monetization_constants.h"

namespace Monetization::Runtime::Ads {

namespace {
using AdmobShared::OnMainThread;
using platform::admob::AdValue;
using platform::admob::InterstitialAd;
using platform::admob::LoadAdError;
}  // namespace

void AdmobInterstitial::Initialize(const std::string& id) {
    adUnitId = id;
    if (!IsAdUnitEmpty()) LoadInterstitial();
}

void AdmobInterstitial::LoadInterstitial() {
    if (IsAdUnitEmpty()) return;
    // The old ad is given up before the request goes out, so HasInterstitial reports false until
    // InterstitialLoadCallback stores a new one.
    if (interstitialAd) {
        interstitialAd->Destroy();
        interstitialAd.reset();
    }
    std::weak_ptr<char> life = life_;
    InterstitialAd::Load(adUnitId, Utilities::MonetizationConstants::CreateAdRequest(),
                         [this, life](std::shared_ptr<InterstitialAd> ad, std::optional<LoadAdError> error) {
                             OnMainThread(life,
                                          [this, ad = std::move(ad), error = std::move(error)]() mutable {
                                              InterstitialLoadCallback(std::move(ad), std::move(error));
                                          });
                         });
}

void AdmobInterstitial::InterstitialLoadCallback(std::shared_ptr<InterstitialAd> ad,
                                                 std::optional<LoadAdError> error) {
    if (!ad || error) return;
    interstitialAd = std::move(ad);
    std::weak_ptr<char> life = life_;
    // Handlers belong to the ad object, not to the unit, so each newly loaded ad has to be wired
    // again.
    interstitialAd->OnAdPaid += [this, life](const AdValue& value) {
        OnMainThread(life,
                     [this, value] { AdmobShared::ReportRevenue(AdType(), adUnitId, value, placementName); });
    };
    interstitialAd->OnAdFullScreenContentClosed +=
        [this, life] { OnMainThread(life, [this] { OnClosed(); }); };
    interstitialAd->OnAdFullScreenContentFailed += [this, life](const platform::admob::AdError&) {
        OnMainThread(life, [this] {
            showPending = false;
            showingAd.reset();
            LoadInterstitial();
        });
    };
}

bool AdmobInterstitial::HasInterstitial(bool) {
    if (IsAdUnitEmpty()) return false;
    return interstitialAd && interstitialAd->CanShowAd();
}

void AdmobInterstitial::ShowInterstitial(std::string_view placement, Action onClosed) {
    placementName = std::string(placement);
    onAdClosed = std::move(onClosed);
    if (!interstitialAd) return;
    showPending = true;
    // A second shared pointer keeps the ad object in memory if interstitialAd is reset or replaced
    // during the show.
    showingAd = interstitialAd;
    interstitialAd->Show();
}

void AdmobInterstitial::OnClosed() {
    // The show's state is cleared before the callback below runs. A show started from that
    // callback sets showPending and showingAd again, and clearing them afterwards would erase its
    // record.
    showPending = false;
    showingAd.reset();
    LoadInterstitial();
    // Taken: a close that comes again runs nothing twice. The callback may start the next show.
    Action closed = std::exchange(onAdClosed, {});
    if (closed) closed();
}

}  // namespace Monetization::Runtime::Ads
