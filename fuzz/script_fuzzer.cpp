// Script text as `--script` hands it to the parser, then every `device` line applied in order to a profile,
// as the driver checks them before a run starts.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "app/script.h"
#include "platform/device_profile.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    std::string error;
    const auto commands = shiftrace::app::ParseScript(text, "fuzz.txt", &error);
    if (!commands) {
        // A refusal is one line naming the file and line.
        if (!error.starts_with("fuzz.txt:") || error.find('\n') != std::string::npos) std::abort();
        return 0;
    }
    platform::DeviceProfile profile;
    for (const shiftrace::app::Command& c : *commands) {
        if (c.kind != shiftrace::app::CommandKind::Device) continue;
        const platform::DeviceProfile before = profile;
        if (!profile.Set(c.arg, c.value, &error) && !(profile == before)) std::abort();
    }
    return 0;
}
