// The SDL2 front end: a window for a person, real time, the script (if any) running alongside.
#include <SDL.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <iostream>

#include "app/audio_out.h"
#include "app/driver.h"
#include "app/screen.h"
#include "app/surface.h"
#include "engine/audio.h"
#include "engine/input.h"
#include "engine/ui.h"
#include "platform/phone.h"

namespace shiftrace::app {

namespace {

constexpr double kMaxFrameSeconds = 0.1;    // a stall (debugger, window drag) is not replayed as game time
constexpr double kMinFrameSeconds = 1.0 / 120.0;
// The phone's portrait shape at half its pixels, when the desktop has room for it.
constexpr double kPreferredScale = 0.5;

class Window {
public:
    ~Window() {
        if (texture_) SDL_DestroyTexture(texture_);
        if (renderer_) SDL_DestroyRenderer(renderer_);
        if (window_) SDL_DestroyWindow(window_);
        if (started_) SDL_QuitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS);
    }

    // False with the reason in *error.
    bool Open(std::string* error) {
        const char* forced = std::getenv("SDL_VIDEODRIVER");
        const bool chosen = forced && *forced;
#if defined(__linux__)
        // Without a display SDL would fall back to its invisible offscreen driver (and libwayland complains
        // on the way), leaving a window no one can see running for ever.
        auto set = [](const char* name) {
            const char* v = std::getenv(name);
            return v && *v;
        };
        if (!chosen && !set("DISPLAY") && !set("WAYLAND_DISPLAY")) {
            *error = "no display: DISPLAY and WAYLAND_DISPLAY are not set";
            return false;
        }
#endif
        SDL_SetHint(SDL_HINT_MOUSE_TOUCH_EVENTS, "0");  // the mouse arrives once, as itself
        if (SDL_InitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) return Fail(error);
        started_ = true;
        const char* driver = SDL_GetCurrentVideoDriver();
        if (!chosen && driver && (std::strcmp(driver, "offscreen") == 0 || std::strcmp(driver, "dummy") == 0)) {
            *error = std::string("no display; SDL found only its ") + driver + " driver";
            return false;
        }
        const engine::Vec2 screen = engine::UI::ScreenSize();
        // Fit the portrait phone into most of the desktop's height.
        int w = static_cast<int>(screen.x), h = static_cast<int>(screen.y);
        SDL_Rect usable;
        if (SDL_GetDisplayUsableBounds(0, &usable) == 0 && usable.w > 0 && usable.h > 0) {
            const double s = std::min({kPreferredScale, usable.h * 0.9 / screen.y, usable.w * 0.9 / screen.x});
            w = std::max(1, static_cast<int>(screen.x * s));
            h = std::max(1, static_cast<int>(screen.y * s));
        }
        window_ = SDL_CreateWindow("shiftrace", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, w, h,
                                   SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI);
        if (!window_) return Fail(error);
        renderer_ = SDL_CreateRenderer(window_, -1, SDL_RENDERER_PRESENTVSYNC);
        if (!renderer_) renderer_ = SDL_CreateRenderer(window_, -1, SDL_RENDERER_SOFTWARE);
        if (!renderer_) return Fail(error);
        SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "linear");
        return true;
    }

