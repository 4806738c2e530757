#pragma once
#include <cstdint>
#include <memory>
#include <string_view>

#include "monetization/ads/i_ad_network_service.h"

namespace platform::applovin {
struct SdkConfiguration;
}

namespace Monetization::Runtime::Ads {

// Starts AppLovin MAX: test device, event delivery off the main thread, verbose logging, consent, then the
// SDK. Refused on small-memory devices while the remote switch says so; the completion then never comes and
// AdMob serves every format.
class AdNetworkAppLovin final : public IAdNetworkService {
public:
    static constexpr std::int64_t kSmallDeviceMemoryMB = 2048;

    void Initialize(std::string_view appID, Utilities::Action onInitialized) override;

    // The kept completion.
    Utilities::Action callback;
    // The SDK's configuration named a country (main thread, after the SDK has reported).
    bool CountryFound = false;

private:
    // Main thread: the rest of the SDK's report.
    void OnSdkInitialized(const platform::applovin::SdkConfiguration& configuration);

    bool subscribed_ = false;
    std::shared_ptr<char> life_ = std::make_shared<char>(0);
};

}  // namespace Monetization::Runtime::Ads
