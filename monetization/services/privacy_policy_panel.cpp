#include "monetization/services/privacy_policy_panel.h"

#include <utility>
#include <vector>

#include "engine/resources.h"
#include "engine/runtime.h"
#include "monetization/core/monetization_configurations_path.h"
#include "monetization/core/monetization_debugger.h"
#include "monetization/core/monetization_initialize_on_load.h"
#include "monetization/core/monetization_preferences.h"
#include "monetization/services/consent_analytics.h"
#include "monetization/services/privacy_configuration.h"

namespace Monetization::Runtime::Consent {

namespace {

using Configurations::MonetizationPreferences;

// Above the game's canvases, below the no-internet panel and the consent SDK's forms.
constexpr int kPanelSortingOrder = 30000;

struct AcceptedCallback {
    std::vector<std::pair<std::uint64_t, PrivacyPolicyPanel::Handler>> handlers;
    std::uint64_t nextId = 1;
};

AcceptedCallback& Accepted() { return engine::Runtime::Current().Static<AcceptedCallback>(); }

engine::GameObject* BuildPanel(engine::Runtime&, engine::Transform* parent, const nlohmann::json*) {
    engine::Canvas* canvas = engine::UI::CreateCanvas("PrivacyPolicyPanel", kPanelSortingOrder);
    engine::GameObject& root = canvas->gameObject();
    if (parent) root.transform().SetParent(parent, false);
    auto* panel = root.AddComponent<PrivacyPolicyPanel>();
    panel->m_Canvas = canvas;
    engine::Ref<PrivacyPolicyPanel> ref(panel);

    engine::UI::CreateImage(root.transform(), "Shade", {0, 0, 0, 0.7f});
    engine::Transform& t =
        engine::UI::CreateImage(root.transform(), "Box", {1, 1, 1, 1}, {900, 1000})->transform();
    engine::UI::CreateText(t, "Privacy Policy", {0, 380}, {820, 140}, 56);
    engine::UI::CreateText(
        t, "We use your data to show ads and improve the game. Read our privacy policy, then tap Accept.",
        {0, 120}, {820, 360}, 34);
    engine::UI::CreateButton(t, "Privacy Policy", "VisitLink", {0, -170}, {560, 120}, {0.2f, 0.4f, 0.85f, 1},
                             [ref] {
                                 if (auto* p = ref.Get()) p->VisitLink();
                             });
    engine::UI::CreateButton(t, "Accept", "Accept", {0, -360}, {560, 140}, {0.15f, 0.6f, 0.25f, 1}, [ref] {
        if (auto* p = ref.Get()) p->Accept();
    });
    return &root;
}

}  // namespace

PrivacyConfiguration PrivacyConfiguration::Load() {
    PrivacyConfiguration config;
    engine::Runtime::Current().resources().LoadInto(Configurations::MonetizationConfigurationsPath::Privacy, config);
    return config;
}

std::uint64_t PrivacyPolicyPanel::AddOnPolicyAccepted(Handler handler) {
    if (!handler) return 0;
    if (MonetizationPreferences::PrivacyPolicy.Get()) {
        handler();
        return 0;
    }
    AcceptedCallback& cb = Accepted();
    const std::uint64_t id = cb.nextId++;
    cb.handlers.emplace_back(id, std::move(handler));
    return id;
}

void PrivacyPolicyPanel::RemoveOnPolicyAccepted(std::uint64_t id) {
    std::erase_if(Accepted().handlers, [id](const auto& h) { return h.first == id; });
}

std::size_t PrivacyPolicyPanel::AcceptedHandlerCount() { return Accepted().handlers.size(); }

void PrivacyPolicyPanel::Start() {
    engine::Runtime::Current().CreateObject("MonetizationDebugger")->AddComponent<Utilities::MonetizationDebugger>();
    SendMonetizationEvent("PrivacyPolicy", "Show");
}

void PrivacyPolicyPanel::OnDestroy() { Accepted().handlers.clear(); }

void PrivacyPolicyPanel::Accept() {
    MonetizationPreferences::PrivacyPolicy.Set(true);
    // A copy: a handler may add or remove handlers.
    const auto handlers = Accepted().handlers;
    for (const auto& [id, fn] : handlers)
        if (fn) fn();
    if (engine::Canvas* canvas = m_Canvas.Get()) canvas->SetEnabled(false);
    SendMonetizationEvent("PrivacyPolicy", "Accept");
}

void PrivacyPolicyPanel::VisitLink() { MonetizationInitializeOnLoad::VisitPrivacyPolicy(); }

void RegisterPrivacyPolicyPanelTemplate(engine::Runtime& rt) {
    rt.resources().RegisterTemplate(kPrivacyPolicyPanelTemplate, BuildPanel);
}

}  // namespace Monetization::Runtime::Consent
