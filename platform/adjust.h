#pragma once
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// The simulated Adjust attribution SDK: initialisation with an attribution callback, ad revenue and partner
// data sharing. The SDK works on its own thread ("Adjust"); the attribution it determines after start-up
// reaches the app through the SDK's main-thread hand-off, which the app may route into its own dispatcher.
// While the phone is offline the attribution waits (a `fault` record), and comes once the network is back.
// Tracked records are written to the trace when the app hands them over. Nothing is accepted before
// initialisation.
//
// The app token is a credential of the app: it is never written to a log line or a trace record, at any log
// level.
namespace platform {

class SdkThread;

enum class AdjustEnvironment : int { Sandbox = 0, Production = 1 };
enum class AdjustLogLevel : int { Verbose = 1, Debug = 2, Info = 3, Warn = 4, Error = 5, Assert = 6, Suppress = 7 };
std::string_view ToString(AdjustEnvironment environment);
std::string_view ToString(AdjustLogLevel level);

struct AdjustAttribution {
    std::string trackerToken;
    std::string trackerName;
    std::string network;
    std::string campaign;
    std::string adgroup;
    std::string creative;
    std::string clickLabel;
    std::string costType;
    std::optional<double> costAmount;
    std::string costCurrency;
};

struct AdjustConfig {
    std::string appToken;
    AdjustEnvironment environment = AdjustEnvironment::Sandbox;
    AdjustLogLevel logLevel = AdjustLogLevel::Info;
    // Runs through the main-thread hand-off when the SDK has determined a new attribution.
    std::function<void(const AdjustAttribution&)> attributionChanged;
};

struct AdjustAdRevenue {
    std::optional<std::string> source;  // "applovin_max_sdk", "admob_sdk", ...
    std::optional<double> revenue;
    std::optional<std::string> currency;
    std::optional<std::string> adRevenueNetwork;
    std::optional<std::string> adRevenueUnit;
    std::optional<std::string> adRevenuePlacement;

    void SetRevenue(double amount, std::string currencyCode) {
        revenue = amount;
        currency = std::move(currencyCode);
    }
};

struct AdjustThirdPartySharing {
    struct GranularOption {
        std::string partner;
        std::string key;
        std::string value;
    };
    std::optional<bool> isEnabled;  // unset: sharing itself is left as it is
    std::vector<GranularOption> granularOptions;

    void AddGranularOption(std::string partner, std::string key, std::string value) {
        granularOptions.push_back({std::move(partner), std::move(key), std::move(value)});
    }
};

class Adjust {
public:
    using HandOff = std::function<void(std::function<void()> action)>;
    // How long after initialisation the simulated attribution arrives, and what it says.
    static constexpr double kDefaultAttributionLatency = 1.0;
    static AdjustAttribution OrganicAttribution();

    Adjust();  // for the process statics; use Current()
    Adjust(const Adjust&) = delete;
    Adjust& operator=(const Adjust&) = delete;

    static Adjust& Current();

    // Where the SDK hands actions to the main thread; by default the engine's main-thread queue. Called from
    // the SDK's thread. Set it before InitSdk.
    void SetMainThreadHandOff(HandOff handOff);
    // What the simulated attribution says and when it comes (tests; set before InitSdk).
    void SetSimulatedAttribution(AdjustAttribution attribution, double latencySeconds);

    // Starts the SDK. A missing or malformed app token is refused (false; one console error that does not
    // show the token). A second call keeps the first configuration and returns false.
    bool InitSdk(AdjustConfig config);
    bool IsInitialized() const { return initialized_; }

    // Trace `revenue` {service, source, revenue, currency, adRevenueNetwork, adRevenueUnit,
    // adRevenuePlacement}. False before initialisation.
    bool TrackAdRevenue(const AdjustAdRevenue& adRevenue);
    // Trace `consent` {service, enabled, granularOptions: {partner: {key: value}}}. False before
    // initialisation.
    bool TrackThirdPartySharing(const AdjustThirdPartySharing& sharing);

private:
  // The attribution request, `delay` seconds from now on the SDK thread; offline it tries again every second.
  void PostAttribution(double delay, std::function<void(const AdjustAttribution&)> callback, bool waited);
  void SdkLog(AdjustLogLevel level, std::string_view line) const;

  bool initialized_ = false;
  AdjustLogLevel logLevel_ = AdjustLogLevel::Info;
  AdjustEnvironment environment_ = AdjustEnvironment::Sandbox;
  HandOff handOff_;
  AdjustAttribution attribution_ = OrganicAttribution();
  double attributionLatency_ = kDefaultAttributionLatency;
  SdkThread* thread_ = nullptr;
};

}  // namespace platform
