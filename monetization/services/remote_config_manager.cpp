/*
 * Serves remote settings: a value is asked of Firebase first, then of the locally registered
 * defaults, and otherwise stays empty. The service runs a chain in which Initialize hands the
 * defaults to the SDK, then fetches, activates and calls the fetch-complete handlers. The static
 * manager keeps one service and one settings object in the runtime's state, and the handler it
 * registers rewrites that object from JSON after a successful fetch. Defaults have to be added
 * before Initialize for the SDK to receive them.
 */
#include "monetization/services/remote_config_manager.h"

#include <fmt/format.h>

#include <charconv>
#include <cstdlib>
#include <limits>
#include <stdexcept>

#include "engine/json_fields.h"
#include "engine/runtime.h"
#include "monetization/core/message.h"
#include "monetization/services/firebase_analytics_service.h"
#include "platform/firebase.h"

namespace Monetization::Runtime::RemoteConfig {

using Logger::Message;
using Logger::Tag;
namespace fb = platform::firebase;

namespace {

// Set on the main thread when the layer's dependency check reports Available, not when the SDK knows it.
bool FirebaseDependenciesAvailable() { return Analytics::FirebaseAnalyticsNetwork::DependenciesAvailable(); }

// Gives the shortest decimal text that reads back as the same value: 0.15f becomes "0.15" and 1e20
// becomes "1e+20". A double needs at most 24 characters this way, so to_string is only a fallback.
template <class F>
std::string Shortest(F value) {
    char buf[64];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value);
    return ec == std::errc() ? std::string(buf, end) : std::to_string(value);
}

// A value as the layer's log lines print it: booleans as True/False, numbers in their shortest exact form.
struct ValueText {
    std::string operator()(const bool* v) const { return *v ? "True" : "False"; }
    std::string operator()(const std::int32_t* v) const { return std::to_string(*v); }
    std::string operator()(const std::int64_t* v) const { return std::to_string(*v); }
    std::string operator()(const float* v) const { return Shortest(*v); }
    std::string operator()(const double* v) const { return Shortest(*v); }
    std::string operator()(const std::string* v) const { return *v; }
};

template <class Slot>
std::string TextOf(const Slot& slot) {
    return std::visit([](auto* p) { return ValueText{}(p); }, slot);
}

// What Firebase is handed for a local default. A float goes over as the double its shortest text names, so
// 0.15f arrives as 0.15, as the SDK's text form of the value would have it.
fb::DefaultValue ToFirebase(const LocalValue& v) {
    struct {
        fb::DefaultValue operator()(bool b) const { return b; }
        fb::DefaultValue operator()(std::int32_t i) const { return static_cast<std::int64_t>(i); }
        fb::DefaultValue operator()(std::int64_t i) const { return i; }
        // A plain cast would widen 0.15f to about 0.150000006, and Firebase would keep that longer
        // number as the default.
        fb::DefaultValue operator()(float f) const { return std::strtod(Shortest(f).c_str(), nullptr); }
        fb::DefaultValue operator()(double d) const { return d; }
        fb::DefaultValue operator()(const std::string& s) const { return s; }
    } convert;
    return std::visit(convert, v);
}

std::string_view TypeName(const LocalValue& v) {
    // Indexed by the variant's position, so the order must follow LocalValue's alternatives: a
    // float has index 3 and gives "float".
    constexpr std::string_view names[] = {"bool", "int", "long", "float", "double", "string"};
    return names[v.index()];
}

struct RemoteConfigState {
    // The service exists from the start, so handlers and defaults can be added before Initialize.
    // The settings object stays null until it is first needed.
    std::unique_ptr<BaseRemoteConfigService> remoteConfig = std::make_unique<FirebaseRemoteConfigService>();
    std::unique_ptr<RemoteConfiguration> m_Configuration;
};

RemoteConfigState& State() { return engine::Runtime::Current().Static<RemoteConfigState>(); }

}  // namespace

std::string_view ToString(FetchSource source) {
    switch (source) {
        case FetchSource::StaticValue:
            return "StaticValue";
        case FetchSource::RemoteValue:
            return "RemoteValue";
        case FetchSource::DefaultValue:
            return "DefaultValue";
    }
    return "Unknown";
}

