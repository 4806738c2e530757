#pragma once
#include <cmath>
#include <concepts>
#include <cstdint>
#include <limits>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "engine/json_read.h"

// JSON reading and writing of configuration assets. An asset type lists its fields once:
//
//     struct Tuning { int Laps = 3; std::vector<std::string> Names; Nested N;
//         template <class V> void Fields(V& v) { v("Laps", Laps); v("Names", Names); v("N", N); } };
//
// Field types: bool, integers, float, double, std::string, enums (their integer value), std::vector<X>,
// std::map<std::string, X>, std::optional<X> (null when empty), nlohmann::json (kept as is) and nested types
// with Fields().
//
// A field may carry a rule as a third argument, v("length", length, engine::InRange(0, 200)): a callable that
// takes the value as read and returns what is wrong with it, empty when nothing is. A value the rule refuses
// is not assigned and is reported like one of the wrong type ("length: 3e+38 is out of range (0 to 200)");
// a fault deeper inside the value starts with its place there: "[2].at: ..." on "props" reads
// "props[2].at: ...". A field the JSON lacks keeps its default unchecked.

namespace engine {

struct JsonResult {
    bool ok = true;
    std::string error;  // "; "-separated, each naming the field path ("N.Count: expected integer")
    explicit operator bool() const { return ok; }
};

namespace json_fields_detail {
// The double with the shortest text that still reads back as `f`, so 0.1f is written as 0.1.
double FloatForJson(float f);
// The number as JSON writes it: 3e+38, 0.1, 200.
std::string NumberText(double d);
template <class X>
std::string ValueText(const X& x) {
    if constexpr (std::is_same_v<X, float>) {
        return NumberText(FloatForJson(x));
    } else {
        return NumberText(static_cast<double>(x));
    }
}
}  // namespace json_fields_detail

// Rule: a finite number from lo to hi.
struct InRange {
    // Spelled out: parenthesised aggregate initialisation is not in every compiler yet (clang 14).
    constexpr InRange(double low, double high) : lo(low), hi(high) {}
    double lo, hi;
    template <class X>
    std::string operator()(const X& x) const {
        const double d = static_cast<double>(x);
        if (std::isfinite(d) && d >= lo && d <= hi) return {};
        return json_fields_detail::ValueText(x) + " is out of range (" + json_fields_detail::NumberText(lo) +
               " to " + json_fields_detail::NumberText(hi) + ")";
    }
};

// Rule: a finite number above 0, at most hi.
struct Positive {
    constexpr explicit Positive(double high) : hi(high) {}
    double hi;
    template <class X>
    std::string operator()(const X& x) const {
        const double d = static_cast<double>(x);
        if (std::isfinite(d) && d > 0 && d <= hi) return {};
        return json_fields_detail::ValueText(x) + " is out of range (above 0, at most " +
               json_fields_detail::NumberText(hi) + ")";
    }
};

namespace json_fields_detail {

struct FieldProbe {
    template <class X, class... Rule>
    void operator()(std::string_view, X&, const Rule&...) const {}
};
template <class T>
concept HasFields = requires(T& t, FieldProbe& probe) {
    t.Fields(probe);
};

template <class J>
concept BasicJson = std::same_as<J, nlohmann::json> || std::same_as<J, nlohmann::ordered_json>;

template <class T>
struct IsVector : std::false_type {};
template <class X, class A>
struct IsVector<std::vector<X, A>> : std::true_type {};

template <class T>
struct IsStringMap : std::false_type {};
template <class X, class C, class A>
struct IsStringMap<std::map<std::string, X, C, A>> : std::true_type {};

template <class T>
struct IsOptional : std::false_type {};
template <class X>
struct IsOptional<std::optional<X>> : std::true_type {};

template <class T>
inline constexpr bool kUnsupported = false;

// A path segment for a map key: ".key" for plain names, otherwise a quoted JSON string in brackets.
std::string KeySegment(const std::string& key);
JsonResult MakeResult(const std::vector<std::string>& errors);

template <class X>
nlohmann::ordered_json Write(const X& x);

struct FieldWriter {
    nlohmann::ordered_json& out;
    template <class X, class... Rule>
    void operator()(std::string_view name, X& field, const Rule&...) {
        out[std::string(name)] = Write(static_cast<const X&>(field));
    }
};

template <class X>
nlohmann::ordered_json Write(const X& x) {
    using nlohmann::ordered_json;
    if constexpr (std::is_same_v<X, bool>) {
        return x;
    } else if constexpr (std::is_enum_v<X>) {
        return static_cast<std::underlying_type_t<X>>(x);
    } else if constexpr (std::is_integral_v<X>) {
        return x;
    } else if constexpr (std::is_same_v<X, float>) {
        return FloatForJson(x);
    } else if constexpr (std::is_same_v<X, double>) {
        return x;
    } else if constexpr (std::is_same_v<X, std::string>) {
        return x;
    } else if constexpr (BasicJson<X>) {
        return ordered_json(x);
    } else if constexpr (IsVector<X>::value) {
        ordered_json a = ordered_json::array();
        for (const auto& e : x) a.push_back(Write(static_cast<const typename X::value_type&>(e)));
        return a;
    } else if constexpr (IsStringMap<X>::value) {
        ordered_json o = ordered_json::object();
        for (const auto& [k, v] : x) o[k] = Write(v);
        return o;
    } else if constexpr (IsOptional<X>::value) {
        return x ? Write(*x) : ordered_json(nullptr);
    } else if constexpr (HasFields<X>) {
        ordered_json o = ordered_json::object();
        FieldWriter w{o};
        // Fields() is non-const because the readers share it; the writer only reads.
        const_cast<X&>(x).Fields(w);
        return o;
    } else {
        static_assert(kUnsupported<X>, "field type not supported by engine JSON fields");
    }
}

// Reads values into fields. A value is assigned only when it reads cleanly; containers are replaced as a
// whole or not at all; nested objects are overwritten field by field.
template <class J>
class Reader {
public:
    explicit Reader(std::vector<std::string>& errors) : errors_(errors) {}

