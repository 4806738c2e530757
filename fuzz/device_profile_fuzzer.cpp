// A `--device` file, and the same bytes as one `device PATH VALUE` line (path up to the first space).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/device_profile.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    std::string error;
    const auto profile = platform::DeviceProfile::Parse(text, &error);
    // A refusal says why, on one line.
    if (!profile && (error.empty() || error.find('\n') != std::string::npos)) std::abort();

    platform::DeviceProfile target = profile.value_or(platform::DeviceProfile{});
    const platform::DeviceProfile before = target;
    const std::size_t space = text.find(' ');
    const std::string_view path = text.substr(0, space);
    const std::string_view value =
        space == std::string_view::npos ? std::string_view() : text.substr(space + 1);
    // A rejected change leaves the profile as it was.
    if (!target.Set(path, value, &error) && !(target == before)) std::abort();
    return 0;
}
