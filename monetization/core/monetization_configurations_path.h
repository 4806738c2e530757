#pragma once
#include <string_view>

namespace Monetization::Runtime::Configurations {

// Resource paths of the layer's configuration assets (content/<path>.json). Assets are loaded each time
// they are needed; nothing here caches them.
struct MonetizationConfigurationsPath {
    MonetizationConfigurationsPath() = delete;
    static constexpr std::string_view SDK = "Configurations/SDKConfiguration";
    static constexpr std::string_view Adjust = "Configurations/AdjustToken";
    static constexpr std::string_view AdUnits = "Configurations/AdUnitsSettings";
    static constexpr std::string_view Consent = "Configurations/ConsentDebugging";
    static constexpr std::string_view Internet = "Configurations/InternetPopupSettings";
    static constexpr std::string_view Privacy = "Configurations/PrivacyPolicyPanel";
    static constexpr std::string_view Remote = "Configurations/DefaultRemoteSettings";
    static constexpr std::string_view AppMetrica = "Configurations/AppMetricaSettings";
};

}  // namespace Monetization::Runtime::Configurations
