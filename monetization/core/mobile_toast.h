#pragma once
#include <string_view>

namespace Monetization::Runtime::Utilities {

// A short or long Android toast through the Java bridge. A failure (no activity, a thread without a message
// loop, a Java error) is written to the engine console and nothing is shown.
class MobileToast {
public:
    MobileToast() = delete;
    static void Show(std::string_view message, bool isLong);
};

}  // namespace Monetization::Runtime::Utilities
