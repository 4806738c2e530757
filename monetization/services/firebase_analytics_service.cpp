/*
 * Sends analytics events and ad revenue to Firebase and holds events back until the SDK is ready.
 * CheckAndFixDependenciesAsync records its answer in per-process state, and Initialize reads that
 * answer, so it has to run after a successful check, for example from onComplete. Until then Send
 * stores copies of events in cacheEvents; Initialize replays them through the same Send. After
 * that, parameters are converted into the reused fbParams list and logged at once. Ad revenue has
 * no such cache and is dropped before initialization.
 */
#include "monetization/services/firebase_analytics_service.h"

#include <limits>
#include <memory>

#include "engine/runtime.h"
#include "monetization/core/message.h"
#include "monetization/services/consent_manager.h"
#include "monetization/services/consent_settings.h"

namespace Monetization::Runtime::Analytics {
namespace {

using Logger::Message;
using Logger::Tag;
using platform::firebase::FirebaseAnalytics;
using platform::firebase::Parameter;

constexpr std::string_view kAdImpression = "ad_impression";

// Process-lifetime answer of the dependency check.
struct FirebaseReadiness {
    bool dependenciesAvailable = false;
};

// Held by the runtime and not by a network instance, so the static check can store its answer
// before an instance exists.
FirebaseReadiness& Readiness() { return engine::Runtime::Current().Static<FirebaseReadiness>(); }

}  // namespace

FirebaseAnalyticsNetwork::FirebaseAnalyticsNetwork() {
    fbParams.reserve(16);
    cacheEvents.emplace();
    cacheEvents->reserve(8);
}

bool FirebaseAnalyticsNetwork::DependenciesAvailable() { return Readiness().dependenciesAvailable; }

void FirebaseAnalyticsNetwork::CheckAndFixDependenciesAsync(std::function<void()> onComplete) {
    // Cleared first, so a repeated check that fails does not leave an earlier positive answer
    // standing.
    Readiness().dependenciesAvailable = false;
    Message::Log(Tag::Firebase, "CheckAndFixDependenciesAsync");
    platform::firebase::FirebaseApp::CheckAndFixDependenciesAsync().ContinueWithOnMainThread(
        [onComplete = std::move(onComplete)](const platform::firebase::Task<platform::firebase::DependencyStatus>& task) {
            // Result is read only past this test. A task that did not succeed leaves the flag
            // false and onComplete uncalled.
            if (!task.IsCompletedSuccessfully()) {
                Message::LogError(Tag::Firebase, "Dependency check failed: " + task.Error());
                return;
            }
            const auto status = task.Result();
            Message::Log(Tag::Firebase, "DependencyStatus: " + std::string(platform::ToString(status)));
            if (status != platform::firebase::DependencyStatus::Available) return;
            // Set before the callback: if onComplete calls Initialize, that returns without doing
            // anything while the flag is false.
            Readiness().dependenciesAvailable = true;
            if (onComplete) onComplete();
        });
}

void FirebaseAnalyticsNetwork::Initialize() {
    if (!DependenciesAvailable() || isInitialized_) return;
    // Has to be set before the replay below, or Send would cache the events again instead of
    // logging them.
    isInitialized_ = true;
    FirebaseAnalytics::SetAnalyticsCollectionEnabled(true);
    Consent::ConsentManager::AddAndUpdateConsentService(std::make_shared<Consent::FirebaseConsentSettings>());
    Message::Log(Tag::Firebase, "Analytics collection enabled");

    // Taken out first: sending may not append to the list being walked.
    std::optional<std::vector<FirebaseEvent>> cached = std::move(cacheEvents);
    // A moved-from optional still holds a value, so this reset is what makes CachedEvents report
    // nullopt.
    cacheEvents.reset();
    if (!cached) return;
    for (const FirebaseEvent& e : *cached) {
        Message::Log(Tag::Firebase, "Sending cached event '" + e.name + "'");
        Send(e.name, e.parameters.is_null() ? nullptr : &e.parameters);
    }
}

void FirebaseAnalyticsNetwork::SendEvent(std::string_view name) { Send(name, nullptr); }

void FirebaseAnalyticsNetwork::SendEvent(std::string_view name, const EventParameters& parameters) {
    Send(name, parameters.is_null() ? nullptr : &parameters);
}

void FirebaseAnalyticsNetwork::Send(std::string_view name, const EventParameters* parameters) {
    // Tested ahead of the cache, so such an event is neither stored nor replayed. ReportAdRevenue
    // calls LogEvent directly and does not pass through this filter.
    if (name == kAdImpression) return;
    if (!isInitialized_) {
        Message::Log(Tag::Firebase, "Cached event '" + std::string(name) + "'");
        if (!cacheEvents) cacheEvents.emplace();
        // Copies the name and parameters, since the caller's view and object may be gone by the
        // replay. Missing parameters are stored as null JSON, which Initialize turns back into a
        // null pointer.
        cacheEvents->push_back(FirebaseEvent{std::string(name), parameters ? *parameters : EventParameters()});
        return;
    }
    // An event whose parameters yield nothing, such as {} or an object holding only nested
    // objects, is still logged, by name alone.
    if (parameters && ConvertToFirebaseParameters(*parameters)) {
        FirebaseAnalytics::LogEvent(name, fbParams);
    } else {
        FirebaseAnalytics::LogEvent(name);
    }
}

bool FirebaseAnalyticsNetwork::ConvertToFirebaseParameters(const EventParameters& parameters) {
    fbParams.clear();
    if (!parameters.is_object()) return false;
    for (auto it = parameters.begin(); it != parameters.end(); ++it) {
        const std::string& key = it.key();
        const EventParameters& v = it.value();
        if (v.is_null() || v.is_object()) {
            Message::LogWarning(Tag::Firebase, "Parameter '" + key +
                                                   "' is a dictionary, and will be ignored. See error code '21' at " +
                                                   std::string(kErrorCodesPage));
        } else if (v.is_number_unsigned()) {
            // The unsigned test has to come before is_number_integer, which is also true for
            // unsigned values. 9223372036854775807 still goes out as an integer;
            // 9223372036854775808 goes out as text.
            const auto u = v.get<std::uint64_t>();
            // Beyond a 64-bit signed integer it is not an integer parameter; its text goes instead.
            if (u <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
                fbParams.emplace_back(key, static_cast<std::int64_t>(u));
            else
                fbParams.emplace_back(key, std::to_string(u));
        } else if (v.is_number_integer()) {
            fbParams.emplace_back(key, v.get<std::int64_t>());
        } else if (v.is_number_float()) {
            fbParams.emplace_back(key, v.get<double>());
        } else if (v.is_boolean()) {
            fbParams.emplace_back(key, std::string(v.get<bool>() ? "True" : "False"));
        } else if (v.is_string()) {
            fbParams.emplace_back(key, v.get<std::string>());
        } else {
            // Arrays end up here as compact JSON, so a list of 1 and 2 becomes "[1,2]". The
            // replace handler substitutes invalid UTF-8, where dump would throw by default.
            fbParams.emplace_back(key, v.dump(-1, ' ', false, EventParameters::error_handler_t::replace));
        }
    }
    return !fbParams.empty();
}

void FirebaseAnalyticsNetwork::ReportAdRevenue(const AdRevenueInfo& info) {
    if (!isInitialized_) return;
    // The list is shared with ConvertToFirebaseParameters and may still hold the last event's
    // entries.
    fbParams.clear();
    fbParams.emplace_back("ad_platform", info.Platform);
    fbParams.emplace_back("ad_source", info.AdSource);
    fbParams.emplace_back("ad_unit_name", info.AdUnitName);
    fbParams.emplace_back("ad_format", Ads::AdFormatName(info.AdFormat));
    fbParams.emplace_back("value", info.Revenue);
    fbParams.emplace_back("currency", info.Currency);
    fbParams.emplace_back("ad_placement", info.AdPlacement);
    FirebaseAnalytics::LogEvent(kAdImpression, fbParams);
}

}  // namespace Monetization::Runtime::Analytics
