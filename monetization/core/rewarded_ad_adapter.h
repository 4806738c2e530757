#pragma once
#include <string>

#include "engine/object.h"
#include "engine/ui.h"

namespace Monetization::Runtime {

// Lets a button start a rewarded ad and fire the handlers set up on the component when the reward is earned.
class RewardedAdAdapter : public engine::Component {
public:
    std::string PlacementName;
    engine::UIEvent OnRewardComplete;

    // Bound to a button. Offline or with no ad ready the ads manager shows its toast and nothing fires.
    void CallRewardedAd();
};

}  // namespace Monetization::Runtime
