#pragma once
#include "engine/object.h"

namespace Monetization::Runtime::Consent {

// The privacy-options button: shown only when the UMP SDK says the options are required (decided once, when
// it first becomes active); a tap opens the UMP privacy-options form.
class ConsentPreferencesButton : public engine::Component {
public:
    engine::Ref<engine::GameObject> buttonParent;
    bool isLoading = false;

    void Start() override;
    // Bound to the button ("OpenSettings").
    void OpenSettings();
};

}  // namespace Monetization::Runtime::Consent
