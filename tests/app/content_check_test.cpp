/*
 * Checks that bad input ends a run with a clear report, or is turned down while the run goes on,
 * and never crashes it. Each parameterised case makes a temporary folder, damages a copy of the
 * shipped content or writes a bad device or script file, runs the real binary for a short while
 * and compares its exit code and output with the case. The content copy is found through an
 * environment variable of the whole process, so it must exist before the run, outlive it, and be
 * the only one at that time. The closing tests are the control: an unedited copy runs without a
 * word, and the list of checked files matches the shipped folder exactly.
 */
#include "app/content_check.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "tests/support/run_binary.h"

using shiftrace::testing::ReadAll;
using shiftrace::testing::RunResult;
using shiftrace::testing::RunShiftrace;
using shiftrace::testing::TempDir;

namespace fs = std::filesystem;

namespace {

// The brackets balance, as in "[[[]]]" for 3, so the text is valid JSON and its depth is the only
// thing to object to.
std::string Deep(std::size_t levels) { return std::string(levels, '[') + std::string(levels, ']'); }

// A copy of the shipped content the binary reads through SHIFTRACE_CONTENT, for this test only.
class ContentCopy {
public:
    // The folder lies inside the caller's temporary directory, so that directory has to be
    // declared before the copy and outlive it.
    explicit ContentCopy(const TempDir& dir) : root_(dir / "content") {
        fs::copy(SHIFTRACE_CONTENT_DIR, root_, fs::copy_options::recursive);
        // The last argument replaces a value already in the environment; otherwise the run could
        // read other content than the edited copy.
        setenv("SHIFTRACE_CONTENT", root_.c_str(), 1);
    }
    // Later tests in this process must not be pointed at a folder that is gone.
    ~ContentCopy() { unsetenv("SHIFTRACE_CONTENT"); }
    // A second owner would unset the variable on its destruction while the first was still in use.
    ContentCopy(const ContentCopy&) = delete;
    ContentCopy& operator=(const ContentCopy&) = delete;
    const fs::path& root() const { return root_; }

private:
    fs::path root_;
};

// Replaces the one occurrence of `from` in a content file.
void Edit(const fs::path& root, const std::string& file, const std::string& from, const std::string& to) {
    // The file is edited as text, not as parsed JSON, so an edit can also leave out a field or add
    // one without touching the rest.
    std::string text = ReadAll(root / file);
    const auto at = text.find(from);
    // Fails the case when the shipped file no longer has the text. An assertion only leaves this
    // function: the caller still runs the binary, on the unedited file.
    ASSERT_NE(at, std::string::npos) << file << " has no " << from;
    // A second match would leave it open which field was damaged, and the report is expected to
    // name one particular field.
    ASSERT_EQ(text.find(from, at + 1), std::string::npos) << file << " has " << from << " twice";
    text.replace(at, from.size(), to);
    // The stream is a temporary, so it is flushed and closed at the end of this statement, before
    // the binary reads the file.
    std::ofstream(root / file, std::ios::binary | std::ios::trunc) << text;
}

// Unlike Edit, this asks nothing of the old text, and it would create a file that is not there. A
// misspelt name therefore shows up only as a missing report.
void Overwrite(const fs::path& root, const std::string& file, const std::string& text) {
    std::ofstream(root / file, std::ios::binary | std::ios::trunc) << text;
}

using ContentEdit = std::function<void(const fs::path& root)>;

RunResult RunOn(const TempDir& dir, const std::vector<std::string>& extra) {
    // The time limit ends a run that finds no fault, so cases that expect exit code 0 finish too.
    // The data folder is inside the test's own directory, so no state passes between cases.
    std::vector<std::string> args{"--headless", "--data", (dir / "phone").string(), "--max-seconds", "2"};
    args.insert(args.end(), extra.begin(), extra.end());
    return RunShiftrace(args);
}

// ---- hostile input: JSON nested deep enough to overflow the stack of whoever walks it ----

struct Hostile {
    // Becomes part of the test's name, so it must be unique in its suite and made of letters,
    // digits and underscores only.
    const char* name;
    std::string device;       // --device file, when not empty
    std::string script;       // --script file, when not empty
    ContentEdit content;      // run on an edited copy of the content, when set
    // 2 for a run that is refused, 0 for one that goes on. The test also uses it to choose where
    // to look for the mention.
    int exitCode;
    std::string mentions;     // on stderr for a refused run; in the trace for one that goes on
};

class ContentHostileInputTest : public ::testing::TestWithParam<Hostile> {};

TEST_P(ContentHostileInputTest, IsRefusedWithoutCrashing) {
    const Hostile& c = GetParam();
    TempDir dir;
    // The trace is asked for in every case, though only runs that go on have it read.
    std::vector<std::string> args{"--trace", (dir / "trace.jsonl").string()};
    if (!c.device.empty()) args.insert(args.end(), {"--device", dir.Write("device.json", c.device).string()});
    if (!c.script.empty()) args.insert(args.end(), {"--script", dir.Write("bad.txt", c.script).string()});
    // Filled only for cases that edit content; the others run on the shipped files. Declared after
    // the directory, so it is destroyed first, and it lives until the run is over.
    std::optional<ContentCopy> copy;
    if (c.content) {
        copy.emplace(dir);
        c.content(copy->root());
    }
    const RunResult r = RunOn(dir, args);
    ASSERT_EQ(r.exitCode, c.exitCode) << r.err;
    if (c.exitCode == 2) {
        EXPECT_NE(r.err.find(c.mentions), std::string::npos) << r.err;
        // One newline in all: the refusal is a single line, with no second message and no dump of
        // the deep value.
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    } else {
        // A run that goes on reports the rejected value in its trace, so the exit code alone would
        // not show that it was noticed.
        const std::string trace = ReadAll(dir / "trace.jsonl");
        EXPECT_NE(trace.find(c.mentions), std::string::npos) << r.err;
    }
}

// The expected columns follow from the depth limit of 256. In the device file 30 characters and
// three open objects come before the brackets, so bracket 254 is level 257, at column 30 + 254 =
// 284. In the remote settings it is 22 characters and one object, so bracket 256 is at 22 + 256 =
// 278. Changing the text before the brackets moves these numbers.
INSTANTIATE_TEST_SUITE_P(
    Cases, ContentHostileInputTest,
    ::testing::Values(
        Hostile{"DeviceRemoteValue",
                R"({"firebase": {"remote": {"x": )" + Deep(20000) + "}}}",
                "",
                {},
                2,
                "device.json: invalid JSON: parse error at line 1, column 284: nesting deeper than 256 "
                "levels"},
        Hostile{"ScriptDeviceLine", "", "device firebase.remote.x " + Deep(20000) + "\n", {}, 2,
                "bad.txt:1: firebase.remote.x: invalid JSON value: parse error"},
        Hostile{"LevelProps", "", "",
                [](const fs::path& root) {
                    // The kind is kept and the deep value added beside it, so the prop is
                    // otherwise as shipped and the depth is the only fault.
                    Edit(root, "Levels/Level03.json", R"("kind": "Enemy",)",
                         R"("kind": "Enemy", "tagsToCompare": )" + Deep(20000) + ",");
                },
                2, "Levels/Level03.json: parse error at line"},
        // The remote-configuration server hands every client the same text: it is turned down and the run
        // goes on with the shipped settings.
        Hostile{"AdsSettingsRemoteValue",
                nlohmann::json{{"firebase", {{"remote", {{"AdsSettings", R"({"ShowInternetPopup": )" +
                                                                             Deep(20000) + "}"}}}}}}
                    .dump(),
                "",
                {},
                0,
                "RemoteConfig AdsSettings not applied: parse error at line 1, column 278: nesting deeper"}),
    [](const auto& p) { return std::string(p.param.name); });

// ---- broken content: every file the game will use is checked before the first frame ----

struct BrokenContent {
    // Used as the test's name, under the same limits as in the cases above.
    const char* name;
    ContentEdit edit;
    // Only the beginning of the report has to match, so a case may stop before details such as the
    // limits of a range.
    std::string mentions;  // the file and the field, after the content folder
};

class ContentCheckTest : public ::testing::TestWithParam<BrokenContent> {};

TEST_P(ContentCheckTest, EndsTheRunWithOneLineNamingFileAndField) {
    const BrokenContent& c = GetParam();
    TempDir dir;
    // Must follow the directory it lives in and come before the edit and the run, which both
    // depend on it.
    ContentCopy copy(dir);
    c.edit(copy.root());
    const RunResult r = RunOn(dir, {});
    EXPECT_EQ(r.exitCode, 2) << r.err;
    // Searching backwards from position 0 can match only at the start, so this is a "starts with"
    // test: the report opens with the full path of the damaged file and nothing is printed before
    // it.
    EXPECT_EQ(r.err.rfind(copy.root().string() + "/" + c.mentions, 0), 0u) << r.err;
    // Even a file with several consequences of one fault gives one line.
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
}

// Each edit makes a single fault and most leave valid JSON, so the report has to come from the
// check of that field and not from the parser.
INSTANTIATE_TEST_SUITE_P(
    Cases, ContentCheckTest,
    ::testing::Values(
        // Box2D aborts on a plateau this long.
        BrokenContent{"WallTopBeyondThePhysics",
                      [](const fs::path& root) {
                          // The number is finite and valid JSON, so only a range check can turn it
                          // down.
                          Edit(root, "Levels/Level03.json", R"("top": 6)", R"("top": 3e38)");
                      },
                      "Levels/Level03.json: segments[3].top: 3e+38 is out of range (0 to 200)"},
        BrokenContent{"NegativeLength",
                      [](const fs::path& root) {
                          Edit(root, "Levels/Level03.json", R"("length": 12)", R"("length": -12)");
                      },
                      "Levels/Level03.json: segments[0].length: -12 is out of range (0 to 200)"},
        BrokenContent{"UnknownSegmentType",
                      [](const fs::path& root) {
                          Edit(root, "Levels/Level03.json", R"("type": "RockClimbWall")",
                               R"("type": "Lava")");
                      },
                      "Levels/Level03.json: segment 3 (Lava): unknown segment type"},
        BrokenContent{"PropWithoutKind",
                      [](const fs::path& root) {
                          // The comma goes with the field, which keeps the object valid JSON.
                          Edit(root, "Levels/Level03.json", R"("kind": "Enemy",)", "");
                      },
                      "Levels/Level03.json: segments[2].props[0].kind: expected string"},
        BrokenContent{"MissingLevel", [](const fs::path& root) { fs::remove(root / "Levels/Level29.json"); },
                      "Levels/Level29.json: missing"},
        BrokenContent{"MissionNamesAnUnknownForm",
                      [](const fs::path& root) {
                          // The forms before and after the bad one are left in, so the index in
                          // the report shows that the position is counted from zero.
                          Overwrite(root, "Missions/Mission04.json", R"({"animalsToUse": [0, 7, 2]})");
                      },
                      "Missions/Mission04.json: animalsToUse[1]: 7 is no hero form"},
        BrokenContent{"MissionWithoutForms",
                      [](const fs::path& root) { Overwrite(root, "Missions/Mission09.json", "{}"); },
                      "Missions/Mission09.json: animalsToUse: no forms"},
        // A runner that leaves the ground with no fall speed never lands.
        BrokenContent{"FormWithoutFallSpeed",
                      [](const fs::path& root) {
                          // The trailing comma is removed as well; otherwise the parser would
                          // object before the missing field was noticed.
                          Edit(root, "Runners/Flash.json", R"("DropFallSpeed": 500,)", "");
                      },
                      "Runners/Flash.json: DropFallSpeed: missing"},
        BrokenContent{"FormSpeedBeyondLimits",
                      [](const fs::path& root) {
                          // The old number is not named here: it becomes the value of an extra
                          // field "x", so the edit holds whatever speed is shipped.
                          Edit(root, "Runners/Thing.json", R"("Road": )", R"("Road": 1e30, "x": )");
                      },
                      "Runners/Thing.json: MoveSpeed.Road: 1e+30 is out of range (0 to 100)"},
        BrokenContent{"FormFileOfAnotherForm",
                      [](const fs::path& root) {
                          // The value has the right type; it is refused because it does not belong
                          // to the form this file is for.
                          Edit(root, "Runners/Thing.json", R"("TypeIs": 9)", R"("TypeIs": 1)");
                      },
                      "Runners/Thing.json: TypeIs: 1 is not Thing"},
        BrokenContent{"StartingCashNotANumber",
                      [](const fs::path& root) {
                          Overwrite(root, "Game/GameDataHandler.json", R"({"StartingCash": "lots"})");
                      },
                      "Game/GameDataHandler.json: StartingCash: expected integer"},
        // Without the panel the app stays on the splash screen for ever.
        BrokenContent{"PrivacyPanelMissing",
                      [](const fs::path& root) {
                          fs::remove(root / "Configurations/PrivacyPolicyPanel.json");
                      },
                      "Configurations/PrivacyPolicyPanel.json: missing"},
        BrokenContent{"PrivacyPanelNotJson",
                      [](const fs::path& root) {
                          // The brace is accepted and the letter after it is not, hence column 2.
                          Overwrite(root, "Configurations/PrivacyPolicyPanel.json", "{oops");
                      },
                      "Configurations/PrivacyPolicyPanel.json: parse error at line 1, column 2"},
        BrokenContent{"PrivacyPanelWithoutTemplate",
                      [](const fs::path& root) {
                          // A PanelPath that is left out is reported in the same way as an empty
                          // one.
                          Overwrite(root, "Configurations/PrivacyPolicyPanel.json",
                                    R"({"PrivacyPolicyLink": "x"})");
                      },
                      "Configurations/PrivacyPolicyPanel.json: PanelPath: \"\" names no panel"},
        BrokenContent{"InternetPanelElsewhere",
                      [](const fs::path& root) {
                          // The path is a well-formed string, so this passes a type check and
                          // fails only when the panel is looked up.
                          Edit(root, "Configurations/InternetPopupSettings.json", "Prefabs/NoInternetPanel",
                               "Prefabs/Gone");
                      },
                      "Configurations/InternetPopupSettings.json: PanelPath: \"Prefabs/Gone\" names no "
                      "panel"},
        // A value quoted in the fault keeps the report on one line.
        BrokenContent{"InternetPanelPathWithALineBreak",
                      [](const fs::path& root) {
                          // The doubled backslashes put JSON escapes in the file, and parsing
                          // turns them into a real line break and a control character. The report
                          // must write them back as \x0a and \x7f, or the count of one newline
                          // would fail.
                          Edit(root, "Configurations/InternetPopupSettings.json", "Prefabs/NoInternetPanel",
                               "Prefabs/No\\nInternet\\u007fPanel");
                      },
                      "Configurations/InternetPopupSettings.json: PanelPath: "
                      "\"Prefabs/No\\x0aInternet\\x7fPanel\" names no panel"},
        BrokenContent{"ConsentTimeoutBeyondLimits",
                      [](const fs::path& root) {
                          // The expected text stops before the limits, so a changed upper limit
                          // below 1e9 does not break the case.
                          Edit(root, "Configurations/ConsentDebugging.json", R"("UMPLoadingTimeout": 10)",
                               R"("UMPLoadingTimeout": 1e9)");
                      },
                      "Configurations/ConsentDebugging.json: UMPLoadingTimeout: 1000000000 is out of range"},
        BrokenContent{"InterstitialDelayNegative",
                      [](const fs::path& root) {
                          Edit(root, "Configurations/DefaultRemoteSettings.json",
                               R"("NextInterstitialDelay": 10)", R"("NextInterstitialDelay": -5)");
                      },
                      "Configurations/DefaultRemoteSettings.json: NextInterstitialDelay: -5 is out of range"},
        BrokenContent{"AdUnitsOfTheWrongType",
                      [](const fs::path& root) {
                          // The text "no" must not be taken for false: types are compared, not
                          // converted.
                          Edit(root, "Configurations/AdUnitsSettings.json", R"("TestAds": false)",
                               R"("TestAds": "no")");
                      },
                      "Configurations/AdUnitsSettings.json: TestAds: expected boolean"},
        BrokenContent{"AppMetricaKeyNotAString",
                      [](const fs::path& root) {
                          Overwrite(root, "Configurations/AppMetricaSettings.json", R"({"ApiKey": 7})");
                      },
                      "Configurations/AppMetricaSettings.json: ApiKey: expected string"}),
    [](const auto& p) { return std::string(p.param.name); });

// The copy itself, unedited, runs: the faults above are the edits' alone.
TEST(ContentCheckShippedTest, AnUneditedCopyRuns) {
    TempDir dir;
    ContentCopy copy(dir);
    const RunResult r = RunOn(dir, {});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    // An empty error output matters as much as the exit code: a warning on sound content would
    // spoil the one-line rule of the cases above.
    EXPECT_EQ(r.err, "");
}

// A content file nobody checks would fail only mid-run: every file in the folder is one the check reads.
TEST(ContentCheckShippedTest, EveryShippedFileIsCheckedAndSound) {
    // A set, so a path listed twice counts once when the sizes are compared below.
    std::set<std::string> checked;
    for (const auto& f : shiftrace::app::GameContentFiles()) checked.insert(f.path);
    const fs::path root = SHIFTRACE_CONTENT_DIR;
    int files = 0;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        // Folders and files with other extensions are passed over, so a content file of another
        // type would not be noticed here.
        if (!entry.is_regular_file() || entry.path().extension() != ".json") continue;
        ++files;
        // The checked list holds paths without extension and with forward slashes, so
        // "Levels/Level03.json" is looked up as "Levels/Level03".
        const std::string path = fs::relative(entry.path(), root).replace_extension().generic_string();
        EXPECT_EQ(checked.count(path), 1u) << path << " is not among the checked content files";
    }
    // The loop shows that each file is on the list; equal sizes then show the reverse. With 40
    // files and 41 listed paths, one listed file is not in the folder.
    EXPECT_EQ(static_cast<std::size_t>(files), checked.size()) << "a checked file is missing from the folder";
    std::string error;
    // Calls the check directly on the shipped folder, without starting the binary, and prints the
    // fault it found if it fails.
    EXPECT_TRUE(shiftrace::app::CheckContent(root, shiftrace::app::GameContentFiles(), &error)) << error;
}

}  // namespace
