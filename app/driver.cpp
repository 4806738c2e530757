#include "app/driver.h"

#include <fmt/format.h>

#include <iostream>

#include "app/content_check.h"
#include "app/frontend.h"
#include "app/surface.h"
#include "engine/resources.h"
#include "game/game_content.h"
#include "platform/automation.h"
#include "platform/device.h"
#include "platform/phone.h"

#if defined(__SANITIZE_ADDRESS__)
// Fontconfig keeps the configuration pango loads for the process and never frees it (freeing it under pango's
// font map is unsafe), so the leak checker would fail every run that draws text. The checker asks the binary
// itself, not the drawing module it may load, so this lives here.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }
#endif

#if defined(__SANITIZE_THREAD__)
// The thread sanitizer cannot see the futex-based locks inside these uninstrumented libraries: fontconfig's
// start-up thread, which pango starts for the screen renderer, hands its caches to the main thread through
// them. Every race it reports there is in the libraries' own code, not ours.
extern "C" const char* __tsan_default_suppressions() {
    return "race:libfontconfig.so\n"
           "race:libglib-2.0.so\n"
           "race:libpangoft2-1.0.so\n"
           "race:swrast_dri.so\n";  // Mesa's software renderer under SDL's window, in a display without a GPU
}
#endif

namespace shiftrace::app {

namespace {
constexpr double kEps = 1e-9;

}  // namespace

// ---- Launch ----

std::unique_ptr<Launch> Launch::Create(const Options& options, platform::DeviceProfile profile,
                                       std::string* error) {
    std::unique_ptr<Launch> l(new Launch());
    l->options_ = options;
    std::error_code ec;
    std::filesystem::create_directories(options.dataDir, ec);
    if (ec || !std::filesystem::is_directory(options.dataDir)) {
        *error = fmt::format("{}: cannot use as the data directory: {}", options.dataDir.string(),
                             ec ? ec.message() : "not a directory");
        return nullptr;
    }
    // Content is used lazily, mid-run; a broken file is refused here, before anything runs. What the check
    // parsed is what the game would read, so the game is handed it and never reads a file twice.
    CheckedContent content;
    if (!CheckGameContent(error, &content)) return nullptr;
    if (!l->trace_.Open(options.traceFile.value_or(""), error)) return nullptr;
    l->rt_ = std::make_unique<engine::Runtime>();
    engine::Runtime& rt = *l->rt_;
    for (auto& [path, asset] : content) rt.resources().Adopt(std::move(path), std::move(asset));
    content = {};
    l->trace_.Install(rt);
    rt.random().Seed(options.seed);
    auto& device = platform::Device();
    // Before anything starts an SDK thread.
    device.sdk.SetMode(SdkThreadsOf(options));
    device.profile = std::move(profile);
    device.seed = options.seed;
    device.fills = platform::FillDecider(options.seed);
    rt.OpenStore(options.dataDir / "settings.sqlite");
    std::string phoneError;
    platform::Phone::Start({options.dataDir, options.seed}, &phoneError);
    if (!phoneError.empty()) {
        *error = phoneError;
        return nullptr;
    }
    RegisterGameContent(rt);
    rt.LoadScene(0);
    rt.ApplyPendingLoads();
    return l;
}

Launch::~Launch() {
    if (rt_) platform::Device().sdk.Shutdown();
    rt_.reset();
}

void Launch::Frame(double dt) {
    rt_->Frame(dt);
    trace_.Flush();
}

// ---- script ----

ScriptRunner::ScriptRunner(Launch& launch, std::vector<Command> commands, std::string fileName)
    : launch_(launch), commands_(std::move(commands)), fileName_(std::move(fileName)) {}

const Command* ScriptRunner::Current() const { return active_ ? &commands_[next_] : nullptr; }

bool ScriptRunner::Fail(const Command& c, const std::string& why) {
    failure_ = fmt::format("{}:{}: {}: {}", fileName_, c.line, c.text, why);
    return false;
}

ScriptRunner::Status ScriptRunner::Step() {
    if (!failure_.empty()) return Status::Failed;
    // Commands that take no time run back to back; one that needs frames holds the script until done.
    while (next_ < commands_.size()) {
        const Command& c = commands_[next_];
        if (!active_) {
            active_ = true;
            phase_ = 0;
            if (!Start(c)) return Status::Failed;
        }
        if (!Continue(c)) {
            if (!failure_.empty()) return Status::Failed;
            return Status::Running;
        }
        active_ = false;
        ++next_;
        if (launch_.runtime().QuitRequested()) return Status::Done;
    }
    return Status::Done;
}

bool ScriptRunner::Start(const Command& c) {
    engine::Runtime& rt = launch_.runtime();
    const double now = rt.time().unscaledTime;
    auto& device = platform::Device();
    std::string error;
    switch (c.kind) {
        case CommandKind::Wait: deadline_ = now + c.seconds; break;
        case CommandKind::WaitForScene:
        case CommandKind::WaitForButton:
        case CommandKind::WaitForLog:
        case CommandKind::WaitForEvent: deadline_ = now + c.seconds; break;
        case CommandKind::Tap: {
            auto targets = FindTapTargets(c.arg);
            if (targets.empty()) return Fail(c, "no visible, interactable button is bound to this handler");
            if (c.index >= static_cast<int>(targets.size()))
                return Fail(c, fmt::format("only {} such button(s) on screen", targets.size()));
            tapX_ = targets[c.index].centre.x;
            tapY_ = targets[c.index].centre.y;
            PointerDown({tapX_, tapY_});
            break;
        }
        case CommandKind::TapForm: {
            auto& hooks = platform::Automation();
            if (!hooks.tapForm) return Fail(c, "no race form buttons on screen");
            if (!hooks.tapForm(c.index, &error)) return Fail(c, error);
            break;
        }
        case CommandKind::Touch: {
            tapX_ = tapY_ = -1;  // off every widget: a bare finger on the screen
            PointerDown({tapX_, tapY_});
            break;
        }
        case CommandKind::Net: {
            // Free SDK threads read the network and the profile: no task runs while they change.
            platform::SdkHub::Pause pause(device.sdk);
            platform::Phone::Current().SetNetworkReachable(c.flag);
            break;
        }
        case CommandKind::App: platform::Phone::Current().SetForeground(c.flag); break;
        case CommandKind::Joystick: SetJoystick(c.h, c.v); break;
        case CommandKind::Autopilot: platform::Automation().autopilot = c.flag; break;
        case CommandKind::Device: {
            platform::SdkHub::Pause pause(device.sdk);
            if (!device.profile.Set(c.arg, c.value, &error)) return Fail(c, error);
            break;
        }
        case CommandKind::Screenshot: {
            const FrontEnd* frontEnd = GetFrontEnd(&error);
            if (!frontEnd || !frontEnd->screenshot(c.arg, &error)) return Fail(c, error);
            break;
        }
        case CommandKind::Quit: platform::Phone::Current().Quit(); break;
    }
    return true;
}

bool ScriptRunner::ConditionMet(const Command& c) {
    engine::Runtime& rt = launch_.runtime();
    switch (c.kind) {
        case CommandKind::WaitForScene: return rt.IsSceneLoaded(c.arg);
        case CommandKind::WaitForButton: return !FindTapTargets(c.arg).empty();
        case CommandKind::WaitForLog:
        case CommandKind::WaitForEvent: {
            const bool log = c.kind == CommandKind::WaitForLog;
            return launch_.trace().SeenSince(
                historyFrom_, log ? "log" : "analytics", [&](std::string_view text) {
                    return log ? text.find(c.arg) != std::string_view::npos : text == c.arg;
                });
        }
        default: return true;
    }
}

bool ScriptRunner::Continue(const Command& c) {
    engine::Runtime& rt = launch_.runtime();
    const double now = rt.time().unscaledTime;
    switch (c.kind) {
        case CommandKind::Wait:
            if (now + kEps < deadline_) return false;
            historyFrom_ = launch_.trace().Serial();
            return true;
        case CommandKind::WaitForScene:
        case CommandKind::WaitForButton:
        case CommandKind::WaitForLog:
        case CommandKind::WaitForEvent:
            if (ConditionMet(c)) {
                // Later waits look only at what happens from here on.
                historyFrom_ = launch_.trace().Serial();
                return true;
            }
            if (now + kEps >= deadline_) {
                Fail(c, fmt::format("timed out after {} s", c.seconds));
                return false;
            }
            return false;
        case CommandKind::Tap:
        case CommandKind::Touch:
            // Pressed for one frame, released on the next.
            if (phase_ == 0) {
                phase_ = 1;
                return false;
            }
            if (phase_ == 1) {
                PointerUp({tapX_, tapY_});
                phase_ = 2;
                return false;
            }
            return true;
        default: return true;
    }
}

// ---- loops ----

bool TraceBroken(Launch& launch) {
    launch.trace().Flush();
    if (!launch.trace().Failed()) return false;
    std::cerr << launch.trace().Error() << "\n";
    return true;
}

int RunHeadless(Launch& launch, ScriptRunner* script) {
    engine::Runtime& rt = launch.runtime();
    const double dt = 1.0 / launch.options().fps;
    const double maxSeconds = launch.options().maxSeconds;
    for (;;) {
        if (script) {
            auto status = script->Step();
            if (status != ScriptRunner::Status::Running && TraceBroken(launch)) return 2;
            if (status == ScriptRunner::Status::Failed) {
                std::cerr << script->Failure() << "\n";
                return 3;
            }
            if (status == ScriptRunner::Status::Done) return 0;
        }
        if (rt.QuitRequested()) return TraceBroken(launch) ? 2 : 0;
        if (rt.time().unscaledTime + kEps >= maxSeconds) {
            if (TraceBroken(launch)) return 2;
            if (const Command* c = script ? script->Current() : nullptr; c && c->kind != CommandKind::Wait) {
                std::cerr << fmt::format("{}:{}: {}: stopped at --max-seconds {} before this step finished\n",
                                         script->FileName(), c->line, c->text, maxSeconds);
                return 3;
            }
            return 0;
        }
        launch.Frame(dt);
        if (TraceBroken(launch)) return 2;
    }
}

int Main(int argc, char** argv) {
    int code = 0;
    auto options = ParseOptions(argc, argv, &code);
    if (!options) return code;

    platform::DeviceProfile profile;
    std::string error;
    if (options->deviceFile) {
        auto text = engine::Resources::ReadFile(*options->deviceFile);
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
    std::string scriptName;
    if (options->scriptFile) {
        auto parsed = LoadScript(*options->scriptFile, &error);
        if (!parsed) {
            std::cerr << error << "\n";
            return 2;
        }
        commands = std::move(*parsed);
        scriptName = options->scriptFile->string();
        // Device changes are checked up front so a typo fails before anything runs.
        platform::DeviceProfile scratch = profile;
        for (const Command& c : commands)
            if (c.kind == CommandKind::Device && !scratch.Set(c.arg, c.value, &error)) {
                std::cerr << fmt::format("{}:{}: {}\n", scriptName, c.line, error);
                return 2;
            }
    }

    auto launch = Launch::Create(*options, std::move(profile), &error);
    if (!launch) {
        std::cerr << error << "\n";
        return 2;
    }
    std::optional<ScriptRunner> script;
    if (options->scriptFile) script.emplace(*launch, std::move(commands), scriptName);
    if (options->headless) return RunHeadless(*launch, script ? &*script : nullptr);
    const FrontEnd* frontEnd = GetFrontEnd(&error);
    if (!frontEnd) {
        std::cerr << "shiftrace: " << error << "; use --headless\n";
        return 2;
    }
    if (!frontEnd->runWindowed) {
        std::cerr << "shiftrace: this build has no window front end; use --headless\n";
        return 2;
    }
    platform::Phone::Current().SetSystemBrowser(true);
    return frontEnd->runWindowed(*launch, script ? &*script : nullptr);
}

}  // namespace shiftrace::app
