#pragma once
#include "monetization/core/preferences.h"

namespace Monetization::Runtime::Configurations {

// The monetization layer's stored values.
struct MonetizationPreferences {
    MonetizationPreferences() = delete;
    // The user has accepted the privacy-policy panel.
    static constexpr Preferences<bool> PrivacyPolicy{"ZunderPrefs_PrivacyPolicy", false};
    // The consent flow found the user inside the EEA.
    static constexpr Preferences<bool> ConsentEuropeanArea{"ZunderPrefs_ConsentEuropeanArea", false};
    // App launches, this one included.
    static constexpr Preferences<int> SessionCount{"ZunderPrefs_SessionCount", 0};
    // The consent flow has reported a result at least once.
    static constexpr Preferences<bool> HasUserConsent_UMP{"ZunderPrefs_HasUserConsent_UMP", false};
    // Personalised ads are allowed.
    static constexpr Preferences<bool> PersonalizedAds{"ZunderPrefs_PersonalizedAds", true};
};

}  // namespace Monetization::Runtime::Configurations
