#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>

namespace Monetization::Runtime::Configurations {

namespace preferences_detail {
// The settings store of the current process; defined out of line so this header stays light.
bool HasKey(std::string_view key);
int GetInt(std::string_view key);
float GetFloat(std::string_view key);
std::string GetString(std::string_view key);
void SetInt(std::string_view key, int value);
void SetFloat(std::string_view key, float value);
void SetString(std::string_view key, std::string_view value);
// Decimal text to a 64-bit int; 0 when the whole text (surrounding spaces aside) is not a number.
std::int64_t ParseInt64(std::string_view text);
}  // namespace preferences_detail

// A typed handle on one stored value of the monetization layer. Encodings in the settings store:
// bool as int 1/0 (read: stored int > 0), int, float, string, 64-bit int as decimal text; any other type is
// not written and reads as its zero value. An absent key always reads as DefaultValue. Main thread only.
template <class T>
struct Preferences {
    std::string_view Key;
    T DefaultValue{};

    T Get() const {
        namespace d = preferences_detail;
        if (!d::HasKey(Key)) return DefaultValue;
        if constexpr (std::is_same_v<T, bool>) {
            return d::GetInt(Key) > 0;
        } else if constexpr (std::is_same_v<T, int>) {
            return d::GetInt(Key);
        } else if constexpr (std::is_same_v<T, float>) {
            return d::GetFloat(Key);
        } else if constexpr (std::is_same_v<T, std::string>) {
            return d::GetString(Key);
        } else if constexpr (std::is_same_v<T, std::int64_t>) {
            return d::ParseInt64(d::GetString(Key));
        } else {
            return T{};
        }
    }

    void Set(const T& value) const {
        namespace d = preferences_detail;
        if constexpr (std::is_same_v<T, bool>) {
            d::SetInt(Key, value ? 1 : 0);
        } else if constexpr (std::is_same_v<T, int>) {
            d::SetInt(Key, value);
        } else if constexpr (std::is_same_v<T, float>) {
            d::SetFloat(Key, value);
        } else if constexpr (std::is_same_v<T, std::string>) {
            d::SetString(Key, value);
        } else if constexpr (std::is_same_v<T, std::int64_t>) {
            d::SetString(Key, std::to_string(value));
        }
    }
};

}  // namespace Monetization::Runtime::Configurations
