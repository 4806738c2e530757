/*
 * Loads, shows and reloads one AdMob rewarded ad, keeping the reward separate from the end of the
 * show. ShowRewarded stores the game's callback and OnRewardEarned runs it, while a close or a
 * failed show leads to OnShowEnded, which clears the show's state and requests the next ad. Reward
 * and close may arrive in either order, because a close leaves onRewardComplete in place.
 */
#include "monetization/ads/admob_rewarded.h"

#include "monetization/ads/admob_shared.h"
#include "monetization/core/monetization_constants.h"

namespace Monetization::Runtime::Ads {

namespace {
using AdmobShared::OnMainThread;
using platform::admob::AdValue;
using platform::admob::LoadAdError;
using platform::admob::Reward;
using platform::admob::RewardedAd;
}  // namespace

void AdmobRewarded::Initialize(const std::string& id) {
    adUnitId = id;
    if (!IsAdUnitEmpty()) LoadRewarded();
}

void AdmobRewarded::LoadRewarded() {
    if (IsAdUnitEmpty()) return;
    // Dropping the old ad first means HasRewarded reports false until RewardedLoadCallback stores
    // the next one.
    if (rewardedAd) {
        rewardedAd->Destroy();
        rewardedAd.reset();
    }
    std::weak_ptr<char> life = life_;
    RewardedAd::Load(adUnitId, Utilities::MonetizationConstants::CreateAdRequest(),
                     [this, life](std::shared_ptr<RewardedAd> ad, std::optional<LoadAdError> error) {
                         OnMainThread(life, [this, ad = std::move(ad), error = std::move(error)]() mutable {
                             RewardedLoadCallback(std::move(ad), std::move(error));
                         });
                     });
}

void AdmobRewarded::RewardedLoadCallback(std::shared_ptr<RewardedAd> ad, std::optional<LoadAdError> error) {
    if (!ad || error) return;
    rewardedAd = std::move(ad);
    std::weak_ptr<char> life = life_;
    rewardedAd->OnAdPaid += [this, life](const AdValue& value) {
        OnMainThread(life,
                     [this, value] { AdmobShared::ReportRevenue(AdType(), adUnitId, value, placementName); });
    };
    rewardedAd->OnAdFullScreenContentClosed +=
        [this, life] { OnMainThread(life, [this] { OnShowEnded(); }); };
    rewardedAd->OnAdFullScreenContentFailed += [this, life](const platform::admob::AdError&) {
        OnMainThread(life, [this] {
            // A failed show earns nothing, so its callback is dropped here; OnShowEnded would
            // leave it stored.
            onRewardComplete = {};
            OnShowEnded();
        });
    };
}

bool AdmobRewarded::HasRewarded(bool) {
    if (IsAdUnitEmpty() || !rewardedAd) return false;
    return rewardedAd->CanShowAd();
}

void AdmobRewarded::ShowRewarded(std::string_view placement, Action onRewardedCallback) {
    placementName = std::string(placement);
    // Also replaces a callback left by an earlier show that closed without a reward, so this
    // show's reward cannot run the old one.
    onRewardComplete = std::move(onRewardedCallback);
    if (!rewardedAd) return;
    // The show is recorded before the SDK call, so that an event handled during Show finds this
    // state and can clear it.
    showPending = true;
    showingAd = rewardedAd;
    std::weak_ptr<char> life = life_;
    rewardedAd->Show([this, life](const Reward&) { OnMainThread(life, [this] { OnRewardEarned(); }); });
}

void AdmobRewarded::OnShowEnded() {
    showPending = false;
    showingAd.reset();
    LoadRewarded();
}

void AdmobRewarded::OnCloseLost() {
    // The reward callback stays, for a reward still on its way from a show that ended as the app came back.
    OnShowEnded();
}

void AdmobRewarded::OnRewardEarned() {
    // Taken, not copied: one reward per show, however often the network reports it. The game's callback may
    // start the next show.
    Action reward = std::exchange(onRewardComplete, {});
    // The member is already empty at this point, so a callback stored by a show that starts inside
    // reward() is kept.
    if (reward) reward();
}

}  // namespace Monetization::Runtime::Ads
