/*
 * Builds the no-internet panel in code and runs it: background time and audio stop when it starts
 * and resume when it is destroyed. RegisterInternetPanelTemplate hands BuildPanel to the
 * resources, which creates the canvas, attaches InternetPanelObject and wires its two buttons.
 * Retry goes out through RetryEvent, whose handlers decide what happens, while Help shows a toast
 * or opens the Wi-Fi picker.
 */
#include "monetization/services/internet_panel_object.h"

#include <exception>

#include "engine/audio.h"
#include "engine/resources.h"
#include "engine/runtime.h"
#include "engine/ui.h"
#include "monetization/core/mobile_toast.h"
#include "monetization/services/consent_analytics.h"
#include "platform/android.h"
#include "platform/phone.h"
#include "platform/phone_ui.h"

namespace Monetization::Runtime::Internet {

namespace {

constexpr std::string_view kNoInternetToast = "No Internet Connection!";
// Above the game and the privacy panel, below the consent SDK's own forms.
constexpr int kPanelSortingOrder = 31000;

engine::GameObject* BuildPanel(engine::Runtime&, engine::Transform* parent, const nlohmann::json* asset) {
    engine::Canvas* canvas = engine::UI::CreateCanvas("NoInternetPanel", kPanelSortingOrder);
    engine::GameObject& root = canvas->gameObject();
    if (parent) root.transform().SetParent(parent, false);
    auto* panel = root.AddComponent<InternetPanelObject>();
    // The template's own settings: the asset of the same path when there is one, else the shipped defaults.
    if (asset) engine::OverwriteFromJson(panel->configuration, *asset);
    // The button callbacks hold this reference and test it on each tap, so a tap that finds the
    // panel gone does nothing.
    engine::Ref<InternetPanelObject> ref(panel);

    // The phone's own dialog: a white card with a no-signal mark, the message and its two actions.
    namespace ui = platform::phone_ui;
    engine::UI::CreateImage(root.transform(), "Shade", ui::kScrim);
    engine::Transform& t = ui::RoundedBox(root.transform(), "Box", ui::kSurface, {900, 720}, {0, 0}, 56)->transform();
    // Signal bars, the last ones empty.
    for (int i = 0; i < 4; ++i) {
        // Heights are 30, 52, 74 and 96. Adding half the height to 220 gives the bars a common
        // bottom edge: the second is centred at 246 and reaches down to 220.
        const float h = 30.f + 22.f * static_cast<float>(i);
        engine::Image* bar = ui::RoundedBox(t, "SignalBar", i < 1 ? ui::kAccent : engine::Color{0.82f, 0.83f, 0.86f, 1},
                                            {22, h}, {-51.f + 34.f * static_cast<float>(i), 220 + h / 2}, 6);
        bar->raycastTarget = false;
    }
    ui::Title(t, "No Internet Connection", {0, 120}, {800, 100}, 56);
    ui::Body(t, "Check your connection and try again.", {0, 20}, {800, 90}, 42);
    ui::TextButton(t, "Help", "ShowToast", {-200, -230}, {300, 130}, 44, [ref] {
        if (auto* p = ref.Get()) p->ShowToast();
    });
    ui::PillButton(t, "Retry", "PanelRetryButton", {190, -230}, {320, 130}, 46, [ref] {
        if (auto* p = ref.Get()) p->PanelRetryButton();
    });
    return &root;
}

}  // namespace

std::uint64_t RetryEvent::Add(Handler handler) {
    // Taken once, before the loop, so a repeated pass keeps the same id.
    const std::uint64_t id = nextId_.fetch_add(1);
    auto current = handlers_.load();
    for (;;) {
        auto next = std::make_shared<List>(*current);
        // The handler is copied, not moved, because a failed exchange needs it again for the next
        // pass.
        next->emplace_back(id, handler);
        // On failure the exchange loads the list now stored into current, and the next pass copies
        // that one, so a change made by another thread is not lost. The weak form may also fail
        // without a change, which the loop absorbs.
        if (handlers_.compare_exchange_weak(current, std::shared_ptr<const List>(std::move(next)))) return id;
    }
}

void RetryEvent::Remove(std::uint64_t id) {
    auto current = handlers_.load();
    for (;;) {
        auto next = std::make_shared<List>(*current);
        std::erase_if(*next, [id](const auto& h) { return h.first == id; });
        // Nothing matched the id, so there is no new list to publish.
        if (next->size() == current->size()) return;
        if (handlers_.compare_exchange_weak(current, std::shared_ptr<const List>(std::move(next)))) return;
    }
}

void RetryEvent::Invoke() const {
    // The local pointer keeps this list alive during the loop. A handler may add or remove
    // handlers; that takes effect from the next Invoke.
    const auto list = handlers_.load();
    for (const auto& [id, fn] : *list)
        if (fn) fn();
}

void InternetPanelObject::Start() {
    // Records that the pause was applied. A panel destroyed before Start leaves the time scale and
    // audio alone.
    shown_ = true;
    PauseBackground(true);
    Consent::SendMonetizationEvent("InternetPopup", "Show");
}

void InternetPanelObject::OnDestroy() {
    // A panel torn down with the process never paused anything worth restoring or reporting.
    if (!shown_) return;
    PauseBackground(false);
    Consent::SendMonetizationEvent("InternetPopup", "Hide");
}

void InternetPanelObject::PauseBackground(bool value) {
    // Sets the fixed scales 0 and 1 and remembers no earlier value. The configuration is read on
    // both pause and resume, so it has to stay unchanged in between for the two to match.
    if (configuration.PauseTimeScale) engine::Time::SetTimeScale(value ? 0.f : 1.f);
    if (configuration.MuteAudioListener) engine::AudioListener::SetPause(value);
}

void InternetPanelObject::PanelRetryButton() {
    if (OnRetryButtonClickedEvent.HasHandlers()) OnRetryButtonClickedEvent.Invoke();
}

void InternetPanelObject::ShowToast() {
    // The toast text exists in English only. For other languages the tap opens the Wi-Fi picker,
    // and the toast is the fallback if that fails.
    if (platform::Phone::Current().systemLanguage() == "English")
        Utilities::MobileToast::Show(kNoInternetToast, false);
    else
        OpenWifiSettings();
}

void InternetPanelObject::OpenWifiSettings() {
    namespace android = platform::android;
    try {
        android::JavaClass player(android::kPlayerClass);
        android::JavaObject activity = player.GetStatic<android::JavaObject>("currentActivity");
        android::JavaObject intent = android::JavaObject::New(android::kIntentClass);
        android::JavaClass wifi(android::kWifiManagerClass);
        // setAction changes the intent in place and returns it, so the result can be ignored.
        intent.Call<android::JavaObject>("setAction", wifi.GetStatic<std::string>("ACTION_PICK_WIFI_NETWORK"));
        activity.Call("startActivity", intent);
    } catch (const std::exception& e) {
        // A std::exception from any of the calls above ends here and does not escape into the
        // button callback.
        runtime().console().Write(engine::LogLevel::Error, e.what());
        Utilities::MobileToast::Show(kNoInternetToast, false);
    }
}

void RegisterInternetPanelTemplate(engine::Runtime& rt) {
    rt.resources().RegisterTemplate(kNoInternetPanelTemplate, BuildPanel);
}

}  // namespace Monetization::Runtime::Internet
