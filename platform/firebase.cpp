/*
 * Runs the simulated SDK's calls against one shared state object guarded by a mutex. The
 * asynchronous calls read the device profile on the caller's side, post a closure to the SDK
 * thread, and that closure updates the state and then completes the task. A dependency check has
 * to answer Available first; until then the Remote Config tasks fault and events and consent
 * changes are ignored. Remote values go from a fetch into a waiting table, from there into the
 * active table on activation, and reads look at the active table before the defaults.
 */
#include "platform/firebase.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <system_error>

#include "engine/runtime.h"
#include "platform/device.h"
#include "platform/phone.h"

namespace platform::firebase {
namespace {

// The name tables are indexed by the enum's numeric value, so their order must follow the
// enumerators: RemoteValue is 1 and so is its name's position.
constexpr std::array<std::string_view, 3> kSourceNames = {"StaticValue", "RemoteValue", "DefaultValue"};
constexpr std::array<std::string_view, 4> kConsentTypeNames = {"AnalyticsStorage", "AdStorage", "AdUserData",
                                                               "AdPersonalization"};
constexpr std::array<std::string_view, 2> kConsentStatusNames = {"Granted", "Denied"};
constexpr const char* kUnavailable = "Firebase is not available on this device";

using TextMap = std::map<std::string, std::string, std::less<>>;

// The SDK's state for one process. The SDK thread writes what its answers change while the main thread is
// blocked on the hub; the mutex keeps the hand-over explicit for the race checker.
struct FirebaseSdk {
    // Members are initialised in declaration order and the thread is created through `device`, so
    // `device` must stay declared before `thread`.
    FirebaseSdk() : device(Device()), thread(&device.sdk.CreateThread("Firebase")) {}

    SimulatedDevice& device;
    SdkThread* thread;

    mutable std::mutex mutex;
    DependencyStatus status = DependencyStatus::UnavailableOther;
    bool collection = true;
    // Value-initialisation gives each entry the enumerator numbered 0, so the default depends on
    // Granted staying first in ConsentStatus.
    std::array<ConsentStatus, kConsentTypeNames.size()> consent{};  // Granted
    TextMap defaults;
    TextMap fetched;
    TextMap active;
    // Counts successful fetches; activation copies this number into activeVersion, and a
    // difference between the two means values are waiting. After two fetches and no activation
    // they are 2 and 0: one activation reports a change and makes both 2, the next reports none.
    std::uint64_t fetchedVersion = 0;
    std::uint64_t activeVersion = 0;
    ConfigInfo info;
    // Kept apart from info.fetchTime because 0 there can mean either no fetch yet or a fetch at
    // clock time 0.
    bool succeededOnce = false;

