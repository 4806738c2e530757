#pragma once
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "engine/math.h"
#include "engine/ui.h"

namespace shiftrace::app {

// The screen as automation sees it: tap targets by handler name and injected fingers, over the engine's UI
// and input of the current process.
struct TapTarget {
    engine::Vec2 centre;
};
std::vector<TapTarget> FindTapTargets(std::string_view handler);
void PointerDown(engine::Vec2 at);
void PointerUp(engine::Vec2 at);
// A finger of the window's mouse or touch screen (0 is the primary pointer, up to Input::kMaxFingers):
// down or moved while `down`, lifted otherwise. Screen space, origin bottom-left.
void Finger(int finger, engine::Vec2 at, bool down);
void SetJoystick(float h, float v);
// Writes what the screen shows now as a PNG.
bool Screenshot(const std::filesystem::path& file, std::string* error);

// ---- what the window's keys and drags do (kept here so they run without a display) ----

// A button a person can press now: visible (some part inside the screen and its masks), interactable, and
// reached by a tap at `centre` (not covered by a panel in front).
struct VisibleButton {
    engine::Button* button = nullptr;
    engine::UIRect rect;  // its visible part
    engine::Vec2 centre{};
};
// Every such button, back to front (the drawing order). Reuses `out`.
void VisibleButtons(std::vector<VisibleButton>& out);
// Space: the button with the largest visible area (the front-most of equals); button null when none.
VisibleButton MostProminentButton();
// Escape: the front-most button whose object name or a bound handler contains "close" or "back" in any case
// (AdClose, OnClickBackBtn, BtnClose ...); button null when none.
VisibleButton BackButton();
// A tap at the point: primary finger down now, up on the frame after.
void Tap(engine::Vec2 at);
enum class BackAction { TappedButton, Quit };
// What the phone's back key does: taps the back button when one is on screen, else quits the app.
BackAction GoBack();
// Keys 1..9: form button `index` (0-based) of the race's row through the automation hook; false with *error
// when no race is on screen or there is no such button.
bool PressForm(int index, std::string* error);

// Steering by dragging. A press steers when it lands in a UI object named or tagged "Joystick", or, with the
// main camera looking from the top (the meta yard), anywhere a tap would reach no button. The axes follow the
// drag from the press point, full tilt at kReachFraction of the screen's shorter side, and return to the
// resting value (the keyboard's) on release.
class JoystickDrag {
public:
    static constexpr float kReachFraction = 0.15f;
    static bool Steers(engine::Vec2 at);
    // Starts steering when the press steers; returns whether it does.
    bool Begin(engine::Vec2 at);
    void Move(engine::Vec2 at);
    void End();
    bool active() const { return active_; }
    // Where the axes return to when no drag steers (held arrow keys).
    void SetRest(float h, float v);
    engine::Vec2 axes() const { return axes_; }

private:
    void Apply();
    bool active_ = false;
    engine::Vec2 origin_{}, axes_{}, rest_{};
};

}  // namespace shiftrace::app
