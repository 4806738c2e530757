#include "app/options.h"

#include <CLI/CLI.hpp>
#include <cstdlib>
#include <iostream>

namespace shiftrace::app {

std::filesystem::path DefaultDataDir() {
    if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg) return std::filesystem::path(xdg) / "shiftrace";
    if (const char* home = std::getenv("HOME"); home && *home)
        return std::filesystem::path(home) / ".local" / "share" / "shiftrace";
    return std::filesystem::path(".shiftrace");
}

std::optional<Options> ParseOptions(int argc, char** argv, int* exitCode) {
    Options o;
    CLI::App cli{"shiftrace: a racing game on a simulated phone"};
    std::string data, device, script, trace;
    cli.add_flag("--headless", o.headless, "no window; frames advance on a virtual clock");
    cli.add_option("--data", data, "the phone's persistent storage directory");
    cli.add_option("--device", device, "device profile (JSON)");
    cli.add_option("--script", script, "automation commands, one per line");
    cli.add_option("--trace", trace, "JSON Lines trace file, - for standard output");
    cli.add_option("--seed", o.seed, "seed of every random draw");
    cli.add_option("--fps", o.fps, "frames per second of the headless clock")->check(CLI::Range(1, 1000));
    cli.add_option("--max-seconds", o.maxSeconds, "headless: stop after this much unscaled time")
        ->check(CLI::PositiveNumber);
    try {
        cli.parse(argc, argv);
    } catch (const CLI::CallForHelp& e) {
        *exitCode = cli.exit(e);
        *exitCode = 0;
        return std::nullopt;
    } catch (const CLI::ParseError& e) {
        std::cerr << "shiftrace: " << e.what() << "\n";
        *exitCode = 2;
        return std::nullopt;
    }
    o.dataDir = data.empty() ? DefaultDataDir() : std::filesystem::path(data);
    if (!device.empty()) o.deviceFile = device;
    if (!script.empty()) o.scriptFile = script;
    if (!trace.empty()) o.traceFile = trace;
    return o;
}

}  // namespace shiftrace::app
