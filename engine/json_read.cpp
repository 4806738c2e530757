#include "engine/json_read.h"

#include <exception>
#include <string>

namespace engine {

namespace {

// Walks the text once without recursion and throws, as nlohmann's parser would, at the first bracket outside
// a string that opens a level deeper than the limit. Anything else malformed is left to the parser.
void CheckNesting(std::string_view text) {
    std::size_t depth = 0, line = 0, lineStart = 0;
    bool inString = false, escaped = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (inString) {
            if (escaped) {
                escaped = false;
            } else if (c == '\\') {
                escaped = true;
            } else if (c == '"') {
                inString = false;
            }
        } else if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            if (++depth > kJsonMaxDepth) {
                // Counted the way the parser counts: lines from 0, columns from 1.
                nlohmann::detail::position_t at;
                at.chars_read_total = i + 1;
                at.chars_read_current_line = i + 1 - lineStart;
                at.lines_read = line;
                throw nlohmann::json::parse_error::create(
                    101, at, "nesting deeper than " + std::to_string(kJsonMaxDepth) + " levels", nullptr);
            }
        } else if ((c == ']' || c == '}') && depth > 0) {
            --depth;
        }
        if (c == '\n') {
            ++line;
            lineStart = i + 1;
        }
    }
}

template <class J>
std::optional<J> ParseQuietly(std::string_view text, std::string* error) {
    std::string reason;
    try {
        CheckNesting(text);
        return J::parse(text.begin(), text.end());
    } catch (const nlohmann::json::exception& e) {
        reason = e.what();
        // Drop the library's "[json.exception.parse_error.101] " tag; keep "parse error at line L, column C:
        // ...".
        if (!reason.empty() && reason.front() == '[') {
            const auto close = reason.find("] ");
            if (close != std::string::npos) reason.erase(0, close + 2);
        }
    } catch (const std::exception& e) {
        reason = std::string("cannot parse JSON: ") + e.what();
    }
    // The library quotes the text it last read, which may be part of a key or token in a settings file:
    // the position and the kind of error are enough.
    if (const auto quote = reason.find("; last read:"); quote != std::string::npos) reason.erase(quote);
    for (char& c : reason)
        if (c == '\n' || c == '\r') c = ' ';
    if (error) *error = std::move(reason);
    return std::nullopt;
}

}  // namespace

nlohmann::json ReadJson(std::string_view text) {
    CheckNesting(text);
    return nlohmann::json::parse(text.begin(), text.end());
}

nlohmann::ordered_json ReadOrderedJson(std::string_view text) {
    CheckNesting(text);
    return nlohmann::ordered_json::parse(text.begin(), text.end());
}

std::optional<nlohmann::json> ParseJson(std::string_view text, std::string* error) {
    return ParseQuietly<nlohmann::json>(text, error);
}

std::optional<nlohmann::ordered_json> ParseOrderedJson(std::string_view text, std::string* error) {
    return ParseQuietly<nlohmann::ordered_json>(text, error);
}

}  // namespace engine
