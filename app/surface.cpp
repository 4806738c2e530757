/*
 * Finds the buttons that can be pressed on the current screen and turns taps, keys and drags into
 * injected engine input. VisibleButtons collects the candidates from a walk over the UI, and
 * MostProminentButton and BackButton each choose one from that list. GoBack taps the back button
 * or quits the phone's app. JoystickDrag holds the state of one drag between Begin, Move and End,
 * and passes its axes on to the engine's joystick.
 */
#include "app/surface.h"

#include <algorithm>
#include <cctype>
#include <cmath>

#include "engine/input.h"
#include "engine/render.h"
#include "platform/automation.h"
#include "platform/phone.h"

namespace shiftrace::app {

namespace {

// The casts matter: tolower is undefined for negative values, which a plain char can hold for
// non-ASCII bytes.
bool ContainsNoCase(std::string_view text, std::string_view word) {
    if (word.size() > text.size()) return false;
    for (std::size_t i = 0; i + word.size() <= text.size(); ++i) {
        std::size_t k = 0;
        while (k < word.size() &&
               std::tolower(static_cast<unsigned char>(text[i + k])) == std::tolower(static_cast<unsigned char>(word[k])))
            ++k;
        if (k == word.size()) return true;
    }
    return false;
}

bool LooksLikeBack(const engine::Button& b) {
    auto matches = [](std::string_view s) { return ContainsNoCase(s, "close") || ContainsNoCase(s, "back"); };
    if (matches(b.gameObject().name)) return true;
    for (const auto& l : b.onClick.listeners())
        if (matches(l.handler)) return true;
    return false;
}

float Area(const engine::UIRect& r) { return r.Empty() ? 0.f : r.width() * r.height(); }

}  // namespace

std::vector<TapTarget> FindTapTargets(std::string_view handler) {
    std::vector<TapTarget> out;
    for (const auto& b : engine::UI::FindButtons(handler)) out.push_back({b.point});
    return out;
}

void PointerDown(engine::Vec2 at) { engine::Input::InjectPointer(at, true); }
void PointerUp(engine::Vec2 at) { engine::Input::InjectPointer(at, false); }
void Finger(int finger, engine::Vec2 at, bool down) { engine::Input::InjectTouch(finger, at, down); }
void SetJoystick(float h, float v) { engine::Input::SetJoystick(h, v); }

// ---- keys ----

void VisibleButtons(std::vector<VisibleButton>& out) {
    out.clear();
    const engine::Vec2 s = engine::UI::ScreenSize();
    const engine::UIRect screen{0, 0, s.x, s.y};
    engine::UI::Visit([&](const engine::UIDrawNode& node) {
        if (!node.object || node.worldRect.Empty()) return;
        auto* b = node.object->GetComponent<engine::Button>();
        if (!b || b->IsDestroying() || !b->IsInteractable()) return;
        // The tap point is the centre of what remains after cutting to screen and mask, not of the
        // whole button. If only x 60 to 100 of a button spanning 0 to 100 shows, the tap goes to x
        // 80.
        engine::UIRect vis = engine::UIRect::Intersect(node.worldRect, screen);
        if (node.clipped) vis = engine::UIRect::Intersect(vis, node.clip);
        if (vis.Empty()) return;
        out.push_back({b, vis, vis.center()});
    });
    // Hit tests after the walk: they lay the UI out, which the walk must not see change under it.
    std::erase_if(out, [](const VisibleButton& v) { return engine::UI::ButtonAt(v.centre) != v.button; });
}

VisibleButton MostProminentButton() {
    std::vector<VisibleButton> all;
    VisibleButtons(all);
    VisibleButton best;
    // The list runs back to front, so ">=" lets the front-most of equally large buttons win.
    for (const VisibleButton& v : all)
        if (!best.button || Area(v.rect) >= Area(best.rect)) best = v;
    return best;
}

VisibleButton BackButton() {
    std::vector<VisibleButton> all;
    VisibleButtons(all);
    // Walks backwards to meet the front-most button first.
    for (auto it = all.rbegin(); it != all.rend(); ++it)
        if (LooksLikeBack(*it->button)) return *it;
    return {};
}

void Tap(engine::Vec2 at) {
    PointerDown(at);
    PointerUp(at);
}

BackAction GoBack() {
    if (VisibleButton b = BackButton(); b.button) {
        Tap(b.centre);
        return BackAction::TappedButton;
    }
    platform::Phone::Current().Quit();
    return BackAction::Quit;
}

// An unset hook means there is no form row to press; otherwise the hook decides on the index and
// writes the error itself.
bool PressForm(int index, std::string* error) {
    auto& hooks = platform::Automation();
    if (!hooks.tapForm) {
        if (error) *error = "no race form buttons on screen";
        return false;
    }
    return hooks.tapForm(index, error);
}

// ---- joystick ----

bool JoystickDrag::Steers(engine::Vec2 at) {
    bool inArea = false;
    engine::UI::Visit([&](const engine::UIDrawNode& node) {
        // The walk goes on after a hit, so this keeps later nodes from overwriting the result.
        if (inArea || !node.object) return;
        if (node.object->name != "Joystick" && !node.object->CompareTag("Joystick")) return;
        engine::UIRect r = node.worldRect;
        if (node.clipped) r = engine::UIRect::Intersect(r, node.clip);
        inArea = !r.Empty() && r.Contains(at);
    });
    if (inArea) return true;
    const engine::Camera* cam = engine::Camera::Main();
    return cam && cam->view == engine::CameraView::Top && !engine::UI::ButtonAt(at);
}

bool JoystickDrag::Begin(engine::Vec2 at) {
    active_ = Steers(at);
    origin_ = at;
    // A drag starts from the centre, so resting values from held keys stop acting at once, before
    // the first Move.
    axes_ = active_ ? engine::Vec2{} : rest_;
    if (active_) Apply();
    return active_;
}

void JoystickDrag::Move(engine::Vec2 at) {
    if (!active_) return;
    const engine::Vec2 s = engine::UI::ScreenSize();
    // On a 1080 by 1920 screen the reach is 162 pixels, so a drag of 81 to the right gives the
    // axes 0.5, 0. The lower limit of 1 prevents a division by zero when the screen has no size.
    const float reach = std::max(1.f, kReachFraction * std::min(s.x, s.y));
    engine::Vec2 d = (at - origin_) * (1.f / reach);
    const float len = d.Length();
    // Shortens by length, not per axis, so a long drag keeps its direction and never exceeds full
    // tilt.
    if (len > 1.f) d = d * (1.f / len);
    axes_ = d;
    Apply();
}

// Without an active drag this does nothing, so a release after a press that did not steer leaves
// the joystick alone.
void JoystickDrag::End() {
    if (!active_) return;
    active_ = false;
    axes_ = rest_;
    Apply();
}

// During a drag the new values are only stored; End applies them on release.
void JoystickDrag::SetRest(float h, float v) {
    rest_ = {h, v};
    if (!active_) {
        axes_ = rest_;
        Apply();
    }
}

void JoystickDrag::Apply() { engine::Input::SetJoystick(axes_.x, axes_.y); }

}  // namespace shiftrace::app
