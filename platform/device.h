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
        // Summed frame steps land a hair short of exact latencies (6 x 1/60 < 0.1); the engine's own
        // waits allow the same slack, so an SDK answer due at 0.1 s arrives on the same frame as a 0.1 s wait.
        rt.AddFrameStartHook([&d, &rt] { d.sdk.AdvanceTo(rt.time().unscaledTime + 1e-9); });
    }
    return d;
}

}  // namespace platform
