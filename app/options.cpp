/*
 * Turns the command line into an Options value and settles defaults that depend on the environment
 * or the run mode. ParseOptions declares the flags to CLI11, whose validators call the Check
 * functions on the raw text before it is converted. A caller gets either filled options or nullopt
 * with the exit code set: 0 after help, 2 after an error. SdkThreadsOf is asked later, during
 * launch, because the thread mode depends on both an explicit choice and whether there is a
 * window.
 */
#include "app/options.h"

#include <CLI/CLI.hpp>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <iostream>
#include <limits>
#include <map>

namespace shiftrace::app {

namespace {

// The checks below read the text as the option's own conversion then does (C number syntax, whole text), and
// say in words what is wrong with it.
std::string CheckSeed(const std::string& text) {
    // strtoull skips leading white space, so the sign is looked for after it; otherwise " -1"
    // would pass.
    const auto first = text.find_first_not_of(" \t\n\v\f\r");
    char* end = nullptr;
    // strtoull sets errno on overflow but never clears it, so an old ERANGE would reject a good
    // seed. Base 0 also accepts 0x10 as 16 and 010 as 8.
    errno = 0;
    std::strtoull(text.c_str(), &end, 0);
    const bool whole = !text.empty() && end == text.c_str() + text.size();
    // strtoull takes "-1" as the largest value and clamps what is too big to it.
    if (!whole || errno == ERANGE || first == std::string::npos || text[first] == '-')
        return "'" + text + "' is not a whole number from 0 to " +
               std::to_string(std::numeric_limits<std::uint64_t>::max());
    return {};
}

// The lower bound matters to the headless loop, which steps by 1.0 / fps.
std::string CheckFps(const std::string& text) {
    char* end = nullptr;
    errno = 0;
    const long long v = std::strtoll(text.c_str(), &end, 0);
    if (text.empty() || end != text.c_str() + text.size() || errno == ERANGE || v < 1 || v > 1000)
        return "'" + text + "' is not a whole number from 1 to 1000";
    return {};
}

std::string CheckSeconds(const std::string& text) {
    char* end = nullptr;
    // Tested after narrowing to double, so 1e400 is refused even where long double can hold it.
    const long double v = std::strtold(text.c_str(), &end);
    // Not a number, infinity or a value too big for a double is never reached: the run would not stop.
    if (text.empty() || end != text.c_str() + text.size() || !std::isfinite(static_cast<double>(v)) || v <= 0)
        return "'" + text + "' is not a finite number of seconds above 0";
    return {};
}

}  // namespace

// An explicit choice wins. Otherwise a headless run takes the hub's default, and a window runs
// free unless that default is inline, which is kept.
platform::SdkThreadMode SdkThreadsOf(const Options& options) {
    const platform::SdkThreadMode fallback = platform::SdkHub::DefaultMode();
    if (options.sdkThreads) return *options.sdkThreads;
    if (options.headless || fallback == platform::SdkThreadMode::Inline) return fallback;
    // A person at the screen meets the SDKs as a phone delivers them: whenever their threads get there.
    return platform::SdkThreadMode::Free;
}

std::filesystem::path DefaultDataDir() {
    // A variable set to an empty string counts as unset. With neither variable, the directory is
    // relative to the working directory.
    if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg) return std::filesystem::path(xdg) / "shiftrace";
    if (const char* home = std::getenv("HOME"); home && *home)
        return std::filesystem::path(home) / ".local" / "share" / "shiftrace";
    return std::filesystem::path(".shiftrace");
}

std::optional<Options> ParseOptions(int argc, char** argv, int* exitCode) {
    Options o;
    CLI::App cli{"shiftrace: a racing game on a simulated phone"};
    std::string data, device, script, trace;
    const std::map<std::string, platform::SdkThreadMode> sdkModes{
        {"lockstep", platform::SdkThreadMode::Lockstep},
        {"free", platform::SdkThreadMode::Free},
        {"inline", platform::SdkThreadMode::Inline}};
    // This starting value never reaches Options by itself: it is copied only when the flag was
    // given, leaving SdkThreadsOf to choose otherwise.
    platform::SdkThreadMode sdkThreads = platform::SdkThreadMode::Lockstep;
    cli.add_flag("--headless", o.headless, "no window; frames advance on a virtual clock");
    cli.add_option("--data", data, "the phone's persistent storage directory");
    cli.add_option("--device", device, "device profile (JSON)");
    cli.add_option("--script", script, "automation commands, one per line");
    cli.add_option("--trace", trace, "JSON Lines trace file, - for standard output");
    cli.add_option("--seed", o.seed, "seed of every random draw")->check(CLI::Validator(CheckSeed, ""));
    cli.add_option("--fps", o.fps, "frames per second of the headless clock")
        ->check(CLI::Validator(CheckFps, "1..1000"));
    cli.add_option("--max-seconds", o.maxSeconds, "headless: stop after this much unscaled time")
        ->check(CLI::Validator(CheckSeconds, "POSITIVE"));
    auto* sdkOption =
        cli.add_option("--sdk-threads", sdkThreads,
                       "headless: lockstep (deterministic), free (concurrent) or inline (no threads)")
            ->transform(CLI::CheckedTransformer(sdkModes, CLI::ignore_case));
    // CallForHelp derives from ParseError, so it has to be caught first, or --help would end with
    // code 2.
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
    // Checked after parsing so that the order of --headless and --sdk-threads does not matter.
    if (sdkOption->count() > 0) {
        if (!o.headless) {
            std::cerr << "shiftrace: --sdk-threads: the window always runs the SDK threads free; use it with "
                         "--headless\n";
            *exitCode = 2;
            return std::nullopt;
        }
        o.sdkThreads = sdkThreads;
    }
    o.dataDir = data.empty() ? DefaultDataDir() : std::filesystem::path(data);
    // An empty path leaves the optional unset, the same as not giving the flag.
    if (!device.empty()) o.deviceFile = device;
    if (!script.empty()) o.scriptFile = script;
    if (!trace.empty()) o.traceFile = trace;
    return o;
}

}  // namespace shiftrace::app
