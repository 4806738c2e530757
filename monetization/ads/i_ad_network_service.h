#pragma once
#include <string_view>

#include "monetization/core/thread_dispatcher.h"

namespace Monetization::Runtime::Ads {

// The start of one ad network's SDK.
class IAdNetworkService {
public:
    virtual ~IAdNetworkService() = default;
    // Main thread. `onInitialized` is called once the SDK reports ready, on whatever thread the SDK reports
    // on; a network that refuses to start never calls it.
    virtual void Initialize(std::string_view appID, Utilities::Action onInitialized) = 0;
};

}  // namespace Monetization::Runtime::Ads
