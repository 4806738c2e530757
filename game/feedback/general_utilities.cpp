#include "game/feedback/general_utilities.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

namespace shiftrace {

namespace {
constexpr const char* kSuffixes[] = {"", "K", "M", "B", "T"};
constexpr int kMaxSuffix = 4;
}  // namespace

std::string GeneralUtilities::FormatOneDecimal(float value) {
    if (std::isnan(value)) return "NaN";
    if (std::isinf(value)) return value > 0 ? "Infinity" : "-Infinity";
    // A float shows seven significant digits; the rounding to one decimal works on those digits, halves
    // away from zero (1.05f is stored as 1.0499999 but reads "1.050000", so it shows as 1.1).
    const std::string sci = fmt::format("{:.6e}", std::fabs(static_cast<double>(value)));
    const std::size_t e = sci.find('e');
    std::string digits = sci.substr(0, 1) + sci.substr(2, e - 2);
    int point = std::stoi(sci.substr(e + 1)) + 1;  // digits before the decimal point
    if (point < 1) {
        digits.insert(0, static_cast<std::size_t>(1 - point), '0');
        point = 1;
    }
    const auto keep = static_cast<std::size_t>(point) + 1;  // the integer digits and one decimal
    if (digits.size() < keep) digits.append(keep - digits.size(), '0');
    const bool up = digits.size() > keep && digits[keep] >= '5';
    digits.resize(keep);
    if (up) {
        std::size_t i = keep;
        while (i > 0 && digits[i - 1] == '9') digits[--i] = '0';
        if (i == 0) {
            digits.insert(digits.begin(), '1');
            ++point;
        } else {
            ++digits[i - 1];
        }
    }
    std::string whole = digits.substr(0, static_cast<std::size_t>(point));
    whole.erase(0, std::min(whole.find_first_not_of('0'), whole.size() - 1));
    const char tenth = digits[static_cast<std::size_t>(point)];
    const bool zero = whole == "0" && tenth == '0';
    std::string text = (value < 0 && !zero) ? "-" : "";
    text += whole;
    if (tenth != '0') {
        text += '.';
        text += tenth;
    }
    return text;
}

std::string GeneralUtilities::GetFormattedAmount(float amount, int maxSuffix) {
    if (maxSuffix > kMaxSuffix) maxSuffix = kMaxSuffix;
    int index = 0;
    while (amount >= 1000.f && index < maxSuffix) {
        amount /= 1000.f;
        ++index;
    }
    return FormatOneDecimal(amount) + kSuffixes[index];
}

std::string GeneralUtilities::GetFormattedAmount(float amount) { return GetFormattedAmount(amount, kMaxSuffix); }

}  // namespace shiftrace