// ---- BaseRemoteConfigService ----

BaseRemoteConfigService::BaseRemoteConfigService() : onFetchComplete_(std::make_shared<const Handlers>()) {}
BaseRemoteConfigService::~BaseRemoteConfigService() = default;

// Publishes a changed copy of the handler list instead of editing the shared one, so a running
// InvokeOnFetchComplete keeps a complete list. An empty handler uses up an id but is not stored;
// removing that id later changes nothing.
BaseRemoteConfigService::HandlerId BaseRemoteConfigService::AddOnFetchComplete(
    std::function<void()> handler) {
    const HandlerId id = nextHandler_.fetch_add(1, std::memory_order_relaxed);
    if (!handler) return id;
    std::shared_ptr<const Handlers> current = onFetchComplete_.load();
    for (;;) {
        auto next = std::make_shared<Handlers>(*current);
        // Copied, not moved, because a lost exchange repeats the loop and needs the handler again.
        // The failed exchange also puts the published list into `current`, so the next pass builds
        // on it and no concurrent change is lost.
        next->list.emplace_back(id, handler);
        if (onFetchComplete_.compare_exchange_weak(current, std::move(next))) return id;
    }
}

void BaseRemoteConfigService::RemoveOnFetchComplete(HandlerId id) {
    std::shared_ptr<const Handlers> current = onFetchComplete_.load();
    for (;;) {
        auto next = std::make_shared<Handlers>(*current);
        std::erase_if(next->list, [id](const auto& h) { return h.first == id; });
        // An equal size means the id was not in the list, so there is nothing to publish.
        if (next->list.size() == current->list.size()) return;
        if (onFetchComplete_.compare_exchange_weak(current, std::move(next))) return;
    }
}

void BaseRemoteConfigService::InvokeOnFetchComplete() {
    // A snapshot: handlers added or removed while these run take effect at the next fetch.
    const std::shared_ptr<const Handlers> handlers = onFetchComplete_.load();
    for (const auto& [id, handler] : handlers->list) {
        // One faulty handler must not keep the later ones (the settings object among them) from their turn.
        try {
            handler();
        } catch (const std::exception& e) {
            Message::LogError(Tag::Firebase, "RemoteConfig fetch-complete handler failed!");
            Message::LogException(Tag::Firebase, e);
        } catch (...) {
            Message::LogError(Tag::Firebase, "RemoteConfig fetch-complete handler failed!");
            Message::LogUnknownException(Tag::Firebase);
        }
    }
}

// ---- FirebaseRemoteConfigService ----

FirebaseRemoteConfigService::FirebaseRemoteConfigService()
    : self_(std::make_shared<FirebaseRemoteConfigService*>(this)) {}

FirebaseRemoteConfigService::~FirebaseRemoteConfigService() = default;

// Converts the defaults registered so far into a separate map for the SDK. The fetch starts in the
// continuation, so it begins only after the SDK has dealt with the defaults.
void FirebaseRemoteConfigService::Initialize() {
    engine::Debug::Log("Enabling firebase RemoteConfig");
    std::map<std::string, fb::DefaultValue, std::less<>> handOver;
    for (const auto& [key, value] : defaults) handOver.emplace(key, ToFirebase(value));
    std::weak_ptr<FirebaseRemoteConfigService*> weak = self_;
    fb::FirebaseRemoteConfig::SetDefaultsAsync(std::move(handOver))
        .ContinueWithOnMainThread([weak](const auto&) {
            if (auto self = weak.lock()) (*self)->FetchDataAsync();
        });
}

void FirebaseRemoteConfigService::FetchDataAsync() {
    engine::Debug::Log("RemoteConfig Fetching remote data...");
    std::weak_ptr<FirebaseRemoteConfigService*> weak = self_;
    fb::FirebaseRemoteConfig::FetchAsync(0).ContinueWithOnMainThread([weak](const fb::Task<void>& task) {
        if (auto self = weak.lock()) (*self)->FetchComplete(task);
    });
}

