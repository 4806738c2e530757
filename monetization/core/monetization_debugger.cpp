/*
 * Counts full taps on a corner area and switches logging on at the fifth. Awake fixes the
 * rectangle, Update pairs a pointer-down with its pointer-up, and OnUseLogsPressed does the
 * counting.
 */
#include "monetization/core/monetization_debugger.h"

#include "engine/input.h"
#include "engine/runtime.h"
#include "engine/ui.h"
#include "monetization/core/monetization_constants.h"

namespace Monetization::Runtime::Utilities {

void MonetizationDebugger::Awake() {
    const engine::Vec2 screen = engine::UI::ScreenSize();
    // With the default 0.2 and 0.25, a 1000 by 2000 screen gives x 800, y 1500, width 200 and
    // height 500.
    bottomRight = {(1 - width) * screen.x, (1 - height) * screen.y, width * screen.x, height * screen.y};
}

void MonetizationDebugger::OnEnable() {
    if (scheduled_) return;
    scheduled_ = true;
    engine::Destroy(&gameObject(), kLifetimeSeconds);
}

bool MonetizationDebugger::Inside(engine::Vec2 p) const {
    // Pointer positions are bottom-left based; the button's rectangle is top-left based.
    const float yDown = engine::UI::ScreenSize().y - p.y;
    return p.x >= bottomRight.x && p.x <= bottomRight.x + bottomRight.width && yDown >= bottomRight.y &&
           yDown <= bottomRight.y + bottomRight.height;
}

void MonetizationDebugger::Update() {
    if (engine::Input::GetPointerDown()) pressStartedInside_ = Inside(engine::Input::PointerPosition());
    if (engine::Input::GetPointerUp()) {
        const bool click = pressStartedInside_ && Inside(engine::Input::PointerPosition());
        pressStartedInside_ = false;
        if (click) OnUseLogsPressed();
    }
}

void MonetizationDebugger::OnUseLogsPressed() {
    // Stopping at the limit means further presses neither raise the count nor repeat the toast and
    // save.
    if (logsCount >= kTapCount) return;
    if (++logsCount == kTapCount) MonetizationConstants::EnableLogs();
}

}  // namespace Monetization::Runtime::Utilities