    // Takes the mutex itself, and std::mutex is not recursive, so code that already holds the lock
    // must compare `status` directly, as GetValue and LogEvent do.
    bool Available() const {
        std::lock_guard lock(mutex);
        return status == DependencyStatus::Available;
    }
};

FirebaseSdk& Sdk() { return engine::Runtime::Current().Static<FirebaseSdk>(); }

template <class E, std::size_t N>
std::string_view NameOf(E value, const std::array<std::string_view, N>& names) {
    const auto i = static_cast<std::size_t>(value);
    // A value cast from outside the enum's range gets a name too, instead of an index past the
    // table.
    return i < N ? names[i] : std::string_view("Unknown");
}

std::string Lower(std::string_view s) {
    std::string out(s);
    // The unsigned char parameter matters: std::tolower has undefined behaviour for negative
    // values, which a plain char can hold for non-ASCII bytes.
    std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
    return out;
}

std::string Shortest(double d) {
    char buf[64];
    // Without a precision, to_chars writes the shortest text that parses back to the same double:
    // 0.1 becomes "0.1", where std::to_string would give "0.100000". A whole number such as 3.0
    // becomes "3", which LongValue can read as well.
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, d);
    return ec == std::errc() ? std::string(buf, end) : std::to_string(d);
}

std::string DefaultText(const DefaultValue& v) {
    struct {
        std::string operator()(bool b) const { return b ? "true" : "false"; }
        std::string operator()(std::int64_t i) const { return std::to_string(i); }
        std::string operator()(double d) const { return Shortest(d); }
        std::string operator()(const std::string& s) const { return s; }
    } text;
    return std::visit(text, v);
}

// Being noreturn lets BooleanValue end in this call without a return statement after it.
[[noreturn]] void Unreadable(const std::string& text, std::string_view as) {
    throw FirebaseException("value '" + text + "' cannot be read as " + std::string(as));
}

// A task that fails on the SDK thread at once: the answer a phone without the services gives.
template <class T>
Task<T> FaultedSoon(FirebaseSdk& sdk) {
    // The closure holds a copy of the task, and copies share state, so failing the copy fails the
    // one returned. Posting with no delay still moves the failure to the SDK thread, as with real
    // answers.
    Task<T> task;
    sdk.thread->Post(0, [task]() mutable { task.SetException(kUnavailable); });
    return task;
}

constexpr double kOfflinePollSeconds = 1.0;

// A value of another type in place of each leaf: numbers and booleans turn into text, text into a number.
nlohmann::json WrongTyped(const nlohmann::json& v) {
    // Containers keep their keys and lengths and only the leaves change: {"a":1,"b":["x",true]}
    // becomes {"a":"wrong-type","b":[7,"wrong-type"]}. A null leaf turns into text too.
    if (v.is_object()) {
        nlohmann::json out = nlohmann::json::object();
        for (auto it = v.begin(); it != v.end(); ++it) out[it.key()] = WrongTyped(it.value());
        return out;
    }
    if (v.is_array()) {
        nlohmann::json out = nlohmann::json::array();
        for (const auto& e : v) out.push_back(WrongTyped(e));
        return out;
    }
    if (v.is_string()) return 7;
    return "wrong-type";
}

// The text the server hands out for a value under `corrupt`.
std::string ServedText(const nlohmann::json& value, RemoteCorruption corrupt) {
    switch (corrupt) {
        case RemoteCorruption::None:
            break;
        case RemoteCorruption::WrongTypes:
            if (value.is_string()) {
                // Text that holds JSON (an "AdsSettings" given as a string) is spoiled inside.
                nlohmann::json inner = nlohmann::json::parse(value.get<std::string>(), nullptr, false);
                // With exceptions off, unparsable text yields a discarded value, which is neither
                // object nor array. Plain text such as hello and scalar text such as 5 therefore
                // pass through unchanged below.
                if (inner.is_object() || inner.is_array()) return WrongTyped(inner).dump();
                return value.get<std::string>();
            }
            // A bare number or boolean is served as the text wrong-type without quotes, since
            // ServerText returns strings as they are; objects and arrays are served as JSON text.
            return ServerText(WrongTyped(value));
        case RemoteCorruption::MalformedJson: {
            const std::string text = ServerText(value);
            nlohmann::json inner = nlohmann::json::parse(text, nullptr, false);
            // Cut short in the middle, as a truncated download is.
            if (inner.is_object() || inner.is_array()) return text.substr(0, text.size() / 2);
            return text;
        }
    }
    return ServerText(value);
}

}  // namespace

std::string_view ToString(ValueSource source) { return NameOf(source, kSourceNames); }
std::string_view ToString(ConsentType type) { return NameOf(type, kConsentTypeNames); }
std::string_view ToString(ConsentStatus status) { return NameOf(status, kConsentStatusNames); }

std::function<void(std::function<void()>)> detail::MainThreadPoster() {
    // The queue is looked up when the poster is made, not when it runs on the completing thread.
    // The closure keeps a bare pointer, so the queue must outlive it.
    engine::MainThreadQueue* queue = &engine::Runtime::Current().mainQueue();
    return [queue](std::function<void()> fn) { queue->Post(std::move(fn)); };
}

std::string ServerText(const nlohmann::json& value) {
    if (value.is_string()) return value.get<std::string>();
    return value.dump();
}

// ---- app ----

Task<DependencyStatus> FirebaseApp::CheckAndFixDependenciesAsync() {
    FirebaseSdk& sdk = Sdk();
    const FirebaseProfile& profile = sdk.device.profile.firebase;
    // Copied now, so a profile change during the latency does not alter this check's answer.
    const DependencyStatus answer = profile.dependencies;
    Task<DependencyStatus> task;
    sdk.thread->Post(profile.latency, [&sdk, task, answer]() mutable {
        {
            std::lock_guard lock(sdk.mutex);
            sdk.status = answer;
        }
        // The state is updated before the task completes, so a continuation already sees the new
        // status. The lock must be released by now: continuations run inside this call and may
        // call back into functions that take the same mutex.
        task.SetResult(answer);
    });
    return task;
}

