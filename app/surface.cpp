#include "app/surface.h"

#include "engine/input.h"
#include "engine/ui.h"

namespace shiftrace::app {

std::vector<TapTarget> FindTapTargets(std::string_view handler) {
    std::vector<TapTarget> out;
    for (const auto& b : engine::UI::FindButtons(handler)) out.push_back({b.point});
    return out;
}

void PointerDown(engine::Vec2 at) { engine::Input::InjectPointer(at, true); }
void PointerUp(engine::Vec2 at) { engine::Input::InjectPointer(at, false); }
void SetJoystick(float h, float v) { engine::Input::SetJoystick(h, v); }

}  // namespace shiftrace::app
