/*
 * Runs the load, show and close cycle of one interstitial. Initialize keeps the id, subscribes to
 * the SDK's events and starts the first load; after that the events drive the unit on the main
 * thread. ShowInterstitial leaves the placement and the close callback in the object, where the
 * revenue report and OnHidden pick them up later.
 */
#include "monetization/ads/applovin_interstitial.h"

#include <algorithm>

#include "monetization/ads/applovin_shared.h"

namespace Monetization::Runtime::Ads {

namespace {
using ApplovinShared::OnMainThread;
using platform::applovin::MaxSdk;
using platform::applovin::MaxSdkCallbacks;

constexpr int kMaxBackOffExponent = 6;
}  // namespace

float ApplovinInterstitial::RetryDelay(int attempt) {
    // Doubles per failure: attempt 3 gives 1 << 3 = 8 s, while attempt 9 is clamped to 6 and gives
    // 64 s. The clamp also keeps the shift count valid for a negative or very large attempt.
    return static_cast<float>(1 << std::clamp(attempt, 0, kMaxBackOffExponent));
}

void ApplovinInterstitial::Initialize(const std::string& id) {
    adUnitId = id;
    if (IsAdUnitEmpty()) return;
    ListenEvents();
    LoadInterstitial();
}

void ApplovinInterstitial::ListenEvents() {
    // A second Initialize changes the id and loads again but must not subscribe again, or one
    // event would run its handler twice.
    if (!subscription_.Start()) return;
    std::weak_ptr<char> life = subscription_.life;
    auto& events = MaxSdkCallbacks::Interstitial();
    OnMainThread(events.OnAdLoadedEvent, life, [this] { OnLoaded(); });
    OnMainThread(events.OnAdLoadFailedEvent, life, [this] { OnLoadFailed(); });
    OnMainThread(events.OnAdHiddenEvent, life, [this] { OnHidden(); });
    OnMainThread(events.OnAdDisplayFailedEvent, life, [this] { showPending = false; });
    ApplovinShared::ReportRevenueOf(events.OnAdRevenuePaidEvent, life, AdType(),
                                    [this] { return placementName; });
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
    showPending = true;
    MaxSdk::ShowInterstitial(adUnitId, placementName);
}

void ApplovinInterstitial::OnLoaded() { retryAttempt = 0; }

void ApplovinInterstitial::OnLoadFailed() {
    // Counted before the delay is computed, so the first failure waits 2 s, not 1 s.
    ++retryAttempt;
    ApplovinShared::After(subscription_.life, RetryDelay(retryAttempt), [this] { LoadInterstitial(); });
}

void ApplovinInterstitial::OnHidden() {
    showPending = false;
    LoadInterstitial();
    // Taken: a close reported again (or after a lost close was finished) runs nothing twice. The callback may
    // start the next show, which sets onAdClosed anew.
    Action closed = std::exchange(onAdClosed, {});
    if (closed) closed();
}

}  // namespace Monetization::Runtime::Ads
