/*
 * Starts one ad network and, once it reports back, the ad units that have an id for it. The
 * network may complete on another thread, so completion is only queued there, and OnCompelete does
 * the work when the dispatcher runs it.
 */
#include "monetization/ads/ad_network_controller.h"

#include <string>
#include <utility>

#include "engine/runtime.h"

namespace Monetization::Runtime::Ads {

AdNetworkController::AdNetworkController(std::vector<std::unique_ptr<AdUnit>> units,
                                         std::unique_ptr<IAdNetworkService> network, AdNetworkInfo info)
    : adUnits(std::move(units)), adUnitInfo(std::move(info)), adNetwork(std::move(network)) {}

void AdNetworkController::Initialize() {
    // The SDK may keep the completion past this controller, so it holds only the life token, not the queue
    // call through `this`.
    std::weak_ptr<char> life = life_;
    adNetwork->Initialize(adUnitInfo.AppKey, [this, life] { Queue(this, life); });
}

void AdNetworkController::InvokeCompletionOnMainThread() { Queue(this, life_); }

void AdNetworkController::Queue(AdNetworkController* self, std::weak_ptr<char> life) {
    Utilities::ThreadDispatcher::Enqueue([self, life = std::move(life)] {
        // Checked when the queued action runs, not when it is queued, because the controller can
        // be destroyed in between; self is dereferenced only after this passes.
        if (!life.expired()) self->OnCompelete();
    });
}

void AdNetworkController::OnCompelete() {
    for (const auto& unit : adUnits) {
        // Declared inside the loop so that an id found for one unit cannot carry over to the next.
        AdUnitIdInfo info;
        if (adUnitInfo.TryGetAdUnitInfo(unit->AdType(), info) && !info.AdUnitId.empty())
            unit->Initialize(info.AdUnitId);
    }
    // Set even if no unit had an id, so it means the network has reported, not that an ad is
    // ready.
    isInitialized_ = true;
}

void AdNetworkController::WarnNotFound(std::string_view typeName) {
    engine::Runtime::Current().console().Write(engine::LogLevel::Warning,
                                               "No ad found for type : " + std::string(typeName));
}

}  // namespace Monetization::Runtime::Ads
