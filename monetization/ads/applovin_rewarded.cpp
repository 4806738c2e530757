#include "monetization/ads/applovin_rewarded.h"

#include "monetization/ads/applovin_shared.h"
#include "monetization/core/delayed_action_manager.h"

namespace Monetization::Runtime::Ads {

namespace {
using ApplovinShared::OnMainThread;
using platform::applovin::AdInfo;
using platform::applovin::ErrorInfo;
using platform::applovin::MaxSdk;
using platform::applovin::MaxSdkCallbacks;
using platform::applovin::Reward;
}  // namespace

void ApplovinRewarded::Initialize(const std::string& id) {
    adUnitId = id;
    if (IsAdUnitEmpty()) return;
    ListenEvents();
    LoadRewarded();
}

void ApplovinRewarded::ListenEvents() {
    if (listening_) return;
    listening_ = true;
    std::weak_ptr<char> life = life_;
    auto& events = MaxSdkCallbacks::Rewarded();
    events.OnAdLoadFailedEvent += [this, life](const std::string&, const ErrorInfo&) {
        OnMainThread(life, [this] { OnLoadFailed(); });
    };
    events.OnAdReceivedRewardEvent += [this, life](const std::string&, const Reward&, const AdInfo&) {
        OnMainThread(life, [this] { OnRewardReceived(); });
    };
    events.OnAdHiddenEvent +=
        [this, life](const std::string&, const AdInfo&) { OnMainThread(life, [this] { LoadRewarded(); }); };
    events.OnAdRevenuePaidEvent += [this, life](const std::string&, const AdInfo& info) {
        OnMainThread(life, [this, info] { ApplovinShared::ReportRevenue(AdType(), info, placementName); });
    };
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
    MaxSdk::ShowRewardedAd(adUnitId, placementName);
}

void ApplovinRewarded::OnLoadFailed() {
    if (!requestAdOnFail) return;
    requestAdOnFail = false;
    std::weak_ptr<char> life = life_;
    Utilities::DelayedActionManager::Add(
        [this, life] {
            if (!life.expired()) LoadRewarded();
        },
        kRetryDelay);
}

void ApplovinRewarded::OnRewardReceived() {
    // A copy: the game's callback may start the next show, which replaces onRewardComplete.
    Action reward = onRewardComplete;
    if (reward) reward();
}

}  // namespace Monetization::Runtime::Ads