// Decides by the SDK's last fetch status, since a completed task may also have failed. On both
// early returns nothing is activated and the fetch-complete handlers do not run, so the settings
// stay as they were.
void FirebaseRemoteConfigService::FetchComplete(const fb::Task<void>& fetchTask) {
    if (!fetchTask.IsCompleted()) {
        engine::Debug::LogError("RemoteConfig Retrieval hasn't finished.");
        return;
    }
    const fb::ConfigInfo info = fb::FirebaseRemoteConfig::Info();
    if (info.lastFetchStatus != fb::LastFetchStatus::Success) {
        engine::Debug::LogError(
            fmt::format("RemoteConfig FetchComplete was unsuccessful info.LastFetchStatus : {}",
                        platform::ToString(info.lastFetchStatus)));
        return;
    }
    std::weak_ptr<FirebaseRemoteConfigService*> weak = self_;
    // `info` is captured by value because this function has returned by the time the continuation
    // runs. The task's bool is ignored: Firebase gives false when the values were already active,
    // and the handlers run then too.
    fb::FirebaseRemoteConfig::ActivateAsync().ContinueWithOnMainThread([weak, info](const fb::Task<bool>&) {
        auto self = weak.lock();
        if (!self) return;
        engine::Debug::Log(fmt::format("RemoteConfig data loaded and ready for use. Last fetch time {:.3f}.",
                                       info.fetchTime));
        (*self)->InvokeOnFetchComplete();
    });
}

// Replaces the whole variant on a known key, so an update may also change the type: once the int 5
// becomes the string "5", an int read finds no default there.
void FirebaseRemoteConfigService::AddOrUpdateValue(std::string_view key, LocalValue value) {
    if (auto it = defaults.find(key); it != defaults.end()) {
        Message::LogWarning(Tag::Firebase, "RemoteKey Updated : " + std::string(key));
        it->second = std::move(value);
    } else {
        Message::Log(Tag::Firebase, "RemoteKey Added : " + std::string(key));
        defaults.emplace(std::string(key), std::move(value));
    }
    engine::Debug::Log("defaults length " + std::to_string(defaults.size()));
}

// Returns true when the SDK delivered a value without throwing, whatever its source. False, from
// missing dependencies or a failed conversion, sends Read on to the local defaults.
bool FirebaseRemoteConfigService::GetValueFromRemote(std::string_view key, ValueSlot value,
                                                     FetchSource& source) {
    if (!FirebaseDependenciesAvailable()) return false;
    try {
        const fb::ConfigValue remote = fb::FirebaseRemoteConfig::GetValue(key);
        struct {
            const fb::ConfigValue& v;
            void operator()(bool* out) const { *out = v.BooleanValue(); }
            void operator()(std::int32_t* out) const {
                const std::int64_t l = v.LongValue();
                // Checked before the narrowing cast, which would change the number: 2147483648
                // throws here, is logged below and leaves *out untouched, so the local default
                // gets its turn.
                if (l < std::numeric_limits<std::int32_t>::min() ||
                    l > std::numeric_limits<std::int32_t>::max())
                    throw std::overflow_error("Value was either too large or too small for an Int32.");
                *out = static_cast<std::int32_t>(l);
            }
            void operator()(std::int64_t* out) const { *out = v.LongValue(); }
            void operator()(float* out) const { *out = static_cast<float>(v.DoubleValue()); }
            void operator()(double* out) const { *out = v.DoubleValue(); }
            void operator()(std::string* out) const { *out = v.StringValue(); }
        } read{remote};
        std::visit(read, value);
        source = static_cast<FetchSource>(static_cast<int>(remote.Source()));
    } catch (const std::exception& e) {
        Message::LogError(Tag::Firebase, "1st RemoteValue of key '" + std::string(key) + "' failed!");
        Message::LogException(Tag::Firebase, e);
        return false;
    }
    Message::Log(Tag::Firebase, fmt::format("1st RemoteValue of key '{}' is '{}' with source '{}'", key,
                                            TextOf(value), ToString(source)));
    return true;
}

