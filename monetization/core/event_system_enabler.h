#pragma once
#include "engine/object.h"

namespace Monetization::Runtime::Utilities {

// The UI input event system of a scene and its standalone input module. The engine's UI routes taps by itself,
// so these only mark which object owns input routing; EventSystemEnabler keeps one of them per scene.
class EventSystem : public engine::Component {};
class StandaloneInputModule : public engine::Component {};

// Each time it is enabled: switches on its own event system and input module when no other active one is in the
// scene, otherwise switches them off, so a panel brings input along without ever adding a second system.
class EventSystemEnabler : public engine::Component {
public:
    engine::Ref<EventSystem> m_EventSystem;
    engine::Ref<StandaloneInputModule> m_InputModule;

    void OnEnable() override;
};

}  // namespace Monetization::Runtime::Utilities
