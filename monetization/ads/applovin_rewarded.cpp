#include "monetization/ads/applovin_rewarded.h"

#include "monetization/ads/applovin_shared.h"

namespace Monetization::Runtime::Ads {

namespace {
using ApplovinShared::OnMainThread;
using platform::applovin::MaxSdk;
using platform::applovin::MaxSdkCallbacks;
}  // namespace

void ApplovinRewarded::Initialize(const std::string& id) {
    adUnitId = id;
    if (IsAdUnitEmpty()) return;
    ListenEvents();
    LoadRewarded();
}

void ApplovinRewarded::ListenEvents() {
    if (!subscription_.Start()) return;
    std::weak_ptr<char> life = subscription_.life;
    auto& events = MaxSdkCallbacks::Rewarded();
    OnMainThread(events.OnAdLoadFailedEvent, life, [this] { OnLoadFailed(); });
    OnMainThread(events.OnAdReceivedRewardEvent, life, [this] { OnRewardReceived(); });
    OnMainThread(events.OnAdHiddenEvent, life, [this] { OnShowEnded(); });
    OnMainThread(events.OnAdDisplayFailedEvent, life, [this] {
        onRewardComplete = {};
        showPending = false;
    });
    ApplovinShared::ReportRevenueOf(events.OnAdRevenuePaidEvent, life, AdType(),
                                    [this] { return placementName; });
}

void ApplovinRewarded::LoadRewarded() {
    if (!IsAdUnitEmpty()) MaxSdk::LoadRewardedAd(adUnitId);
}

bool ApplovinRewarded::HasRewarded(bool doRequest) {
    if (IsAdUnitEmpty()) return false;
    if (MaxSdk::IsRewardedAdReady(adUnitId)) {
        requestAdOnFail = true;
        return true;
    }
    if (doRequest) LoadRewarded();
    return false;
}

void ApplovinRewarded::ShowRewarded(std::string_view placement, Action onRewardedCallback) {
    placementName = std::string(placement);
    onRewardComplete = std::move(onRewardedCallback);
    showPending = true;
    MaxSdk::ShowRewardedAd(adUnitId, placementName);
}

void ApplovinRewarded::OnLoadFailed() {
    if (!requestAdOnFail) return;
    requestAdOnFail = false;
    ApplovinShared::After(subscription_.life, kRetryDelay, [this] { LoadRewarded(); });
}

void ApplovinRewarded::OnShowEnded() {
    showPending = false;
    LoadRewarded();
}

void ApplovinRewarded::OnCloseLost() {
    // The reward callback stays: a show that ended just as the app came back may still have its reward on the
    // way, and the next show replaces it anyway.
    OnShowEnded();
}

void ApplovinRewarded::OnRewardReceived() {
    // Taken, not copied: one reward per show, even when the network reports it again (the reward may come
    // before or after the close). The game's callback may start the next show.
    Action reward = std::exchange(onRewardComplete, {});
    if (reward) reward();
}

}  // namespace Monetization::Runtime::Ads
