/*
 * Runs the program as a whole and judges it from outside, by exit code, error text and the
 * JSON-lines trace it writes. A script goes through Run into a temporary directory and Trace reads
 * the result back, so Run has to come first. The data directory outlives a run within a test, so a
 * second launch sees what the first stored unless the test wipes it. The bad-input cases share
 * none of this: they build a command line from a table and expect a one-line error. In these tests
 * exit code 2 means refused input and 3 a script step that failed while running.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <sstream>

#include "tests/support/run_binary.h"

using shiftrace::testing::ReadAll;
using shiftrace::testing::RunResult;
using shiftrace::testing::RunShiftrace;
using shiftrace::testing::TempDir;

namespace {

// A trailing number on a wait-for line is its timeout in seconds, so "Runner finished 20" waits up
// to 20 s for a log line with the text "Runner finished". The waits before the taps matter,
// because a tap with no matching button ends the run with code 3.
const char* kRaceScript = R"(# play the demo race
wait-for scene Splash 5
wait-for button OnPlayBtnClick
tap OnPlayBtnClick
wait-for scene Gameplay 5
wait-for log Runner finished 20
wait-for button OnMenuBtnClick 2
tap OnMenuBtnClick
wait-for scene Splash 5
wait 0.5
)";

class DriverTest : public ::testing::Test {
protected:
    // Each call overwrites run.txt but keeps the phone directory, so two runs in a test share
    // stored data. Pass another traceName to keep the earlier trace for comparison.
    RunResult Run(const std::string& script, std::vector<std::string> extra = {}, const std::string& traceName = "trace.jsonl") {
        auto scriptFile = dir.Write("run.txt", script);
        std::vector<std::string> args{"--headless", "--script", scriptFile.string(), "--trace",
                                      (dir / traceName).string(), "--data", (dir / "phone").string()};
        args.insert(args.end(), extra.begin(), extra.end());
        return RunShiftrace(args);
    }
    // Expects one complete JSON value per line. A blank or cut-off line makes parse throw, which
    // fails the test.
    std::vector<nlohmann::json> Trace(const std::string& name = "trace.jsonl") {
        std::vector<nlohmann::json> out;
        std::istringstream in(ReadAll(dir / name));
        std::string line;
        while (std::getline(in, line)) out.push_back(nlohmann::json::parse(line));
        return out;
    }
    TempDir dir;
};

TEST_F(DriverTest, ScriptedRaceRunsToTheEndAndTracesScenesLogsAndStore) {
    RunResult r = Run(kRaceScript);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    auto records = Trace();
    ASSERT_FALSE(records.empty());
    std::vector<std::string> scenes;
    bool sawStore = false, sawFinish = false;
    double lastT = 0;
    for (auto& rec : records) {
        ASSERT_TRUE(rec.contains("t") && rec.contains("frame") && rec.contains("kind")) << rec.dump();
        // Time may stand still between records, since several can fall in the same frame, but it
        // must not run backwards.
        EXPECT_GE(rec["t"].get<double>(), lastT);
        lastT = rec["t"].get<double>();
        if (rec["kind"] == "scene") scenes.push_back(rec["scene"].get<std::string>() + "/" + rec["mode"].get<std::string>());
        if (rec["kind"] == "store" && rec["key"] == "DemoLaunches") sawStore = true;
        // Comparing with 0 asks for a prefix, so the log line may carry more text after these
        // words.
        if (rec["kind"] == "log" && rec["line"].get<std::string>().find("Runner finished") == 0) {
            sawFinish = true;
            EXPECT_EQ(rec["sink"], "console");
            EXPECT_EQ(rec["level"], "info");
        }
    }
    EXPECT_EQ(scenes, (std::vector<std::string>{"Splash/single", "Gameplay/single", "UI/additive", "Splash/single"}));
    EXPECT_TRUE(sawStore);
    EXPECT_TRUE(sawFinish);
    // Time stamps have three decimals exactly.
    const std::string first = ReadAll(dir / "trace.jsonl").substr(0, 12);
    EXPECT_EQ(first, "{\"t\":0.000,\"");
}

TEST_F(DriverTest, SameInputsGiveByteIdenticalTracesAndTheSeedChangesOnlyRandomDraws) {
    auto fresh = [&](const std::string& trace, const std::string& seed) {
        // Without this, values stored by the previous run would change the next trace, as the
        // launch counter does, and equal seeds would no longer give equal files.
        std::filesystem::remove_all(dir / "phone");
        RunResult r = Run(kRaceScript, {"--seed", seed}, trace);
        EXPECT_EQ(r.exitCode, 0) << r.err;
    };
    fresh("a.jsonl", "1");
    fresh("b.jsonl", "1");
    fresh("c.jsonl", "2");
    const std::string a = ReadAll(dir / "a.jsonl"), b = ReadAll(dir / "b.jsonl"), c = ReadAll(dir / "c.jsonl");
    EXPECT_EQ(a, b);
    ASSERT_NE(a, c);
    auto ta = Trace("a.jsonl"), tc = Trace("c.jsonl");
    // Records are compared by index below, so the traces must have the same length for the pairs
    // to match up.
    ASSERT_EQ(ta.size(), tc.size());
    int differing = 0;
    for (std::size_t i = 0; i < ta.size(); ++i)
        if (ta[i] != tc[i]) {
            ++differing;
            EXPECT_NE(ta[i]["line"].get<std::string>().find("Lucky number"), std::string::npos) << ta[i].dump();
        }
    EXPECT_EQ(differing, 2);  // one draw per start screen, shown twice in this race
}

TEST_F(DriverTest, DataDirectoryCarriesStoredValuesToTheNextLaunch) {
    // The script ends as soon as the line appears. Both runs use the same phone directory, so the
    // second one finds the count left by the first and logs "Launch 2".
    const std::string script = "wait-for log Splash ready 5\n";
    ASSERT_EQ(Run(script).exitCode, 0);
    ASSERT_EQ(Run(script, {}, "second.jsonl").exitCode, 0);
    bool second = false;
    for (auto& rec : Trace("second.jsonl"))
        if (rec["kind"] == "log" && rec["line"] == "Launch 2") second = true;
    EXPECT_TRUE(second);
}

TEST_F(DriverTest, WaitForTimesOutWithExitThreeNamingTheLine) {
    RunResult r = Run("wait 0.1\nwait-for button NoSuchHandler 0.5\nwait 1\n");
    EXPECT_EQ(r.exitCode, 3);
    EXPECT_NE(r.err.find("run.txt:2:"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("timed out"), std::string::npos) << r.err;
}

TEST_F(DriverTest, StepsWithNothingToActOnFailNamingTheirLine) {
    // These steps are well formed, hence code 3 and not 2: they fail when they are carried out.
    // The screenshot case uses /proc because ordinary files can't be created there.
    for (const char* step : {"tap OnMenuBtnClick", "tap OnPlayBtnClick 1", "tap form 0",
                             "screenshot /proc/forbidden/shot.png"}) {
        RunResult r = Run(std::string("wait-for scene Splash\n") + step + "\nwait 1\n");
        EXPECT_EQ(r.exitCode, 3) << step;
        EXPECT_NE(r.err.find("run.txt:2:"), std::string::npos) << step << ": " << r.err;
    }
}

TEST_F(DriverTest, ScreenshotsAndAppStateChangesHappenWhereTheScriptSays) {
    const auto shot = dir / "shot.png";
    RunResult r = Run("wait-for scene Splash\nscreenshot " + shot.string() +
                      "\napp background\nwait 0.5\napp foreground\nnet off\nwait 0.1\nquit\nwait 5\n");
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // These are the eight signature bytes that open every PNG file.
    EXPECT_EQ(ReadAll(shot).substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));
    std::vector<std::string> outward;
    for (auto& rec : Trace())
        if (rec["kind"] == "app" || rec["kind"] == "quit")
            outward.push_back(rec["kind"].get<std::string>() + (rec.contains("state") ? ":" + rec["state"].get<std::string>() : "") + "@" + rec["t"].dump());
    // The times add up from the script: the splash scene is there at 0, the first wait brings 0.5
    // and the second 0.6. dump() prints the shortest form, so 0.500 in the file reads 0.5 here.
    EXPECT_EQ(outward, (std::vector<std::string>{"app:background@0.0", "app:foreground@0.5", "quit@0.6"}));
}

// The table fills this by position, so a new or moved field means changing every row.
struct BadInput {
    const char* name;
    std::vector<std::string> args;  // "{dir}" is replaced by the temp dir
    std::string script;             // written to {dir}/bad.txt when not empty
    std::string device;             // written to {dir}/device.json when not empty
    int exitCode;
    // Text that must occur somewhere in the error output, such as the option, file, field or
    // script line at fault.
    const char* mentions;
};

class DriverBadInputTest : public ::testing::TestWithParam<BadInput> {};

TEST_P(DriverBadInputTest, EndsWithOneClearLine) {
    const BadInput& c = GetParam();
    TempDir dir;
    if (!c.script.empty()) dir.Write("bad.txt", c.script);
    if (!c.device.empty()) dir.Write("device.json", c.device);
    std::vector<std::string> args{"--headless", "--data", (dir / "phone").string()};
    // Copied by value because the placeholder is replaced in place. Just the first "{dir}" in an
    // argument is replaced; 5 is its length.
    for (std::string a : c.args) {
        if (auto p = a.find("{dir}"); p != std::string::npos) a.replace(p, 5, dir.path().string());
        args.push_back(a);
    }
    RunResult r = RunShiftrace(args);
    EXPECT_EQ(r.exitCode, c.exitCode) << r.err;
    EXPECT_NE(r.err.find(c.mentions), std::string::npos) << r.err;
    // Exactly one newline means one finished line: a usage text or a second message after the
    // error would fail here.
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DriverBadInputTest,
    ::testing::Values(
        BadInput{"UnknownOption", {"--bogus"}, "", "", 2, "bogus"},
        BadInput{"BadFps", {"--fps", "zero"}, "", "", 2, "fps"},
        BadInput{"MissingScript", {"--script", "{dir}/none.txt"}, "", "", 2, "none.txt"},
        BadInput{"UnknownCommand", {"--script", "{dir}/bad.txt"}, "wait 1\nfly away\n", "", 2, "bad.txt:2:"},
        BadInput{"BadWait", {"--script", "{dir}/bad.txt"}, "wait soon\n", "", 2, "bad.txt:1:"},
        BadInput{"UnknownScene", {"--script", "{dir}/bad.txt"}, "wait-for scene Lobby\n", "", 2, "Lobby"},
        BadInput{"BadJoystick", {"--script", "{dir}/bad.txt"}, "joystick 2 0\n", "", 2, "bad.txt:1:"},
        BadInput{"BadDeviceLine", {"--script", "{dir}/bad.txt"}, "# c\n\ndevice applovin.nope 1\n", "", 2, "bad.txt:3:"},
        BadInput{"MissingDevice", {"--device", "{dir}/nodevice.json"}, "", "", 2, "nodevice.json"},
        BadInput{"DeviceNotJson", {"--device", "{dir}/device.json"}, "", "{oops", 2, "device.json"},
        BadInput{"DeviceBadField", {"--device", "{dir}/device.json"}, "", R"({"applovin":{"latency":"x"}})", 2,
                 "applovin.latency"},
        BadInput{"UnwritableTrace", {"--trace", "/proc/forbidden/trace.jsonl"}, "", "", 2, "trace"}),
    [](const auto& p) { return std::string(p.param.name); });

}  // namespace
