#pragma once
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/options.h"
#include "app/script.h"
#include "app/trace_writer.h"
#include "engine/runtime.h"
#include "platform/device_profile.h"

namespace shiftrace::app {

// One launch of the app on the simulated phone: the process state, its trace and its device.
class Launch {
public:
    // Sets up the process; on failure returns nullptr with *error (bad data directory, trace file ...).
    static std::unique_ptr<Launch> Create(const Options& options, platform::DeviceProfile profile,
                                          std::string* error);
    ~Launch();
    engine::Runtime& runtime() { return *rt_; }
    TraceWriter& trace() { return trace_; }
    const Options& options() const { return options_; }
    void Frame(double dt);

private:
    Launch() = default;
    Options options_;
    TraceWriter trace_;
    std::unique_ptr<engine::Runtime> rt_;
};

// Runs script commands between frames. Step() is called before every frame.
class ScriptRunner {
public:
    enum class Status { Running, Done, Failed };
    ScriptRunner(Launch& launch, std::vector<Command> commands, std::string fileName);
    Status Step();
    const std::string& Failure() const { return failure_; }
    const std::string& FileName() const { return fileName_; }
    // The command under way, for a run cut short by --max-seconds.
    const Command* Current() const;

private:
    bool Start(const Command& c);     // false: failed
    bool Continue(const Command& c);  // true: finished
    bool Fail(const Command& c, const std::string& why);
    bool ConditionMet(const Command& c);

    Launch& launch_;
    std::vector<Command> commands_;
    std::string fileName_;
    std::size_t next_ = 0;
    bool active_ = false;
    int phase_ = 0;
    double deadline_ = 0;
    std::size_t historyFrom_ = 0;
    float tapX_ = 0, tapY_ = 0;
    std::string failure_;
};

// The windowed loop lives with the window front end (app/frontend.h).
int RunWindowed(Launch& launch, ScriptRunner* script);

// The whole program: options, inputs, the loop. Returns the exit code.
int Main(int argc, char** argv);

// Runs headless until the script ends, the app quits or --max-seconds; returns the exit code.
// A trace cut short must not pass for a whole one: true (with the reason on stderr) once a write failed.
bool TraceBroken(Launch& launch);

int RunHeadless(Launch& launch, ScriptRunner* script);

}  // namespace shiftrace::app
