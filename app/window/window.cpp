// The SDL2 front end: a window for a person, real time, the script (if any) running alongside.
#include <SDL.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <optional>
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
#include "platform/device.h"
#include "platform/sdk_thread.h"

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

    // The frame's size for the window as it is now: the screen's shape fitted into the renderer's output, so
    // the picture is drawn at the window's own pixels.
    void FrameSize(int& w, int& h) const {
        const engine::Vec2 screen = engine::UI::ScreenSize();
        int ow = 0, oh = 0;
        if (SDL_GetRendererOutputSize(renderer_, &ow, &oh) != 0 || ow <= 0 || oh <= 0) {
            w = static_cast<int>(screen.x);
            h = static_cast<int>(screen.y);
            return;
        }
        const double s = std::min(ow / static_cast<double>(screen.x), oh / static_cast<double>(screen.y));
        w = std::max(1, static_cast<int>(std::lround(screen.x * s)));
        h = std::max(1, static_cast<int>(std::lround(screen.y * s)));
    }

    // Shows the frame letterboxed in the window, moved by `shake` screen pixels. The logical size is the UI
    // screen's, so SDL maps mouse positions back to screen pixels whatever the frame's own size.
    void Present(const PaintedFrame& frame, engine::Vec2 shake = {}) {
        if (frame.width <= 0 || frame.height <= 0 || !frame.data) return;
        const engine::Vec2 screen = engine::UI::ScreenSize();
        const int lw = static_cast<int>(screen.x), lh = static_cast<int>(screen.y);
        if (lw != logicalW_ || lh != logicalH_) {
            SDL_RenderSetLogicalSize(renderer_, lw, lh);
            logicalW_ = lw;
            logicalH_ = lh;
        }
        if (frame.width != texW_ || frame.height != texH_) {
            if (texture_) SDL_DestroyTexture(texture_);
            // cairo's ARGB32 is a native-endian 32-bit word, which is SDL's ARGB8888.
            texture_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, frame.width,
                                         frame.height);
            texW_ = frame.width;
            texH_ = frame.height;
        }
        if (!texture_) return;
        SDL_UpdateTexture(texture_, nullptr, frame.data, frame.stride);
        SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
        SDL_RenderClear(renderer_);
        const SDL_Rect to{static_cast<int>(std::lround(shake.x)), static_cast<int>(std::lround(shake.y)), lw, lh};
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

    int frameHeight() const { return logicalH_; }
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
    int logicalW_ = 0, logicalH_ = 0;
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

// One windowed run: the window, the person's input turned into the phone's fingers and keys, the script
// alongside, and the frame loop on real time.
class WindowedRun {
public:
    WindowedRun(Launch& launch, ScriptRunner* script, Window& window)
        : launch_(launch), rt_(launch.runtime()), script_(script), window_(window) {}

    int Run() {
        HapticsAsShake();
        Draw({});
        last_ = SDL_GetPerformanceCounter();
        for (;;) {
            SDL_Event e;
            while (SDL_PollEvent(&e)) Handle(e);
            if (dragPending_ && mouseSlot_ >= 0) Finger(mouseSlot_, dragTo_, true);
            dragPending_ = false;
            if (std::optional<int> code = StepScript()) return *code;
            if (rt_.QuitRequested()) return TraceBroken(launch_) ? 2 : 0;
            AdvanceFrame();
            if (TraceBroken(launch_)) return 2;
        }
    }

private:
    // Haptics are felt as a jolt of the picture; every record still reaches the trace as before.
    void HapticsAsShake() {
        // The SDK threads run freely in the window and may be tracing: hold them while the writer changes.
        platform::SdkHub::Pause pause(platform::Device().sdk);
        rt_.trace().SetWriter([this](std::string_view kind, engine::TraceFields&& fields) {
            if (kind == "haptic") {
                auto it = fields.find("type");
                shake_.Start(it != fields.end() && it->is_string() ? it->get<std::string>() : std::string(), WallClock());
            }
            launch_.trace().Write(kind, std::move(fields));
        });
    }

    double WallClock() const {
        return static_cast<double>(SDL_GetPerformanceCounter() - started_) / ticksPerSecond_;
    }

