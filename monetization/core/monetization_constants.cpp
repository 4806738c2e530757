#include "monetization/core/monetization_constants.h"

#include "engine/player_prefs.h"
#include "monetization/core/mobile_toast.h"
#include "platform/android.h"

namespace Monetization::Runtime::Utilities {

bool MonetizationConstants::UseLogs() { return engine::PlayerPrefs::GetInt(kUseLogsKey, 0) == 1; }

void MonetizationConstants::EnableLogs() {
    MobileToast::Show("Logs Enabled", false);
    engine::PlayerPrefs::SetInt(kUseLogsKey, 1);
    engine::PlayerPrefs::Save();
}

std::optional<std::string> MonetizationConstants::GetAdvertisingID() {
    namespace android = platform::android;
    try {
        android::JavaClass deviceInfo(android::kDeviceInfoClass);
        android::JavaClass player(android::kPlayerClass);
        auto activity = player.GetStatic<android::JavaObject>("currentActivity");
        if (activity.IsNull()) return std::nullopt;
        return deviceInfo.CallStatic<std::optional<std::string>>("getAdvertisingId", activity);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

}  // namespace Monetization::Runtime::Utilities