    template <class X>
    bool Read(const J& v, X& out, const std::string& path);

    template <class T>
    bool ReadFields(const J& obj, T& out, const std::string& prefix);

    // A rule's verdict on the value at `path`; `why` may start with a place inside it.
    bool Refuse(const std::string& path, const std::string& why) {
        if (why.front() == '[' || why.front() == '.') {
            errors_.push_back(path + why);
            return false;
        }
        return Fail(path, why);
    }

private:
    bool Fail(const std::string& path, std::string_view what) {
        errors_.push_back(path.empty() ? std::string(what) : path + ": " + std::string(what));
        return false;
    }

    template <class I>
    bool ReadInteger(const J& v, I& out, const std::string& path) {
        using L = std::numeric_limits<I>;
        if (v.is_number_unsigned()) {
            const auto u = v.template get<std::uint64_t>();
            if (std::cmp_greater(u, L::max())) return Fail(path, "integer out of range");
            out = static_cast<I>(u);
            return true;
        }
        if (v.is_number_integer()) {
            const auto s = v.template get<std::int64_t>();
            if (std::cmp_less(s, L::min()) || std::cmp_greater(s, L::max()))
                return Fail(path, "integer out of range");
            out = static_cast<I>(s);
            return true;
        }
        if (v.is_number_float()) {
            const double d = v.template get<double>();
            if (!std::isfinite(d) || d != std::trunc(d)) return Fail(path, "expected integer");
            // max + 1 is a power of two, exact as a double, unlike max itself for 64-bit types.
            if (d < static_cast<double>(L::min()) || d >= std::ldexp(1.0, L::digits))
                return Fail(path, "integer out of range");
            out = static_cast<I>(d);
            return true;
        }
        return Fail(path, "expected integer");
    }

