#pragma once
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/run_binary.h"

namespace shiftrace::testing {

// Launches of the real binary on one phone (one data directory), each with its script and device profile,
// and the trace of the latest launch.
class PhoneRuns {
public:
    RunResult RunApp(const std::string& script, const std::string& device = "{}", const std::string& trace = "trace.jsonl") {
        auto scriptFile = dir.Write("run.txt", script);
        auto deviceFile = dir.Write("device.json", device);
        return RunShiftrace({"--headless", "--script", scriptFile.string(), "--device", deviceFile.string(), "--trace",
                             (dir / trace).string(), "--data", (dir / "phone").string()});
    }
    std::vector<nlohmann::json> Trace(const std::string& trace = "trace.jsonl") const {
        std::vector<nlohmann::json> out;
        std::istringstream in(ReadAll(dir / trace));
        std::string line;
        while (std::getline(in, line)) out.push_back(nlohmann::json::parse(line));
        return out;
    }
    TempDir dir;
};

}  // namespace shiftrace::testing
