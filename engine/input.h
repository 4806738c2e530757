#pragma once
#include <string_view>

#include "engine/math.h"

namespace engine {

enum class TouchPhase { Began, Moved, Stationary };

// A finger on the screen this frame (screen pixels, origin bottom-left, y up).
struct Touch {
    int fingerId = -1;
    Vec2 position{};
    Vec2 deltaPosition{};
    TouchPhase phase = TouchPhase::Stationary;
};

// The phone's input for the current process. Injected events (window, automation) queue up and are applied
// at the start of the next frame, before anything else reads them. Each frame applies at most one press or
// one release per finger, and that finger's events after it wait for the next frame (moves before it
// coalesce). So "press, release" injected together is a tap: down in one frame, up in the next, whatever
// the frame rate.
//
// The primary pointer is finger 0 (the mouse in the window, the finger of `tap` and `touch`).
class Input {
public:
    // Fingers on the screen this frame (a finger lifted this frame no longer counts).
    static int touchCount();
    // The index-th finger on the screen, ordered by finger id; out of range gives fingerId -1.
    static Touch GetTouch(int index);

    static bool GetPointerDown();  // primary pointer pressed in this frame
    static bool GetPointerUp();    // primary pointer released in this frame
    static bool GetPointer();      // primary pointer held
    static Vec2 PointerPosition(); // last known primary pointer position

    // With multi-touch off (the default is on) a second finger is ignored while one is down.
    static bool multiTouchEnabled();
    static void SetMultiTouchEnabled(bool on);

    // "Horizontal" and "Vertical": the joystick, each -1..1. Any other name reads 0 and warns once.
    static float GetAxis(std::string_view name);

    // Injection.
    static void InjectPointer(Vec2 position, bool down) { InjectTouch(0, position, down); }
    // fingerId 0..9; others are ignored. A NaN position is ignored.
    static void InjectTouch(int fingerId, Vec2 position, bool down);
    // Holds the joystick axes (clamped to -1..1, NaN reads 0) until changed; takes effect at once.
    static void SetJoystick(float horizontal, float vertical);
    // Injected events not yet applied (a tap is done when this is 0).
    static int PendingEvents();

    static constexpr int kMaxFingers = 10;
};

namespace detail {
void CreateInputSystem();
}  // namespace detail

}  // namespace engine
