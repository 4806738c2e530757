#pragma once
#include <cstdint>
#include <functional>

#include "engine/object.h"
#include "engine/ui.h"

namespace engine {
class Runtime;
}

namespace Monetization::Runtime::Consent {

// The privacy-policy panel, shown on launches until the user accepts it once.
class PrivacyPolicyPanel : public engine::Component {
public:
    using Handler = std::function<void()>;

    engine::Ref<engine::Canvas> m_Canvas;

    // OnPolicyAcceptedEvent. With the policy already accepted the handler runs at once, is not kept and 0 is
    // returned; otherwise it joins the accepted callback and the id removes it again.
    static std::uint64_t AddOnPolicyAccepted(Handler handler);
    static void RemoveOnPolicyAccepted(std::uint64_t id);
    static std::size_t AcceptedHandlerCount();

    void Start() override;
    void OnDestroy() override;

    // Bound to the panel's buttons.
    void Accept();
    void VisitLink();
};

// Registers the code-built panel under kPrivacyPolicyPanelTemplate.
void RegisterPrivacyPolicyPanelTemplate(engine::Runtime& rt);

}  // namespace Monetization::Runtime::Consent
