#pragma once
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "engine/object.h"
#include "monetization/services/internet_panel_configuration.h"

namespace engine {
class Runtime;
}

namespace Monetization::Runtime::Internet {

// A parameterless multicast callback whose add and remove are compare-and-swap loops on an immutable list,
// so handlers can be added from any thread while the button invokes the list it last saw.
class RetryEvent {
public:
    using Handler = std::function<void()>;
    RetryEvent() : handlers_(std::make_shared<const List>()) {}
    // Returns an id for Remove.
    std::uint64_t Add(Handler handler);
    void Remove(std::uint64_t id);
    bool HasHandlers() const { return !handlers_.load()->empty(); }
    void Invoke() const;

private:
    using List = std::vector<std::pair<std::uint64_t, Handler>>;
    std::atomic<std::shared_ptr<const List>> handlers_;
    std::atomic<std::uint64_t> nextId_{1};
};

// The component on the no-internet panel: pauses game time and audio while it lives (per its configuration)
// and offers retry (`PanelRetryButton`) and help (`ShowToast`).
class InternetPanelObject : public engine::Component {
public:
    RetryEvent OnRetryButtonClickedEvent;
    InternetPanelConfiguration configuration;

    void Start() override;
    void OnDestroy() override;

    // Bound to the panel's buttons.
    void PanelRetryButton();
    void ShowToast();

private:
    void PauseBackground(bool value);
    void OpenWifiSettings();
    bool shown_ = false;
};

// Registers the code-built no-internet panel under kNoInternetPanelTemplate.
void RegisterInternetPanelTemplate(engine::Runtime& rt);

}  // namespace Monetization::Runtime::Internet
