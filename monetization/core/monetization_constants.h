#pragma once
#include <optional>
#include <string>
#include <string_view>

namespace Monetization::Runtime::Utilities {

// The layer's constants and device facts. The verbose-logging switch is stored as "UseLogs" (int, absent = 0);
// only the AppLovin start reads it, Message writes every line whatever it says.
class MonetizationConstants {
public:
    static constexpr std::string_view kUseLogsKey = "UseLogs";
    MonetizationConstants() = delete;
    // True when the stored "UseLogs" equals 1.
    static bool UseLogs();
    // Toast "Logs Enabled" (short), store "UseLogs" = 1, save the store.
    static void EnableLogs();
    // The device's advertising id from the maker's DeviceInfo class; empty optional when it cannot be had.
    static std::optional<std::string> GetAdvertisingID();
};

}  // namespace Monetization::Runtime::Utilities
