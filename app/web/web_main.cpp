// The browser front end. The page (web/shell.js) turns its URL into the driver's own command line and calls
// main; a launch then runs one frame per animation frame of the browser:
//  - with a script: on the virtual clock (--headless), as many frames per animation frame as fit in a slice
//  of
//    time, the same steps in the same order as the headless loop, so the trace is the headless one;
//  - without: on real time, the person's pointers (mouse, touch) as the phone's fingers.
// When a scripted run ends, the launch is taken down as the command line's would be, and the page learns the
// exit code (window.shiftraceExit, window.shiftraceDone).
#include <emscripten.h>
#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/driver.h"
#include "app/options.h"
#include "app/screen.h"
#include "app/script.h"
#include "app/surface.h"
#include "engine/input.h"
#include "engine/runtime.h"
#include "engine/settings_store.h"
#include "engine/ui.h"
#include "platform/automation.h"
#include "platform/device_profile.h"
#include "platform/phone.h"

// clang-format off
EM_JS(void, shiftrace_page_finished, (int code, const char* failure), {
    Module.shiftraceFinished(code, UTF8ToString(failure));
});
EM_JS(double, shiftrace_page_now, (), { return performance.now() / 1000; });
EM_JS(void, shiftrace_page_canvas_size, (int* out), {
    const size = Module.shiftraceCanvasSize();
    HEAP32[out >> 2] = size[0];
    HEAP32[(out >> 2) + 1] = size[1];
});
// clang-format on

namespace shiftrace::app {
namespace {

constexpr double kEps = 1e-9;
// Real time: a frame that took longer (a tab in the background) counts as this long.
constexpr double kMaxFrameSeconds = 0.1;
// Virtual time: frames run per animation frame until this much real time has gone.
constexpr double kScriptSliceSeconds = 0.012;

struct Run {
    std::unique_ptr<Launch> launch;
    std::optional<ScriptRunner> script;
    bool finished = false;
    double last = 0;
    // Pointer ids of the browser, by finger slot; -1 is free.
    std::array<int, engine::Input::kMaxFingers> fingers{};
    JoystickDrag joystick;
};

Run* g_run = nullptr;

void Finish(int code, const std::string& failure) {
    Run& run = *g_run;
    run.finished = true;
    emscripten_cancel_main_loop();
    if (!failure.empty()) std::cerr << failure << "\n";
    // Taken down as the command line's run is, so the shutdown's records reach the trace too.
    run.script.reset();
    run.launch.reset();
    shiftrace_page_finished(code, failure.c_str());
}

void Draw() {
    int size[2] = {0, 0};
    shiftrace_page_canvas_size(size);
    Screen().Render(size[0], size[1]);
}

// One step of the headless loop; the exit code once the run is over.
std::optional<int> ScriptedFrame(std::string& failure) {
    Run& run = *g_run;
    Launch& launch = *run.launch;
    engine::Runtime& rt = launch.runtime();
    ScriptRunner& script = *run.script;
    const auto status = script.Step();
    if (status != ScriptRunner::Status::Running && TraceBroken(launch)) return 2;
    if (status == ScriptRunner::Status::Failed) {
        failure = script.Failure();
        return 3;
    }
    if (status == ScriptRunner::Status::Done) return 0;
    if (rt.QuitRequested()) return TraceBroken(launch) ? 2 : 0;
    const double maxSeconds = launch.options().maxSeconds;
    if (rt.time().unscaledTime + kEps >= maxSeconds) {
        if (TraceBroken(launch)) return 2;
        if (const Command* c = script.Current(); c && c->kind != CommandKind::Wait) {
            failure = fmt::format("{}:{}: {}: stopped at --max-seconds {} before this step finished",
                                  script.FileName(), c->line, c->text, maxSeconds);
            return 3;
        }
        return 0;
    }
    launch.Frame(1.0 / launch.options().fps);
    if (TraceBroken(launch)) return 2;
    return std::nullopt;
}

void Tick() {
    Run& run = *g_run;
    if (run.finished) return;
    if (run.script) {
        const double until = shiftrace_page_now() + kScriptSliceSeconds;
        std::string failure;
        do {
            if (std::optional<int> code = ScriptedFrame(failure)) {
                Draw();
                Finish(*code, failure);
                return;
            }
        } while (shiftrace_page_now() < until);
        Draw();
        return;
    }
    engine::Runtime& rt = run.launch->runtime();
    if (rt.QuitRequested()) {
        Finish(TraceBroken(*run.launch) ? 2 : 0, "");
        return;
    }
    const double now = shiftrace_page_now();
    const double dt = std::clamp(now - run.last, 0.0, kMaxFrameSeconds);
    run.last = now;
    run.launch->Frame(dt);
    if (TraceBroken(*run.launch)) {
        Finish(2, "");
        return;
    }
    Draw();
}

int Start(int argc, char** argv) {
    int code = 0;
    auto options = ParseOptions(argc, argv, &code);
    if (!options) return code;
    platform::DeviceProfile profile;
    std::string error;
    if (options->deviceFile) {
        auto text = [&]() -> std::optional<std::string> {
            std::FILE* f = std::fopen(options->deviceFile->c_str(), "rb");
            if (!f) return std::nullopt;
            std::string s;
            char buf[4096];
            for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) s.append(buf, n);
            std::fclose(f);
            return s;
        }();
        if (!text) {
            std::cerr << options->deviceFile->string() << ": cannot read the device profile\n";
            return 2;
        }
        auto parsed = platform::DeviceProfile::Parse(*text, &error);
        if (!parsed) {
            std::cerr << options->deviceFile->string() << ": " << error << "\n";
            return 2;
        }
        profile = std::move(*parsed);
    }
    std::vector<Command> commands;
    if (options->scriptFile) {
        auto parsed = LoadScript(*options->scriptFile, &error);
        if (!parsed) {
            std::cerr << error << "\n";
            return 2;
        }
        commands = std::move(*parsed);
        platform::DeviceProfile scratch = profile;
        for (const Command& c : commands)
            if (c.kind == CommandKind::Device && !scratch.Set(c.arg, c.value, &error)) {
                std::cerr << fmt::format("{}:{}: {}\n", options->scriptFile->string(), c.line, error);
                return 2;
            }
    }
    g_run = new Run();
    g_run->fingers.fill(-1);
    g_run->launch = Launch::Create(*options, std::move(profile), &error);
    if (!g_run->launch) {
        std::cerr << error << "\n";
        return 2;
    }
    if (options->scriptFile)
        g_run->script.emplace(*g_run->launch, std::move(commands), options->scriptFile->string());
    else
        platform::Phone::Current().SetSystemBrowser(true);
    g_run->last = shiftrace_page_now();
    Draw();
    emscripten_set_main_loop(Tick, 0, 0);
    return 0;
}

int SlotOf(int pointer, bool create) {
    auto& fingers = g_run->fingers;
    for (int i = 0; i < engine::Input::kMaxFingers; ++i)
        if (fingers[static_cast<std::size_t>(i)] == pointer) return i;
    if (!create) return -1;
    for (int i = 0; i < engine::Input::kMaxFingers; ++i)
        if (fingers[static_cast<std::size_t>(i)] < 0) {
            fingers[static_cast<std::size_t>(i)] = pointer;
            return i;
        }
    return -1;
}

}  // namespace
}  // namespace shiftrace::app

