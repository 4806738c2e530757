#pragma once
#include <filesystem>
#include <string>

namespace shiftrace::app {

class Launch;
class ScriptRunner;

// What draws the screen: the `screenshot` step and the window. Both need cairo, pango, librsvg and SDL, and
// loading those libraries costs a launch more than everything else it does before its first frame. So the
// binary keeps them in a module beside it and loads it the first time one is asked for: a headless run that
// draws nothing never loads them. Where the drawing code is linked in (tests, benchmarks, the web page) it
// is used directly.
struct FrontEnd {
    bool (*screenshot)(const std::filesystem::path& file, std::string* error) = nullptr;
    int (*runWindowed)(Launch& launch, ScriptRunner* script) = nullptr;  // null: no window in this build
};

// The front end, loaded on first use; null with *error when it cannot be loaded. Main thread only.
const FrontEnd* GetFrontEnd(std::string* error);

// The file name of the module, next to the binary.
inline constexpr const char* kFrontEndModule = "shiftrace_frontend.so";
// The module's one entry point.
inline constexpr const char* kFrontEndEntry = "shiftrace_front_end";

}  // namespace shiftrace::app
