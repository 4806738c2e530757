#pragma once
#include "platform/android.h"

namespace platform::android {

// The Android and maker classes the phone offers: the player class, activity, Toast, default shared
// preferences, Intent, Uri, WifiManager, and the maker's Logger and DeviceInfo.
void DefineStandardClasses(JavaVm& vm);

}  // namespace platform::android
