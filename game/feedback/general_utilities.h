#pragma once
#include <algorithm>
#include <chrono>
#include <fmt/format.h>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/math.h"

namespace shiftrace {

// One named member of an enumeration.
template <class T>
struct EnumMember {
    std::string_view name;
    T value;
};

// Makes an enumeration readable and writable by name: specialise with a static constexpr array `members`.
template <class T>
struct EnumTraits;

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

    // The member whose name is exactly `str` (case-sensitive); nullopt for a name that is no member.
    template <class T>
    static std::optional<T> StringToEnum(std::string_view str) {
        for (const auto& m : EnumTraits<T>::members)
            if (m.name == str) return m.value;
        return std::nullopt;
    }
    // The member's name; a value that is no member reads as its number.
    template <class T>
    static std::string EnumToString(T value) {
        for (const auto& m : EnumTraits<T>::members)
            if (m.value == value) return std::string(m.name);
        return std::to_string(static_cast<long long>(value));
    }

    // Whether `str` parses as a 32-bit integer: an optional sign and digits, surrounding white space allowed.
    static bool IsInteger(std::string_view str);

    // The largest / smallest element by T's natural order; nullopt for an empty array.
    template <class T>
    static std::optional<T> MaxValue(std::span<const T> array) {
        if (array.empty()) return std::nullopt;
        return *std::max_element(array.begin(), array.end());
    }
    template <class T>
    static std::optional<T> MinValue(std::span<const T> array) {
        if (array.empty()) return std::nullopt;
        return *std::min_element(array.begin(), array.end());
    }
    template <class T>
    static std::optional<T> MaxValue(const std::vector<T>& array) {
        return MaxValue(std::span<const T>(array));
    }
    template <class T>
    static std::optional<T> MinValue(const std::vector<T>& array) {
        return MinValue(std::span<const T>(array));
    }

    // The characters in reverse order (a character written in several UTF-8 bytes stays whole).
    static std::string ReverseString(std::string_view str);

    // The elements' texts joined with ", ".
    template <class T>
    static std::string ListToString(const std::vector<T>& list) {
        std::string text;
        for (std::size_t i = 0; i < list.size(); ++i) {
            if (i > 0) text += ", ";
            text += fmt::format("{}", list[i]);
        }
        return text;
    }

    // "x<sep>y<sep>z", each float in its shortest text form ("1.5", "-2", "0.1").
    static std::string Vector3ToString(engine::Vec3 vector3, char seperator);
    // The first three parts between separators as floats; nullopt when there are fewer or one does not parse.
    static std::optional<engine::Vec3> StringToVector3(std::string_view sVector, char seperator);

    // Hour, minute and second of the time of day, two digits each, joined by the separator: "09:05:00".
    static std::string FormatTime(std::chrono::sys_seconds time, char seperator);
    // The same from a duration's hours component (0 to 23; whole days are dropped), minutes and seconds:
    // 1 day 2 h 3 min 4 s -> "02:03:04". A negative span shows each component negative ("-01:-02:-03").
    static std::string FormatTime(std::chrono::seconds timeSpan, char seperator);
    // Hours, minutes and seconds as integers between separators; nullopt when one is missing or not a whole
    // number.
    static std::optional<std::chrono::seconds> TimeFormatStringToTimeSpan(std::string_view timeFormatString,
                                                                         char seperator);
};

}  // namespace shiftrace
