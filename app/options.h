#pragma once
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "platform/sdk_thread.h"

namespace shiftrace::app {

struct Options {
    bool headless = false;
    std::filesystem::path dataDir;
    std::optional<std::filesystem::path> deviceFile;
    std::optional<std::filesystem::path> scriptFile;
    std::optional<std::string> traceFile;  // "-" is standard output
    std::uint64_t seed = 1;
    int fps = 60;
    double maxSeconds = 600;
    // Headless only; unset: lockstep headless, free with a window (inline wherever threads do not exist).
    std::optional<platform::SdkThreadMode> sdkThreads;
};

// The mode a launch with these options runs its SDK threads in.
platform::SdkThreadMode SdkThreadsOf(const Options& options);

std::filesystem::path DefaultDataDir();

// Parses the command line. Returns nullopt with *exitCode set (0 for --help, 2 for bad usage) and the message
// already printed.
std::optional<Options> ParseOptions(int argc, char** argv, int* exitCode);

}  // namespace shiftrace::app
