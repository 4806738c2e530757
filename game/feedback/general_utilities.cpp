/*
 * Turns amounts, vectors and times into screen text and parses vectors, times and whole numbers
 * back. The functions keep no state between calls, so they can run in any order. Amounts are first
 * scaled by suffix and then rounded in FormatOneDecimal, which works on decimal text instead of
 * the binary value. Parsing cuts the input into views, and one part that fails makes the whole
 * result nullopt.
 */
#include "game/feedback/general_utilities.h"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <climits>
#include <cmath>

namespace shiftrace {

namespace {
// The index is the number of divisions by 1000, so kMaxSuffix has to stay the last valid index
// here.
constexpr const char* kSuffixes[] = {"", "K", "M", "B", "T"};
constexpr int kMaxSuffix = 4;

std::string_view Trim(std::string_view s) {
    const auto space = [](char c) {
        return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
    };
    while (!s.empty() && space(s.front())) s.remove_prefix(1);
    while (!s.empty() && space(s.back())) s.remove_suffix(1);
    return s;
}

// Splits at every separator, keeping empty parts.
std::vector<std::string_view> Split(std::string_view s, char seperator) {
    // The parts are views into the caller's text and must not outlive it. "1::2" gives "1", "" and
    // "2"; an empty text gives one empty part.
    std::vector<std::string_view> parts;
    for (;;) {
        const std::size_t at = s.find(seperator);
        parts.push_back(s.substr(0, at));
        if (at == std::string_view::npos) return parts;
        s.remove_prefix(at + 1);
    }
}

std::optional<long long> ParseWhole(std::string_view s, long long min, long long max) {
    s = Trim(s);
    if (!s.empty() && s.front() == '+') {
        // from_chars accepts a minus but no plus, so the plus is removed by hand; without the next
        // check "+-5" would then read as -5.
        s.remove_prefix(1);
        if (!s.empty() && (s.front() == '-' || s.front() == '+')) return std::nullopt;
    }
    long long v = 0;
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    // Comparing `end` with the end of the text refuses trailing characters such as "12a"; a number
    // too big for long long arrives as an error in `ec`.
    if (s.empty() || ec != std::errc() || end != s.data() + s.size() || v < min || v > max)
        return std::nullopt;
    return v;
}

std::optional<float> ParseFloat(std::string_view s) {
    s = Trim(s);
    if (!s.empty() && s.front() == '+') s.remove_prefix(1);
    float v = 0;
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (s.empty() || ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
    return v;
}

// Two digits after the sign, as a "D2" format writes them: 5 -> "05", -1 -> "-01".
std::string TwoDigits(long long v) { return fmt::format("{}{:02}", v < 0 ? "-" : "", v < 0 ? -v : v); }

std::string JoinTime(long long h, long long m, long long s, char seperator) {
    return TwoDigits(h) + seperator + TwoDigits(m) + seperator + TwoDigits(s);
}
}  // namespace

std::string GeneralUtilities::FormatOneDecimal(float value) {
    // NaN and infinity have no exponent for the stoi below to read, so they leave first.
    if (std::isnan(value)) return "NaN";
    if (std::isinf(value)) return value > 0 ? "Infinity" : "-Infinity";
    // A float shows seven significant digits; the rounding to one decimal works on those digits, halves
    // away from zero (1.05f is stored as 1.0499999 but reads "1.050000", so it shows as 1.1).
    const std::string sci = fmt::format("{:.6e}", std::fabs(static_cast<double>(value)));
    const std::size_t e = sci.find('e');
    // 1.05f gives "1.050000e+00", hence digits "1050000" and point 1.
    std::string digits = sci.substr(0, 1) + sci.substr(2, e - 2);
    int point = std::stoi(sci.substr(e + 1)) + 1;  // digits before the decimal point
    if (point < 1) {
        // Leading zeros bring the point to the first digit: 0.05 has digits "5000000" and point
        // -1, becomes "005000000" with point 1, and rounds to "0.1".
        digits.insert(0, static_cast<std::size_t>(1 - point), '0');
        point = 1;
    }
    const auto keep = static_cast<std::size_t>(point) + 1;  // the integer digits and one decimal
    if (digits.size() < keep) digits.append(keep - digits.size(), '0');
    const bool up = digits.size() > keep && digits[keep] >= '5';
    digits.resize(keep);
    if (up) {
        // The carry runs left through nines: 9.96 keeps "99", which turns to "00", gains a leading
        // 1 and moves the point, giving "10".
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
    // For "0" the search finds nothing, and the cap at size - 1 keeps that one zero.
    whole.erase(0, std::min(whole.find_first_not_of('0'), whole.size() - 1));
    const char tenth = digits[static_cast<std::size_t>(point)];
    // Tested after rounding, so -0.04 shows as "0" and not "-0".
    const bool zero = whole == "0" && tenth == '0';
    std::string text = (value < 0 && !zero) ? "-" : "";
    text += whole;
    if (tenth != '0') {
        text += '.';
        text += tenth;
    }
    return text;
}

// The suffix is chosen before rounding, so 999.96 shows as "1000" without a K. Negative amounts
// are never divided.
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

bool GeneralUtilities::IsInteger(std::string_view str) {
    return ParseWhole(str, INT_MIN, INT_MAX).has_value();
}

std::string GeneralUtilities::ReverseString(std::string_view str) {
    std::string out;
    out.reserve(str.size());
    std::size_t end = str.size();
    while (end > 0) {
        // Each round moves one whole character, the bytes from `start` up to `end`, to the output.
        std::size_t start = end - 1;
        // Continuation bytes (10xxxxxx) belong to the character that starts before them.
        while (start > 0 && (static_cast<unsigned char>(str[start]) & 0xC0) == 0x80) --start;
        out.append(str.substr(start, end - start));
        end = start;
    }
    return out;
}

std::string GeneralUtilities::Vector3ToString(engine::Vec3 vector3, char seperator) {
    // The shortest form reads back as the same float, so StringToVector3 restores the vector if
    // the separator cannot occur inside a number, as '.' or '-' can.
    return fmt::format("{}{}{}{}{}", vector3.x, seperator, vector3.y, seperator, vector3.z);
}

std::optional<engine::Vec3> GeneralUtilities::StringToVector3(std::string_view sVector, char seperator) {
    const std::vector<std::string_view> parts = Split(sVector, seperator);
    if (parts.size() < 3) return std::nullopt;
    const std::optional<float> x = ParseFloat(parts[0]), y = ParseFloat(parts[1]), z = ParseFloat(parts[2]);
    if (!x || !y || !z) return std::nullopt;
    return engine::Vec3{*x, *y, *z};
}

std::string GeneralUtilities::FormatTime(std::chrono::sys_seconds time, char seperator) {
    // floor rounds down even before 1970, so the time within the day is never negative.
    const auto day = std::chrono::floor<std::chrono::days>(time);
    const std::chrono::hh_mm_ss<std::chrono::seconds> clock(time - day);
    return JoinTime(clock.hours().count(), clock.minutes().count(), clock.seconds().count(), seperator);
}

std::string GeneralUtilities::FormatTime(std::chrono::seconds timeSpan, char seperator) {
    // Components truncate towards zero, so a negative span has negative components.
    const long long total = timeSpan.count();
    // 93784 s is 26 h, shown as 02 after % 24; 1563 min leaves 03, and 04 s remain.
    return JoinTime(total / 3600 % 24, total / 60 % 60, total % 60, seperator);
}

std::optional<std::chrono::seconds> GeneralUtilities::TimeFormatStringToTimeSpan(
    std::string_view timeFormatString, char seperator) {
    const std::vector<std::string_view> parts = Split(timeFormatString, seperator);
    if (parts.size() < 3) return std::nullopt;
    const auto h = ParseWhole(parts[0], INT_MIN, INT_MAX), m = ParseWhole(parts[1], INT_MIN, INT_MAX),
               s = ParseWhole(parts[2], INT_MIN, INT_MAX);
    if (!h || !m || !s) return std::nullopt;
    // Parts are not limited to 59, so "1:90:0" is 9000 s. The long long arithmetic holds any
    // 32-bit hour count times 3600.
    return std::chrono::seconds(*h * 3600 + *m * 60 + *s);
}

}  // namespace shiftrace
