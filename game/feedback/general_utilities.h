#pragma once
#include <string>

namespace shiftrace {

// Text formatting shared by the game's screens.
class GeneralUtilities {
public:
    // Short amount: divided by 1000 per suffix ("K", "M", "B", "T") while it is 1000 or more, then at most
    // one decimal digit: 999 -> "999", 1500 -> "1.5K", 999999 -> "1000K", 2000000 -> "2M".
    static std::string GetFormattedAmount(float amount);
    // The same with at most `maxSuffix` divisions (3 stops at "B").
    static std::string GetFormattedAmount(float amount, int maxSuffix);
    // At most one decimal digit, none when it is zero, halves rounded away from zero: 1.25 -> "1.3", 2 -> "2".
    static std::string FormatOneDecimal(float value);
};

}  // namespace shiftrace
