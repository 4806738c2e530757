#pragma once
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace shiftrace::app {

enum class CommandKind {
    Wait,
    WaitForScene,
    WaitForButton,
    WaitForLog,
    WaitForEvent,
    Tap,
    TapForm,
    Touch,
    Net,
    App,
    Joystick,
    Autopilot,
    Device,
    Screenshot,
    Quit,
};

struct Command {
    int line = 0;
    std::string text;  // the line as written, for messages
    CommandKind kind{};
    std::string arg;   // scene, button, log text, event, handler, device path, file, "on"/"off", ...
    std::string value; // device value
    double seconds = 0;  // wait, or wait-for time-out
    int index = 0;       // tap I, tap form I
    bool flag = false;   // net on, app foreground, autopilot on
    float h = 0, v = 0;  // joystick
};

// Parses a script; on the first bad line returns nullopt and sets *error to "<file>:<line>: <what is wrong>".
std::optional<std::vector<Command>> ParseScript(const std::string& text, const std::string& fileName,
                                                std::string* error);
// Every form of command the parser takes, as "wait", "wait-for scene", "tap form", "net on" ...
std::vector<std::string> ScriptCommandForms();

std::optional<std::vector<Command>> LoadScript(const std::filesystem::path& file, std::string* error);

}  // namespace shiftrace::app
