#pragma once
#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/routine.h"
#include "monetization/services/consent_configuration.h"

namespace Monetization::Runtime::Consent {

// The outcome the start-up code receives.
enum class UMPStatus : int {
    HasConsent = 0,
    Timeout = 1,
    UpdateError = 2,
    CanRequestAds = 3,
    LoadError = 4,
    ShowError = 5,
    ShowSuccess = 6,
};
std::string_view ToString(UMPStatus status);  // the enumerator name

struct UMPResult {
    UMPStatus Status = UMPStatus::HasConsent;
    std::string Message = "OK";
};

struct ConsentInfo {
    bool IsEuropeArea = false;
    bool IsPersonalized = false;
};

using UMPCallback = std::function<void(const UMPResult& result)>;
// nullopt: no error.
using StringCallback = std::function<void(const std::optional<std::string>& error)>;

class IAdvanceUMPService {
public:
    virtual ~IAdvanceUMPService() = default;
    virtual void Initialize(const ConsentConfiguration& settings, UMPCallback onComplete) = 0;
};

class IUserMessagingPlatformService {
public:
    virtual ~IUserMessagingPlatformService() = default;
    virtual void Initialize(const ConsentConfiguration& settings, StringCallback onComplete) = 0;
    virtual void ShowPrivacyOptionsForm(StringCallback onComplete) = 0;
    virtual bool PrivacyOptionsRequired() const = 0;
};

class IConsentSettingsService {
public:
    virtual ~IConsentSettingsService() = default;
    virtual void ApplySettings(const ConsentInfo& consentInfo) = 0;
};

// Drives the UMP SDK: consent-information update, form load and show, the loading time-out, and the purpose
// check that turns the IAB TCF values into the stored flags. Every report reaches the start-up code on the
// main thread through the dispatcher, after HasUserConsent_UMP has been stored.
class NewAdmobConsent final : public IAdvanceUMPService, public IUserMessagingPlatformService {
public:
    void Initialize(const ConsentConfiguration& settings, UMPCallback onComplete) override;
    // Does nothing with this driver.
    void Initialize(const ConsentConfiguration& settings, StringCallback onComplete) override;
    void ShowPrivacyOptionsForm(StringCallback onComplete) override;
    bool PrivacyOptionsRequired() const override;

    // The purpose check (main thread): stores ConsentEuropeanArea and PersonalizedAds.
    static void UpdateAdServingMode();

    bool consentLoaded() const { return m_ConsentLoaded.load(); }

private:
    void OnConsentInfoUpdated(const std::optional<std::string>& error);
    void OnTimeout();
    void Report(UMPResult result);

    ConsentConfiguration m_ConsentSettings;
    UMPCallback m_OnComplete;
    std::atomic<bool> m_ConsentLoaded{false};
};

// The consent flow's entry points and its registered consumers. Process-lifetime state.
class ConsentManager {
public:
    ConsentManager() = delete;

    static NewAdmobConsent& UMP();
    static const std::vector<std::shared_ptr<IConsentSettingsService>>& ConsentServices();

    // Waits for reachability (checking every 2 s), loads the consent settings and starts the UMP driver.
    static engine::Routine InitializeAsync(UMPCallback onComplete);
    static engine::Routine InitializeAsync(StringCallback onComplete);

    // Applies the current flags to the service at once, then keeps it.
    static void AddAndUpdateConsentService(std::shared_ptr<IConsentSettingsService> service);
    static void UpdateAllServices();
    static ConsentInfo CreateConsentInfo();
    static void Dispose();
};

}  // namespace Monetization::Runtime::Consent
