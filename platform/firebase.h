#pragma once
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "platform/device_profile.h"

// The simulated Firebase SDK: the dependency check, Analytics and Remote Config. Behaviour comes from the
// device profile's `firebase` section as it stands when a call is made; asynchronous answers are computed on
// the SDK's own thread (hub time, so on the virtual clock) and reach game code through Task continuations.
namespace platform::firebase {

using DependencyStatus = FirebaseDependencies;  // Available = 0
using LastFetchStatus = FetchStatus;            // Success 0, Failure 1, Pending 2

// Where a Remote Config value came from; the numbering is part of the contract.
enum class ValueSource : int { StaticValue = 0, RemoteValue = 1, DefaultValue = 2 };
std::string_view ToString(ValueSource source);

// What a failed task or an unreadable value carries.
class FirebaseException : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

namespace detail {
// Posts `fn` to the current process's main-thread queue (drained at the start of the next frame).
std::function<void(std::function<void()>)> MainThreadPoster();
}  // namespace detail

// The result of an asynchronous SDK call. Completed once, from the SDK thread; continuations registered
// before or after completion run exactly once. Copies share the same task.
template <class T>
class Task {
    using Stored = std::conditional_t<std::is_void_v<T>, std::monostate, T>;

public:
    Task() : state_(std::make_shared<State>()) {}

    // Finished, successfully or not.
    bool IsCompleted() const {
        std::lock_guard lock(state_->mutex);
        return state_->done;
    }
    bool IsFaulted() const {
        std::lock_guard lock(state_->mutex);
        return state_->done && state_->faulted;
    }
    bool IsCompletedSuccessfully() const {
        std::lock_guard lock(state_->mutex);
        return state_->done && !state_->faulted;
    }
    // Empty unless faulted.
    std::string Error() const {
        std::lock_guard lock(state_->mutex);
        return state_->error;
    }
    // The value of a successful task; throws FirebaseException when not completed successfully.
    template <class U = T>
        requires(!std::is_void_v<U>)
    U Result() const {
        std::lock_guard lock(state_->mutex);
        if (!state_->done) throw FirebaseException("Task has not completed");
        if (state_->faulted) throw FirebaseException(state_->error);
        return state_->value;
    }

    // Runs `fn` on the thread that completes the task (or at once when it already is complete).
    void ContinueWith(std::function<void(const Task&)> fn) const {
        std::unique_lock lock(state_->mutex);
        if (!state_->done) {
            state_->continuations.push_back(std::move(fn));
            return;
        }
        lock.unlock();
        fn(*this);
    }
    // Runs `fn` on the engine's main thread, always from the queue of a later frame drain, never inline.
    void ContinueWithOnMainThread(std::function<void(const Task&)> fn) const {
        auto post = detail::MainThreadPoster();
        ContinueWith(
            [post = std::move(post), fn = std::move(fn)](const Task& t) { post([fn, t] { fn(t); }); });
    }

    // SDK side.
    void SetResult(Stored value = {}) { Finish(false, std::move(value), {}); }
    void SetException(std::string error) { Finish(true, Stored{}, std::move(error)); }

private:
    struct State {
        mutable std::mutex mutex;
        bool done = false;
        bool faulted = false;
        Stored value{};
        std::string error;
        std::vector<std::function<void(const Task&)>> continuations;
    };

    void Finish(bool faulted, Stored value, std::string error) {
        std::vector<std::function<void(const Task&)>> run;
        {
            std::lock_guard lock(state_->mutex);
            if (state_->done) return;
            state_->done = true;
            state_->faulted = faulted;
            state_->value = std::move(value);
            state_->error = std::move(error);
            run.swap(state_->continuations);
        }
        for (auto& fn : run) fn(*this);
    }

    std::shared_ptr<State> state_;
};

// ---- the app ----

class FirebaseApp {
public:
    FirebaseApp() = delete;
    // Answers firebase.dependencies after firebase.latency seconds. The answer is also the SDK's own state:
    // until a check has answered Available, Analytics drops everything (no trace records), Remote Config
    // tasks fault and GetValue throws FirebaseException, as on a phone without the services.
    static Task<DependencyStatus> CheckAndFixDependenciesAsync();
    // The status of the last answered check; UnavailableOther before any.
    static DependencyStatus LastDependencyStatus();
};
// Names: platform::ToString(DependencyStatus) and platform::ToString(LastFetchStatus) (device_profile.h).

// ---- Analytics ----

enum class ConsentType : std::uint8_t { AnalyticsStorage, AdStorage, AdUserData, AdPersonalization };
enum class ConsentStatus : std::uint8_t { Granted, Denied };
std::string_view ToString(ConsentType type);      // "AnalyticsStorage", ...
std::string_view ToString(ConsentStatus status);  // "Granted", "Denied"

// One event parameter: integer (64-bit), floating-point or string.
struct Parameter {
    using Value = std::variant<std::int64_t, double, std::string>;
    std::string name;
    Value value;

