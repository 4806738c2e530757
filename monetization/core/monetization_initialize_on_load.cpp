/*
 * Runs the start-up as a chain of callbacks. RegisterMonetizationStartup counts the session at
 * once and hooks the frame start; the first frame with an ordinary scene may call Initialize,
 * which creates the host and sets up remote configuration and the privacy gate. Acceptance, stored
 * or fresh, leads through OnAccepted and a routine on the host to the consent flow, whose result
 * reaches OnComplete. That starts analytics and ads, guarded by a flag in the state the steps
 * share.
 */
#include "monetization/core/monetization_initialize_on_load.h"

#include <fmt/format.h>

#include <limits>
#include <string>

#include "engine/json_fields.h"
#include "engine/resources.h"
#include "engine/runtime.h"
#include "monetization/ads/ads_manager.h"
#include "monetization/core/message.h"
#include "monetization/core/monetization_configurations_path.h"
#include "monetization/core/monetization_host.h"
#include "monetization/core/monetization_preferences.h"
#include "monetization/core/sdk_configuration.h"
#include "monetization/services/analytics_manager.h"
#include "monetization/services/consent_manager.h"
#include "monetization/services/firebase_analytics_service.h"
#include "monetization/services/internet_panel_object.h"
#include "monetization/services/privacy_configuration.h"
#include "monetization/services/privacy_policy_panel.h"
#include "monetization/services/remote_config_manager.h"
#include "platform/phone.h"

