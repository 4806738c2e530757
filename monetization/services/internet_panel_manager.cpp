/*
 * Puts up the no-internet panel when the phone loses its network and removes it when the network
 * returns. Tick passes changes in reachability to TogglePanel, which creates or destroys the
 * single panel; the panel's retry button comes back through OnRetryButtonClicked. The panel
 * reference and its configuration are shared across the process, while timer and status belong to
 * each manager.
 */
#include "monetization/services/internet_panel_manager.h"

#include <optional>

#include "engine/resources.h"
#include "engine/runtime.h"
#include "monetization/core/message.h"
#include "monetization/core/monetization_configurations_path.h"
#include "monetization/services/internet_panel_object.h"
#include "monetization/services/remote_config_manager.h"
#include "platform/phone.h"

namespace Monetization::Runtime::Internet {

namespace {

using Logger::Message;
using Logger::Tag;

struct PanelState {
    engine::Ref<InternetPanelObject> panelObject;
    std::optional<InternetPanelConfiguration> configuration;
};

PanelState& State() { return engine::Runtime::Current().Static<PanelState>(); }

}  // namespace

bool InternetPanelManager::InternetAvailable() {
    return platform::Phone::Current().internetReachability() != platform::NetworkReachability::NotReachable;
}

void InternetPanelManager::ShowIfNoInternetAvailable() {
    if (!InternetAvailable()) TogglePanel(false);
}

engine::Routine InternetPanelManager::WaitForInternetAsync() {
    while (!InternetAvailable()) co_await engine::WaitRealSeconds{2.0};
}

InternetPanelObject* InternetPanelManager::panelObject() { return State().panelObject.Get(); }

void InternetPanelManager::TogglePanel(bool internetAvailable) {
    PanelState& s = State();
    if (internetAvailable) {
        if (InternetPanelObject* panel = s.panelObject.Get()) engine::Destroy(&panel->gameObject());
        // Cleared here so that the next show does not depend on when the destruction takes effect.
        s.panelObject.Reset();
        return;
    }
    // The remote switch blocks showing only. Hiding is handled above it, so a panel already up can
    // still be removed after the switch goes off.
    if (!RemoteConfig::RemoteConfigManager::Configuration().ShowInternetPopup) {
        Message::LogWarning(Tag::SDK, "Failed to show internet panel because panel is disabled via remote config!");
        return;
    }
    if (s.panelObject) return;
    auto& rt = engine::Runtime::Current();
    // Read at the first show and then kept, so later shows do not load the asset again.
    if (!s.configuration) {
        InternetPanelConfiguration loaded;
        rt.resources().LoadInto(Configurations::MonetizationConfigurationsPath::Internet, loaded);
        s.configuration = std::move(loaded);
    }
    engine::GameObject* go = rt.resources().Instantiate(s.configuration->PanelPath);
    if (!go) return;  // the resources named the missing template on the console
    auto* panel = go->GetComponent<InternetPanelObject>();
    if (!panel) {
        Message::LogError(Tag::SDK, "Internet panel template has no InternetPanelObject: " + s.configuration->PanelPath);
        engine::Destroy(go);
        return;
    }
    s.panelObject = panel;
    panel->OnRetryButtonClickedEvent.Add(&InternetPanelManager::OnRetryButtonClicked);
    rt.DontDestroyOnLoad(go);
}

// While the network is still unreachable the tap changes nothing and the panel stays up.
void InternetPanelManager::OnRetryButtonClicked() {
    if (InternetAvailable()) TogglePanel(true);
}

void InternetPanelManager::Tick() {
    // Unscaled time is needed because the panel can set the time scale to 0; scaled time would
    // then stand still and the return of the network would go unnoticed.
    timer += static_cast<float>(engine::Runtime::Current().time().unscaledDeltaTime);
    if (timer <= 1.0f) return;
    timer = 0;
    const bool available = InternetAvailable();
    if (available == status) return;
    status = available;
    TogglePanel(status);
}

}  // namespace Monetization::Runtime::Internet
