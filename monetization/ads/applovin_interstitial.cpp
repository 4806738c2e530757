#include "monetization/ads/applovin_interstitial.h"

#include <algorithm>

#include "monetization/ads/applovin_shared.h"
#include "monetization/core/delayed_action_manager.h"

namespace Monetization::Runtime::Ads {

namespace {
using ApplovinShared::OnMainThread;
using platform::applovin::AdInfo;
using platform::applovin::ErrorInfo;
using platform::applovin::MaxSdk;
using platform::applovin::MaxSdkCallbacks;

constexpr int kMaxBackOffExponent = 6;
}  // namespace

float ApplovinInterstitial::RetryDelay(int attempt) {
    return static_cast<float>(1 << std::clamp(attempt, 0, kMaxBackOffExponent));
}

void ApplovinInterstitial::Initialize(const std::string& id) {
    adUnitId = id;
    if (IsAdUnitEmpty()) return;
    ListenEvents();
    LoadInterstitial();
}

void ApplovinInterstitial::ListenEvents() {
    if (listening_) return;
    listening_ = true;
    std::weak_ptr<char> life = life_;
    auto& events = MaxSdkCallbacks::Interstitial();
    events.OnAdLoadedEvent +=
        [this, life](const std::string&, const AdInfo&) { OnMainThread(life, [this] { OnLoaded(); }); };
    events.OnAdLoadFailedEvent += [this, life](const std::string&, const ErrorInfo&) {
        OnMainThread(life, [this] { OnLoadFailed(); });
    };
    events.OnAdHiddenEvent +=
        [this, life](const std::string&, const AdInfo&) { OnMainThread(life, [this] { OnHidden(); }); };
    events.OnAdRevenuePaidEvent += [this, life](const std::string&, const AdInfo& info) {
        OnMainThread(life, [this, info] { ApplovinShared::ReportRevenue(AdType(), info, placementName); });
    };
}

void ApplovinInterstitial::LoadInterstitial() {
    if (!IsAdUnitEmpty()) MaxSdk::LoadInterstitial(adUnitId);
}

bool ApplovinInterstitial::HasInterstitial(bool doRequest) {
    if (IsAdUnitEmpty()) return false;
    const bool ready = MaxSdk::IsInterstitialReady(adUnitId);
    if (!ready && doRequest) LoadInterstitial();
    return ready;
}

void ApplovinInterstitial::ShowInterstitial(std::string_view placement, Action onClosed) {
    placementName = std::string(placement);
    onAdClosed = std::move(onClosed);
    MaxSdk::ShowInterstitial(adUnitId, placementName);
}

void ApplovinInterstitial::OnLoaded() { retryAttempt = 0; }

void ApplovinInterstitial::OnLoadFailed() {
    ++retryAttempt;
    std::weak_ptr<char> life = life_;
    Utilities::DelayedActionManager::Add(
        [this, life] {
            if (!life.expired()) LoadInterstitial();
        },
        RetryDelay(retryAttempt));
}

void ApplovinInterstitial::OnHidden() {
    LoadInterstitial();
    // A copy: the callback may start the next show, which replaces onAdClosed.
    Action closed = onAdClosed;
    if (closed) closed();
}

}  // namespace Monetization::Runtime::Ads
