/*
 * Backs the typed Preferences handles with the engine's PlayerPrefs and turns stored text back
 * into 64-bit integers. Preferences::Get checks HasKey first, so the fallbacks passed here do not
 * stand in for a handle's DefaultValue.
 */
#include "monetization/core/preferences.h"

#include <charconv>

#include "engine/player_prefs.h"

namespace Monetization::Runtime::Configurations::preferences_detail {

bool HasKey(std::string_view key) { return engine::PlayerPrefs::HasKey(key); }
int GetInt(std::string_view key) { return engine::PlayerPrefs::GetInt(key, 0); }
float GetFloat(std::string_view key) { return engine::PlayerPrefs::GetFloat(key, 0.f); }
std::string GetString(std::string_view key) { return engine::PlayerPrefs::GetString(key, ""); }
void SetInt(std::string_view key, int value) { engine::PlayerPrefs::SetInt(key, value); }
void SetFloat(std::string_view key, float value) { engine::PlayerPrefs::SetFloat(key, value); }
void SetString(std::string_view key, std::string_view value) { engine::PlayerPrefs::SetString(key, value); }

std::int64_t ParseInt64(std::string_view text) {
    constexpr std::string_view kSpace = " \t\r\n";
    const auto first = text.find_first_not_of(kSpace);
    if (first == std::string_view::npos) return 0;
    text = text.substr(first, text.find_last_not_of(kSpace) - first + 1);
    // from_chars rejects a leading plus, so one is dropped: "+42" reads as 42. "+-5" keeps its
    // plus and so gives 0 instead of -5.
    if (text.size() > 1 && text.front() == '+' && text[1] != '-') text.remove_prefix(1);
    std::int64_t value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // A partial or overflowing number counts as no number: "12a" parses 12 but stops before the
    // end, so the result is 0.
    if (ec != std::errc() || end != text.data() + text.size()) return 0;
    return value;
}

}  // namespace Monetization::Runtime::Configurations::preferences_detail
