#pragma once
#include <string_view>

namespace Monetization::Runtime::Consent {

// The layer's "Monetization" analytics event with one string parameter (the privacy and no-internet panels).
void SendMonetizationEvent(std::string_view parameter, std::string_view value);

}  // namespace Monetization::Runtime::Consent
