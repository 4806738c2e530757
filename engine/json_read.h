#pragma once
#include <cstddef>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

// The one way JSON text comes into the app: device profiles, script values, content, remote values, stored
// strings. Copying, comparing, dumping and walking a JSON value recurse once per level of nesting, so text
// nested a few thousand levels deep (a few kilobytes of brackets) would overflow the stack long after the
// parse itself succeeded. Text nested deeper than kJsonMaxDepth is refused before it is parsed, as malformed
// JSON, with the position of the bracket that goes too deep.

namespace engine {

inline constexpr std::size_t kJsonMaxDepth = 256;

// nlohmann's parse behind the nesting limit; throws nlohmann::json::parse_error on any malformed text.
nlohmann::json ReadJson(std::string_view text);
nlohmann::ordered_json ReadOrderedJson(std::string_view text);

// The same without throwing: nullopt on failure, and *error (when given) gets one line with the position
// ("parse error at line L, column C: ..."), never the text itself, which may hold keys or tokens.
std::optional<nlohmann::json> ParseJson(std::string_view text, std::string* error = nullptr);
std::optional<nlohmann::ordered_json> ParseOrderedJson(std::string_view text, std::string* error = nullptr);

}  // namespace engine
