/*
 * Builds the privacy policy panel in code, records the player's acceptance and notifies whoever
 * waits for it. AddOnPolicyAccepted runs a handler at once if the policy is already accepted, and
 * otherwise keeps it in per-process state. Accept stores the preference, runs the waiting handlers
 * and hides the canvas. The handler list outlives that step and is emptied when the panel is
 * destroyed.
 */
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
#include "platform/phone_ui.h"

namespace Monetization::Runtime::Consent {

namespace {

using Configurations::MonetizationPreferences;

// Above the game's canvases, below the no-internet panel and the consent SDK's forms.
constexpr int kPanelSortingOrder = 30000;

struct AcceptedCallback {
    std::vector<std::pair<std::uint64_t, PrivacyPolicyPanel::Handler>> handlers;
    // Starts at 1 because AddOnPolicyAccepted returns 0 when it has stored nothing.
    std::uint64_t nextId = 1;
};

AcceptedCallback& Accepted() { return engine::Runtime::Current().Static<AcceptedCallback>(); }

engine::GameObject* BuildPanel(engine::Runtime&, engine::Transform* parent, const nlohmann::json*) {
    engine::Canvas* canvas = engine::UI::CreateCanvas("PrivacyPolicyPanel", kPanelSortingOrder);
    engine::GameObject& root = canvas->gameObject();
    if (parent) root.transform().SetParent(parent, false);
    auto* panel = root.AddComponent<PrivacyPolicyPanel>();
    // Accept hides the panel through this reference; without it the canvas would stay on screen.
    panel->m_Canvas = canvas;
    // The button callbacks keep this reference and test it on each tap instead of relying on a raw
    // pointer.
    engine::Ref<PrivacyPolicyPanel> ref(panel);

    // The phone's own dialog over a dimmed game: a white card, a title, the copy, and the actions at its foot.
    namespace ui = platform::phone_ui;
    engine::UI::CreateImage(root.transform(), "Shade", ui::kScrim);
    engine::Transform& t = ui::RoundedBox(root.transform(), "Box", ui::kSurface, {920, 680}, {0, 0}, 56)->transform();
    ui::RoundedBox(t, "Badge", {0.9f, 0.93f, 0.99f, 1}, {120, 120}, {-340, 210}, 60);
    engine::Text* mark = ui::Title(t, "i", {-340, 210}, {120, 120}, 72);
    mark->color = ui::kAccent;
    ui::Title(t, "Privacy Policy", {60, 210}, {640, 120}, 60)->alignment = engine::TextAnchor::MiddleLeft;
    ui::Body(t, "We use your data to show ads and improve the game. Read our privacy policy, then tap Accept.",
             {0, -10}, {800, 200}, 42)
        ->alignment = engine::TextAnchor::UpperLeft;
    ui::TextButton(t, "Privacy Policy", "VisitLink", {-210, -220}, {380, 130}, 44, [ref] {
        if (auto* p = ref.Get()) p->VisitLink();
    });
    ui::PillButton(t, "Accept", "Accept", {220, -220}, {340, 130}, 46, [ref] {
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
    // Here the handler runs inside the call, before the caller has its return value, and there is
    // nothing to remove later.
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
    // An id of 0 or one already removed matches no entry, so a caller can pass back whatever
    // AddOnPolicyAccepted returned.
    std::erase_if(Accepted().handlers, [id](const auto& h) { return h.first == id; });
}

std::size_t PrivacyPolicyPanel::AcceptedHandlerCount() { return Accepted().handlers.size(); }

void PrivacyPolicyPanel::Start() {
    engine::Runtime::Current().CreateObject("MonetizationDebugger")->AddComponent<Utilities::MonetizationDebugger>();
    SendMonetizationEvent("PrivacyPolicy", "Show");
}

// The list is shared by the process, so this drops the waiting handlers whether or not the policy
// was accepted, and they are not called.
void PrivacyPolicyPanel::OnDestroy() { Accepted().handlers.clear(); }

void PrivacyPolicyPanel::Accept() {
    // Stored before the handlers run, so they see the policy as accepted. A handler that calls
    // AddOnPolicyAccepted then has its new handler run at once and not queued.
    MonetizationPreferences::PrivacyPolicy.Set(true);
    // A copy: a handler may add or remove handlers.
    const auto handlers = Accepted().handlers;
    // The loop walks the copy, so a handler removed by an earlier one still runs in this round.
    for (const auto& [id, fn] : handlers)
        if (fn) fn();
    // Switches off the drawing of the panel but does not destroy it, so OnDestroy and its clearing
    // of the handlers come later.
    if (engine::Canvas* canvas = m_Canvas.Get()) canvas->SetEnabled(false);
    SendMonetizationEvent("PrivacyPolicy", "Accept");
}

void PrivacyPolicyPanel::VisitLink() { MonetizationInitializeOnLoad::VisitPrivacyPolicy(); }

// Stores the builder only; a panel comes into being when the resources instantiate this path.
void RegisterPrivacyPolicyPanelTemplate(engine::Runtime& rt) {
    rt.resources().RegisterTemplate(kPrivacyPolicyPanelTemplate, BuildPanel);
}

}  // namespace Monetization::Runtime::Consent
