/*
 * Queues injected touches and turns them into finger state that holds for a frame. InjectTouch
 * appends to the queue, BeginFrame runs from a frame-start hook and applies what one frame may
 * see, and the touch and pointer getters read the resulting Finger records. The joystick axes and
 * the multi-touch switch bypass the queue.
 */
#include "engine/input.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <set>
#include <string>
#include <vector>

#include "engine/runtime.h"
#include "engine/ui.h"

namespace engine {

namespace {

struct Finger {
    bool held = false;
    bool began = false;
    bool ended = false;
    Vec2 pos{};
    Vec2 prevPos{};
};

struct PendingEvent {
    int finger;
    Vec2 pos;
    bool down;
};

struct InputSystem {
    Finger fingers[Input::kMaxFingers];
    std::vector<PendingEvent> queue;
    bool multiTouch = true;
    float horizontal = 0, vertical = 0;
    std::set<std::string, std::less<>> warnedAxes;

    InputSystem() {
        queue.reserve(16);
        // The hook keeps a raw this, so the object must stay at its address for as long as the
        // hook can run.
        Runtime::Current().AddFrameStartHook([this] { BeginFrame(); });
    }

    bool OtherHeld(int finger) const {
        for (int i = 0; i < Input::kMaxFingers; ++i)
            if (i != finger && fingers[i].held) return true;
        return false;
    }

    void BeginFrame() {
        for (auto& f : fingers) {
            f.began = f.ended = false;
            // Must precede the event loop: the position left by the last frame is the base for
            // this frame's deltaPosition.
            f.prevPos = f.pos;
        }
        unsigned transitioned = 0;
        std::size_t i = 0;
        // Stopping, rather than skipping, keeps the queue in order, so other fingers' events
        // behind the blocked one wait too. Press, move, release of one finger: the press applies
        // in this frame, the move and release in the next.
        for (; i < queue.size(); ++i) {
            const PendingEvent& e = queue[i];
            const unsigned bit = 1u << e.finger;
            // After a press or release, that finger's later events wait for the next frame, so every edge
            // is seen at its own position.
            if (transitioned & bit) break;
            Finger& f = fingers[e.finger];
            if (e.down != f.held) {
                // A refused press leaves held false and sets no bit, so the matching release later
                // changes nothing.
                if (e.down && !multiTouch && OtherHeld(e.finger)) continue;
                transitioned |= bit;
                f.held = e.down;
                (e.down ? f.began : f.ended) = true;
                // Without this, a finger lifted at (10, 10) and pressed at (200, 50) would report
                // a jump of (190, 40).
                if (e.down) f.prevPos = e.pos;
                f.pos = e.pos;
            } else if (f.held) {
                f.pos = e.pos;  // moves while held coalesce into this frame
            }
        }
        // Drops the events consumed or refused; the one that stopped the loop becomes the first of
        // the next frame.
        queue.erase(queue.begin(), queue.begin() + static_cast<std::ptrdiff_t>(i));
    }
};

InputSystem& Sys() {
    detail::EnsureMediaSystems();
    return Runtime::Current().Static<InputSystem>();
}

// NaN needs its own test because std::clamp would pass it through.
float ClampAxis(float v) { return std::isnan(v) ? 0.f : std::clamp(v, -1.f, 1.f); }

}  // namespace

namespace detail {
void CreateInputSystem() { Runtime::Current().Static<InputSystem>(); }
}  // namespace detail

int Input::touchCount() {
    const auto& s = Sys();
    int n = 0;
    for (const auto& f : s.fingers) n += f.held ? 1 : 0;
    return n;
}

Touch Input::GetTouch(int index) {
    const auto& s = Sys();
    int n = 0;
    for (int i = 0; i < kMaxFingers; ++i) {
        const Finger& f = s.fingers[i];
        if (!f.held) continue;
        // n counts the held fingers passed so far: with fingers 0 and 3 held, index 1 skips finger
        // 0 and returns finger 3.
        if (n++ != index) continue;
        Touch t;
        t.fingerId = i;
        t.position = f.pos;
        t.deltaPosition = f.pos - f.prevPos;
        // began is tested first because a press has zero delta and would otherwise read as
        // Stationary.
        t.phase = f.began ? TouchPhase::Began
                          : (t.deltaPosition == Vec2{} ? TouchPhase::Stationary : TouchPhase::Moved);
        return t;
    }
    return {};
}

bool Input::GetPointerDown() { return Sys().fingers[0].began; }
bool Input::GetPointerUp() { return Sys().fingers[0].ended; }
bool Input::GetPointer() { return Sys().fingers[0].held; }
Vec2 Input::PointerPosition() { return Sys().fingers[0].pos; }

bool Input::multiTouchEnabled() { return Sys().multiTouch; }
void Input::SetMultiTouchEnabled(bool on) { Sys().multiTouch = on; }

float Input::GetAxis(std::string_view name) {
    auto& s = Sys();
    if (name == "Horizontal") return s.horizontal;
    if (name == "Vertical") return s.vertical;
    if (s.warnedAxes.find(name) == s.warnedAxes.end()) {
        s.warnedAxes.emplace(name);
        Runtime::Current().console().Write(LogLevel::Warning, fmt::format("Input axis '{}' is not set up", name));
    }
    return 0;
}

void Input::InjectTouch(int fingerId, Vec2 position, bool down) {
    // BeginFrame indexes and shifts by this id unchecked, so its range is enforced here.
    if (fingerId < 0 || fingerId >= kMaxFingers) return;
    if (!std::isfinite(position.x) || !std::isfinite(position.y)) return;
    Sys().queue.push_back({fingerId, position, down});
}

void Input::SetJoystick(float h, float v) {
    auto& s = Sys();
    s.horizontal = ClampAxis(h);
    s.vertical = ClampAxis(v);
}

int Input::PendingEvents() { return static_cast<int>(Sys().queue.size()); }

}  // namespace engine
