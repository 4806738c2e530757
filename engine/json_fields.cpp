#include "engine/json_fields.h"

#include <charconv>
#include <exception>

namespace engine {

std::optional<nlohmann::json> ParseJson(std::string_view text, std::string* error) {
    std::string reason;
    try {
        return nlohmann::json::parse(text.begin(), text.end());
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

namespace json_fields_detail {

double FloatForJson(float f) {
    if (!std::isfinite(f)) return f;
    char buf[64];
    const auto written = std::to_chars(buf, buf + sizeof buf, f);
    double d = 0;
    const auto read = std::from_chars(buf, written.ptr, d);
    // The shortest float text read as a double can, in rare cases, round to a different float.
    if (written.ec != std::errc() || read.ec != std::errc() || static_cast<float>(d) != f) return f;
    return d;
}

std::string KeySegment(const std::string& key) {
    bool plain = !key.empty();
    for (unsigned char c : key)
        plain = plain && ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                          c == '_' || c == '-');
    if (plain) return "." + key;
    return "[" + nlohmann::json(key).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "]";
}

JsonResult MakeResult(const std::vector<std::string>& errors) {
    JsonResult result;
    for (const auto& e : errors) {
        if (!result.error.empty()) result.error += "; ";
        result.error += e;
    }
    result.ok = errors.empty();
    return result;
}

}  // namespace json_fields_detail

}  // namespace engine