    std::vector<std::string>& errors_;
};

template <class J>
struct FieldReader {
    Reader<J>& reader;
    const J& obj;
    const std::string& prefix;
    template <class X>
    void operator()(std::string_view name, X& field) {
        auto it = obj.find(std::string(name));
        if (it == obj.end()) return;
        reader.Read(*it, field, Path(name));
    }
    template <class X, class Rule>
    void operator()(std::string_view name, X& field, const Rule& rule) {
        auto it = obj.find(std::string(name));
        if (it == obj.end()) return;
        const std::string path = Path(name);
        X value = field;
        if (!reader.Read(*it, value, path)) return;
        if (const std::string why = rule(static_cast<const X&>(value)); !why.empty()) {
            reader.Refuse(path, why);
            return;
        }
        field = std::move(value);
    }
    std::string Path(std::string_view name) const {
        return prefix.empty() ? std::string(name) : prefix + "." + std::string(name);
    }
};

template <class J>
template <class T>
bool Reader<J>::ReadFields(const J& obj, T& out, const std::string& prefix) {
    const std::size_t before = errors_.size();
    FieldReader<J> fields{*this, obj, prefix};
    out.Fields(fields);
    return errors_.size() == before;
}

template <class J>
template <class X>
bool Reader<J>::Read(const J& v, X& out, const std::string& path) {
    if constexpr (std::is_same_v<X, bool>) {
        if (!v.is_boolean()) return Fail(path, "expected boolean");
        out = v.template get<bool>();
        return true;
    } else if constexpr (std::is_enum_v<X>) {
        std::underlying_type_t<X> raw{};
        if (!ReadInteger(v, raw, path)) return false;
        out = static_cast<X>(raw);
        return true;
    } else if constexpr (std::is_integral_v<X>) {
        return ReadInteger(v, out, path);
    } else if constexpr (std::is_same_v<X, float> || std::is_same_v<X, double>) {
        if (!v.is_number()) return Fail(path, "expected number");
        const double d = v.template get<double>();
        // Below 0x1.ffffffp127 a double rounds to a finite float; at or above it, it would overflow.
        if (!std::isfinite(d) || (std::is_same_v<X, float> && std::fabs(d) >= 0x1.ffffffp127))
            return Fail(path, "number out of range");
        out = static_cast<X>(d);
        return true;
    } else if constexpr (std::is_same_v<X, std::string>) {
        if (!v.is_string()) return Fail(path, "expected string");
        out = v.template get_ref<const std::string&>();
        return true;
    } else if constexpr (BasicJson<X>) {
        out = X(v);
        return true;
    } else if constexpr (IsVector<X>::value) {
        if (!v.is_array()) return Fail(path, "expected array");
        X items;
        items.reserve(v.size());
        bool ok = true;
        std::size_t i = 0;
        for (const auto& e : v) {
            typename X::value_type item{};
            ok = Read(e, item, path + "[" + std::to_string(i++) + "]") && ok;
            items.push_back(std::move(item));
        }
        if (ok) out = std::move(items);
        return ok;
    } else if constexpr (IsStringMap<X>::value) {
        if (!v.is_object()) return Fail(path, "expected object");
        X items;
        bool ok = true;
        for (auto it = v.begin(); it != v.end(); ++it) {
            typename X::mapped_type item{};
            ok = Read(it.value(), item, path + KeySegment(it.key())) && ok;
            items.insert_or_assign(it.key(), std::move(item));
        }
        if (ok) out = std::move(items);
        return ok;
    } else if constexpr (IsOptional<X>::value) {
        if (v.is_null()) {
            out.reset();
            return true;
        }
        const bool had = out.has_value();
        if (!had) out.emplace();
        const bool ok = Read(v, *out, path);
        // A nested object keeps the fields that did read; anything else stays empty as before.
        if (!ok && !had && !(HasFields<typename X::value_type> && v.is_object())) out.reset();
        return ok;
    } else if constexpr (HasFields<X>) {
        if (!v.is_object()) return Fail(path, "expected object");
        return ReadFields(v, out, path);
    } else {
        static_assert(kUnsupported<X>, "field type not supported by engine JSON fields");
    }
}

}  // namespace json_fields_detail

// The asset as a JSON object, fields in declaration order.
template <class T>
nlohmann::ordered_json ToJson(const T& asset) {
    static_assert(json_fields_detail::HasFields<T>, "ToJson needs a type with Fields()");
    return json_fields_detail::Write(asset);
}

// Overwrites the fields present in `j`; missing fields keep their values, unknown keys are ignored. A field
// of the wrong JSON type keeps its value and is named in the error; the other fields are still applied.
template <class T, json_fields_detail::BasicJson J>
JsonResult OverwriteFromJson(T& asset, const J& j) {
    static_assert(json_fields_detail::HasFields<T>, "OverwriteFromJson needs a type with Fields()");
    if (!j.is_object()) return {false, std::string("expected a JSON object, got ") + j.type_name()};
    std::vector<std::string> errors;
    json_fields_detail::Reader<J> reader(errors);
    reader.ReadFields(j, asset, std::string());
    return json_fields_detail::MakeResult(errors);
}

// As above from JSON text; text that is not JSON leaves the asset untouched and is reported with its
// position.
template <class T>
JsonResult OverwriteFromJson(T& asset, std::string_view text) {
    std::string error;
    std::optional<nlohmann::json> j = ParseJson(text, &error);
    if (!j) return {false, std::move(error)};
    return OverwriteFromJson(asset, *j);
}

}  // namespace engine