namespace Monetization::Runtime {

namespace {

using Configurations::MonetizationConfigurationsPath;
using Configurations::MonetizationPreferences;
using Logger::Message;
using Logger::Tag;

struct StartupState {
    bool sdksFlag = false;
    engine::Ref<MonetizationHost> host;
    bool gameInitialized = false;
};

// The state is held by the current runtime, so one must be in place before this is called.
StartupState& State() { return engine::Runtime::Current().Static<StartupState>(); }

}  // namespace

bool MonetizationInitializeOnLoad::SDKsFlag() { return State().sdksFlag; }

void MonetizationInitializeOnLoad::Activate() {
    // The count stops at the largest int rather than wrapping.
    const int sessions = MonetizationPreferences::SessionCount.Get();
    const int next = sessions < std::numeric_limits<int>::max() ? sessions + 1 : sessions;
    MonetizationPreferences::SessionCount.Set(next);
    Message::Log(Tag::SDK, fmt::format("Session Count : {}", MonetizationPreferences::SessionCount.Get()));
    Analytics::AnalyticsManager::Create();
}

void MonetizationInitializeOnLoad::OnGameInitialized() {
    if (Configurations::SDKConfiguration::Load().AutoInitialize) Initialize();
}

void MonetizationInitializeOnLoad::Initialize() {
    StartupState& s = State();
    s.sdksFlag = false;
    Message::Log(Tag::SDK, fmt::format("Initializing ZunderMonetization v{}", Version));
    engine::GameObject* go = engine::Runtime::Current().CreateObject("MonetizationObject");
    // Stored before the privacy step below, because OnAccepted looks the host up here and starts
    // nothing when there is none.
    s.host = go->AddComponent<MonetizationHost>();
    platform::Phone::Current().SetSleepTimeout(platform::Phone::kNeverSleep);
    InitializeRemoteConfig();
    LoadPrivacyPolicyPanel();
}

void MonetizationInitializeOnLoad::InitializeRemoteConfig() {
    using RemoteConfig::RemoteConfigManager;
    RemoteConfig::RemoteConfiguration defaults;
    engine::Runtime::Current().resources().LoadInto(MonetizationConfigurationsPath::Remote, defaults);
    // The default settings are serialised to one JSON text under REMOTE_KEY, the same key and
    // string form the fetch handler below reads back.
    RemoteConfigManager::AddOrUpdateValue(RemoteConfigManager::REMOTE_KEY, engine::ToJson(defaults).dump());
    RemoteConfigManager::AddOrUpdateValue("Taichi_Enabled", false);
    RemoteConfigManager::AddOrUpdateValue("Taichi_MaxValue", 0.15f);
    // Defaults and handler are in place before the dependency check can start the remote
    // configuration, so its first completed fetch finds both.
    RemoteConfigManager::AddOnFetchComplete([] {
        const std::string text = RemoteConfigManager::GetRemoteValue<std::string>(RemoteConfigManager::REMOTE_KEY).Value;
        if (text.empty()) return;
        // Keys in the order the remote text has them; text that is not an object is logged by the remote
        // configuration itself when it builds its settings.
        Analytics::EventParameters settings = engine::ParseOrderedJson(text).value_or(nullptr);
        // Text that failed to parse was turned into null above, so it ends here together with
        // valid non-objects such as [1].
        if (!settings.is_object()) return;
        Analytics::EventParameters params = Analytics::EventParameters::object();
        // The settings are nested whole: remote text {"a":1} is sent as
        // {"RemoteSettings":{"a":1}}.
        params["RemoteSettings"] = std::move(settings);
        Analytics::AnalyticsManager::SendEvent("Monetization", params);
    });
    Analytics::FirebaseAnalyticsNetwork::CheckAndFixDependenciesAsync([] { RemoteConfigManager::Initialize(); });
}

void MonetizationInitializeOnLoad::LoadPrivacyPolicyPanel() {
    if (MonetizationPreferences::PrivacyPolicy.Get()) {
        OnAccepted();
        return;
    }
    const Consent::PrivacyConfiguration config = Consent::PrivacyConfiguration::Load();
    engine::Runtime::Current().resources().Instantiate(config.PanelPath);
    Consent::PrivacyPolicyPanel::AddOnPolicyAccepted(&MonetizationInitializeOnLoad::OnAccepted);
}

void MonetizationInitializeOnLoad::VisitPrivacyPolicy() {
    // Coming back from the browser must not meet an app-open ad.
    Ads::AdsManager::ExtendAppOpenTime();
    platform::Phone::Current().OpenURL(Consent::PrivacyConfiguration::Load().PrivacyPolicyLink);
}

void MonetizationInitializeOnLoad::OnAccepted() {
    // The routine runs on the host, so with the host gone an acceptance starts nothing.
    if (MonetizationHost* host = State().host.Get()) host->StartRoutine(AcceptedRoutine());
}

engine::Routine MonetizationInitializeOnLoad::AcceptedRoutine() {
    Message::Log(Tag::SDK, "On Privacy Policy panel accepted.");
    co_await engine::WaitRealSeconds{1.0};
    co_await Consent::ConsentManager::InitializeAsync(Consent::UMPCallback(&MonetizationInitializeOnLoad::OnComplete));
}

void MonetizationInitializeOnLoad::OnComplete(const Consent::UMPResult& result) {
    Message::Log(Tag::UMP, fmt::format("{}: {}", Consent::ToString(result.Status), result.Message));
    StartupState& s = State();
    // If another consent result arrives later, it skips this block. Analytics starts before ads,
    // and the flag is raised only after both calls return.
    if (!s.sdksFlag) {
        Analytics::AnalyticsManager::Initialize();
        Ads::AdsManager::Initialize();
        s.sdksFlag = true;
    }
    // Placed after the block so that a first ShowSuccess finds the services started before it
    // updates them.
    if (result.Status == Consent::UMPStatus::ShowSuccess) Consent::ConsentManager::UpdateAllServices();
}

void RegisterMonetizationStartup(engine::Runtime& rt) {
    Consent::RegisterPrivacyPolicyPanelTemplate(rt);
    Internet::RegisterInternetPanelTemplate(rt);
    MonetizationInitializeOnLoad::Activate();
    rt.AddFrameStartHook([&rt] {
        StartupState& s = State();
        if (s.gameInitialized) return;
        const engine::Scene* scene = rt.ActiveScene();
        // A persistent scene does not count as the game's first scene, so the hook goes on
        // waiting.
        if (!scene || scene->persistent()) return;
        // Set before the call, so the sequence is not begun again on a later frame even if it
        // throws.
        s.gameInitialized = true;
        MonetizationInitializeOnLoad::OnGameInitialized();
    });
}

}  // namespace Monetization::Runtime
