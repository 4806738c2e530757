/*
 * Turns analytics reports into trace records and optional console lines. Activate stores the
 * configuration and sets activated_, which the report methods test through Accepts; until then
 * they warn on the console and return false. An accepted report goes to the trace as an analytics
 * or revenue record and then to SdkLog, which prints only when the configuration asks for logs.
 * The return value tells whether the report was accepted, not whether a trace was being written.
 */
#include "platform/appmetrica.h"

#include <fmt/format.h>

#include "engine/runtime.h"
#include "platform/adjust.h"

namespace platform {
namespace {

constexpr std::string_view kService = "AppMetrica";

// An absent value becomes JSON null, so the key stays in the record. Both branches build an
// ordered_json because the conditional operator needs one common type.
template <class T>
nlohmann::ordered_json OrNull(const std::optional<T>& v) {
    return v ? nlohmann::ordered_json(*v) : nlohmann::ordered_json(nullptr);
}

}  // namespace

std::string_view ToString(AppMetricaAdType type) {
    switch (type) {
        case AppMetricaAdType::Banner: return "Banner";
        case AppMetricaAdType::Interstitial: return "Interstitial";
        case AppMetricaAdType::Mrec: return "Mrec";
        case AppMetricaAdType::Native: return "Native";
        case AppMetricaAdType::Rewarded: return "Rewarded";
        case AppMetricaAdType::Other: return "Other";
    }
    // Reached only by a value outside the enumerators; without a default case, compilers can warn
    // when a new enumerator is not handled.
    return "Other";
}

// Copies the fields in this order, which ordered_json keeps when the value is dumped. Only
// costAmount goes through OrNull: without a cost the value holds "costAmount":null.
AppMetricaExternalAttribution ExternalAttributionFromAdjust(const AdjustAttribution& a) {
    AppMetricaExternalAttribution out;
    out.source = "adjust";
    auto& v = out.value;
    v["trackerToken"] = a.trackerToken;
    v["trackerName"] = a.trackerName;
    v["network"] = a.network;
    v["campaign"] = a.campaign;
    v["adgroup"] = a.adgroup;
    v["creative"] = a.creative;
    v["clickLabel"] = a.clickLabel;
    v["costType"] = a.costType;
    v["costAmount"] = OrNull(a.costAmount);
    v["costCurrency"] = a.costCurrency;
    return out;
}

AppMetrica& AppMetrica::Current() { return engine::Runtime::Current().Static<AppMetrica>(); }

bool AppMetrica::Activate(const AppMetricaConfig& config) {
    // Tested before the key, so a repeated call returns true even with an empty key. The first
    // configuration's logs flag decides whether the line is shown.
    if (activated_) {
        SdkLog("AppMetrica: already activated; the first configuration stays in use");
        return true;
    }
    if (config.apiKey.empty()) {
        // Written straight to the console, since SdkLog is silent before activation. No member has
        // changed yet, so a later call with a key can still activate.
        engine::Runtime::Current().console().Write(engine::LogLevel::Error,
                                                   "AppMetrica: activation refused, the API key is empty");
        return false;
    }
    // Both members are set before the log call because SdkLog reads them; logging first would lose
    // the activation line.
    config_ = config;
    activated_ = true;
    SdkLog(fmt::format("AppMetrica: activated (sessions auto-tracking {}, session timeout {} s, crash reporting {}, "
                       "native crash reporting {})",
                       config_.sessionsAutoTracking, config_.sessionTimeout, config_.crashReporting,
                       config_.nativeCrashReporting));
    return true;
}

std::optional<AppMetricaConfig> AppMetrica::ConfigurationWithoutKey() const {
    if (!activated_) return std::nullopt;
    AppMetricaConfig c = config_;
    c.apiKey.clear();
    return c;
}

bool AppMetrica::Accepts(std::string_view what) const {
    if (activated_) return true;
    // Bypasses SdkLog, which would print nothing before activation.
    engine::Runtime::Current().console().Write(
        engine::LogLevel::Warning, fmt::format("AppMetrica: {} ignored, the SDK is not activated", what));
    return false;
}

void AppMetrica::SdkLog(std::string_view line) const {
    if (activated_ && config_.logs) engine::Runtime::Current().console().Write(engine::LogLevel::Info, line);
}

bool AppMetrica::ReportEvent(std::string_view name) {
    // Accepts runs first, so an SDK that is not activated warns even for an empty name; after
    // activation an empty name is refused without a message.
    if (!Accepts("event") || name.empty()) return false;
    engine::Runtime::Current().trace().Emit("analytics", engine::TraceFields{{"service", kService}, {"name", name}});
    SdkLog(fmt::format("AppMetrica: event received: {}", name));
    return true;
}

bool AppMetrica::ReportEvent(std::string_view name, std::string_view json) {
    if (!Accepts("event") || name.empty()) return false;
    // The text is stored as a string value and not parsed; the log line below shows only the name.
    engine::Runtime::Current().trace().Emit(
        "analytics", engine::TraceFields{{"service", kService}, {"name", name}, {"json", json}});
    SdkLog(fmt::format("AppMetrica: event received: {}", name));
    return true;
}

bool AppMetrica::ReportAdRevenue(const AppMetricaAdRevenue& r) {
    if (!Accepts("ad revenue")) return false;
    auto& trace = engine::Runtime::Current().trace();
    if (trace.Enabled()) {
        engine::TraceFields payload = engine::TraceFields::object();
        // A repeated key keeps its later value: ("a","1") then ("a","2") leaves "2". An empty
        // payload is recorded as {}, not null.
        for (const auto& [k, v] : r.payload) payload[k] = v;
        trace.Emit("revenue", engine::TraceFields{
                                  {"service", kService},
                                  {"adRevenue", r.adRevenue},
                                  {"currency", r.currency},
                                  {"adType", r.adType ? nlohmann::ordered_json(ToString(*r.adType))
                                                      : nlohmann::ordered_json(nullptr)},
                                  {"adNetwork", OrNull(r.adNetwork)},
                                  {"adUnitId", OrNull(r.adUnitId)},
                                  {"adPlacementName", OrNull(r.adPlacementName)},
                                  {"payload", std::move(payload)},
                              });
    }
    SdkLog(fmt::format("AppMetrica: ad revenue received: {} {}", r.adRevenue, r.currency));
    return true;
}

bool AppMetrica::ReportExternalAttribution(const AppMetricaExternalAttribution& a) {
    if (!Accepts("external attribution")) return false;
    auto& trace = engine::Runtime::Current().trace();
    if (trace.Enabled()) {
        const engine::TraceFields payload{{"source", a.source}, {"value", a.value}};
        // The payload is dumped to compact text so that json is a string here, as it is for an
        // ordinary event. The replace handler puts U+FFFD in place of invalid UTF-8, where the
        // default handler would throw out of the report.
        trace.Emit("analytics", engine::TraceFields{{"service", kService},
                                                    {"name", kExternalAttributionEvent},
                                                    {"json", payload.dump(-1, ' ', false, engine::TraceFields::error_handler_t::replace)}});
    }
    SdkLog(fmt::format("AppMetrica: external attribution received from {}", a.source));
    return true;
}

bool AppMetrica::ReportUnhandledException(std::string_view message, std::string_view stackTrace) {
    // With crash reporting off the report is dropped without a console message; only missing
    // activation warns.
    if (!Accepts("unhandled exception") || !config_.crashReporting) return false;
    auto& trace = engine::Runtime::Current().trace();
    if (trace.Enabled()) {
        const engine::TraceFields payload{{"message", message}, {"stackTrace", stackTrace}};
        trace.Emit("analytics", engine::TraceFields{{"service", kService},
                                                    {"name", kUnhandledExceptionEvent},
                                                    {"json", payload.dump(-1, ' ', false, engine::TraceFields::error_handler_t::replace)}});
    }
    SdkLog("AppMetrica: unhandled exception received");
    return true;
}

}  // namespace platform
