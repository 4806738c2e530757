/*
 * Shows the button's parent only if UMP requires privacy options, checked once in Start, and opens
 * the options form when asked.
 */
#include "monetization/services/consent_preferences_button.h"

#include "monetization/core/message.h"
#include "monetization/core/mobile_toast.h"
#include "monetization/services/consent_manager.h"

namespace Monetization::Runtime::Consent {

void ConsentPreferencesButton::Start() {
    if (engine::GameObject* parent = buttonParent.Get()) parent->SetActive(ConsentManager::UMP().PrivacyOptionsRequired());
}

void ConsentPreferencesButton::OpenSettings() {
    // Ignores further presses until the callback clears the flag, which it does on success and
    // error alike.
    if (isLoading) return;
    isLoading = true;
    Utilities::MobileToast::Show("Loading Consent!", false);
    // The form may outlast the button, so the callback checks this reference instead of using a
    // bare pointer.
    engine::Ref<ConsentPreferencesButton> self(this);
    ConsentManager::UMP().ShowPrivacyOptionsForm([self](const std::optional<std::string>& error) {
        if (ConsentPreferencesButton* button = self.Get()) button->isLoading = false;
        if (error)
            Logger::Message::LogError(Logger::Tag::UMP, "Failed to show privacy options with error : " + *error);
    });
}

}  // namespace Monetization::Runtime::Consent
