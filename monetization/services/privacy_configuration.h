#pragma once
#include <string>

namespace Monetization::Runtime::Consent {

// "Configurations/PrivacyPolicyPanel": the policy's web address and the panel template.
struct PrivacyConfiguration {
    std::string PrivacyPolicyLink;
    std::string PanelPath;

    template <class V>
    void Fields(V& v) {
        v("PrivacyPolicyLink", PrivacyPolicyLink);
        v("PanelPath", PanelPath);
    }

    // Reads the asset from the current process's resources; a missing asset keeps the empty defaults.
    static PrivacyConfiguration Load();
};

// The template the shipped settings name; built by code (RegisterPrivacyPolicyPanelTemplate).
inline constexpr const char* kPrivacyPolicyPanelTemplate = "Prefabs/PrivacyPolicyPanel";

}  // namespace Monetization::Runtime::Consent
