#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

// The simulated AppMetrica analytics SDK: activation, events with JSON payloads, ad revenue, external
// attribution and crash reports. Reports are accepted on the calling thread (the main thread, or a task of
// an SDK thread while the main thread waits) and written to the trace at once, so the trace shows them in
// the order the app made them. Nothing is accepted before activation.
//
// The API key is a credential of the app: it is kept for the session and never written to a log line or a
// trace record, not even with the SDK's logs switched on.
namespace platform {

struct AdjustAttribution;

struct AppMetricaConfig {
    std::string apiKey;
    bool sessionsAutoTracking = true;
    bool nativeCrashReporting = true;
    bool crashReporting = true;
    int sessionTimeout = 10;  // seconds
    bool logs = false;
    bool firstActivationAsUpdate = false;
};

// AppMetrica's own ad-type numbering.
enum class AppMetricaAdType : int { Banner = 0, Interstitial = 1, Mrec = 2, Native = 3, Rewarded = 4, Other = 5 };
std::string_view ToString(AppMetricaAdType type);

struct AppMetricaAdRevenue {
    double adRevenue = 0;
    std::string currency;
    std::optional<AppMetricaAdType> adType;
    std::optional<std::string> adNetwork;
    std::optional<std::string> adUnitId;
    std::optional<std::string> adPlacementName;
    // Insertion order is kept, as the record is handed over.
    std::vector<std::pair<std::string, std::string>> payload;
};

// An attribution from another SDK, handed to AppMetrica as it came.
struct AppMetricaExternalAttribution {
    std::string source;  // "adjust"
    nlohmann::ordered_json value = nlohmann::ordered_json::object();
};
// The external attribution AppMetrica builds from an Adjust attribution.
AppMetricaExternalAttribution ExternalAttributionFromAdjust(const AdjustAttribution& attribution);

class AppMetrica {
public:
    AppMetrica() = default;  // for the process statics; use Current()
    AppMetrica(const AppMetrica&) = delete;
    AppMetrica& operator=(const AppMetrica&) = delete;

    // The current process's SDK.
    static AppMetrica& Current();

    // Starts the SDK for this process. An empty API key is refused (false; one console error, the key is not
    // shown). A second activation keeps the first configuration, as the real SDK does, and returns true.
    bool Activate(const AppMetricaConfig& config);
    bool IsActivated() const { return activated_; }
    // The configuration in use, without its key: for tests and diagnostics.
    std::optional<AppMetricaConfig> ConfigurationWithoutKey() const;

    // Trace `analytics` {service, name[, json]}: `json` is the text exactly as given. False before
    // activation or for an empty name (nothing is recorded).
    bool ReportEvent(std::string_view name);
    bool ReportEvent(std::string_view name, std::string_view json);
    // Trace `revenue` with the record's fields as handed over.
    bool ReportAdRevenue(const AppMetricaAdRevenue& revenue);
    // Names under which attributions and crash reports appear in the trace's `analytics` records.
    static constexpr std::string_view kExternalAttributionEvent = "external_attribution";
    static constexpr std::string_view kUnhandledExceptionEvent = "unhandled_exception";
    // Trace `analytics` {service, name: "external_attribution", json: {"source":..,"value":{..}}}.
    bool ReportExternalAttribution(const AppMetricaExternalAttribution& attribution);
    // Trace `analytics` {service, name: "unhandled_exception", json: {"message":..,"stackTrace":..}}; only
    // while crash reporting is on.
    bool ReportUnhandledException(std::string_view message, std::string_view stackTrace);

private:
    bool Accepts(std::string_view what) const;
    void SdkLog(std::string_view line) const;

    bool activated_ = false;
    AppMetricaConfig config_;
};

}  // namespace platform
