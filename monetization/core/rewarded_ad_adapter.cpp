#include "monetization/core/rewarded_ad_adapter.h"

#include "monetization/ads/ads_manager.h"

namespace Monetization::Runtime {

void RewardedAdAdapter::CallRewardedAd() {
    // The reward can come after a scene change has taken this component (and its handlers) away.
    engine::Ref<RewardedAdAdapter> self(this);
    Ads::AdsManager::ShowRewarded(PlacementName, [self] {
        if (RewardedAdAdapter* adapter = self.Get()) adapter->OnRewardComplete.Invoke();
    });
}

}  // namespace Monetization::Runtime
