#pragma once
#include <memory>
#include <string_view>
#include <vector>

#include "monetization/ads/ad_unit.h"
#include "monetization/ads/ad_units_configuration.h"
#include "monetization/ads/i_ad_network_service.h"

namespace Monetization::Runtime::Ads {

// One ad network: its start, its units (one per kind) and its unit ids. Created unstarted; started once, when
// its network first reports ready, and never stopped. Main thread, except InvokeCompletionOnMainThread.
class AdNetworkController {
public:
    AdNetworkController(std::vector<std::unique_ptr<AdUnit>> units,
                        std::unique_ptr<IAdNetworkService> network, AdNetworkInfo info);
    AdNetworkController(const AdNetworkController&) = delete;
    AdNetworkController& operator=(const AdNetworkController&) = delete;

    // The network has reported ready and the units have their ids.
    bool IsInitialized() const { return isInitialized_; }

    // Starts the network with the configured app key.
    void Initialize();
    // The network's completion; any thread. Queues OnCompelete for the main thread (dropped if this
    // controller is gone by then).
    void InvokeCompletionOnMainThread();
    // Gives every unit with a configured, non-empty id its id, then marks the controller started.
    void OnCompelete();

    // The first unit of kind T that has an id; null (and a console warning) when there is none.
    template <class T>
    T* GetAdType() const {
        if (T* unit = Find<T>(true)) return unit;
        WarnNotFound(T::TypeName);
        return nullptr;
    }
    // The same search as a test.
    template <class T>
    bool TryGetAdType(T*& unit) const {
        unit = GetAdType<T>();
        return unit != nullptr;
    }
    // The first unit of kind T, with or without an id; null (and the warning) when there is none.
    template <class T>
    T* GetAdType2() const {
        if (T* unit = Find<T>(false)) return unit;
        WarnNotFound(T::TypeName);
        return nullptr;
    }

    std::vector<std::unique_ptr<AdUnit>> adUnits;
    AdNetworkInfo adUnitInfo;
    std::unique_ptr<IAdNetworkService> adNetwork;

private:
    template <class T>
    T* Find(bool needsId) const {
        for (const auto& unit : adUnits) {
            auto* t = dynamic_cast<T*>(unit.get());
            if (t && (!needsId || !t->IsAdUnitEmpty())) return t;
        }
        return nullptr;
    }
    // "No ad found for type : <name>" to the engine console.
    static void WarnNotFound(std::string_view typeName);
    // Queues OnCompelete; touches nothing of `self` on the calling thread.
    static void Queue(AdNetworkController* self, std::weak_ptr<char> life);

    bool isInitialized_ = false;
    // Lets a completion queued from an SDK thread notice that the controller has gone.
    std::shared_ptr<char> life_ = std::make_shared<char>(0);
};

}  // namespace Monetization::Runtime::Ads