// Fills the slot only if the stored alternative is exactly the slot's type: an int32 default of 5
// answers an int32 read, but an int64 read returns false and leaves value and source alone.
bool FirebaseRemoteConfigService::GetValueFromDefaults(std::string_view key, ValueSlot value,
                                                       FetchSource& source) const {
    auto it = defaults.find(key);
    if (it == defaults.end()) return false;
    const LocalValue& stored = it->second;
    const bool taken = std::visit(
        [&stored](auto* out) {
            using T = std::remove_pointer_t<decltype(out)>;
            const T* v = std::get_if<T>(&stored);
            if (v) *out = *v;
            return v != nullptr;
        },
        value);
    if (!taken) {
        // A default of another type would fail the cast; answer as if there were none instead.
        Message::LogError(
            Tag::Firebase,
            fmt::format("2nd RemoteValue of key '{}' failed! Its default is a {}.", key, TypeName(stored)));
        return false;
    }
    source = FetchSource::DefaultValue;
    Message::Log(Tag::Firebase, fmt::format("2nd RemoteValue of key '{}' is '{}' with source '{}'", key,
                                            TextOf(value), ToString(source)));
    return true;
}

// Stops at the first stage that answers. If neither does, the caller sees what GetRemoteValue
// started with, for example 0 for an int.
void FirebaseRemoteConfigService::Read(std::string_view key, ValueSlot value, FetchSource& source) {
    if (GetValueFromRemote(key, value, source)) return;
    if (GetValueFromDefaults(key, value, source)) return;
    Message::Log(Tag::Firebase, fmt::format("3rd RemoteValue of key '{}' is '{}' with source '{}'", key,
                                            TextOf(value), ToString(source)));
}

// ---- RemoteConfigManager ----

BaseRemoteConfigService& RemoteConfigManager::remoteConfig() { return *State().remoteConfig; }

const RemoteConfiguration& RemoteConfigManager::Configuration() {
    auto& state = State();
    // The object is created before the JSON is read, so the dereference below holds even when no
    // text is found.
    if (!state.m_Configuration) CreateAndUpdateConfig();
    return *state.m_Configuration;
}

void RemoteConfigManager::CreateAndUpdateConfig() {
    auto& state = State();
    // Created only when absent, so later fetches write into the same object and references to it
    // stay valid until Dispose. A field missing from new JSON keeps its previous value: after
    // {"RateUsLevel":3}, a text with only ShowMetaLevel leaves RateUsLevel at 3.
    if (!state.m_Configuration) state.m_Configuration = std::make_unique<RemoteConfiguration>();
    const std::string json = GetRemoteValue<std::string>(REMOTE_KEY).Value;
    if (json.empty()) return;
    const engine::JsonResult result =
        engine::OverwriteFromJson(*state.m_Configuration, std::string_view(json));
    if (!result) Message::LogError(Tag::Firebase, "RemoteConfig AdsSettings not applied: " + result.error);
}

void RemoteConfigManager::Initialize() {
    // Registered before the fetch starts, so handlers added after this call run later and see the
    // updated settings. Call it once per service, since a second call would add the handler again.
    remoteConfig().AddOnFetchComplete(&RemoteConfigManager::CreateAndUpdateConfig);
    remoteConfig().Initialize();
}

RemoteConfigManager::HandlerId RemoteConfigManager::AddOnFetchComplete(std::function<void()> handler) {
    return remoteConfig().AddOnFetchComplete(std::move(handler));
}

void RemoteConfigManager::RemoveOnFetchComplete(HandlerId id) { remoteConfig().RemoveOnFetchComplete(id); }

void RemoteConfigManager::AddOrUpdateValue(std::string_view key, LocalValue value) {
    remoteConfig().AddOrUpdateValue(key, std::move(value));
}

void RemoteConfigManager::Dispose() {
    auto& state = State();
    state.m_Configuration.reset();
    // Destroying the old service ends references obtained from remoteConfig() and releases self_,
    // so its pending continuations do nothing. Handler ids start at 1 again, so an old id must not
    // be used on the new service.
    state.remoteConfig = std::make_unique<FirebaseRemoteConfigService>();
}

}  // namespace Monetization::Runtime::RemoteConfig
