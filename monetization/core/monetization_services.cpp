/*
 * Forwards the game-facing calls to the managers behind them, so game code can work with one set
 * of names. Beyond forwarding, it turns a flat list of strings into nested event parameters and
 * shows the internet panel only when the connection check fails. Callbacks are taken by value and
 * moved on, and the ids returned for handlers are the ones the matching remove methods expect.
 */
#include "monetization/core/monetization_services.h"

#include <utility>

#include "monetization/ads/ads_manager.h"
#include "monetization/core/monetization_initialize_on_load.h"
#include "monetization/services/internet_panel_manager.h"
#include "monetization/services/privacy_policy_panel.h"

namespace Monetization::Runtime {

namespace {
using Runtime::Ads::AdsManager;
using Runtime::Analytics::AnalyticsManager;
using Runtime::Analytics::EventParameters;
}  // namespace

void MonetizationServices::Ads::ShowBanner() { AdsManager::ShowBanner(); }
void MonetizationServices::Ads::HideBanner() { AdsManager::HideBanner(); }
void MonetizationServices::Ads::DestroyBanner() { AdsManager::DestroyBanner(); }
void MonetizationServices::Ads::ShowMRec() { AdsManager::ShowMRec(); }
void MonetizationServices::Ads::HideMRec() { AdsManager::HideMRec(); }
void MonetizationServices::Ads::DestroyMRec() { AdsManager::DestroyMRec(); }
void MonetizationServices::Ads::RepositionBanner(Runtime::Ads::BannerPosition newPosition) {
    AdsManager::RepositionBanner(newPosition);
}
void MonetizationServices::Ads::RepositionMRec(Runtime::Ads::MRecPosition newPosition) {
    AdsManager::RepositionMRec(newPosition);
}
bool MonetizationServices::Ads::HasInterstitial() { return AdsManager::HasInterstitial(); }
void MonetizationServices::Ads::ShowInterstitial(std::string_view placementName,
                                                 Utilities::Action onAdClose) {
    AdsManager::ShowInterstitial(placementName, std::move(onAdClose));
}
void MonetizationServices::Ads::ExtendInterstitialTime() { AdsManager::ExtendInterstitialTime(); }
void MonetizationServices::Ads::ResetInterstitialTime() { AdsManager::ResetInterstitialTime(); }
bool MonetizationServices::Ads::HasRewarded() { return AdsManager::HasRewardedAd(); }
// The facade takes the callback first and the placement second; the manager wants them the other
// way round.
void MonetizationServices::Ads::ShowRewarded(Utilities::Action onRewarded, std::string_view placementName) {
    AdsManager::ShowRewarded(placementName, std::move(onRewarded));
}
void MonetizationServices::Ads::ExtendAppOpenTime() { AdsManager::ExtendAppOpenTime(); }

void MonetizationServices::Analytics::SendEvent(std::string_view eventName) {
    AnalyticsManager::SendEvent(eventName);
}

void MonetizationServices::Analytics::SendEvent(std::string_view eventName,
                                                const EventParameters& parameters) {
    AnalyticsManager::SendEvent(eventName, parameters);
}

void MonetizationServices::Analytics::SendAppMetricaEvent(std::string_view eventName,
                                                          std::span<const std::string> parameters) {
    // An empty list sends no event at all, not even the bare name.
    if (parameters.empty()) return;
    // A lone "shop" is sent as {"shop":""}, because GetJsonFromParams would return it as a plain
    // string instead of an object.
    if (parameters.size() < 2) {
        AnalyticsManager::SendEvent(eventName, EventParameters{{parameters[0], ""}});
        return;
    }
    AnalyticsManager::SendEvent(eventName, GetJsonFromParams(parameters));
}

// Wraps from the inside out: the last string is the innermost value and each earlier one becomes
// the key around it. An empty span gives a null value.
EventParameters MonetizationServices::Analytics::GetJsonFromParams(std::span<const std::string> data) {
    // Built as values rather than as text to parse back: a quote or backslash in a game's text stays text.
    EventParameters nested = data.empty() ? EventParameters() : EventParameters(data.back());
    // For "shop", "gold", "100", nested starts as "100"; i = 2 wraps it as {"gold":"100"}, i = 1
    // gives {"shop":{"gold":"100"}}, and the loop ends. The test reads i before lowering it, so an
    // empty span never enters the body with a wrapped unsigned index.
    for (std::size_t i = data.size(); i-- > 1;) {
        EventParameters level = EventParameters::object();
        level[data[i - 1]] = std::move(nested);
        nested = std::move(level);
    }
    return nested;
}

// Hands the action to the same queue the host uses to move app-state work off the notifying
// thread.
void MonetizationServices::Dispatcher::Add(Utilities::Action action) {
    Utilities::ThreadDispatcher::Enqueue(std::move(action));
}

bool MonetizationServices::Internet::IsAvaialble() {
    // Runtime:: is spelled out because inside this scope plain Internet names the facade's own
    // member, not the namespace.
    return Runtime::Internet::InternetPanelManager::InternetAvailable();
}

void MonetizationServices::Internet::ShowPanelIfRequired() {
    if (!Runtime::Internet::InternetPanelManager::InternetAvailable())
        Runtime::Internet::InternetPanelManager::TogglePanel(false);
}

MonetizationServices::Remote::HandlerId MonetizationServices::Remote::AddOnFetchComplete(
    std::function<void()> handler) {
    return RemoteConfig::RemoteConfigManager::AddOnFetchComplete(std::move(handler));
}

void MonetizationServices::Remote::RemoveOnFetchComplete(HandlerId id) {
    RemoteConfig::RemoteConfigManager::RemoveOnFetchComplete(id);
}

void MonetizationServices::Remote::AddOrUpdateValue(std::string_view key, RemoteConfig::LocalValue value) {
    RemoteConfig::RemoteConfigManager::AddOrUpdateValue(key, std::move(value));
}

std::uint64_t MonetizationServices::SDK::AddOnPolicyAccepted(std::function<void()> handler) {
    return Consent::PrivacyPolicyPanel::AddOnPolicyAccepted(std::move(handler));
}

void MonetizationServices::SDK::RemoveOnPolicyAccepted(std::uint64_t id) {
    Consent::PrivacyPolicyPanel::RemoveOnPolicyAccepted(id);
}

// Meant for a configuration with AutoInitialize off, and at most once per process: each run
// creates another MonetizationObject and clears the flag that marks the SDKs as started.
void MonetizationServices::SDK::Initialize() { MonetizationInitializeOnLoad::Initialize(); }

void MonetizationServices::SDK::VisitPrivacyPolicy() { MonetizationInitializeOnLoad::VisitPrivacyPolicy(); }

}  // namespace Monetization::Runtime
