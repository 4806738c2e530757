#pragma once
#include "engine/routine.h"
#include "monetization/core/thread_dispatcher.h"
#include "monetization/services/internet_panel_configuration.h"

namespace Monetization::Runtime::Internet {

class InternetPanelObject;

// The connectivity watcher and the owner of the one no-internet panel. The statics live per process.
class InternetPanelManager final : public Utilities::ITickable {
public:
    explicit InternetPanelManager(float timerSeconds = 2, bool lastStatus = true) : timer(timerSeconds), status(lastStatus) {}

    // True unless the phone reports the network as not reachable (a reachability report, not a connection test).
    static bool InternetAvailable();
    static void ShowIfNoInternetAvailable();
    // Completes once InternetAvailable is true; checks at once, then every 2 s of real time.
    static engine::Routine WaitForInternetAsync();
    static void TogglePanel(bool internetAvailable);
    static void OnRetryButtonClicked();
    // The panel on screen, or null.
    static InternetPanelObject* panelObject();

    // Checks once per second of unscaled time and shows or hides the panel when reachability changed.
    void Tick() override;

    float timer;
    bool status;
};

}  // namespace Monetization::Runtime::Internet
