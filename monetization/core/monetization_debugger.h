#pragma once
#include "engine/math.h"
#include "engine/object.h"

namespace Monetization::Runtime::Utilities {

// The hidden "Use Logs" switch: an invisible button over the bottom-right of the screen; the kTapCount-th press
// turns verbose logging on (MonetizationConstants::EnableLogs). The object removes itself 10 s after it first
// becomes active.
class MonetizationDebugger : public engine::Component {
public:
    static constexpr int kTapCount = 5;
    static constexpr float kLifetimeSeconds = 10.f;
    static constexpr const char* kCaption = "Use Logs";

    // Screen rectangle, origin top-left, y down.
    struct ScreenRect {
        float x = 0, y = 0, width = 0, height = 0;
    };

    int logsCount = 0;
    float width = 0.2f;
    float height = 0.25f;
    ScreenRect bottomRight;
    engine::Color transparent{1, 1, 1, 0};

    void Awake() override;
    void OnEnable() override;
    // The immediate-mode pass: one frame's presses on the button.
    void Update() override;

    // One press of the button (a tap that went down and came up inside bottomRight).
    void OnUseLogsPressed();

private:
    bool Inside(engine::Vec2 bottomLeftPoint) const;
    bool scheduled_ = false;
    bool pressStartedInside_ = false;
};

}  // namespace Monetization::Runtime::Utilities
