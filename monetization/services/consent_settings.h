#pragma once
#include "monetization/services/consent_manager.h"

namespace Monetization::Runtime::Consent {

// Adjust: Google DMA granular options through partner data sharing.
class AdjustConsentSettings final : public IConsentSettingsService {
public:
    void ApplySettings(const ConsentInfo& consentInfo) override;
};

// AppLovin MAX: do-not-sell and has-user-consent. Until the AppLovin SDK is simulated, the values handed over
// are recorded as its `consent` trace record.
class ApplovinConsentSettings final : public IConsentSettingsService {
public:
    void ApplySettings(const ConsentInfo& consentInfo) override;
};

// Firebase Analytics consent modes.
class FirebaseConsentSettings final : public IConsentSettingsService {
public:
    void ApplySettings(const ConsentInfo& consentInfo) override;
};

}  // namespace Monetization::Runtime::Consent
