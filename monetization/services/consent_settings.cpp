/*
 * Translates one ConsentInfo into the consent calls of Adjust, AppLovin MAX and Firebase
 * Analytics. The three ApplySettings methods read just the info they are handed and keep nothing
 * between calls, so a later call sends the new values in full. IsPersonalized drives all three
 * SDKs; IsEuropeArea is passed on to Adjust alone.
 */
#include "monetization/services/consent_settings.h"

#include <fmt/format.h>

#include <array>
#include <utility>

#include "engine/runtime.h"
#include "monetization/core/message.h"
#include "platform/adjust.h"
#include "platform/applovin.h"
#include "platform/firebase.h"

namespace Monetization::Runtime::Consent {

namespace {
using Logger::Message;
using Logger::Tag;

const char* TrueFalse(bool value) { return value ? "True" : "False"; }
}  // namespace

void AdjustConsentSettings::ApplySettings(const ConsentInfo& consentInfo) {
    platform::AdjustThirdPartySharing sharing;  // enabled flag left unset
    // Adjust takes the flags as text. A European user who declined gives eea "1",
    // ad_personalization "0" and ad_user_data "0".
    const char* personalized = consentInfo.IsPersonalized ? "1" : "0";
    sharing.AddGranularOption("google_dma", "eea", consentInfo.IsEuropeArea ? "1" : "0");
    sharing.AddGranularOption("google_dma", "ad_personalization", personalized);
    sharing.AddGranularOption("google_dma", "ad_user_data", personalized);
    platform::Adjust::Current().TrackThirdPartySharing(sharing);
    Message::Log(Tag::Adjust, "Consent Updated!");
}

void ApplovinConsentSettings::ApplySettings(const ConsentInfo& consentInfo) {
    // Both flags derive from one value and are opposites: IsPersonalized false gives DoNotSell
    // true and HasUserConsent false.
    const bool doNotSell = !consentInfo.IsPersonalized;
    const bool hasUserConsent = consentInfo.IsPersonalized;
    platform::applovin::MaxSdk::SetDoNotSell(doNotSell);
    platform::applovin::MaxSdk::SetHasUserConsent(hasUserConsent);
    Message::Log(Tag::Applovin, fmt::format("DoNotSell : {}", TrueFalse(doNotSell)));
    Message::Log(Tag::Applovin, fmt::format("HasUserConsent : {}", TrueFalse(hasUserConsent)));
}

void FirebaseConsentSettings::ApplySettings(const ConsentInfo& consentInfo) {
    using platform::firebase::ConsentStatus;
    using platform::firebase::ConsentType;
    const ConsentStatus status = consentInfo.IsPersonalized ? ConsentStatus::Granted : ConsentStatus::Denied;
    Message::Log(Tag::Firebase, fmt::format("Consent Status: {}", platform::firebase::ToString(status)));
    // The status computed above covers AdUserData and AdPersonalization; the two storage types are
    // sent as Granted whatever its value.
    const std::array<std::pair<ConsentType, ConsentStatus>, 4> consent{{
        {ConsentType::AnalyticsStorage, ConsentStatus::Granted},
        {ConsentType::AdStorage, ConsentStatus::Granted},
        {ConsentType::AdUserData, status},
        {ConsentType::AdPersonalization, status},
    }};
    platform::firebase::FirebaseAnalytics::SetConsent(consent);
}

}  // namespace Monetization::Runtime::Consent
