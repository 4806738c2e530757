/*
 * Keeps the layer alive across scenes and connects it to the frame loop and the app's life cycle.
 * Awake subscribes to app-state notices and schedules the internet panel check, which may add a
 * service for LateUpdate to tick. Ad work that follows a return to the foreground goes through the
 * thread dispatcher, and OnDestroy takes the managers down.
 */
#include "monetization/core/monetization_host.h"

#include <string>

#include "engine/resources.h"
#include "engine/runtime.h"
#include "monetization/ads/ads_manager.h"
#include "monetization/core/delayed_action_manager.h"
#include "monetization/core/message.h"
#include "monetization/core/monetization_configurations_path.h"
#include "monetization/services/analytics_manager.h"
#include "monetization/services/consent_manager.h"
#include "monetization/services/internet_panel_configuration.h"
#include "monetization/services/internet_panel_manager.h"
#include "monetization/services/remote_config_manager.h"

namespace Monetization::Runtime {

namespace {
using Logger::Message;
using Logger::Tag;

std::string Flag(bool value) { return value ? "True" : "False"; }
}  // namespace

void MonetizationHost::Awake() {
    engine::Runtime& rt = runtime();
    rt.DontDestroyOnLoad(&gameObject());
    appStateSubscription_ = platform::admob::AppStateEventNotifier::Subscribe(&MonetizationHost::OnAppStateChanged);
    // The delayed action may outlive this component, so it captures a Ref and checks it when it
    // runs; a raw pointer could dangle by then.
    engine::Ref<MonetizationHost> self(this);
    Utilities::DelayedActionManager::Add(
        [self] {
            if (MonetizationHost* host = self.Get()) host->CheckInternetPanelAvailability();
        },
        2.0f, "Create Internet Panel");
}

void MonetizationHost::LateUpdate() {
    // By index, read afresh: a tickable appended during the walk is ticked in the same frame.
    for (std::size_t i = 0; i < tickables.size(); ++i) tickables[i]->Tick();
}

void MonetizationHost::CheckInternetPanelAvailability() {
    Internet::InternetPanelConfiguration settings;
    runtime().resources().LoadInto(Configurations::MonetizationConfigurationsPath::Internet, settings);
    if (settings.Visibility != Internet::InternetPanelConfiguration::PanelVisibility::UpdateLoop) return;
    if (!RemoteConfig::RemoteConfigManager::Configuration().ShowInternetPopup) return;
    // owned_ keeps the manager alive while tickables holds a plain pointer to it. The object stays
    // put on the heap when either vector grows, but its pointer must leave tickables before owned_
    // drops it.
    owned_.push_back(std::make_unique<Internet::InternetPanelManager>(2.0f, true));
    tickables.push_back(owned_.back().get());
}

void MonetizationHost::OnApplicationPause(bool paused) {
    Message::Log(Tag::AppCycle, "OnApplicationPause : " + Flag(paused));
}

void MonetizationHost::OnApplicationFocus(bool focused) {
    Message::Log(Tag::AppCycle, "OnApplicationFocus : " + Flag(focused));
}

void MonetizationHost::OnAppStateChanged(platform::admob::AppState state) {
    Message::Log(Tag::Admob, "AppStateChanged: " + std::string(platform::admob::ToString(state)));
    // The notice can come on any thread, so the ad calls are queued; lost shows are recovered
    // before a new app-open ad is tried.
    if (state == platform::admob::AppState::Foreground)
        Utilities::ThreadDispatcher::Enqueue([] {
            Ads::AdsManager::RecoverLostShows();
            Ads::AdsManager::ShowAppOpen();
        });
}

void MonetizationHost::OnDestroy() {
    Ads::AdsManager::Dispose();
    Consent::ConsentManager::Dispose();
    Analytics::AnalyticsManager::Dispose();
    RemoteConfig::RemoteConfigManager::Dispose();
    platform::admob::AppStateEventNotifier::Unsubscribe(appStateSubscription_);
}

}  // namespace Monetization::Runtime
