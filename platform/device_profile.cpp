/*
 * Reads and edits the simulated phone's profile from JSON text, and decides from its fill rules
 * whether an ad loads. Tree describes a DeviceProfile as nodes whose closures refer to its
 * members, check a JSON value and store it. DeviceProfile::Parse runs a whole document through
 * ApplyValue on a fresh profile, while DeviceProfile::Set runs one value through ApplyAt on a
 * copy, so refused input leaves no half-applied profile behind. Errors travel up as false plus a
 * message, which both entry points flatten to one line. FillDecider::Decide takes such a rule and
 * advances its position in a sequence.
 */
#include "platform/device_profile.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <utility>

#include "engine/json_read.h"
#include "engine/runtime.h"

namespace platform {
namespace {

using nlohmann::json;

// Position carries the meaning in these tables: ParseAdFormat and Enum cast the index of a
// matching name to the enumerator, and NameOf indexes by the enumerator. The names must therefore
// stay in enumerator order, counted from 0; swapping two would change both parsing and printing.
constexpr std::array<std::string_view, kAdFormatCount> kFormatNames{"Interstitial", "Rewarded", "AppOpen",
                                                                    "Banner", "MRec"};
constexpr std::array<std::string_view, 8> kDependencyNames{
    "Available",           "UnavailableDisabled",   "UnavailableInvalid",
    "UnavailableMissing",  "UnavailablePermission", "UnavailableUpdaterequired",
    "UnavailableUpdating", "UnavailableOther"};
constexpr std::array<std::string_view, 3> kFetchNames{"Success", "Failure", "Pending"};
// Not interchangeable with kFetchNames: without Success the indexes shift, so Pending is 1 here
// and 2 above.
constexpr std::array<std::string_view, 2> kOfflineFetchNames{"Failure", "Pending"};
constexpr std::array<std::string_view, 3> kCorruptionNames{"none", "wrongTypes", "malformedJson"};
constexpr std::array<std::string_view, 4> kReviewNames{"ok", "ErrorRequestingFlow", "ErrorLaunchingFlow",
                                                       "PlayStoreNotFound"};

template <std::size_t N>
std::string JoinNames(const std::array<std::string_view, N>& names) {
    std::string out;
    for (std::string_view n : names) {
        if (!out.empty()) out += ", ";
        out += n;
    }
    return out;
}

// The root has an empty path, so its children get no leading dot: ump stays ump, and latency under
// it becomes ump.latency.
std::string Child(const std::string& path, std::string_view key) {
    return path.empty() ? std::string(key) : fmt::format("{}.{}", path, key);
}

// Returns false in every case, so a check can store its message and leave in one statement. An
// empty path stands for the document itself.
bool Fail(std::string& err, const std::string& path, std::string_view what) {
    err = fmt::format("{}: {}", path.empty() ? std::string("device profile") : path, what);
    return false;
}

// One line, whatever the value holds.
std::string Show(const json& v) {
    // dump escapes line breaks inside strings, and the replace handler keeps invalid UTF-8 from
    // throwing while an error is being worded. Text over 40 bytes is cut to 37 plus three dots,
    // which makes 40 again.
    std::string s = v.dump(-1, ' ', false, json::error_handler_t::replace);
    if (s.size() > 40) s = s.substr(0, 37) + "...";
    return s;
}

// Integral value of a JSON number (4096 or 4096.0), if it has one.
std::optional<std::int64_t> AsInteger(const json& v) {
    if (v.is_number_integer()) {
        // An unsigned value above the int64 maximum does not fit the result type, so it counts as
        // having no integral value.
        if (v.is_number_unsigned() &&
            v.get<std::uint64_t>() > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
            return std::nullopt;
        }
        return v.get<std::int64_t>();
    }
    if (v.is_number_float()) {
        const double d = v.get<double>();
        // A float passes only when finite and whole: 4096.0 gives 4096, 4096.5 gives nothing. The
        // 9.0e18 bound stays below the int64 limit of about 9.22e18, past which the cast would be
        // undefined.
        if (std::isfinite(d) && d == std::floor(d) && std::fabs(d) < 9.0e18)
            return static_cast<std::int64_t>(d);
    }
    return std::nullopt;
}

// The profile as a tree: sections hold named fields, tables (fill, remote) hold entries by key, leaves take a
// value. Parse applies a whole document at the root; Set applies one value at a dotted path.
struct Field;
// The filled members tell the kind of node: a leaf has apply, a table has apply and entry, a
// section has fields only. ApplyValue calls apply on whatever is not a section without testing it,
// so a node with neither would throw std::bad_function_call. The closures refer to the profile's
// members and must not outlive them.
struct Node {
    using Apply = std::function<bool(const json&, const std::string& path, std::string& err)>;
    using Entry =
        std::function<bool(const std::string& key, const json&, const std::string& path, std::string& err)>;

