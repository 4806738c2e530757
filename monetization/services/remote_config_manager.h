#pragma once
#include <atomic>
#include <concepts>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "engine/json_fields.h"

namespace platform::firebase {
template <class T>
class Task;
}

namespace Monetization::Runtime::RemoteConfig {

// Where a remote value came from; the numbering equals Firebase's value sources.
enum class FetchSource : int { StaticValue = 0, RemoteValue = 1, DefaultValue = 2 };
std::string_view ToString(FetchSource source);  // "StaticValue", "RemoteValue", "DefaultValue"

// The kinds a remote value can be read as.
template <class T>
concept RemoteValueType =
    std::same_as<T, bool> || std::same_as<T, std::int32_t> || std::same_as<T, std::int64_t> ||
    std::same_as<T, float> || std::same_as<T, double> || std::same_as<T, std::string>;

template <class T>
struct RemoteValue {
    T Value{};
    FetchSource Source = FetchSource::StaticValue;

    RemoteValue() = default;
    RemoteValue(T value, FetchSource source) : Value(std::move(value)), Source(source) {}
};

// A local default, kept with the type it was registered with: a lookup takes it only as exactly that type
// (a float default is not read as a double). A string literal registers a string.
using LocalValue = std::variant<bool, std::int32_t, std::int64_t, float, double, std::string>;

// The remote switches read by ads, the connectivity panel, the rating prompt and the game's screens. Built
// from the JSON of "AdsSettings"; also the shape of the asset "Configurations/DefaultRemoteSettings".
struct RemoteConfiguration {
    bool ShowInternetPopup = true;
    bool UseAdmobCollapsible = true;
    bool DelayInterstitialOnRewardedAd = true;
    bool DisableMaxOn2GBDevices = true;
    int NextInterstitialDelay = 10;  // seconds
    int UpgradeBtnsShowLevel = 1;
    bool ShowMetaLevel = true;
    int RateUsLevel = 5;
    bool MenuUpgradesCase = true;

    template <class V>
    void Fields(V& v) {
        v("ShowInternetPopup", ShowInternetPopup);
        v("UseAdmobCollapsible", UseAdmobCollapsible);
        v("DelayInterstitialOnRewardedAd", DelayInterstitialOnRewardedAd);
        v("DisableMaxOn2GBDevices", DisableMaxOn2GBDevices);
        v("NextInterstitialDelay", NextInterstitialDelay, engine::InRange(0, 3600));
        v("UpgradeBtnsShowLevel", UpgradeBtnsShowLevel);
        v("ShowMetaLevel", ShowMetaLevel);
        v("RateUsLevel", RateUsLevel);
        v("MenuUpgradesCase", MenuUpgradesCase);
    }
    bool operator==(const RemoteConfiguration&) const = default;
};

class BaseRemoteConfigService {
public:
    using HandlerId = std::uint64_t;  // 0 is never handed out

    BaseRemoteConfigService();
    virtual ~BaseRemoteConfigService();
    BaseRemoteConfigService(const BaseRemoteConfigService&) = delete;
    BaseRemoteConfigService& operator=(const BaseRemoteConfigService&) = delete;

    // OnFetchComplete add and remove, lock-free from any thread; handlers run in the order added.
    HandlerId AddOnFetchComplete(std::function<void()> handler);
    void RemoveOnFetchComplete(HandlerId id);

    virtual void Initialize() = 0;
    virtual void AddOrUpdateValue(std::string_view key, LocalValue value) = 0;
    template <RemoteValueType T>
    RemoteValue<T> GetRemoteValue(std::string_view key) {
        RemoteValue<T> out;
        Read(key, ValueSlot(&out.Value), out.Source);
        return out;
    }
    // Runs every handler; one that throws is logged under Firebase and the rest still run.
    void InvokeOnFetchComplete();

protected:
    using ValueSlot = std::variant<bool*, std::int32_t*, std::int64_t*, float*, double*, std::string*>;
    // Fills `value` (starting empty) and `source` (starting StaticValue).
    virtual void Read(std::string_view key, ValueSlot value, FetchSource& source) = 0;

private:
    struct Handlers {
        std::vector<std::pair<HandlerId, std::function<void()>>> list;
    };
    std::atomic<std::shared_ptr<const Handlers>> onFetchComplete_;
    std::atomic<HandlerId> nextHandler_{1};
};

// Remote values from Firebase Remote Config, with the local defaults behind them.
class FirebaseRemoteConfigService final : public BaseRemoteConfigService {
public:
    FirebaseRemoteConfigService();
    ~FirebaseRemoteConfigService() override;

    // Hands the local defaults to Firebase, then fetches (zero cache expiration) and activates.
    void Initialize() override;
    void AddOrUpdateValue(std::string_view key, LocalValue value) override;
    const std::map<std::string, LocalValue, std::less<>>& Defaults() const { return defaults; }

protected:
    // First Firebase (only while its dependencies are available), then the local defaults, then empty.
    void Read(std::string_view key, ValueSlot value, FetchSource& source) override;

private:
    void FetchDataAsync();
    void FetchComplete(const platform::firebase::Task<void>& fetchTask);
    bool GetValueFromRemote(std::string_view key, ValueSlot value, FetchSource& source);
    bool GetValueFromDefaults(std::string_view key, ValueSlot value, FetchSource& source) const;

    std::map<std::string, LocalValue, std::less<>> defaults;
    // SDK continuations hold it weakly: a service disposed meanwhile is not called back.
    std::shared_ptr<FirebaseRemoteConfigService*> self_;
};

// The layer's remote configuration; process-lifetime state, main thread.
class RemoteConfigManager {
public:
    static constexpr std::string_view REMOTE_KEY = "AdsSettings";
    using HandlerId = BaseRemoteConfigService::HandlerId;

    RemoteConfigManager() = delete;

    // The settings object, built on first use from whatever "AdsSettings" yields then. Read at the moment of
    // use: Dispose() destroys it.
    static const RemoteConfiguration& Configuration();
    // Creates the object with its defaults when absent, then overwrites the fields present in the JSON of
    // "AdsSettings". Text that is not a JSON object is logged as an error and leaves the object as it was.
    static void CreateAndUpdateConfig();
    // CreateAndUpdateConfig joins OnFetchComplete, then the service starts (defaults, fetch, activate).
    static void Initialize();
    static HandlerId AddOnFetchComplete(std::function<void()> handler);
    static void RemoveOnFetchComplete(HandlerId id);
    static void AddOrUpdateValue(std::string_view key, LocalValue value);
    template <RemoteValueType T>
    static RemoteValue<T> GetRemoteValue(std::string_view key) {
        return remoteConfig().GetRemoteValue<T>(key);
    }
    // Drops the settings object and replaces the service by a fresh one (handlers and defaults go with it).
    static void Dispose();

    // The current service (a FirebaseRemoteConfigService).
    static BaseRemoteConfigService& remoteConfig();
};

}  // namespace Monetization::Runtime::RemoteConfig
