/*
 * Brings up the AdMob SDK and reports completion to the caller. Initialize stores the completion,
 * applies the global settings and then starts the SDK; the SDK's answer is passed through
 * AdmobShared to HandleInitCompleteAction, which runs the completion.
 */
#include "monetization/ads/ad_network_admob.h"

#include <utility>

#include "monetization/ads/admob_shared.h"
#include "monetization/core/message.h"
#include "platform/admob.h"

namespace Monetization::Runtime::Ads {

namespace {
using Logger::Message;
using Logger::Tag;
using platform::admob::InitializationStatus;
using platform::admob::MobileAds;
}  // namespace

void AdNetworkAdmob::Initialize(std::string_view, Utilities::Action onInitialized) {
    callback = std::move(onInitialized);
    // Configuration goes in before the SDK starts, so the tags are already set when it
    // initializes.
    SetConfigurations();
    MobileAds::SetiOSAppPauseOnBackground(true);
    MobileAds::SetRaiseAdEventsOnMainThread(false);
    // The weak token lets the queued step be tied to this object's lifetime without the SDK's
    // callback keeping it alive.
    std::weak_ptr<char> life = life_;
    MobileAds::Initialize([this, life](const InitializationStatus& status) {
        AdmobShared::OnMainThread(life, [this, status] { HandleInitCompleteAction(status); });
    });
    Message::Log(Tag::Admob, "Initializing...");
}

void AdNetworkAdmob::SetConfigurations() {
    platform::admob::RequestConfiguration configuration;
    configuration.tagForChildDirectedTreatment = platform::admob::TagForChildDirectedTreatment::False;
    configuration.tagForUnderAgeOfConsent = platform::admob::TagForUnderAgeOfConsent::False;
    MobileAds::SetRequestConfiguration(std::move(configuration));
}

void AdNetworkAdmob::HandleInitCompleteAction(const InitializationStatus&) {
    Message::Log(Tag::Admob, "Successfully initialized");
    // An empty completion is allowed and skipped; calling an empty std::function would throw.
    if (callback) callback();
}

}  // namespace Monetization::Runtime::Ads
