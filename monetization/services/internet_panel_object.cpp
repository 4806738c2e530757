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

namespace Monetization::Runtime::Internet {

namespace {

constexpr std::string_view kNoInternetToast = "No Internet Connection!";
// Above the game and the privacy panel, below the consent SDK's own forms.
constexpr int kPanelSortingOrder = 31000;

engine::Button* AddButton(engine::Transform& parent, const char* label, const char* handler, engine::Vec2 at,
                          engine::Color color, std::function<void()> onClick) {
    engine::GameObject* go = engine::UI::CreateObject(label, &parent);
    auto* rect = engine::RectTransform::Of(*go);
    rect->SetSizeDelta({340, 140});
    rect->SetAnchoredPosition(at);
    go->AddComponent<engine::Image>()->color = color;
    auto* button = go->AddComponent<engine::Button>();
    button->onClick.AddListener(std::move(onClick), handler);
    engine::GameObject* textGo = engine::UI::CreateObject("Label", &go->transform());
    engine::RectTransform::Of(*textGo)->Stretch();
    auto* text = textGo->AddComponent<engine::Text>();
    text->SetText(label);
    text->color = {1, 1, 1, 1};
    return button;
}

void AddText(engine::Transform& parent, const char* value, engine::Vec2 at, int size) {
    engine::GameObject* go = engine::UI::CreateObject("Text", &parent);
    auto* rect = engine::RectTransform::Of(*go);
    rect->SetSizeDelta({760, 160});
    rect->SetAnchoredPosition(at);
    auto* text = go->AddComponent<engine::Text>();
    text->fontSize = size;
    text->color = {0.1f, 0.1f, 0.12f, 1};
    text->SetText(value);
}

engine::GameObject* BuildPanel(engine::Runtime&, engine::Transform* parent, const nlohmann::json* asset) {
    engine::Canvas* canvas = engine::UI::CreateCanvas("NoInternetPanel", kPanelSortingOrder);
    engine::GameObject& root = canvas->gameObject();
    if (parent) root.transform().SetParent(parent, false);
    auto* panel = root.AddComponent<InternetPanelObject>();
    // The template's own settings: the asset of the same path when there is one, else the shipped defaults.
    if (asset) engine::OverwriteFromJson(panel->configuration, *asset);
    engine::Ref<InternetPanelObject> ref(panel);

    engine::GameObject* shade = engine::UI::CreateObject("Shade", &root.transform());
    engine::RectTransform::Of(*shade)->Stretch();
    shade->AddComponent<engine::Image>()->color = {0, 0, 0, 0.7f};

    engine::GameObject* box = engine::UI::CreateObject("Box", &root.transform());
    engine::RectTransform::Of(*box)->SetSizeDelta({860, 700});
    box->AddComponent<engine::Image>()->color = {1, 1, 1, 1};
    AddText(box->transform(), "No Internet Connection", {0, 220}, 52);
    AddText(box->transform(), "Check your connection and try again.", {0, 60}, 34);
    AddButton(box->transform(), "Retry", "PanelRetryButton", {-200, -200}, {0.15f, 0.6f, 0.25f, 1}, [ref] {
        if (auto* p = ref.Get()) p->PanelRetryButton();
    });
    AddButton(box->transform(), "Help", "ShowToast", {200, -200}, {0.2f, 0.4f, 0.85f, 1}, [ref] {
        if (auto* p = ref.Get()) p->ShowToast();
    });
    return &root;
}

}  // namespace

std::uint64_t RetryEvent::Add(Handler handler) {
    const std::uint64_t id = nextId_.fetch_add(1);
    auto current = handlers_.load();
    for (;;) {
        auto next = std::make_shared<List>(*current);
        next->emplace_back(id, handler);
        if (handlers_.compare_exchange_weak(current, std::shared_ptr<const List>(std::move(next)))) return id;
    }
}

void RetryEvent::Remove(std::uint64_t id) {
    auto current = handlers_.load();
    for (;;) {
        auto next = std::make_shared<List>(*current);
        std::erase_if(*next, [id](const auto& h) { return h.first == id; });
        if (next->size() == current->size()) return;
        if (handlers_.compare_exchange_weak(current, std::shared_ptr<const List>(std::move(next)))) return;
    }
}

void RetryEvent::Invoke() const {
    const auto list = handlers_.load();
    for (const auto& [id, fn] : *list)
        if (fn) fn();
}

void InternetPanelObject::Start() {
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
    if (configuration.PauseTimeScale) engine::Time::SetTimeScale(value ? 0.f : 1.f);
    if (configuration.MuteAudioListener) engine::AudioListener::SetPause(value);
}

void InternetPanelObject::PanelRetryButton() {
    if (OnRetryButtonClickedEvent.HasHandlers()) OnRetryButtonClickedEvent.Invoke();
}

void InternetPanelObject::ShowToast() {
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
        intent.Call<android::JavaObject>("setAction", wifi.GetStatic<std::string>("ACTION_PICK_WIFI_NETWORK"));
        activity.Call("startActivity", intent);
    } catch (const std::exception& e) {
        runtime().console().Write(engine::LogLevel::Error, e.what());
        Utilities::MobileToast::Show(kNoInternetToast, false);
    }
}

void RegisterInternetPanelTemplate(engine::Runtime& rt) {
    rt.resources().RegisterTemplate(kNoInternetPanelTemplate, BuildPanel);
}

}  // namespace Monetization::Runtime::Internet