    // The frame's height flips window rows into the UI's y-up screen space.
    engine::Vec2 ToScreen(float x, float y) const {
        const float h = static_cast<float>(window_.frameHeight() > 0 ? window_.frameHeight() : engine::UI::ScreenSize().y);
        return engine::Vec2{x, h - y};
    }

    void Handle(const SDL_Event& e) {
        switch (e.type) {
            case SDL_QUIT: platform::Phone::Current().Quit(); break;
            case SDL_WINDOWEVENT: OnWindowEvent(e.window); break;
            case SDL_KEYDOWN:
            case SDL_KEYUP: OnKey(e.key, e.type == SDL_KEYDOWN); break;
            case SDL_MOUSEBUTTONDOWN:
            case SDL_MOUSEBUTTONUP: OnMouseButton(e.button, e.type == SDL_MOUSEBUTTONDOWN); break;
            case SDL_MOUSEMOTION: OnMouseMotion(e.motion); break;
            case SDL_FINGERDOWN:
            case SDL_FINGERMOTION:
            case SDL_FINGERUP: OnFinger(e.tfinger, e.type); break;
            default: break;
        }
    }

    // Minimising is the app going to the background; focus moving to another desktop window is not.
    void OnWindowEvent(const SDL_WindowEvent& w) {
        if (w.event == SDL_WINDOWEVENT_MINIMIZED && !minimized_) {
            minimized_ = true;
            platform::Phone::Current().SetForeground(false);
        } else if ((w.event == SDL_WINDOWEVENT_RESTORED || w.event == SDL_WINDOWEVENT_SHOWN) && minimized_) {
            minimized_ = false;
            platform::Phone::Current().SetForeground(true);
        }
    }

    // Keyboard presses act as the primary finger, so not while a real one is down.
    bool KeyboardMayTap() const { return !slots_.InUse(0); }

    void OnKey(const SDL_KeyboardEvent& key, bool down) {
        const SDL_Keycode k = key.keysym.sym;
        if (keys_.Set(k, down)) {
            joystick_.SetRest(keys_.horizontal(), keys_.vertical());
            return;
        }
        if (!down || key.repeat) return;
        if (k == SDLK_ESCAPE || k == SDLK_AC_BACK || k == SDLK_BACKSPACE) {
            if (KeyboardMayTap()) GoBack();
        } else if (k >= SDLK_1 && k <= SDLK_9) {
            std::string why;
            if (!PressForm(static_cast<int>(k - SDLK_1), &why)) std::cerr << "shiftrace: " << why << "\n";
        } else if (k == SDLK_SPACE) {
            if (!KeyboardMayTap()) return;
            if (VisibleButton b = MostProminentButton(); b.button) Tap(b.centre);
        } else if (k == SDLK_F12) {
            const std::string file = "shiftrace-screenshot-" + std::to_string(++shots_) + ".png";
            std::string why;
            if (Screenshot(file, &why)) std::cerr << "shiftrace: wrote " << file << "\n";
            else std::cerr << "shiftrace: " << why << "\n";
        }
    }

    // The primary pointer (finger 0) may steer the joystick instead of only touching.
    void PrimaryDown(int slot, engine::Vec2 at) {
        if (slot == 0) joystick_.Begin(at);
    }
    void PrimaryMove(int slot, engine::Vec2 at) {
        if (slot == 0) joystick_.Move(at);
    }
    void PrimaryUp(int slot) {
        if (slot == 0) joystick_.End();
    }

    void OnMouseButton(const SDL_MouseButtonEvent& button, bool down) {
        if (button.which == SDL_TOUCH_MOUSEID || button.button != SDL_BUTTON_LEFT) return;
        if (down && mouseSlot_ < 0) mouseSlot_ = slots_.Acquire(PointerSlots::kMouse);
        if (mouseSlot_ < 0) return;
        if (!down && dragPending_) Finger(mouseSlot_, dragTo_, true);
        dragPending_ = false;
        const engine::Vec2 at = ToScreen(static_cast<float>(button.x) + 0.5f, static_cast<float>(button.y) + 0.5f);
        Finger(mouseSlot_, at, down);
        if (down) {
            PrimaryDown(mouseSlot_, at);
            return;
        }
        PrimaryUp(mouseSlot_);
        slots_.Release(mouseSlot_);
        mouseSlot_ = -1;
    }

