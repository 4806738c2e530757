/*
 * Shows an Android toast by driving Java through the bridge: it fetches the player's current
 * activity, builds the toast with makeText and calls show on the result.
 */
#include "monetization/core/mobile_toast.h"

#include "engine/runtime.h"
#include "platform/android.h"

namespace Monetization::Runtime::Utilities {

void MobileToast::Show(std::string_view message, bool isLong) {
    namespace android = platform::android;
    try {
        android::JavaClass toast(android::kToastClass);
        auto activity = android::JavaClass(android::kPlayerClass).GetStatic<android::JavaObject>("currentActivity");
        if (activity.IsNull()) return;
        const int length = toast.GetStatic<int>(isLong ? "LENGTH_LONG" : "LENGTH_SHORT");
        toast.CallStatic<android::JavaObject>("makeText", activity, message, length).Call("show");
    } catch (const std::exception& e) {
        // The console is reached through the current runtime, so with none in place the error is
        // dropped.
        if (engine::Runtime::HasCurrent()) engine::Runtime::Current().console().Write(engine::LogLevel::Error, e.what());
    }
}

}  // namespace Monetization::Runtime::Utilities
