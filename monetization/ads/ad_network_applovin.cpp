/*
 * Brings up AppLovin MAX unless the device is ruled out by memory size. Initialize sets the test
 * device, event handler, threading, logging and consent before it starts the SDK. The SDK's report
 * then splits in two: the completion runs at once on the reporting thread, and OnSdkInitialized
 * follows through ApplovinShared to record the result and send analytics.
 */
#include "monetization/ads/ad_network_applovin.h"

#include <memory>
#include <string>
#include <utility>

#include "monetization/ads/ads_manager.h"
#include "monetization/ads/applovin_shared.h"
#include "monetization/core/message.h"
#include "monetization/core/monetization_constants.h"
#include "monetization/services/analytics_manager.h"
#include "monetization/services/consent_manager.h"
#include "monetization/services/consent_settings.h"
#include "monetization/services/remote_config_manager.h"
#include "platform/applovin.h"
#include "platform/phone.h"

namespace Monetization::Runtime::Ads {

namespace {
using Logger::Message;
using Logger::Tag;
using platform::applovin::MaxSdk;
using platform::applovin::MaxSdkCallbacks;
using platform::applovin::SdkConfiguration;
}  // namespace

void AdNetworkAppLovin::Initialize(std::string_view, Utilities::Action onInitialized) {
    // Both conditions must hold, and the limit is inclusive: with the switch on, 2048 MB is
    // refused and 2049 MB goes ahead.
    if (RemoteConfig::RemoteConfigManager::Configuration().DisableMaxOn2GBDevices &&
        platform::Phone::Current().systemMemorySize() <= kSmallDeviceMemoryMB) {
        Message::LogWarning(Tag::Applovin,
                            "Failed to initialize MAX because 2GB devices are disabled via remote config!");
        return;
    }
    callback = std::move(onInitialized);
    Message::Log(Tag::Applovin, "Initializing...");

    if (AdsManager::TestAds()) {
        // The identifier is optional; without one, startup continues with no test device
        // registered.
        if (auto advertisingId = Utilities::MonetizationConstants::GetAdvertisingID())
            MaxSdk::SetTestDeviceAdvertisingIdentifiers({*advertisingId});
    }
    // Each += adds another handler, so without this flag a second call would make one SDK report
    // run the completion twice.
    if (!subscribed_) {
        subscribed_ = true;
        // Raised on the SDK thread: only the completion (which queues the controller's work) runs there.
        MaxSdkCallbacks::OnSdkInitializedEvent() += [this, life = std::weak_ptr<char>(life_),
                                                     done = callback](const SdkConfiguration& configuration) {
            // Uses the captured copy, not the member, so this step touches nothing of the object;
            // only the next one needs it alive.
            if (done) done();
            ApplovinShared::OnMainThread(life, [this, configuration] { OnSdkInitialized(configuration); });
        };
    }
    MaxSdk::SetInvokeEventsOnMainThread(false);
    MaxSdk::SetVerboseLogging(Utilities::MonetizationConstants::UseLogs());
    Consent::ConsentManager::AddAndUpdateConsentService(std::make_shared<Consent::ApplovinConsentSettings>());
    MaxSdk::InitializeSdk();
}

void AdNetworkAppLovin::OnSdkInitialized(const SdkConfiguration& configuration) {
    Message::Log(Tag::Applovin, "Successfully Initialized");
    // An empty country code counts as not found, even if initialization succeeded.
    CountryFound = !configuration.countryCode.empty();
    Analytics::AnalyticsManager::SendEvent(
        "Monetization",
        {{"Applovin",
          {{"Initialized", configuration.isSuccessfullyInitialized}, {"CountryFound", CountryFound}}}});
}

}  // namespace Monetization::Runtime::Ads
