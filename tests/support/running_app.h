#pragma once
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "app/driver.h"
#include "app/script.h"
#include "engine/settings_store.h"
#include "platform/device_profile.h"
#include "tests/support/run_binary.h"

namespace shiftrace::testing {

// The app running headless in this process on a phone in a temporary folder, driven by pieces of script: each
// piece goes on where the last one stopped. The trace goes to trace.jsonl in the folder.
class RunningApp {
public:
    explicit RunningApp(std::string scriptName) : scriptName_(std::move(scriptName)) {}

    // Stores values in the phone's settings store before the launch, as a phone that has played before.
    void Preset(const std::vector<std::pair<std::string, int>>& stored) {
        std::filesystem::create_directories(dir / "phone");
        engine::SettingsStore store(dir / "phone" / "settings.sqlite");
        for (const auto& [key, value] : stored) store.SetInt(key, value);
    }
    void Start(const platform::DeviceProfile& profile = {}) {
        app::Options options;
        options.headless = true;
        options.dataDir = dir / "phone";
        options.traceFile = (dir / "trace.jsonl").string();
        std::string error;
        launch = app::Launch::Create(options, profile, &error);
        ASSERT_TRUE(launch) << error;
    }
    void Run(const std::string& script) {
        std::string error;
        auto commands = app::ParseScript(script, scriptName_, &error);
        ASSERT_TRUE(commands) << error;
        app::ScriptRunner runner(*launch, std::move(*commands), scriptName_);
        ASSERT_EQ(app::RunHeadless(*launch, &runner), 0) << runner.Failure();
    }
    std::vector<nlohmann::json> Trace() const {
        std::vector<nlohmann::json> out;
        std::istringstream in(ReadAll(dir / "trace.jsonl"));
        for (std::string line; std::getline(in, line);) out.push_back(nlohmann::json::parse(line));
        return out;
    }
    // Every "GameData" action as AppMetrica got it.
    std::vector<std::string> Actions() const {
        std::vector<std::string> out;
        for (auto& r : Trace())
            if (r["kind"] == "analytics" && r["service"] == "AppMetrica" && r["name"] == "GameData")
                out.push_back(r["json"].get<std::string>());
        return out;
    }

    TempDir dir;
    std::unique_ptr<app::Launch> launch;

private:
    std::string scriptName_;
};

}  // namespace shiftrace::testing