    Parameter() = default;
    Parameter(std::string n, std::int64_t v) : name(std::move(n)), value(v) {}
    Parameter(std::string n, int v) : name(std::move(n)), value(static_cast<std::int64_t>(v)) {}
    Parameter(std::string n, double v) : name(std::move(n)), value(v) {}
    Parameter(std::string n, std::string v) : name(std::move(n)), value(std::move(v)) {}
    Parameter(std::string n, const char* v) : name(std::move(n)), value(std::string(v)) {}
};

// Every event that goes out is an `analytics` trace record
//     {service: "Firebase", name, params: [[name, value], ...]}
// and every consent change a `consent` record {service: "Firebase", <ConsentType>: <ConsentStatus>, ...}.
class FirebaseAnalytics {
public:
    FirebaseAnalytics() = delete;
    // Collection starts enabled, as the SDK ships; events logged while it is off are dropped.
    static void SetAnalyticsCollectionEnabled(bool enabled);
    static bool AnalyticsCollectionEnabled();
    static void LogEvent(std::string_view name);
    static void LogEvent(std::string_view name, std::span<const Parameter> parameters);
    // Applied in the order given; later entries for the same type win.
    static void SetConsent(std::span<const std::pair<ConsentType, ConsentStatus>> consent);
    // The status last set for `type`, Granted when never set (the SDK's default).
    static ConsentStatus Consent(ConsentType type);
};

// ---- Remote Config ----

// An in-app default as handed to the SDK.
using DefaultValue = std::variant<bool, std::int64_t, double, std::string>;

// A value with its readings. Remote Config keeps values as text; a reading that does not fit the text throws
// FirebaseException. A static value (no value anywhere) reads false / 0 / 0.0 / "".
class ConfigValue {
public:
    ConfigValue() = default;
    ConfigValue(std::string text, ValueSource source) : text_(std::move(text)), source_(source) {}

    // "true", "1", "yes", "y", "on", "t" (any case) and "false", "0", "no", "n", "off", "f", "" read as
    // booleans.
    bool BooleanValue() const;
    std::int64_t LongValue() const;
    double DoubleValue() const;
    const std::string& StringValue() const { return text_; }
    ValueSource Source() const { return source_; }

private:
    std::string text_;
    ValueSource source_ = ValueSource::StaticValue;
};

struct ConfigInfo {
    LastFetchStatus lastFetchStatus = LastFetchStatus::Success;  // of the last fetch that ended
    // Seconds of the phone's virtual clock at the last successful fetch; 0 before any.
    double fetchTime = 0;
};

class FirebaseRemoteConfig {
public:
    FirebaseRemoteConfig() = delete;
    // Replaces the in-app defaults; they take effect when the task completes (next SDK tick).
    static Task<void> SetDefaultsAsync(std::map<std::string, DefaultValue, std::less<>> defaults);
    // Asks the server (firebase.remote) unless a successful fetch lies within `cacheExpirationSeconds`;
    // answers firebase.fetch after firebase.latency. Failure faults the task; Success and Pending complete
    // it. Fetched values wait for ActivateAsync. Within firebase.throttledFor of the launch the server
    // refuses (faulted, "fetch throttled"); offline the fetch fails, or with firebase.offlineFetch Pending
    // waits for the network; firebase.corrupt spoils what a successful fetch brings. Each is a `fault`
    // record.
    static Task<void> FetchAsync(double cacheExpirationSeconds);
    // Makes the last fetched values current; true when that changed what is active.
    static Task<bool> ActivateAsync();
    static ConfigInfo Info();
    // Active fetched value, else in-app default, else a static value.
    static ConfigValue GetValue(std::string_view key);
};

// The text Remote Config keeps for a server value from the profile: strings as they are, everything else as
// compact JSON (an object given for "AdsSettings" becomes its JSON text).
std::string ServerText(const nlohmann::json& value);

}  // namespace platform::firebase