using namespace shiftrace::app;

// A pointer of the page: phase 0 down, 1 moved, 2 up (or cancelled); x, y in 0..1 of the canvas, y down.
// Scripted runs take no pointers: the script is the only finger.
extern "C" EMSCRIPTEN_KEEPALIVE void shiftrace_pointer(int pointer, float x, float y, int phase) {
    if (!g_run || g_run->finished || g_run->script) return;
    const int slot = SlotOf(pointer, phase == 0);
    if (slot < 0) return;
    const engine::Vec2 screen = engine::UI::ScreenSize();
    const engine::Vec2 at{x * screen.x, (1.f - y) * screen.y};
    Finger(slot, at, phase != 2);
    if (slot == 0) {
        if (phase == 0)
            g_run->joystick.Begin(at);
        else if (phase == 1)
            g_run->joystick.Move(at);
        else
            g_run->joystick.End();
    }
    if (phase == 2) g_run->fingers[static_cast<std::size_t>(slot)] = -1;
}

// The page hidden (another tab, the phone's home screen) is the app in the background.
extern "C" EMSCRIPTEN_KEEPALIVE void shiftrace_visible(int visible) {
    if (!g_run || g_run->finished || g_run->script) return;
    platform::Phone::Current().SetForeground(visible != 0);
}

// For the page's tests: where the visible, interactable button bound to `handler` is, as 0..1 of the canvas
// (y down), or -1 when there is none; so a test presses it with a real pointer where a person would.
extern "C" EMSCRIPTEN_KEEPALIVE void shiftrace_button_at(const char* handler, float* out) {
    out[0] = out[1] = -1;
    if (!g_run || g_run->finished) return;
    const auto targets = FindTapTargets(handler);
    if (targets.empty()) return;
    const engine::Vec2 screen = engine::UI::ScreenSize();
    out[0] = targets.front().centre.x / screen.x;
    out[1] = 1.f - targets.front().centre.y / screen.y;
}

// For the page's tests: the race picks its own forms, as the script's `autopilot on` does.
extern "C" EMSCRIPTEN_KEEPALIVE void shiftrace_autopilot(int on) {
    if (g_run && !g_run->finished) platform::Automation().autopilot = on != 0;
}

// For the page's tests: an int of the game's settings store (progress), `def` when absent.
extern "C" EMSCRIPTEN_KEEPALIVE int shiftrace_store_int(const char* key, int def) {
    if (!g_run || g_run->finished) return def;
    return engine::Runtime::Current().store().GetInt(key, def);
}

int main(int argc, char** argv) {
    const int code = Start(argc, argv);
    if (code != 0 || !g_run) shiftrace_page_finished(code, "");
    return code;
}