    // Shows the frame letterboxed in the window, moved by `shake` pixels; the logical size maps mouse positions
    // back to screen pixels.
    void Present(const engine::Framebuffer& fb, engine::Vec2 shake = {}) {
        if (fb.width() <= 0 || fb.height() <= 0) return;
        if (fb.width() != texW_ || fb.height() != texH_) {
            if (texture_) SDL_DestroyTexture(texture_);
            texture_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_RGBA32, SDL_TEXTUREACCESS_STREAMING, fb.width(),
                                         fb.height());
            texW_ = fb.width();
            texH_ = fb.height();
            SDL_RenderSetLogicalSize(renderer_, texW_, texH_);
        }
        if (!texture_) return;
        SDL_UpdateTexture(texture_, nullptr, fb.bytes(), static_cast<int>(fb.stride()));
        SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
        SDL_RenderClear(renderer_);
        const SDL_Rect to{static_cast<int>(std::lround(shake.x)), static_cast<int>(std::lround(shake.y)), texW_, texH_};
        SDL_RenderCopy(renderer_, texture_, nullptr, &to);
        SDL_RenderPresent(renderer_);
    }

    // Window coordinates of a finger (0..1 of the window) to screen pixels of the frame.
    bool FingerToFrame(float nx, float ny, float& x, float& y) const {
        int ww = 0, wh = 0;
        SDL_GetWindowSize(window_, &ww, &wh);
        if (ww <= 0 || wh <= 0) return false;
        SDL_RenderWindowToLogical(renderer_, static_cast<int>(nx * static_cast<float>(ww)),
                                  static_cast<int>(ny * static_cast<float>(wh)), &x, &y);
        return true;
    }

    int frameHeight() const { return texH_; }
    void SetTitle(const std::string& title) { SDL_SetWindowTitle(window_, title.c_str()); }

private:
    static bool Fail(std::string* error) {
        *error = SDL_GetError();
        return false;
    }

    SDL_Window* window_ = nullptr;
    SDL_Renderer* renderer_ = nullptr;
    SDL_Texture* texture_ = nullptr;
    int texW_ = 0, texH_ = 0;
    bool started_ = false;
};

// SDL finger ids are arbitrary; the engine takes 0..9, 0 being the primary pointer. The mouse and the first
// finger down share slot 0, whichever comes first.
class PointerSlots {
public:
    static constexpr int kMouse = -2;
    int Acquire(SDL_FingerID id) {
        for (int i = 0; i < engine::Input::kMaxFingers; ++i)
            if (!used_[i]) {
                used_[i] = true;
                ids_[i] = id;
                return i;
            }
        return -1;
    }
    int Find(SDL_FingerID id) const {
        for (int i = 0; i < engine::Input::kMaxFingers; ++i)
            if (used_[i] && ids_[i] == id) return i;
        return -1;
    }
    void Release(int slot) {
        if (slot >= 0 && slot < engine::Input::kMaxFingers) used_[slot] = false;
    }
    bool InUse(int slot) const { return slot >= 0 && slot < engine::Input::kMaxFingers && used_[slot]; }

private:
    bool used_[engine::Input::kMaxFingers] = {};
    SDL_FingerID ids_[engine::Input::kMaxFingers] = {};
};

struct Keys {
    bool left = false, right = false, up = false, down = false;
    // Returns whether the key steers.
    bool Set(SDL_Keycode k, bool held) {
        switch (k) {
            case SDLK_LEFT: case SDLK_a: left = held; return true;
            case SDLK_RIGHT: case SDLK_d: right = held; return true;
            case SDLK_UP: case SDLK_w: up = held; return true;
            case SDLK_DOWN: case SDLK_s: down = held; return true;
            default: return false;
        }
    }
    float horizontal() const { return (right ? 1.f : 0.f) - (left ? 1.f : 0.f); }
    float vertical() const { return (up ? 1.f : 0.f) - (down ? 1.f : 0.f); }
};

// The sleep time-out the game asks for decides whether the desktop's screen saver may start.
void ApplySleep(int& applied) {
    const int wanted = platform::Phone::Current().sleepTimeout();
    if (wanted == applied) return;
    applied = wanted;
    if (wanted == platform::Phone::kNeverSleep) SDL_DisableScreenSaver();
    else SDL_EnableScreenSaver();
}

}  // namespace

