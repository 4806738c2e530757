/*
 * Helpers behind the JSON field templates: number text, path segments and the joining of collected
 * errors into one result.
 */
#include "engine/json_fields.h"

#include <charconv>
#include <cmath>

namespace engine {

namespace json_fields_detail {

std::string NumberText(double d) {
    // Whole values lose the ".0" that dump() would add, so 200.0 gives "200"; the 1e15 limit keeps
    // the cast exact and within long long.
    if (std::isfinite(d) && d == std::trunc(d) && std::fabs(d) < 1e15)
        return std::to_string(static_cast<long long>(d));
    return nlohmann::json(d).dump();
}

// 0.1f prints as "0.1", which parses to the double 0.1 and casts back to the same float; plain
// widening would give 0.10000000149011612.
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
    // An empty key is not plain and becomes [""], so it stays visible in a path.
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
