/*
 * Simulates the Adjust SDK for one process: it validates a configuration, answers with a canned
 * attribution and turns tracked calls into trace records. InitSdk comes first; it fixes the log
 * level and environment, makes the SDK thread and posts the attribution request there. That
 * request reposts itself while the phone is offline, then passes the app's callback through the
 * hand-off. The tracking calls write to the trace on the caller's thread and are refused until
 * initialisation has succeeded.
 */
#include "platform/adjust.h"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>

#include "engine/runtime.h"
#include "platform/device.h"
#include "platform/phone.h"

namespace platform {
namespace {

constexpr std::string_view kService = "Adjust";
// Adjust app tokens are twelve letters and digits.
constexpr std::size_t kAppTokenLength = 12;

// The length is compared first, so an eleven-letter token fails without its characters being
// looked at. The lambda takes unsigned char because isalnum is undefined for negative char values.
bool WellFormedToken(std::string_view token) {
    return token.size() == kAppTokenLength &&
           std::all_of(token.begin(), token.end(), [](unsigned char c) { return std::isalnum(c) != 0; });
}

// An unset optional becomes JSON null, so its key stays in the record and a reader can tell "not
// given" from zero or empty text.
template <class T>
nlohmann::ordered_json OrNull(const std::optional<T>& v) {
    return v ? nlohmann::ordered_json(*v) : nlohmann::ordered_json(nullptr);
}

// Compares by numeric order: Error (5) and Assert (6) both print as errors, while Verbose, Debug
// and Info share the console's info level.
engine::LogLevel ConsoleLevel(AdjustLogLevel level) {
    if (level >= AdjustLogLevel::Error) return engine::LogLevel::Error;
    if (level == AdjustLogLevel::Warn) return engine::LogLevel::Warning;
    return engine::LogLevel::Info;
}

// A call before InitSdk is dropped with a console warning naming what was ignored.
bool IgnoredBeforeInit(std::string_view what) {
    engine::Runtime::Current().console().Write(
        engine::LogLevel::Warning, fmt::format("Adjust: {} ignored, the SDK is not initialised", what));
    // The constant false lets a tracking method return this call directly as its own refusal.
    return false;
}

// Seconds between two tries of the attribution request while the phone is offline.
constexpr double kOfflineRetrySeconds = 1.0;

}  // namespace

std::string_view ToString(AdjustEnvironment environment) {
    return environment == AdjustEnvironment::Production ? "production" : "sandbox";
}

std::string_view ToString(AdjustLogLevel level) {
    switch (level) {
        case AdjustLogLevel::Verbose: return "Verbose";
        case AdjustLogLevel::Debug: return "Debug";
        case AdjustLogLevel::Info: return "Info";
        case AdjustLogLevel::Warn: return "Warn";
        case AdjustLogLevel::Error: return "Error";
        case AdjustLogLevel::Assert: return "Assert";
        case AdjustLogLevel::Suppress: return "Suppress";
    }
    // Reached only by a value outside the named levels, for example one cast from an int.
    return "Info";
}

AdjustAttribution Adjust::OrganicAttribution() {
    AdjustAttribution a;
    a.trackerToken = "organic";
    a.trackerName = "Organic";
    a.network = "Organic";
    return a;
}

// The device first, so its SDK hub outlives this SDK in the process statics.
Adjust::Adjust() { (void)Device(); }

Adjust& Adjust::Current() { return engine::Runtime::Current().Static<Adjust>(); }

void Adjust::SetMainThreadHandOff(HandOff handOff) { handOff_ = std::move(handOff); }

void Adjust::SetSimulatedAttribution(AdjustAttribution attribution, double latencySeconds) {
    attribution_ = std::move(attribution);
    attributionLatency_ = latencySeconds;
}

// A line passes when its level is at least the configured one: with Warn (4) set, an Info (3) line
// is dropped. Suppress is tested separately, so that setting silences the log whatever level a
// line has.
void Adjust::SdkLog(AdjustLogLevel level, std::string_view line) const {
    if (level < logLevel_ || logLevel_ == AdjustLogLevel::Suppress) return;
    engine::Runtime::Current().console().Write(ConsoleLevel(level), line);
}

bool Adjust::InitSdk(AdjustConfig config) {
    auto& console = engine::Runtime::Current().console();
    // The warning is filtered by the first configuration's log level, since the new one is never
    // stored.
    if (initialized_) {
        SdkLog(AdjustLogLevel::Warn, "Adjust: SDK already initialised; the call is ignored");
        return false;
    }
    // Both refusals go straight to the console, because the configured log level is not in force
    // yet. They leave initialized_ false, so a later call with a good token can still start the
    // SDK.
    if (config.appToken.empty()) {
        console.Write(engine::LogLevel::Error, "Adjust: missing app token; the SDK is not started");
        return false;
    }
    if (!WellFormedToken(config.appToken)) {
        console.Write(engine::LogLevel::Error, "Adjust: malformed app token; the SDK is not started");
        return false;
    }
    initialized_ = true;
    // Stored before the first SdkLog below, which filters by this member.
    logLevel_ = config.logLevel;
    environment_ = config.environment;
    SdkLog(AdjustLogLevel::Verbose, fmt::format("Adjust: log level {}", ToString(logLevel_)));
    SdkLog(AdjustLogLevel::Info, fmt::format("Adjust: SDK initialised in {} environment", ToString(environment_)));
    if (environment_ == AdjustEnvironment::Sandbox)
        SdkLog(AdjustLogLevel::Warn, "Adjust: SANDBOX: the SDK runs in sandbox mode; use production for a release");

    // The hand-off and the thread must both exist before PostAttribution, which copies the one and
    // dereferences the other.
    if (!handOff_) {
        handOff_ = [](std::function<void()> action) {
            if (action) engine::Runtime::Current().mainQueue().Post(std::move(action));
        };
    }
    if (!thread_) thread_ = &Device().sdk.CreateThread("Adjust");
    // The SDK decides the attribution on its own thread and hands the callback to the main thread.
    PostAttribution(attributionLatency_, std::move(config.attributionChanged), false);
    return true;
}

void Adjust::PostAttribution(double delay, std::function<void(const AdjustAttribution&)> callback,
                             bool waited) {
    // The hand-off and attribution are copied when the request is posted, so a setter called
    // afterwards does not alter a queued request; a retry copies the members again. The lambda is
    // mutable so that the callback can be moved into the retry.
    thread_->Post(delay, [this, handOff = handOff_, attribution = attribution_,
                          callback = std::move(callback), waited]() mutable {
        // No server, no attribution: the request waits in the SDK's queue until the network is back.
        if (!Phone::Current().networkReachable()) {
            // Traced on the first try only. With a latency of 1 s and the network back at 2.5 s,
            // the try at 1 s records the fault, the one at 2 s is silent and the one at 3 s
            // delivers.
            if (!waited) TraceFault("Adjust", "offline", engine::TraceFields{{"op", "attribution"}});
            PostAttribution(kOfflineRetrySeconds, std::move(callback), true);
            return;
        }
        SdkLog(AdjustLogLevel::Info, fmt::format("Adjust: attribution determined, network {}", attribution.network));
        // The closure owns its copies of callback and attribution, since it may run after this
        // task has ended.
        if (callback) handOff([callback, attribution] { callback(attribution); });
    });
}

bool Adjust::TrackAdRevenue(const AdjustAdRevenue& r) {
    if (!initialized_) return IgnoredBeforeInit("ad revenue");
    engine::Runtime::Current().trace().Emit("revenue", engine::TraceFields{
                                                           {"service", kService},
                                                           {"source", OrNull(r.source)},
                                                           {"revenue", OrNull(r.revenue)},
                                                           {"currency", OrNull(r.currency)},
                                                           {"adRevenueNetwork", OrNull(r.adRevenueNetwork)},
                                                           {"adRevenueUnit", OrNull(r.adRevenueUnit)},
                                                           {"adRevenuePlacement", OrNull(r.adRevenuePlacement)},
                                                       });
    // A missing source is logged but does not refuse the record, which is already in the trace
    // with a null source.
    if (!r.source) SdkLog(AdjustLogLevel::Error, "Adjust: ad revenue without a source");
    else SdkLog(AdjustLogLevel::Debug, fmt::format("Adjust: ad revenue tracked from {}", *r.source));
    return true;
}

bool Adjust::TrackThirdPartySharing(const AdjustThirdPartySharing& s) {
    if (!initialized_) return IgnoredBeforeInit("third-party sharing");
    // Starts as an empty object, so a call without options is traced as {} and not as null.
    engine::TraceFields options = engine::TraceFields::object();
    // Options are grouped by partner, and a repeated partner and key keeps the last value: (p, k,
    // 1) then (p, k, 2) gives {p: {k: 2}}.
    for (const auto& o : s.granularOptions) options[o.partner][o.key] = o.value;
    engine::Runtime::Current().trace().Emit(
        "consent", engine::TraceFields{
                       {"service", kService}, {"enabled", OrNull(s.isEnabled)}, {"granularOptions", std::move(options)}});
    SdkLog(AdjustLogLevel::Debug, "Adjust: third-party sharing tracked");
    return true;
}

}  // namespace platform