int RunWindowed(Launch& launch, ScriptRunner* script) {
    engine::Runtime& rt = launch.runtime();
    Window window;
    std::string error;
    if (!window.Open(&error)) {
        std::cerr << "shiftrace: cannot open a window (" << error << "); use --headless\n";
        return 2;
    }
    std::string audioError;
    if (!InstallSpeakerOutput(&audioError)) std::cerr << "shiftrace: no sound (" << audioError << ")\n";
    // Sound stops with the window, while SDL is still up.
    struct SilenceOnExit {
        ~SilenceOnExit() { engine::Audio::SetBackend(nullptr); }
    } silence;

    // Haptics are felt as a jolt of the picture; every record still reaches the trace as before.
    const double ticksPerSecond = static_cast<double>(SDL_GetPerformanceFrequency());
    const Uint64 started = SDL_GetPerformanceCounter();
    auto wallClock = [&] { return static_cast<double>(SDL_GetPerformanceCounter() - started) / ticksPerSecond; };
    ScreenShake shake;
    rt.trace().SetWriter([&](std::string_view kind, engine::TraceFields&& fields) {
        if (kind == "haptic") {
            auto it = fields.find("type");
            shake.Start(it != fields.end() && it->is_string() ? it->get<std::string>() : std::string(), wallClock());
        }
        launch.trace().Write(kind, std::move(fields));
    });
    // The process outlives this loop (its shutdown still traces): hand the plain writer back on the way out.
    struct PlainTraceOnExit {
        Launch& launch;
        ~PlainTraceOnExit() { launch.trace().Install(launch.runtime()); }
    } plainTrace{launch};

    // The frame's height flips window rows into the UI's y-up screen space.
    auto toScreen = [&](float x, float y) {
        const float h = static_cast<float>(window.frameHeight() > 0 ? window.frameHeight()
                                                                     : engine::UI::ScreenSize().y);
        return engine::Vec2{x, h - y};
    };
    ScreenComposer& composer = Screen();
    window.Present(composer.Compose());

    PointerSlots slots;
    Keys keys;
    JoystickDrag joystick;
    int sleepApplied = platform::Phone::kSystemSetting;
    const engine::Scene* titled = nullptr;
    int mouseSlot = -1;
    bool dragPending = false;
    bool minimized = false;
    int shots = 0;
    engine::Vec2 dragTo{};
    // The primary pointer (finger 0) may steer the joystick instead of only touching.
    auto primaryDown = [&](int slot, engine::Vec2 at) {
        if (slot == 0) joystick.Begin(at);
    };
    auto primaryMove = [&](int slot, engine::Vec2 at) {
        if (slot == 0) joystick.Move(at);
    };
    auto primaryUp = [&](int slot) {
        if (slot == 0) joystick.End();
    };
    // Keyboard presses act as the primary finger, so not while a real one is down.
    auto keyboardMayTap = [&] { return !slots.InUse(0); };
    Uint64 last = SDL_GetPerformanceCounter();
    for (;;) {
        SDL_Event e;
        while (SDL_PollEvent(&e)) {
            switch (e.type) {
                case SDL_QUIT: platform::Phone::Current().Quit(); break;
                case SDL_WINDOWEVENT:
                    // Minimising is the app going to the background; focus moving to another desktop window is not.
                    if (e.window.event == SDL_WINDOWEVENT_MINIMIZED && !minimized) {
                        minimized = true;
                        platform::Phone::Current().SetForeground(false);
                    } else if ((e.window.event == SDL_WINDOWEVENT_RESTORED || e.window.event == SDL_WINDOWEVENT_SHOWN) &&
                               minimized) {
                        minimized = false;
                        platform::Phone::Current().SetForeground(true);
                    }
                    break;
                case SDL_KEYDOWN:
                case SDL_KEYUP: {
                    const bool down = e.type == SDL_KEYDOWN;
                    const SDL_Keycode k = e.key.keysym.sym;
                    if (keys.Set(k, down)) {
                        joystick.SetRest(keys.horizontal(), keys.vertical());
                        break;
                    }
                    if (!down || e.key.repeat) break;
                    if (k == SDLK_ESCAPE || k == SDLK_AC_BACK || k == SDLK_BACKSPACE) {
                        if (keyboardMayTap()) GoBack();
                    } else if (k >= SDLK_1 && k <= SDLK_9) {
                        std::string why;
                        if (!PressForm(static_cast<int>(k - SDLK_1), &why)) std::cerr << "shiftrace: " << why << "\n";
                    } else if (k == SDLK_SPACE) {
                        if (!keyboardMayTap()) break;
                        if (VisibleButton b = MostProminentButton(); b.button) Tap(b.centre);
                    } else if (k == SDLK_F12) {
                        const std::string file = "shiftrace-screenshot-" + std::to_string(++shots) + ".png";
                        std::string why;
                        if (Screenshot(file, &why)) std::cerr << "shiftrace: wrote " << file << "\n";
                        else std::cerr << "shiftrace: " << why << "\n";
                    }
                    break;
                }
                case SDL_MOUSEBUTTONDOWN:
                case SDL_MOUSEBUTTONUP: {
                    if (e.button.which == SDL_TOUCH_MOUSEID || e.button.button != SDL_BUTTON_LEFT) break;
                    const bool down = e.type == SDL_MOUSEBUTTONDOWN;
                    if (down && mouseSlot < 0) mouseSlot = slots.Acquire(PointerSlots::kMouse);
                    if (mouseSlot < 0) break;
                    if (!down && dragPending) Finger(mouseSlot, dragTo, true);
                    dragPending = false;
                    const engine::Vec2 at = toScreen(static_cast<float>(e.button.x) + 0.5f,
                                                     static_cast<float>(e.button.y) + 0.5f);
                    Finger(mouseSlot, at, down);
                    if (down) primaryDown(mouseSlot, at);
                    else {
                        primaryUp(mouseSlot);
                        slots.Release(mouseSlot);
                        mouseSlot = -1;
                    }
                    break;
                }
                case SDL_MOUSEMOTION:
                    // Only where the drag has got to by the next frame matters.
                    if (e.motion.which == SDL_TOUCH_MOUSEID || mouseSlot < 0) break;
                    dragTo = toScreen(static_cast<float>(e.motion.x) + 0.5f, static_cast<float>(e.motion.y) + 0.5f);
                    dragPending = true;
                    primaryMove(mouseSlot, dragTo);
                    break;
                case SDL_FINGERDOWN:
                case SDL_FINGERMOTION:
                case SDL_FINGERUP: {
                    int slot = slots.Find(e.tfinger.fingerId);
                    if (e.type == SDL_FINGERDOWN && slot < 0) slot = slots.Acquire(e.tfinger.fingerId);
                    if (slot < 0) break;
                    float x = 0, y = 0;
                    if (window.FingerToFrame(e.tfinger.x, e.tfinger.y, x, y)) {
                        const engine::Vec2 at = toScreen(x, y);
                        Finger(slot, at, e.type != SDL_FINGERUP);
                        if (e.type == SDL_FINGERDOWN) primaryDown(slot, at);
                        else if (e.type == SDL_FINGERMOTION) primaryMove(slot, at);
                    }
                    if (e.type == SDL_FINGERUP) {
                        primaryUp(slot);
                        slots.Release(slot);
                    }
                    break;
                }
                default: break;
            }
        }
        if (dragPending && mouseSlot >= 0) Finger(mouseSlot, dragTo, true);
        dragPending = false;
        if (script) {
            const auto status = script->Step();
            if (status == ScriptRunner::Status::Failed) {
                std::cerr << script->Failure() << "\n";
                return 3;
            }
            if (status == ScriptRunner::Status::Done) return 0;
        }
        if (rt.QuitRequested()) return 0;

        Uint64 now = SDL_GetPerformanceCounter();
        double dt = static_cast<double>(now - last) / ticksPerSecond;
        if (dt < kMinFrameSeconds) {
            SDL_Delay(static_cast<Uint32>(std::ceil((kMinFrameSeconds - dt) * 1000.0)));
            now = SDL_GetPerformanceCounter();
            dt = static_cast<double>(now - last) / ticksPerSecond;
        }
        last = now;
        launch.Frame(std::min(dt, kMaxFrameSeconds));
        ApplySleep(sleepApplied);
        if (const engine::Scene* scene = rt.ActiveScene(); scene != titled) {
            titled = scene;
            window.SetTitle(scene ? "shiftrace - " + scene->name : "shiftrace");
        }
        window.Present(composer.Compose(), shake.Offset(wallClock()));
    }
}

}  // namespace shiftrace::app