DependencyStatus FirebaseApp::LastDependencyStatus() {
    FirebaseSdk& sdk = Sdk();
    std::lock_guard lock(sdk.mutex);
    return sdk.status;
}

// ---- Analytics ----

void FirebaseAnalytics::SetAnalyticsCollectionEnabled(bool enabled) {
    FirebaseSdk& sdk = Sdk();
    std::lock_guard lock(sdk.mutex);
    sdk.collection = enabled;
}

bool FirebaseAnalytics::AnalyticsCollectionEnabled() {
    FirebaseSdk& sdk = Sdk();
    std::lock_guard lock(sdk.mutex);
    return sdk.collection;
}

void FirebaseAnalytics::LogEvent(std::string_view name) { LogEvent(name, {}); }

void FirebaseAnalytics::LogEvent(std::string_view name, std::span<const Parameter> parameters) {
    FirebaseSdk& sdk = Sdk();
    {
        std::lock_guard lock(sdk.mutex);
        // The lock covers only this test, so the trace record below is built and written without
        // holding it.
        if (sdk.status != DependencyStatus::Available || !sdk.collection) return;
    }
    const engine::Trace& trace = engine::Runtime::Current().trace();
    if (!trace.Enabled()) return;
    // An array of pairs keeps the parameters' order and any repeated names, which an object keyed
    // by name would merge.
    engine::TraceFields params = engine::TraceFields::array();
    for (const Parameter& p : parameters) {
        engine::TraceFields pair = engine::TraceFields::array();
        pair.push_back(p.name);
        std::visit([&pair](const auto& v) { pair.push_back(v); }, p.value);
        params.push_back(std::move(pair));
    }
    trace.Emit("analytics",
               engine::TraceFields{{"service", "Firebase"}, {"name", name}, {"params", std::move(params)}});
}

void FirebaseAnalytics::SetConsent(std::span<const std::pair<ConsentType, ConsentStatus>> consent) {
    FirebaseSdk& sdk = Sdk();
    {
        std::lock_guard lock(sdk.mutex);
        // A change made before the services are available is dropped whole: nothing is stored and
        // no record is written.
        if (sdk.status != DependencyStatus::Available) return;
        for (const auto& [type, status] : consent) {
            const auto i = static_cast<std::size_t>(type);
            if (i < sdk.consent.size()) sdk.consent[i] = status;
        }
    }
    engine::TraceFields fields{{"service", "Firebase"}};
    // Assigning by key leaves the last status for a type listed twice, matching what the loop
    // above stored.
    for (const auto& [type, status] : consent) fields[std::string(ToString(type))] = ToString(status);
    engine::Runtime::Current().trace().Emit("consent", std::move(fields));
}

ConsentStatus FirebaseAnalytics::Consent(ConsentType type) {
    FirebaseSdk& sdk = Sdk();
    std::lock_guard lock(sdk.mutex);
    const auto i = static_cast<std::size_t>(type);
    return i < sdk.consent.size() ? sdk.consent[i] : ConsentStatus::Granted;
}

// ---- Remote Config values ----

bool ConfigValue::BooleanValue() const {
    if (source_ == ValueSource::StaticValue) return false;
    const std::string t = Lower(text_);
    if (t == "1" || t == "true" || t == "t" || t == "yes" || t == "y" || t == "on") return true;
    if (t.empty() || t == "0" || t == "false" || t == "f" || t == "no" || t == "n" || t == "off")
        return false;
    Unreadable(text_, "a boolean");
}

std::int64_t ConfigValue::LongValue() const {
    // Needed before parsing, because a static value has empty text and empty text is an error
    // here: a missing key reads 0, while a default of "" throws.
    if (source_ == ValueSource::StaticValue) return 0;
    std::int64_t v = 0;
    const char* end = text_.data() + text_.size();
    auto [p, ec] = std::from_chars(text_.data(), end, v);
    // The whole text must be consumed: "12abc" and "3.5" stop early and throw, " 12" fails because
    // from_chars skips no whitespace, and a number beyond 64 bits reports an error code.
    if (ec != std::errc() || p != end || text_.empty()) Unreadable(text_, "a long");
    return v;
}

