/*
 * Runs the UMP consent flow and hands the resulting flags to the registered services.
 * InitializeAsync waits for the internet, loads the settings and starts the driver, which updates
 * the consent information, then loads and shows a form if ads can't be requested yet. Outcomes
 * from SDK callbacks and the time-out go through Report to the main thread; a consent stored
 * earlier is reported at once. The callback can run more than once, for instance with HasConsent
 * and then ShowSuccess. UpdateAdServingMode stores the flags, but services see them only when they
 * are added or when UpdateAllServices is called.
 */
#include "monetization/services/consent_manager.h"

#include <fmt/format.h>

#include "engine/resources.h"
#include "engine/runtime.h"
#include "monetization/core/delayed_action_manager.h"
#include "monetization/core/message.h"
#include "monetization/core/monetization_configurations_path.h"
#include "monetization/core/monetization_preferences.h"
#include "monetization/core/thread_dispatcher.h"
#include "monetization/services/internet_panel_manager.h"
#include "platform/admob_app_state.h"
#include "platform/ump.h"

namespace Monetization::Runtime::Consent {

namespace {

using Configurations::MonetizationPreferences;
using Logger::Message;
using Logger::Tag;
using Utilities::ThreadDispatcher;

struct ConsentState {
    NewAdmobConsent ump;
    std::vector<std::shared_ptr<IConsentSettingsService>> services = [] {
        std::vector<std::shared_ptr<IConsentSettingsService>> v;
        v.reserve(4);
        return v;
    }();
};

ConsentState& State() { return engine::Runtime::Current().Static<ConsentState>(); }

platform::ump::ConsentRequestParameters BuildRequest(const ConsentConfiguration& settings) {
    platform::ump::ConsentRequestParameters request;
    // Disabled sends the default request: no debug geography and no test devices, even if the
    // settings list some.
    if (settings.Geography == ConsentConfiguration::DebugGeography::Disabled) return request;
    request.tagForUnderAgeOfConsent = false;
    platform::ump::ConsentDebugSettings debug;
    switch (settings.Geography) {
        case ConsentConfiguration::DebugGeography::GDPR: debug.geography = platform::ump::DebugGeography::EEA; break;
        case ConsentConfiguration::DebugGeography::Other: debug.geography = platform::ump::DebugGeography::Other; break;
        default: debug.geography = platform::ump::DebugGeography::Disabled; break;
    }
    debug.testDeviceHashedIds = settings.DeviceIds;
    request.debugSettings = std::move(debug);
    return request;
}

std::optional<std::string> MessageOf(const std::optional<platform::ump::FormError>& error) {
    if (!error) return std::nullopt;
    return error->message;
}

}  // namespace

std::string_view ToString(UMPStatus status) {
    switch (status) {
        case UMPStatus::HasConsent: return "HasConsent";
        case UMPStatus::Timeout: return "Timeout";
        case UMPStatus::UpdateError: return "UpdateError";
        case UMPStatus::CanRequestAds: return "CanRequestAds";
        case UMPStatus::LoadError: return "LoadError";
        case UMPStatus::ShowError: return "ShowError";
        case UMPStatus::ShowSuccess: return "ShowSuccess";
    }
    return "Unknown";
}

// ---- the UMP driver ----

void NewAdmobConsent::Initialize(const ConsentConfiguration& settings, UMPCallback onComplete) {
    m_ConsentSettings = settings;
    m_OnComplete = std::move(onComplete);
    // A stored flag reports directly, before Initialize returns and without a time-out, so the
    // callback must be ready to run inside this call. Otherwise the time-out is registered before
    // the update starts, so it also covers a slow update.
    if (MonetizationPreferences::HasUserConsent_UMP.Get()) {
        if (m_OnComplete) m_OnComplete(UMPResult{UMPStatus::HasConsent, "OK"});
    } else {
        // The bare pointer relies on the driver living in the process-lifetime state; the SDK
        // callbacks below do the same.
        Utilities::DelayedActionManager::Add([this] { OnTimeout(); },
                                             static_cast<float>(m_ConsentSettings.UMPLoadingTimeout), "UMP Timeout");
    }
    // The update runs even with a stored consent: a form found required again is shown and reported once more.
    platform::ump::ConsentInformation::Update(BuildRequest(m_ConsentSettings),
                                              [this](std::optional<platform::ump::FormError> error) {
                                                  OnConsentInfoUpdated(MessageOf(error));
                                              });
}

void NewAdmobConsent::Initialize(const ConsentConfiguration&, StringCallback) {}

// UMP thread.
void NewAdmobConsent::OnConsentInfoUpdated(const std::optional<std::string>& error) {
    Message::Log(Tag::UMP, "Updating consent form");
    if (error) {
        Report({UMPStatus::UpdateError, *error});
        return;
    }
    // No form is needed when ads can already be requested; the stored personalisation flags are
    // left as they are on this path.
    if (platform::ump::ConsentInformation::CanRequestAds()) {
        Report({UMPStatus::CanRequestAds, "OK"});
        return;
    }
    Message::Log(Tag::UMP, "Loading consent form");
    platform::ump::ConsentForm::Load([this](std::shared_ptr<platform::ump::ConsentForm> form,
                                            std::optional<platform::ump::FormError> loadError) {
        // A missing form without an error counts as a load failure too, with "no form" as its
        // message.
        if (loadError || !form) {
            Report({UMPStatus::LoadError, loadError ? loadError->message : std::string("no form")});
            return;
        }
        // Set before Show, so the time the user spends on the form doesn't end in a Timeout
        // report. Atomic because OnTimeout reads it on the main thread.
        m_ConsentLoaded.store(true);
        form->Show([this](std::optional<platform::ump::FormError> showError) {
            if (showError) {
                Report({UMPStatus::ShowError, showError->message});
                return;
            }
            // Same queue as the report: the flags are stored before the start-up code re-applies them.
            ThreadDispatcher::Enqueue([] { UpdateAdServingMode(); });
            Report({UMPStatus::ShowSuccess, "OK"});
        });
    });
}

// Main thread, from the delayed-action list.
void NewAdmobConsent::OnTimeout() {
    if (m_ConsentLoaded.load()) {
        Message::LogWarning(Tag::UMP, "Skipping consent timeout because form is already loaded, showed or accepted");
        return;
    }
    Report({UMPStatus::Timeout, "OK"});
}

void NewAdmobConsent::Report(UMPResult result) {
    ThreadDispatcher::Enqueue([this, result = std::move(result)] {
        // Set for every status, errors and time-out included, so it records that the flow has
        // reported, not what the user chose. It is stored first so that the callback already finds
        // it set.
        MonetizationPreferences::HasUserConsent_UMP.Set(true);
        if (m_OnComplete) m_OnComplete(result);
    });
}

void NewAdmobConsent::UpdateAdServingMode() {
    const std::optional<std::string> purposes =
        platform::admob::ApplicationPreferences::GetString(platform::ump::kPurposeConsentsKey);
    const int gdprApplies = platform::admob::ApplicationPreferences::GetInt(platform::ump::kGdprAppliesKey);
    Message::Log(Tag::UMP, fmt::format("PurposeConsents = {}, gdprApplies = {}", purposes.value_or(""), gdprApplies));
    MonetizationPreferences::ConsentEuropeanArea.Set(gdprApplies == 1);
    // p[9] is the highest position read below, so a missing or shorter string is treated as no
    // personalisation.
    if (!purposes || purposes->size() < 10) {
        MonetizationPreferences::PersonalizedAds.Set(false);
        return;
    }
    // TCF purposes 1, 2, 3, 4, 7, 9 and 10 must all be granted for personalised ads.
    const std::string& p = *purposes;
    // Purpose n is at index n - 1. "1111001011" gives "1111111" and allows personalised ads
    // although purposes 5, 6 and 8 are 0; "1101111111" gives "1101111" and doesn't, as purpose 3
    // is missing.
    const std::string picked{p[0], p[1], p[2], p[3], p[6], p[8], p[9]};
    MonetizationPreferences::PersonalizedAds.Set(picked == "1111111");
}

void NewAdmobConsent::ShowPrivacyOptionsForm(StringCallback onComplete) {
    platform::ump::ConsentForm::ShowPrivacyOptionsForm(
        [onComplete = std::move(onComplete)](std::optional<platform::ump::FormError> error) {
            ThreadDispatcher::Enqueue([onComplete, message = MessageOf(error)] {
                // The flags are refreshed before the callback, so it can pass them on at once;
                // after an error they keep their old values.
                if (!message) UpdateAdServingMode();
                if (onComplete) onComplete(message);
            });
        });
}

bool NewAdmobConsent::PrivacyOptionsRequired() const {
    return platform::ump::ConsentInformation::GetPrivacyOptionsRequirementStatus() ==
           platform::ump::PrivacyOptionsRequirementStatus::Required;
}

// ---- the manager ----

NewAdmobConsent& ConsentManager::UMP() { return State().ump; }

const std::vector<std::shared_ptr<IConsentSettingsService>>& ConsentManager::ConsentServices() {
    return State().services;
}

namespace {
ConsentConfiguration LoadSettings() {
    ConsentConfiguration settings;
    engine::Runtime::Current().resources().LoadInto(Configurations::MonetizationConfigurationsPath::Consent, settings);
    return settings;
}
}  // namespace

// Taken by value, so the callback lives in the coroutine's frame while the routine is suspended.
engine::Routine ConsentManager::InitializeAsync(UMPCallback onComplete) {
    co_await Internet::InternetPanelManager::WaitForInternetAsync();
    UMP().Initialize(LoadSettings(), std::move(onComplete));
}

engine::Routine ConsentManager::InitializeAsync(StringCallback onComplete) {
    co_await Internet::InternetPanelManager::WaitForInternetAsync();
    static_cast<IUserMessagingPlatformService&>(UMP()).Initialize(LoadSettings(), std::move(onComplete));
}

void ConsentManager::AddAndUpdateConsentService(std::shared_ptr<IConsentSettingsService> service) {
    if (!service) return;
    // Applied before it is stored, so a service that registers late still gets the current flags;
    // later changes reach it through UpdateAllServices.
    service->ApplySettings(CreateConsentInfo());
    State().services.push_back(std::move(service));
}

void ConsentManager::UpdateAllServices() {
    Message::Log(Tag::InAppPurchasing, "Updating all consent services");
    // One snapshot for the whole loop, so all services get the same values.
    const ConsentInfo info = CreateConsentInfo();
    for (const auto& service : State().services) service->ApplySettings(info);
}

ConsentInfo ConsentManager::CreateConsentInfo() {
    return {MonetizationPreferences::ConsentEuropeanArea.Get(), MonetizationPreferences::PersonalizedAds.Get()};
}

// Drops the list's references only; the driver stays, so pending SDK callbacks that hold its
// address remain valid.
void ConsentManager::Dispose() { State().services.clear(); }

}  // namespace Monetization::Runtime::Consent
