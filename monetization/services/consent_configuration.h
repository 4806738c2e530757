/*
 * Holds the consent flow's settings with their defaults and names them, key by key, for whatever
 * visitor is passed to Fields.
 */
#pragma once
#include <string>
#include <vector>

#include "engine/json_fields.h"
#include "platform/ump.h"

namespace Monetization::Runtime::Consent {

// "Configurations/ConsentDebugging": the consent flow's time-out and the UMP debug settings.
struct ConsentConfiguration {
    enum class DebugGeography : int { Disabled = 0, GDPR = 1, Other = 2 };

    int UMPLoadingTimeout = 10;  // seconds
    DebugGeography Geography = DebugGeography::Disabled;
    // Put into the UMP request only when Geography is not Disabled; otherwise the list is ignored.
    std::vector<std::string> DeviceIds{std::string(platform::ump::kEmulatorTestDeviceId),
                                       "3F2B8C91D4E07A6B5C1D9E8F02A4B7C3", "A91C4E7F0B3D28E6C5F1A7B9D0E3C264"};

    template <class V>
    void Fields(V& v) {
        v("UMPLoadingTimeout", UMPLoadingTimeout, engine::InRange(0, 300));
        v("Geography", Geography);
        v("DeviceIds", DeviceIds);
    }
};

}  // namespace Monetization::Runtime::Consent