double ConfigValue::DoubleValue() const {
    if (source_ == ValueSource::StaticValue) return 0;
    double v = 0;
    const char* end = text_.data() + text_.size();
    // from_chars ignores the locale, so the decimal separator is a point everywhere; exponents are
    // accepted, so "1e3" reads as 1000.
    auto [p, ec] = std::from_chars(text_.data(), end, v);
    if (ec != std::errc() || p != end || text_.empty()) Unreadable(text_, "a double");
    return v;
}

// ---- Remote Config ----

Task<void> FirebaseRemoteConfig::SetDefaultsAsync(std::map<std::string, DefaultValue, std::less<>> defaults) {
    FirebaseSdk& sdk = Sdk();
    if (!sdk.Available()) return FaultedSoon<void>(sdk);
    TextMap texts;
    // Values become text on the caller's side, so the SDK thread only has to move the finished
    // table in.
    for (const auto& [key, value] : defaults) texts.emplace(key, DefaultText(value));
    Task<void> task;
    sdk.thread->Post(0, [&sdk, task, texts = std::move(texts)]() mutable {
        {
            std::lock_guard lock(sdk.mutex);
            sdk.defaults = std::move(texts);
        }
        task.SetResult();
    });
    return task;
}

namespace {

// The server's answer `latency` after the network is there; a fetch made offline waits for it, checking once
// a second, as the SDK's pending request goes out when the connection comes back.
void Answer(FirebaseSdk& sdk, Task<void> task, LastFetchStatus outcome, double latency, TextMap server) {
    // The latency starts once a check finds the network. With a fetch at 0 s, the network back at
    // 2.5 s and a latency of 0.3 s, checks run at 1, 2 and 3 s and the answer comes at 3.3 s.
    // Losing the network after that check no longer affects the answer.
    if (!Phone::Current().networkReachable()) {
        sdk.thread->Post(kOfflinePollSeconds,
                         [&sdk, task, outcome, latency, server = std::move(server)]() mutable {
                             Answer(sdk, std::move(task), outcome, latency, std::move(server));
                         });
        return;
    }
    sdk.thread->Post(latency, [&sdk, task, outcome, server = std::move(server)]() mutable {
        {
            std::lock_guard lock(sdk.mutex);
            sdk.info.lastFetchStatus = outcome;
            // Other outcomes leave the earlier fetched values and fetchTime alone, so the cache
            // window still runs from the last success.
            if (outcome == LastFetchStatus::Success) {
                sdk.fetched = std::move(server);
                // Counts up even when the values equal the previous ones, so the next activation
                // reports a change.
                ++sdk.fetchedVersion;
                sdk.info.fetchTime = sdk.device.sdk.Now();
                sdk.succeededOnce = true;
            }
        }
        // A Pending outcome completes the task without an error although no values arrived; only
        // Info().lastFetchStatus tells it from a success.
        if (outcome == LastFetchStatus::Failure)
            task.SetException("fetch failed");
        else
            task.SetResult();
    });
}

}  // namespace

