/*
 * Wraps one name and value in a JSON object and passes it to AnalyticsManager as the
 * "Monetization" event; both views are copied into strings.
 */
#include "monetization/services/consent_analytics.h"

#include <string>

#include "monetization/services/analytics_manager.h"

namespace Monetization::Runtime::Consent {

void SendMonetizationEvent(std::string_view parameter, std::string_view value) {
    Analytics::EventParameters params = Analytics::EventParameters::object();
    params[std::string(parameter)] = std::string(value);
    Analytics::AnalyticsManager::SendEvent("Monetization", params);
}

}  // namespace Monetization::Runtime::Consent