    Apply apply;                // leaf or whole table
    Entry entry;                // table entry
    // Field holds a Node by value and is still incomplete here; std::vector accepts that since
    // C++17.
    std::vector<Field> fields;  // section
};
struct Field {
    std::string_view name;
    Node node;
};

bool IsSection(const Node& node) { return !node.fields.empty(); }

// The pointer leads into the section's own vector, so it is valid only while the tree lives; null
// means no such field. Names must match exactly, including case.
const Node* Find(const Node& section, std::string_view key) {
    for (const auto& f : section.fields) {
        if (f.name == key) return &f.node;
    }
    return nullptr;
}

std::string FieldNames(const Node& section) {
    std::string out;
    for (const auto& f : section.fields) {
        if (!out.empty()) out += ", ";
        out += f.name;
    }
    return out;
}

bool UnknownKey(std::string& err, const std::string& path, const Node& section) {
    return Fail(err, path, fmt::format("unknown key (expected one of {})", FieldNames(section)));
}

// The walk follows the document, not the tree, so fields the document omits keep their value. The
// first unknown key or bad value stops it with earlier fields already stored, so callers must work
// on a profile they can discard.
bool ApplyValue(const Node& node, const json& v, const std::string& path, std::string& err) {
    if (!IsSection(node)) return node.apply(v, path, err);
    if (!v.is_object()) return Fail(err, path, "expected an object");
    for (const auto& [key, value] : v.items()) {
        const std::string childPath = Child(path, key);
        const Node* child = Find(node, key);
        if (child == nullptr) return UnknownKey(err, childPath, node);
        if (!ApplyValue(*child, value, childPath, err)) return false;
    }
    return true;
}

// Consumes one path segment per call and hands over to ApplyValue when none are left, so a path
// may end at a leaf, a table or a whole section. For ump.latency the root is entered with i=0, ump
// with i=1, and the leaf is applied with i=2.
bool ApplyAt(const Node& node, const std::vector<std::string>& segments, std::size_t i, const json& v,
             const std::string& path, std::string& err) {
    if (i == segments.size()) return ApplyValue(node, v, path, err);
    if (IsSection(node)) {
        const std::string childPath = Child(path, segments[i]);
        const Node* child = Find(node, segments[i]);
        if (child == nullptr) return UnknownKey(err, childPath, node);
        return ApplyAt(*child, segments, i + 1, v, childPath, err);
    }
    // Below a table or leaf the remaining segments are joined again, because a table key may
    // itself hold dots: firebase.remote.a.b sets the entry a.b. A leaf has no entry function, so
    // network.x ends in the error below.
    std::string rest = segments[i];
    for (std::size_t j = i + 1; j < segments.size(); ++j) rest += "." + segments[j];
    if (node.entry) return node.entry(rest, v, Child(path, rest), err);
    return Fail(err, Child(path, rest), fmt::format("unknown key ('{}' has no fields)", path));
}

Node Bool(bool& dst) {
    return {[&dst](const json& v, const std::string& path, std::string& err) {
                if (!v.is_boolean()) return Fail(err, path, "expected true or false");
                dst = v.get<bool>();
                return true;
            },
            {},
            {}};
}

// Both bounds are inclusive, and dst is written only after the check, so a refused value leaves
// the old one. Without max the upper side is open, yet isfinite still keeps out infinity and NaN.
Node Number(double& dst, double min, std::optional<double> max = std::nullopt) {
    return {[&dst, min, max](const json& v, const std::string& path, std::string& err) {
                if (!v.is_number()) return Fail(err, path, "expected a number");
                const double d = v.get<double>();
                const bool ok = std::isfinite(d) && d >= min && (!max || d <= *max);
                if (!ok) {
                    const std::string range =
                        max ? fmt::format("in {}..{}", min, *max) : fmt::format(">= {}", min);
                    return Fail(err, path, fmt::format("expected a number {}, got {}", range, Show(v)));
                }
                dst = d;
                return true;
            },
            {},
            {}};
}

// Takes 4096.0 as well as 4096 through AsInteger; a fraction or a number too large for int64 gets
// the same message as one below min.
Node Integer(std::int64_t& dst, std::int64_t min) {
    return {[&dst, min](const json& v, const std::string& path, std::string& err) {
                if (!v.is_number()) return Fail(err, path, "expected an integer");
                const auto i = AsInteger(v);
                if (!i || *i < min) {
                    return Fail(err, path, fmt::format("expected an integer >= {}, got {}", min, Show(v)));
                }
                dst = *i;
                return true;
            },
            {},
            {}};
}

Node String(std::string& dst) {
    return {[&dst](const json& v, const std::string& path, std::string& err) {
                if (!v.is_string()) return Fail(err, path, "expected a string");
                dst = v.get<std::string>();
                return true;
            },
            {},
            {}};
}

// JSON null resets the optional, so text set earlier can be removed again.
Node OptionalString(std::optional<std::string>& dst) {
    return {[&dst](const json& v, const std::string& path, std::string& err) {
                if (v.is_null()) {
                    dst.reset();
                } else if (v.is_string()) {
                    dst = v.get<std::string>();
                } else {
                    return Fail(err, path, "expected a string or null");
                }
                return true;
            },
            {},
            {}};
}

// The position of the matching name becomes the enumerator: with kFetchNames, Pending is found at
// i=2 and stored as the enumerator of value 2. names is captured by reference and must outlive the
// node, which holds for the namespace constants passed in.
template <typename E, std::size_t N>
Node Enum(E& dst, const std::array<std::string_view, N>& names) {
    return {[&dst, &names](const json& v, const std::string& path, std::string& err) {
                if (!v.is_string())
                    return Fail(err, path, fmt::format("expected one of {}", JoinNames(names)));
                const auto& s = v.get_ref<const std::string&>();
                for (std::size_t i = 0; i < N; ++i) {
                    if (names[i] == s) {
                        dst = static_cast<E>(i);
                        return true;
                    }
                }
                return Fail(err, path, fmt::format("unknown value '{}' (expected {})", s, JoinNames(names)));
            },
            {},
            {}};
}

// A float such as 1.0 is taken as 1, while true and the string "1" are refused because neither is
// a JSON number.
Node GdprApplies(int& dst) {
    return {[&dst](const json& v, const std::string& path, std::string& err) {
                const auto i = v.is_number() ? AsInteger(v) : std::nullopt;
                if (!i || (*i != 0 && *i != 1)) return Fail(err, path, "expected 0 or 1");
                dst = static_cast<int>(*i);
                return true;
            },
            {},
            {}};
}

Node PurposeConsents(std::string& dst) {
    return {[&dst](const json& v, const std::string& path, std::string& err) {
                if (!v.is_string()) return Fail(err, path, "expected a string of 0/1 digits");
                const auto& s = v.get_ref<const std::string&>();
                if (s.find_first_not_of("01") != std::string::npos) {
                    return Fail(err, path, fmt::format("expected a string of 0/1 digits, got {}", Show(v)));
                }
                // TCF has 24 purposes; the TC string carries no more.
                if (s.size() > 24) return Fail(err, path, "expected at most 24 digits");
                dst = s;
                return true;
            },
            {},
            {}};
}

// Setting the whole table replaces it, while an entry changes one key and leaves the others. The
// values may be of any JSON type and are not checked.
Node Remote(json& dst) {
    Node n;
    n.apply = [&dst](const json& v, const std::string& path, std::string& err) {
        if (!v.is_object()) return Fail(err, path, "expected an object");
        dst = v;
        return true;
    };
    n.entry = [&dst](const std::string& key, const json& v, const std::string&, std::string&) {
        // Null removes the key, so an entry path cannot store a null; inside a whole object given
        // to apply, nulls are kept.
        if (v.is_null()) {
            dst.erase(key);
        } else {
            dst[key] = v;
        }
        return true;
    };
    return n;
}

// A rule is spelled as null for always, a boolean for one fixed answer, a number for a
// probability, or an array for a scripted sequence. For example, 0.25 gives a probability rule,
// and [false, true] fails the first load and fills those after it.
bool ParseFillRule(const json& v, const std::string& path, std::string& err, FillRule& out) {
    if (v.is_null()) {
        out = FillRule::Always();
    } else if (v.is_boolean()) {
        out = FillRule::Sequence({v.get<bool>()});
    } else if (v.is_number()) {
        const double p = v.get<double>();
        // Written as a negated range test so that NaN, for which both comparisons are false, is
        // refused too.
        if (!(p >= 0 && p <= 1))
            return Fail(err, path, fmt::format("expected a probability 0..1, got {}", Show(v)));
        out = FillRule::WithProbability(p);
    } else if (v.is_array()) {
        // FillRule::Sequence turns an empty list into Always; refusing it here keeps [] from
        // silently meaning that ads always load.
        if (v.empty()) return Fail(err, path, "expected at least one boolean");
        std::vector<bool> loads;
        for (std::size_t i = 0; i < v.size(); ++i) {
            if (!v[i].is_boolean()) return Fail(err, fmt::format("{}[{}]", path, i), "expected a boolean");
            loads.push_back(v[i].get<bool>());
        }
        out = FillRule::Sequence(std::move(loads));
    } else {
        return Fail(err, path, "expected a probability 0..1 or an array of booleans");
    }
    return true;
}

bool ParseFillEntry(FillTable& table, const std::string& key, const json& v, const std::string& path,
                    std::string& err) {
    const auto format = ParseAdFormat(key);
    if (!format) {
        return Fail(err, path,
                    fmt::format("unknown ad format '{}' (expected {})", key, JoinNames(kFormatNames)));
    }
    return ParseFillRule(v, path, err, table[static_cast<std::size_t>(*format)]);
}

Node Fill(FillTable& dst) {
    Node n;
    n.apply = [&dst](const json& v, const std::string& path, std::string& err) {
        if (!v.is_object()) return Fail(err, path, "expected an object mapping ad formats to fill rules");
        // Filled separately and moved in only when all entries parse. Formats missing from the
        // object go back to their default rule, whereas a path such as admob.fill.Banner changes
        // that slot alone.
        FillTable table;
        for (const auto& [key, value] : v.items()) {
            if (!ParseFillEntry(table, key, value, Child(path, key), err)) return false;
        }
        dst = std::move(table);
        return true;
    };
    n.entry = [&dst](const std::string& key, const json& v, const std::string& path, std::string& err) {
        return ParseFillEntry(dst, key, v, path, err);
    };
    return n;
}

// The fault fields both ad sections share, flat among the section's own.
std::vector<Field> WithFaults(std::vector<Field> fields, AdFaults& f) {
    fields.push_back({"rewardAfterClose", Bool(f.rewardAfterClose)});
    fields.push_back({"rewardTwice", Bool(f.rewardTwice)});
    fields.push_back({"displayFails", Bool(f.displayFails)});
    fields.push_back({"closeLostInBackground", Bool(f.closeLostInBackground)});
    fields.push_back({"overlappingLoads", Bool(f.overlappingLoads)});
    fields.push_back({"eventDelay", Number(f.eventDelay, 0)});
    return fields;
}

Node Section(std::vector<Field> fields) {
    Node n;
    n.fields = std::move(fields);
    return n;
}

// Ties each accepted key to its member and its limits; a new profile field cannot be reached from
// JSON until it is listed here. The nodes refer into p, so the tree must be used while p is alive
// and in place. Both callers build it as a temporary for a single call.
Node Tree(DeviceProfile& p) {
    return Section({
        {"network", Bool(p.network)},
        {"memoryMB", Integer(p.memoryMB, 1)},
        {"language", String(p.language)},
        {"firebase", Section({
                         {"dependencies", Enum(p.firebase.dependencies, kDependencyNames)},
                         {"fetch", Enum(p.firebase.fetch, kFetchNames)},
                         {"latency", Number(p.firebase.latency, 0)},
                         {"remote", Remote(p.firebase.remote)},
                         {"offlineFetch", Enum(p.firebase.offlineFetch, kOfflineFetchNames)},
                         {"throttledFor", Number(p.firebase.throttledFor, 0)},
                         {"corrupt", Enum(p.firebase.corrupt, kCorruptionNames)},
                     })},
        {"ump", Section({
                    {"latency", Number(p.ump.latency, 0)},
                    {"updateError", OptionalString(p.ump.updateError)},
                    {"canRequestAds", Bool(p.ump.canRequestAds)},
                    {"formLoadError", OptionalString(p.ump.formLoadError)},
                    {"formShowError", OptionalString(p.ump.formShowError)},
                    {"answerAfter", Number(p.ump.answerAfter, 0)},
                    {"privacyOptionsRequired", Bool(p.ump.privacyOptionsRequired)},
                    {"purposeConsents", PurposeConsents(p.ump.purposeConsents)},
                    {"gdprApplies", GdprApplies(p.ump.gdprApplies)},
                    {"updateHang", Number(p.ump.updateHang, 0)},
                    {"policyVersion", Integer(p.ump.policyVersion, 1)},
                })},
        {"applovin", Section(WithFaults(
                         {
                             {"initialize", Bool(p.applovin.initialize)},
                             {"successful", Bool(p.applovin.successful)},
                             {"latency", Number(p.applovin.latency, 0)},
                             {"country", String(p.applovin.country)},
                             {"loadLatency", Number(p.applovin.loadLatency, 0)},
                             {"fill", Fill(p.applovin.fill)},
                             {"adSeconds", Number(p.applovin.adSeconds, 0)},
                             {"rewardEarned", Bool(p.applovin.rewardEarned)},
                             {"revenue", Number(p.applovin.revenue, 0)},
                             {"refreshAfterStop", Bool(p.applovin.refreshAfterStop)},
                         },
                         p.applovin.faults))},
        {"admob", Section(WithFaults(
                      {
                          {"latency", Number(p.admob.latency, 0)},
                          {"loadLatency", Number(p.admob.loadLatency, 0)},
                          {"fill", Fill(p.admob.fill)},
                          {"adSeconds", Number(p.admob.adSeconds, 0)},
                          {"rewardEarned", Bool(p.admob.rewardEarned)},
                          {"revenueMicros", Integer(p.admob.revenueMicros, 0)},
                      },
                      p.admob.faults))},
        {"review", Section({
                       {"request", Enum(p.review.request, kReviewNames)},
                       {"launch", Enum(p.review.launch, kReviewNames)},
                   })},
    });
}

std::string OneLine(std::string s) {
    for (char& c : s) {
        if (c == '\n' || c == '\r') c = ' ';
    }
    return s;
}

// nlohmann's errors read "[json.exception.parse_error.101] parse error at line 1, column 2: ...".
std::string ParseErrorText(const json::exception& e) {
    std::string what = e.what();
    if (const auto close = what.find("] ");
        what.rfind("[json.exception.", 0) == 0 && close != std::string::npos) {
        what.erase(0, close + 2);
    }
    return OneLine(what);
}

std::string_view Trim(std::string_view s) {
    const auto first = s.find_first_not_of(" \t\r\n");
    if (first == std::string_view::npos) return {};
    const auto last = s.find_last_not_of(" \t\r\n");
    return s.substr(first, last - first + 1);
}

// A value outside the table, including a negative one that turns into a huge size_t, gives "?"
// instead of reading past the end.
template <typename E, std::size_t N>
std::string_view NameOf(E value, const std::array<std::string_view, N>& names) {
    const auto i = static_cast<std::size_t>(value);
    return i < N ? names[i] : std::string_view("?");
}

}  // namespace

std::string_view ToString(AdFormat format) { return NameOf(format, kFormatNames); }
std::string_view ToString(FirebaseDependencies value) { return NameOf(value, kDependencyNames); }
std::string_view ToString(FetchStatus value) { return NameOf(value, kFetchNames); }
std::string_view ToString(ReviewResult value) { return NameOf(value, kReviewNames); }
std::string_view ToString(OfflineFetch value) { return NameOf(value, kOfflineFetchNames); }
std::string_view ToString(RemoteCorruption value) { return NameOf(value, kCorruptionNames); }

// Does nothing without a current runtime or while the trace is off, so callers need not test for
// either. The caller's fields are added last, so one named service or fault would replace the
// value set here.
void TraceFault(std::string_view service, std::string_view fault, engine::TraceFields fields) {
    if (!engine::Runtime::HasCurrent()) return;
    const engine::Trace& trace = engine::Runtime::Current().trace();
    if (!trace.Enabled()) return;
    engine::TraceFields f{{"service", service}, {"fault", fault}};
    for (auto& [key, value] : fields.items()) f[key] = value;
    trace.Emit("fault", std::move(f));
}

std::optional<AdFormat> ParseAdFormat(std::string_view name) {
    for (std::size_t i = 0; i < kFormatNames.size(); ++i) {
        if (kFormatNames[i] == name) return static_cast<AdFormat>(i);
    }
    return std::nullopt;
}

FillRule FillRule::WithProbability(double p) {
    FillRule r;
    r.kind = Kind::Probability;
    r.probability = p;
    return r;
}

FillRule FillRule::Sequence(std::vector<bool> loads) {
    if (loads.empty()) return Always();
    FillRule r;
    r.kind = Kind::Sequence;
    r.sequence = std::move(loads);
    return r;
}

// Starts from a default profile, so the document needs only the fields it changes. Reading and
// applying are caught separately, which lets a syntax error be worded as invalid JSON. *error is
// written only on failure, and error may be null.
std::optional<DeviceProfile> DeviceProfile::Parse(std::string_view jsonText, std::string* error) {
    std::string err;
    DeviceProfile profile;
    bool ok = false;
    json doc;
    try {
        doc = engine::ReadJson(jsonText);
        ok = true;
    } catch (const json::exception& e) {
        err = "invalid JSON: " + ParseErrorText(e);
    }
    if (ok) {
        try {
            ok = ApplyValue(Tree(profile), doc, "", err);
        } catch (const std::exception& e) {
            ok = false;
            err = OneLine(fmt::format("device profile: {}", e.what()));
        }
    }
    if (ok) return profile;
    // Keys and values quoted from the text may hold line breaks; the refusal stays one line.
    if (error != nullptr) *error = OneLine(std::move(err));
    return std::nullopt;
}

bool DeviceProfile::Set(std::string_view path, std::string_view valueText, std::string* error) {
    std::string err;
    bool ok = false;
    try {
        path = Trim(path);
        valueText = Trim(valueText);
        std::vector<std::string> segments;
        // Splits at the dots, with min turning npos into the end of the path. The loop also runs
        // when start equals the size, so a trailing dot yields an empty segment: "ump." gives ump
        // and an empty one, refused below as malformed.
        for (std::size_t start = 0; start <= path.size();) {
            const auto dot = std::min(path.find('.', start), path.size());
            segments.emplace_back(path.substr(start, dot - start));
            start = dot + 1;
        }
        const std::string shown(path);
        if (path.empty()) {
            err = "device: missing field path";
        } else if (std::find(segments.begin(), segments.end(), std::string()) != segments.end()) {
            err = fmt::format("{}: malformed path", shown);
        } else if (valueText.empty()) {
            err = fmt::format("{}: missing value", shown);
        } else {
            // Discarded marks text that did not parse, as distinct from null, which is a real
            // value here and clears an optional string. A bare word such as US ends up as a
            // string, while 12 stays a number, so a string field takes it only in quotes.
            json value = engine::ParseJson(valueText).value_or(json(json::value_t::discarded));
            if (value.is_discarded()) {
                // Something meant as JSON gets its parse error; anything else is a bare string.
                const char c = valueText.front();
                if (c == '{' || c == '[' || c == '"') {
                    try {
                        // The first attempt gives no reason for its failure, so the throwing
                        // reader is run to obtain one.
                        value = engine::ReadJson(valueText);
                    } catch (const json::exception& e) {
                        err = fmt::format("{}: invalid JSON value: {}", shown, ParseErrorText(e));
                    }
                } else {
                    value = std::string(valueText);
                }
            }
            if (err.empty()) {
                // The value goes into a copy first. Given ump and
                // {"canRequestAds":false,"gdprApplies":2}, canRequestAds is already stored when
                // gdprApplies is refused; the copy is then dropped and *this stays as it was.
                DeviceProfile next = *this;
                ok = ApplyAt(Tree(next), segments, 0, value, "", err);
                if (ok) *this = std::move(next);
            }
        }
    } catch (const std::exception& e) {
        err = OneLine(fmt::format("device {}: {}", std::string(path), e.what()));
        ok = false;
    }
    if (!ok && error != nullptr) *error = OneLine(std::move(err));
    return ok;
}

// Takes the rule by non-const reference because a sequence moves on with each call; deciding on a
// copy would repeat the same answer.
bool FillDecider::Decide(FillRule& rule) {
    switch (rule.kind) {
        case FillRule::Kind::Always:
            return true;
        case FillRule::Kind::Probability:
            return rng_.Value() < rule.probability;
        case FillRule::Kind::Sequence: {
            if (rule.sequence.empty()) return true;
            // The last element repeats once the list is used up, and next stops at the size. For
            // [false, true] starting at next=0, i is 0, 1, 1 and the answers are false, true,
            // true.
            const std::size_t i = std::min(rule.next, rule.sequence.size() - 1);
            if (rule.next < rule.sequence.size()) ++rule.next;
            return rule.sequence[i];
        }
    }
    return true;
}

}  // namespace platform