Task<void> FirebaseRemoteConfig::FetchAsync(double cacheExpirationSeconds) {
    FirebaseSdk& sdk = Sdk();
    if (!sdk.Available()) return FaultedSoon<void>(sdk);
    const FirebaseProfile& profile = sdk.device.profile.firebase;
    const double now = sdk.device.sdk.Now();
    bool cached = false;
    {
        std::lock_guard lock(sdk.mutex);
        // Zero or a negative expiration skips the cache. After a success at 10 s with an
        // expiration of 3600, fetches before 3610 s are cached and one at exactly 3610 s goes to
        // the server. A cached answer leaves fetchTime unchanged, so it does not extend the
        // window.
        cached = cacheExpirationSeconds > 0 && sdk.succeededOnce &&
                 now - sdk.info.fetchTime < cacheExpirationSeconds;
    }
    Task<void> task;
    if (cached) {
        // Within the cache window the SDK answers from what it has, without the server.
        sdk.thread->Post(0, [&sdk, task]() mutable {
            {
                std::lock_guard lock(sdk.mutex);
                sdk.info.lastFetchStatus = LastFetchStatus::Success;
            }
            task.SetResult();
        });
        return task;
    }
    TextMap server;
    // The values are captured at the call, so later profile changes do not reach a fetch already
    // under way, even one waiting offline. Null entries are left out, so after activation those
    // keys fall back to their defaults.
    if (profile.remote.is_object())
        for (auto it = profile.remote.begin(); it != profile.remote.end(); ++it)
            if (!it.value().is_null()) server.emplace(it.key(), ServedText(it.value(), profile.corrupt));
    const LastFetchStatus outcome = profile.fetch;
    const double latency = profile.latency;

    // Tested after the cache, so a cached fetch is not refused, and before the network, so
    // throttling wins when both apply. With throttledFor 60 and a fetch at 45 s, retryAfter is 15.
    if (now < profile.throttledFor) {
        // The server still counts a recent fetch: refused until the window has passed.
        TraceFault("Firebase", "throttled", engine::TraceFields{{"retryAfter", profile.throttledFor - now}});
        sdk.thread->Post(latency, [&sdk, task]() mutable {
            {
                std::lock_guard lock(sdk.mutex);
                sdk.info.lastFetchStatus = LastFetchStatus::Failure;
            }
            task.SetException("fetch throttled");
        });
        return task;
    }
    if (!Phone::Current().networkReachable()) {
        const bool pending = profile.offlineFetch == OfflineFetch::Pending;
        TraceFault("Firebase", "offline", engine::TraceFields{{"op", "fetch"}, {"pending", pending}});
        if (!pending) {
            sdk.thread->Post(latency, [&sdk, task]() mutable {
                {
                    std::lock_guard lock(sdk.mutex);
                    sdk.info.lastFetchStatus = LastFetchStatus::Failure;
                }
                task.SetException("fetch failed: the network is unavailable");
            });
            return task;
        }
        {
            std::lock_guard lock(sdk.mutex);
            // Set at once, so Info() shows Pending during the wait; the closure posted by Answer
            // later overwrites it with the real outcome.
            sdk.info.lastFetchStatus = LastFetchStatus::Pending;
        }
    }
    // Only a Success outcome delivers values, so with any other there is nothing spoiled to
    // record.
    if (profile.corrupt != RemoteCorruption::None && outcome == LastFetchStatus::Success)
        TraceFault("Firebase", "corrupt", engine::TraceFields{{"mode", ToString(profile.corrupt)}});
    Answer(sdk, task, outcome, latency, std::move(server));
    return task;
}

Task<bool> FirebaseRemoteConfig::ActivateAsync() {
    FirebaseSdk& sdk = Sdk();
    if (!sdk.Available()) return FaultedSoon<bool>(sdk);
    Task<bool> task;
    sdk.thread->Post(0, [&sdk, task]() mutable {
        bool changed = false;
        {
            std::lock_guard lock(sdk.mutex);
            // Compares what has arrived by the time this closure runs: a fetch still within its
            // latency is not included and needs another activation.
            if (sdk.fetchedVersion != sdk.activeVersion) {
                // The whole table is replaced, so a key missing from the latest fetch loses its
                // older remote value.
                sdk.active = sdk.fetched;
                sdk.activeVersion = sdk.fetchedVersion;
                changed = true;
            }
        }
        task.SetResult(changed);
    });
    return task;
}

ConfigInfo FirebaseRemoteConfig::Info() {
    FirebaseSdk& sdk = Sdk();
    std::lock_guard lock(sdk.mutex);
    return sdk.info;
}

ConfigValue FirebaseRemoteConfig::GetValue(std::string_view key) {
    FirebaseSdk& sdk = Sdk();
    std::lock_guard lock(sdk.mutex);
    // Reads fail by throwing straight away, as there is no task to carry the error.
    if (sdk.status != DependencyStatus::Available) throw FirebaseException(kUnavailable);
    // With a default of "10" and a fetched "25", the key reads "10" until activation and "25" as a
    // RemoteValue afterwards.
    if (auto it = sdk.active.find(key); it != sdk.active.end()) return {it->second, ValueSource::RemoteValue};
    if (auto it = sdk.defaults.find(key); it != sdk.defaults.end())
        return {it->second, ValueSource::DefaultValue};
    return {};
}

}  // namespace platform::firebase
