/*
 * Loads, shows and reloads one AppLovin app-open ad. A finished load just waits unless
 * show-on-load is armed, in which case it is shown at once; the hidden event brings the banners
 * back and starts the next load. isAppOpenVisible blocks loading and readiness from the displayed
 * event to the hidden one, while showPending is already set at the show call.
 */
#include "monetization/ads/applovin_appopen.h"

#include "monetization/ads/ads_manager.h"
#include "monetization/ads/applovin_shared.h"
#include "monetization/core/message.h"

namespace Monetization::Runtime::Ads {

namespace {
using ApplovinShared::OnMainThread;
using Logger::Message;
using Logger::Tag;
using platform::applovin::MaxSdk;
using platform::applovin::MaxSdkCallbacks;
}  // namespace

void ApplovinAppopen::Initialize(const std::string& id) {
    adUnitId = id;
    // Without an id nothing is subscribed or loaded, and HasAppOpen keeps answering false.
    if (IsAdUnitEmpty()) return;
    ListenEvents();
    LoadAppOpen();
}

void ApplovinAppopen::ListenEvents() {
    if (!subscription_.Start()) return;
    std::weak_ptr<char> life = subscription_.life;
    auto& events = MaxSdkCallbacks::AppOpen();
    OnMainThread(events.OnAdLoadedEvent, life, [this] { OnLoaded(); });
    OnMainThread(events.OnAdDisplayedEvent, life, [this] { isAppOpenVisible = true; });
    OnMainThread(events.OnAdHiddenEvent, life, [this] { OnHidden(); });
    OnMainThread(events.OnAdDisplayFailedEvent, life, [this] { showPending = false; });
    ApplovinShared::ReportRevenueOf(events.OnAdRevenuePaidEvent, life, AdType(),
                                    [this] { return placementName; });
}

void ApplovinAppopen::LoadAppOpen() {
    if (!IsAdUnitEmpty() && !isAppOpenVisible) MaxSdk::LoadAppOpenAd(adUnitId);
}

bool ApplovinAppopen::HasAppOpen(bool doRequest) {
    if (IsAdUnitEmpty() || isAppOpenVisible) return false;
    const bool ready = MaxSdk::IsAppOpenAdReady(adUnitId);
    if (!ready && doRequest) LoadAppOpen();
    return ready;
}

void ApplovinAppopen::ShowAppOpen(std::string_view placement) {
    // Stored before the show because the revenue handler reads placementName when the impression
    // is paid.
    placementName = std::string(placement);
    AdsManager::HideAllBanners();
    showPending = true;
    MaxSdk::ShowAppOpenAd(adUnitId, placementName);
    Message::Log(Tag::Applovin, "Appopen Showed: " + placementName);
}

void ApplovinAppopen::OnLoaded() {
    if (!showAppOpenOnLoad) return;
    // Disarms every network's app-open unit, this one included, so only one ad shows on load.
    AdsManager::ShowAppOpenOnLoad(false);
    // This show bypasses AdsManager::ShowAppOpen, so the pause has to be restarted here.
    AdsManager::ExtendAppOpenTime();
    ShowAppOpen("on_first_load");
}

void ApplovinAppopen::OnHidden() {
    Message::Log(Tag::Applovin, "Appopen Closed");
    AdsManager::ResumeAllBanners();
    // Must be cleared before LoadAppOpen, which does nothing while the ad counts as visible.
    isAppOpenVisible = false;
    showPending = false;
    LoadAppOpen();
}

}  // namespace Monetization::Runtime::Ads
