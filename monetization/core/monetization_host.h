#pragma once
#include <memory>
#include <vector>

#include "engine/object.h"
#include "monetization/core/thread_dispatcher.h"
#include "platform/admob_app_state.h"

namespace Monetization::Runtime {

// The persistent host on "MonetizationObject": ticks the layer's per-frame services, logs the app's pause and
// focus changes, hears the ad SDK's app-state notices, and disposes the layer's managers when it goes.
class MonetizationHost : public engine::Component {
public:
    // Ticked every frame after the updates, in list order. The dispatcher and the delayed-action list are not
    // in it: they hook into the frame loop themselves on first use, so they also run before the host exists.
    std::vector<Utilities::ITickable*> tickables;

    void Awake() override;
    void LateUpdate() override;
    void OnApplicationPause(bool paused) override;
    void OnApplicationFocus(bool focused) override;
    void OnDestroy() override;

    // Main thread; two seconds after the host starts.
    void CheckInternetPanelAvailability();
    // Any thread.
    static void OnAppStateChanged(platform::admob::AppState state);

private:
    std::vector<std::unique_ptr<Utilities::ITickable>> owned_;
    int appStateSubscription_ = 0;
};

}  // namespace Monetization::Runtime
