#pragma once
#include <cstdint>

#include "engine/runtime.h"
#include "platform/device_profile.h"
#include "platform/sdk_thread.h"

namespace platform {

// The simulated phone's hardware-independent state for one process: its profile (what every simulated SDK
// answers) and the hub on which the SDKs' own threads run, stepped with the frame loop.
struct SimulatedDevice {
    DeviceProfile profile;
    std::uint64_t seed = 1;
    SdkHub sdk;
    FillDecider fills{1};
    bool hooked = false;
};

// The current process's device; on first use it hooks the SDK threads to the frame loop.
inline SimulatedDevice& Device() {
    auto& rt = engine::Runtime::Current();
    auto& d = rt.Static<SimulatedDevice>();
    if (!d.hooked) {
        d.hooked = true;
        rt.AddFrameStartHook([&d, &rt] { d.sdk.AdvanceTo(rt.time().unscaledTime); });
    }
    return d;
}

}  // namespace platform