    // Only where the drag has got to by the next frame matters.
    void OnMouseMotion(const SDL_MouseMotionEvent& motion) {
        if (motion.which == SDL_TOUCH_MOUSEID || mouseSlot_ < 0) return;
        dragTo_ = ToScreen(static_cast<float>(motion.x) + 0.5f, static_cast<float>(motion.y) + 0.5f);
        dragPending_ = true;
        PrimaryMove(mouseSlot_, dragTo_);
    }

    void OnFinger(const SDL_TouchFingerEvent& finger, Uint32 type) {
        int slot = slots_.Find(finger.fingerId);
        if (type == SDL_FINGERDOWN && slot < 0) slot = slots_.Acquire(finger.fingerId);
        if (slot < 0) return;
        float x = 0, y = 0;
        if (window_.FingerToFrame(finger.x, finger.y, x, y)) {
            const engine::Vec2 at = ToScreen(x, y);
            Finger(slot, at, type != SDL_FINGERUP);
            if (type == SDL_FINGERDOWN) PrimaryDown(slot, at);
            else if (type == SDL_FINGERMOTION) PrimaryMove(slot, at);
        }
        if (type == SDL_FINGERUP) {
            PrimaryUp(slot);
            slots_.Release(slot);
        }
    }

    // The exit code once the script has ended the run.
    std::optional<int> StepScript() {
        if (!script_) return std::nullopt;
        const auto status = script_->Step();
        if (status != ScriptRunner::Status::Running && TraceBroken(launch_)) return 2;
        if (status == ScriptRunner::Status::Failed) {
            std::cerr << script_->Failure() << "\n";
            return 3;
        }
        if (status == ScriptRunner::Status::Done) return 0;
        return std::nullopt;
    }

    void AdvanceFrame() {
        Uint64 now = SDL_GetPerformanceCounter();
        double dt = static_cast<double>(now - last_) / ticksPerSecond_;
        if (dt < kMinFrameSeconds) {
            SDL_Delay(static_cast<Uint32>(std::ceil((kMinFrameSeconds - dt) * 1000.0)));
            now = SDL_GetPerformanceCounter();
            dt = static_cast<double>(now - last_) / ticksPerSecond_;
        }
        last_ = now;
        launch_.Frame(std::min(dt, kMaxFrameSeconds));
        ApplySleep(sleepApplied_);
        if (const engine::Scene* scene = rt_.ActiveScene(); scene != titled_) {
            titled_ = scene;
            window_.SetTitle(scene ? "shiftrace - " + scene->name : "shiftrace");
        }
        Draw(shake_.Offset(WallClock()));
    }

    void Draw(engine::Vec2 shake) {
        int w = 0, h = 0;
        window_.FrameSize(w, h);
        window_.Present(composer_.Render(w, h), shake);
    }

    Launch& launch_;
    engine::Runtime& rt_;
    ScriptRunner* script_;
    Window& window_;
    ScreenComposer& composer_ = Screen();
    const double ticksPerSecond_ = static_cast<double>(SDL_GetPerformanceFrequency());
    const Uint64 started_ = SDL_GetPerformanceCounter();
    Uint64 last_ = 0;
    ScreenShake shake_;
    PointerSlots slots_;
    Keys keys_;
    JoystickDrag joystick_;
    int sleepApplied_ = platform::Phone::kSystemSetting;
    const engine::Scene* titled_ = nullptr;
    int mouseSlot_ = -1;
    bool dragPending_ = false;
    bool minimized_ = false;
    int shots_ = 0;
    engine::Vec2 dragTo_{};
};

int RunWindowed(Launch& launch, ScriptRunner* script) {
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
    // The process outlives the loop (its shutdown still traces): hand the plain writer back on the way out.
    struct PlainTraceOnExit {
        Launch& launch;
        ~PlainTraceOnExit() { launch.trace().Install(launch.runtime()); }
    } plainTrace{launch};
    WindowedRun run(launch, script, window);
    return run.Run();
}

}  // namespace shiftrace::app
