#pragma once
#include <memory>
#include <string_view>

#include "monetization/ads/i_ad_network_service.h"

namespace platform::admob {
class InitializationStatus;
}

namespace Monetization::Runtime::Ads {

// Starts the AdMob SDK: request configuration (not child-directed, not under the age of consent), ad events
// off the main thread, then the SDK itself.
class AdNetworkAdmob final : public IAdNetworkService {
public:
    void Initialize(std::string_view appID, Utilities::Action onInitialized) override;

    // Main thread. The status is not inspected.
    void HandleInitCompleteAction(const platform::admob::InitializationStatus& status);

    // The kept completion.
    Utilities::Action callback;

private:
    static void SetConfigurations();

    std::shared_ptr<char> life_ = std::make_shared<char>(0);
};

}  // namespace Monetization::Runtime::Ads
