/*
 * Launches the game headless under small scripts and checks what a run leaves behind: exit code,
 * error text, trace file and settings store. Most tests start the game through RunShiftrace with a
 * temporary folder as the phone, so a second run in one test is a later launch on the same phone.
 * The race tests and the kill test create a Launch in the test's own code instead, which lets them
 * add scene content or end the process in mid-run. Flags and values an earlier launch would have
 * stored have to be written before the launch that reads them, and traces are read back once the
 * run is over.
 */
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <csignal>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include "app/driver.h"
#include "app/script.h"
#include "engine/physics.h"
#include "engine/render.h"
#include "engine/settings_store.h"
#include "engine/ui.h"
#include "game/flow/game_manager.h"
#include "game/flow/scenes.h"
#include "tests/support/run_binary.h"

using shiftrace::testing::ReadAll;
using shiftrace::testing::RunResult;
using shiftrace::testing::RunShiftrace;
using shiftrace::testing::TempDir;

namespace {

using Records = std::vector<nlohmann::json>;
using Names = std::vector<std::string>;

// Every line has to be a complete JSON document. The parser throws on a blank or cut-off line,
// which fails the test that asked for the trace.
Records ParseTrace(const std::string& text) {
    Records out;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) out.push_back(nlohmann::json::parse(line));
    return out;
}

// Turns each scene record into "name/mode", such as "UI/additive", in trace order, so one
// comparison checks which scenes loaded, how they loaded and in what sequence.
Names SceneRecords(const Records& records) {
    Names scenes;
    for (auto& rec : records)
        if (rec["kind"] == "scene") scenes.push_back(rec["scene"].get<std::string>() + "/" + rec["mode"].get<std::string>());
    return scenes;
}

// Writes keys into the phone's settings store as an earlier launch would have left them.
void StoreInts(const std::filesystem::path& dataDir, const std::vector<std::pair<std::string, int>>& values) {
    // Before a first launch the phone folder does not exist yet, so it is made here. The store is
    // a local object and is gone again before the game opens the same file.
    std::filesystem::create_directories(dataDir);
    engine::SettingsStore store(dataDir / "settings.sqlite");
    for (auto& [key, value] : values) store.SetInt(key, value);
}

// The privacy policy accepted and consent answered on an earlier launch: the start-up goes straight on.
void StoreStartUpFlags(const std::filesystem::path& dataDir) {
    StoreInts(dataDir, {{"ZunderPrefs_PrivacyPolicy", 1}, {"ZunderPrefs_HasUserConsent_UMP", 1}});
}

// The odd default stands for "no such key". A missing value then fails the comparison, where a
// default of 0 could pass for a stored number.
int StoredInt(const std::filesystem::path& dataDir, const std::string& key, int def = -12345) {
    engine::SettingsStore store(dataDir / "settings.sqlite");
    return store.GetInt(key, def);
}

// The expected cash comes from the game's own data file, so rebalancing the game does not break
// the tests. A missing "StartingCash" throws.
int ConfiguredStartingCash() {
    std::ifstream in(std::filesystem::path(SHIFTRACE_CONTENT_DIR) / "Game" / "GameDataHandler.json");
    return nlohmann::json::parse(in).at("StartingCash").get<int>();
}

class DriverTest : public ::testing::Test {
protected:
    // The script is saved as run.txt, which is why the tests look for "run.txt:2:" in error
    // messages. The phone folder stays between calls within one test; a different traceName keeps
    // the second launch's trace from replacing the first.
    RunResult Run(const std::string& script, std::vector<std::string> extra = {}, const std::string& traceName = "trace.jsonl") {
        auto scriptFile = dir.Write("run.txt", script);
        std::vector<std::string> args{"--headless", "--script", scriptFile.string(), "--trace",
                                      (dir / traceName).string(), "--data", (dir / "phone").string()};
        args.insert(args.end(), extra.begin(), extra.end());
        return RunShiftrace(args);
    }
    Records Trace(const std::string& name = "trace.jsonl") { return ParseTrace(ReadAll(dir / name)); }
    TempDir dir;
};

// The half second after the Gameplay record keeps the run going a little longer, since the tests
// also expect the additive UI scene that follows it.
const char* kToTheRace = "wait-for scene Gameplay 10\nwait 0.5\n";

TEST_F(DriverTest, FirstLaunchWithStoredFlagsReachesGameplayAndUIAndStoresTheFirstRunValues) {
    StoreStartUpFlags(dir / "phone");
    RunResult r = Run(kToTheRace);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    auto records = Trace();
    ASSERT_FALSE(records.empty());
    // Holds the last value written for each key, as a later store record replaces an earlier one.
    // A key that was never written reads as 0 below and so fails its check.
    std::map<std::string, int> stored;
    double lastT = 0, gameplayAt = -1;
    for (auto& rec : records) {
        ASSERT_TRUE(rec.contains("t") && rec.contains("frame") && rec.contains("kind")) << rec.dump();
        // Times may repeat, because several records can belong to one frame, but they may not go
        // back.
        EXPECT_GE(rec["t"].get<double>(), lastT);
        lastT = rec["t"].get<double>();
        if (rec["kind"] == "store" && rec["type"] == "int") stored[rec["key"].get<std::string>()] = rec["value"].get<int>();
        if (rec["kind"] == "scene" && rec["scene"] == "Gameplay") gameplayAt = rec["t"].get<double>();
    }
    EXPECT_EQ(SceneRecords(records), (Names{"Splash/single", "Gameplay/single", "UI/additive"}));
    // Gameplay is due 4 s into the run, well inside the 10 s the script allows; the tolerance
    // leaves room for times that fall on frame boundaries.
    EXPECT_NEAR(gameplayAt, 1.0 + 3.0, 0.05);  // start delay, then 2 s and 1 s around "GameStart"
    const int cash = ConfiguredStartingCash();
    EXPECT_EQ(stored["IniSystemsValues"], 1);
    EXPECT_EQ(stored["_Level"], 1);
    EXPECT_EQ(stored["Cash_"], cash);
    // Time stamps have three decimals exactly.
    EXPECT_EQ(ReadAll(dir / "trace.jsonl").substr(0, 12), "{\"t\":0.000,\"");
    // And the values are in the phone's store, not only in the trace.
    EXPECT_EQ(StoredInt(dir / "phone", "IniSystemsValues"), 1);
    EXPECT_EQ(StoredInt(dir / "phone", "_Level"), 1);
    EXPECT_EQ(StoredInt(dir / "phone", "Cash_"), cash);
}

TEST_F(DriverTest, SecondLaunchKeepsWhatTheFirstStored) {
    StoreStartUpFlags(dir / "phone");
    // This run stores the first-run values, so that the launch under test is a real second one.
    ASSERT_EQ(Run(kToTheRace).exitCode, 0);
    // Progress made in between, as races would leave it.
    StoreInts(dir / "phone", {{"_Level", 5}, {"Cash_", 777}, {"DisplayLevelNumber", 6}});
    RunResult r = Run(kToTheRace, {}, "second.jsonl");
    ASSERT_EQ(r.exitCode, 0) << r.err;
    auto records = Trace("second.jsonl");
    EXPECT_EQ(SceneRecords(records), (Names{"Splash/single", "Gameplay/single", "UI/additive"}));
    for (auto& rec : records) {
        if (rec["kind"] != "store") continue;
        // Reading the store afterwards would not notice a key rewritten with the value it already
        // had. The trace does, so none of the three may appear in a store record at all.
        EXPECT_TRUE(rec["key"] != "IniSystemsValues" && rec["key"] != "_Level" && rec["key"] != "Cash_") << rec.dump();
    }
    EXPECT_EQ(StoredInt(dir / "phone", "IniSystemsValues"), 1);
    EXPECT_EQ(StoredInt(dir / "phone", "_Level"), 5);
    EXPECT_EQ(StoredInt(dir / "phone", "Cash_"), 777);
    EXPECT_EQ(StoredInt(dir / "phone", "DisplayLevelNumber"), 6);
}

// A stored row of the wrong type costs the player that key alone: the store is not set aside and the level
// and every other key keep their values.
TEST_F(DriverTest, AStoredRowOfTheWrongTypeReadsAsAbsentAndEveryOtherKeyIsKept) {
    StoreStartUpFlags(dir / "phone");
    ASSERT_EQ(Run(kToTheRace).exitCode, 0);
    StoreInts(dir / "phone", {{"_Level", 5}, {"Cash_", 777}, {"DisplayLevelNumber", 6}});
    sqlite3* db = nullptr;
    // The row is changed through SQLite itself, because SetInt can only write numbers and the test
    // needs text where a number belongs.
    ASSERT_EQ(sqlite3_open((dir / "phone" / "settings.sqlite").c_str(), &db), SQLITE_OK);
    const char* sql = "UPDATE prefs SET value = 'lots' WHERE key = 'Cash_'";
    EXPECT_EQ(sqlite3_exec(db, sql, nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);

    RunResult r = Run(kToTheRace, {}, "second.jsonl");
    ASSERT_EQ(r.exitCode, 0) << r.err;
    Names storeLines;
    for (auto& rec : Trace("second.jsonl")) {
        if (rec["kind"] == "store") {
            // Cash_ is left out of this check, unlike in the test before: it reads as absent, so
            // the game may store it anew.
            EXPECT_TRUE(rec["key"] != "IniSystemsValues" && rec["key"] != "_Level") << rec.dump();
        }
        // rfind with position 0 matches only at the start of the line, so it works as a "starts
        // with" test.
        if (rec["kind"] == "log" && rec["line"].get<std::string>().rfind("settings store:", 0) == 0)
            storeLines.push_back(rec["line"]);
    }
    // The spoilt row has to be reported exactly once in the whole run, however often the key is
    // read.
    ASSERT_EQ(storeLines.size(), 1u);
    EXPECT_NE(storeLines[0].find("key 'Cash_' holds an int stored as text; it reads as absent"),
              std::string::npos)
        << storeLines[0];
    // A store that had been set aside would show up here as a file with ".corrupt" in its name.
    for (auto& entry : std::filesystem::directory_iterator(dir / "phone"))
        EXPECT_EQ(entry.path().filename().string().find(".corrupt"), std::string::npos) << entry.path();
    EXPECT_EQ(StoredInt(dir / "phone", "_Level"), 5);
    EXPECT_EQ(StoredInt(dir / "phone", "DisplayLevelNumber"), 6);
    EXPECT_EQ(StoredInt(dir / "phone", "ZunderPrefs_PrivacyPolicy"), 1);
}

TEST_F(DriverTest, WithoutTheStoredFlagsTheStartUpScreenStays) {
    RunResult r = Run("wait-for scene Splash 5\nwait-for scene Gameplay 8\n");
    EXPECT_EQ(r.exitCode, 3);
    EXPECT_NE(r.err.find("run.txt:2:"), std::string::npos) << r.err;
}

TEST_F(DriverTest, SameInputsGiveByteIdenticalTraces) {
    // Each round begins with an empty phone plus the flags, otherwise the second run would be a
    // later launch and store less. The traces lie beside the phone folder and survive its removal.
    for (const char* trace : {"a.jsonl", "b.jsonl"}) {
        std::filesystem::remove_all(dir / "phone");
        StoreStartUpFlags(dir / "phone");
        RunResult r = Run(kToTheRace, {"--seed", "3"}, trace);
        ASSERT_EQ(r.exitCode, 0) << r.err;
    }
    const std::string a = ReadAll(dir / "a.jsonl");
    // Two empty traces would be equal as well, so the first one must hold something.
    EXPECT_FALSE(a.empty());
    EXPECT_EQ(a, ReadAll(dir / "b.jsonl"));
}

// ---- a small race registered by the test on the game's own scenes, run through the driver in-process ----

using namespace engine;

// Moves its body forward every physics step once the race has started.
class TestRunner : public Component {
public:
    // Set by the HUD's play button and cleared by TestFinish, so the runner stands on the start
    // line until the script taps.
    bool running = false;
    void FixedUpdate() override {
        if (!running) return;
        // Only the forward speed is imposed; the vertical speed is kept so that gravity still acts
        // on the body. At 8 units a second the sphere, radius 0.5, touches the finish volume's
        // face at z 39.5 when its centre is at z 39, after roughly 4.9 s.
        if (auto* body = gameObject().GetComponent<Rigidbody>()) body->SetVelocity({0, body->velocity().y, 8});
    }
};

// Ends the test race: it writes the log line the script waits for, stops the runner and opens the
// panel with the menu button.
class TestFinish : public Component {
public:
    void OnTriggerEnter(Collider& other) override {
        // Other colliders may enter the volume too; only the test's own body counts as a finish.
        if (other.gameObject().name != "TestRunnerBody") return;
        Debug::Log(fmt::format("Runner finished at {:.2f} s", Time::time()));
        if (auto* r = other.gameObject().GetComponent<TestRunner>()) r->running = false;
        // The HUD is built with the UI scene and not with the track, so it is looked up by name at
        // the moment of the finish.
        if (GameObject* hud = runtime().Find("Hud"))
            if (Transform* panel = hud->transform().Find("FinishPanel")) panel->gameObject().SetActive(true);
    }
};

// The handler name serves as both the object's name and the listener's label, and scripts ask for
// the button by the same word. The rectangle is given a real size, 420 by 140, at the offset
// passed in.
Button* TestButton(Transform& parent, const std::string& handler, Vec2 at, std::function<void()> onClick) {
    GameObject* go = UI::CreateObject(handler, &parent);
    auto* rect = RectTransform::Of(*go);
    rect->SetSizeDelta({420, 140});
    rect->SetAnchoredPosition(at);
    go->AddComponent<Image>();
    auto* button = go->AddComponent<Button>();
    button->onClick.AddListener(std::move(onClick), handler);
    return button;
}

// In a lane of its own (x 20), beside the game's level and runner, which stay on the start line.
void BuildTestTrack(Runtime& rt) {
    // The box is 1 high and centred at y -0.5, so its top lies at y 0, where a sphere of radius
    // 0.5 placed at y 0.5 just rests. Along z it spans -10 to 110, past the finish at 40.
    GameObject* ground = rt.CreateObject("TestGround");
    ground->transform().localPosition = {20, -0.5f, 50};
    ground->AddComponent<BoxCollider>()->SetSize({4, 1, 120});
    GameObject* runner = rt.CreateObject("TestRunnerBody");
    runner->transform().localPosition = {20, 0.5f, 0};
    runner->AddComponent<SphereCollider>()->SetRadius(0.5f);
    runner->AddComponent<Rigidbody>()->SetFreezeRotation(true);
    runner->AddComponent<ShapeRenderer>()->shape = Shape::Sphere;
    runner->AddComponent<TestRunner>();
    GameObject* finish = rt.CreateObject("TestFinishLine");
    finish->transform().localPosition = {20, 1, 40};
    // As a trigger the volume reports the runner without stopping it. It is 4 wide, like the
    // ground, so the runner cannot pass beside it within the lane.
    auto* volume = finish->AddComponent<BoxCollider>();
    volume->SetSize({4, 4, 1});
    volume->SetIsTrigger(true);
    finish->AddComponent<TestFinish>();
    GameObject* cam = rt.CreateObject("Camera");
    cam->transform().localPosition = {-10, 3, 4};
    cam->AddComponent<Camera>();
    // One seeded draw per race, so runs show what the seed changes.
    Debug::Log(fmt::format("Lucky number {}", rt.random().Range(0, 1000000)));
}

// Builds the play button and the hidden finish panel. The first sets the runner going; the second,
// once shown, loads Gameplay again, which builds the track and this HUD a second time.
void BuildTestHud(Runtime& rt) {
    // In front of the game's own menu, which covers the screen until its Play.
    Canvas* canvas = UI::CreateCanvas("Hud", 20);
    // The runner is looked up when the button is tapped and not when the HUD is built, so the HUD
    // does not depend on the track of the Gameplay scene being there first.
    TestButton(canvas->transform(), "OnTestPlayBtnClick", {0, -600}, [&rt] {
        if (GameObject* runner = rt.Find("TestRunnerBody")) runner->GetComponent<TestRunner>()->running = true;
    });
    GameObject* panel = UI::CreateObject("FinishPanel", &canvas->transform());
    RectTransform::Of(*panel)->Stretch();
    TestButton(panel->transform(), "OnTestMenuBtnClick", {0, -200}, [] {
        shiftrace::GameManager::instance()->LoadNextScene_Mission(shiftrace::Scenes::Gameplay);
    });
    // The panel starts hidden, so the script's wait for OnTestMenuBtnClick can only succeed after
    // TestFinish has shown it.
    panel->SetActive(false);
}

// A number at the end of a wait-for is its limit in seconds: "Runner finished 20" waits up to 20 s
// for the text "Runner finished". The second race is loaded but not started, so a full run logs
// two lucky numbers and one finish.
const char* kTestRaceScript = R"(# the test race, twice
wait-for scene Gameplay 10
wait-for button OnTestPlayBtnClick
tap OnTestPlayBtnClick
wait-for log Runner finished 20
wait-for button OnTestMenuBtnClick 2
tap OnTestMenuBtnClick
wait-for log Lucky number 5
wait 0.5
)";

class DriverTestRaceTest : public ::testing::Test {
protected:
    struct Outcome {
        // Stays at -1 when the launch or the script cannot be set up, a code none of the tests
        // expect.
        int exitCode = -1;
        std::string failure;
        std::string trace;
    };
    // One launch of the game with the test race added to its Gameplay and UI scenes.
    Outcome Run(const std::string& script, std::uint64_t seed = 1) {
        // Every launch begins from the same phone. Without this the second of two runs would find
        // stored progress, and traces could differ for reasons other than the seed.
        std::filesystem::remove_all(dir / "phone");
        StoreStartUpFlags(dir / "phone");
        shiftrace::app::Options options;
        options.headless = true;
        options.dataDir = dir / "phone";
        options.traceFile = (dir / "trace.jsonl").string();
        options.seed = seed;
        Outcome out;
        {
            std::string error;
            auto launch = shiftrace::app::Launch::Create(options, {}, &error);
            if (!launch) {
                ADD_FAILURE() << error;
                return out;
            }
            // The builders are added before RunHeadless, so they are in place when the script's
            // first Gameplay scene loads, and they run again when the menu button reloads it.
            shiftrace::AddSceneBuilder(shiftrace::Scenes::Gameplay, BuildTestTrack);
            shiftrace::AddSceneBuilder(shiftrace::Scenes::UI, BuildTestHud);
            auto commands = shiftrace::app::ParseScript(script, "run.txt", &error);
            if (!commands) {
                ADD_FAILURE() << error;
                return out;
            }
            // No run.txt is written here; the name is only passed on so that failures read like
            // those of a script file.
            shiftrace::app::ScriptRunner runner(*launch, std::move(*commands), "run.txt");
            out.exitCode = shiftrace::app::RunHeadless(*launch, &runner);
            out.failure = runner.Failure();
        }
        // Read after the block above has closed, when the runner and the launch are destroyed and
        // the trace is complete.
        out.trace = ReadAll(dir / "trace.jsonl");
        return out;
    }
    TempDir dir;
};

TEST_F(DriverTestRaceTest, ScriptedRaceRunsToTheEndAndTracesScenesLogsAndStore) {
    Outcome o = Run(kTestRaceScript);
    ASSERT_EQ(o.exitCode, 0) << o.failure;
    auto records = ParseTrace(o.trace);
    bool sawStore = false, sawFinish = false;
    for (auto& rec : records) {
        if (rec["kind"] == "store" && rec["key"] == "IniSystemsValues") sawStore = true;
        if (rec["kind"] == "log" && rec["line"].get<std::string>().find("Runner finished") == 0) {
            sawFinish = true;
            EXPECT_EQ(rec["sink"], "console");
            EXPECT_EQ(rec["level"], "info");
        }
    }
    // The second Gameplay and UI pair comes from the tap on the menu button after the finish.
    EXPECT_EQ(SceneRecords(records),
              (Names{"Splash/single", "Gameplay/single", "UI/additive", "Gameplay/single", "UI/additive"}));
    EXPECT_TRUE(sawStore);
    EXPECT_TRUE(sawFinish);
}

TEST_F(DriverTestRaceTest, TheSeedChangesOnlyRandomDraws) {
    // The first two runs share a seed and have to match byte for byte; only then does a difference
    // in the third say something about the seed.
    const std::string a = Run(kTestRaceScript, 1).trace, b = Run(kTestRaceScript, 1).trace,
                      c = Run(kTestRaceScript, 2).trace;
    EXPECT_EQ(a, b);
    ASSERT_NE(a, c);
    // The menu music is drawn at random too (and its clip's length decides when it loops): leave it out.
    auto withoutMusic = [](Records records) {
        std::erase_if(records, [](const nlohmann::json& r) { return r["kind"] == "audio"; });
        return records;
    };
    auto ta = withoutMusic(ParseTrace(a)), tc = withoutMusic(ParseTrace(c));
    // The records are compared by index, so the two lists have to be equally long before the loop
    // may pair them up.
    ASSERT_EQ(ta.size(), tc.size());
    int differing = 0;
    for (std::size_t i = 0; i < ta.size(); ++i)
        if (ta[i] != tc[i]) {
            ++differing;
            EXPECT_NE(ta[i]["line"].get<std::string>().find("Lucky number"), std::string::npos) << ta[i].dump();
        }
    EXPECT_EQ(differing, 2);  // one draw per race, two races
}

TEST_F(DriverTestRaceTest, TappingPastTheButtonsOnScreenFailsNamingTheLine) {
    // The number after the handler picks one of several equal buttons, counted from 0. Here 1 asks
    // for a second one while a single button is on screen, so the step fails.
    Outcome o = Run("wait-for button OnTestPlayBtnClick 10\ntap OnTestPlayBtnClick 1\nwait 1\n");
    EXPECT_EQ(o.exitCode, 3);
    EXPECT_NE(o.failure.find("run.txt:2:"), std::string::npos) << o.failure;
    EXPECT_NE(o.failure.find("only 1 such button"), std::string::npos) << o.failure;
}

TEST_F(DriverTest, WaitForTimesOutWithExitThreeNamingTheLine) {
    RunResult r = Run("wait 0.1\nwait-for button NoSuchHandler 0.5\nwait 1\n");
    EXPECT_EQ(r.exitCode, 3);
    EXPECT_NE(r.err.find("run.txt:2:"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("timed out"), std::string::npos) << r.err;
}

TEST_F(DriverTest, StepsWithNothingToActOnFailNamingTheirLine) {
    // All three steps are well formed and fail only when carried out: the button belongs to the
    // test HUD, which is not part of this run, no form is open, and the screenshot path cannot be
    // written.
    for (const char* step : {"tap OnTestMenuBtnClick", "tap form 0", "screenshot /proc/forbidden/shot.png"}) {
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
    // Compares just the eight signature bytes of a PNG. The length is passed explicitly, so the
    // string is built from exactly eight bytes.
    EXPECT_EQ(ReadAll(shot).substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));
    std::vector<std::string> outward;
    for (auto& rec : Trace())
        if (rec["kind"] == "app" || rec["kind"] == "quit")
            outward.push_back(rec["kind"].get<std::string>() + (rec.contains("state") ? ":" + rec["state"].get<std::string>() : "") + "@" + rec["t"].dump());
    // The background change comes at 0.0 because waiting for Splash and taking the screenshot use
    // no game time. The 0.5 s wait puts the foreground at 0.5 and the 0.1 s wait puts the quit at
    // 0.6. "wait 5" after the quit does not run.
    EXPECT_EQ(outward, (std::vector<std::string>{"app:background@0.0", "app:foreground@0.5", "quit@0.6"}));
}

// One faulty command line or input file together with the way the program has to refuse it. The
// optional texts are written to files before the launch.
struct BadInput {
    const char* name;
    std::vector<std::string> args;  // "{dir}" is replaced by the temp dir
    std::string script;             // written to {dir}/bad.txt when not empty
    std::string device;             // written to {dir}/device.json when not empty
    int exitCode;
    // A part of the error text that has to appear, usually the option, file or line at fault, and
    // not the whole message.
    const char* mentions;
    const char* directory = nullptr;  // made under {dir} first when set
};

class DriverBadInputTest : public ::testing::TestWithParam<BadInput> {};

TEST_P(DriverBadInputTest, EndsWithOneClearLine) {
    const BadInput& c = GetParam();
    TempDir dir;
    if (!c.script.empty()) dir.Write("bad.txt", c.script);
    if (!c.device.empty()) dir.Write("device.json", c.device);
    if (c.directory) std::filesystem::create_directories(dir / c.directory);
    std::vector<std::string> args{"--headless", "--data", (dir / "phone").string()};
    for (std::string a : c.args) {
        // Only the first "{dir}" in an argument is replaced, and 5 is its length. The loop takes
        // each argument by copy because the test parameter is const.
        if (auto p = a.find("{dir}"); p != std::string::npos) a.replace(p, 5, dir.path().string());
        args.push_back(a);
    }
    RunResult r = RunShiftrace(args);
    EXPECT_EQ(r.exitCode, c.exitCode) << r.err;
    EXPECT_NE(r.err.find(c.mentions), std::string::npos) << r.err;
    // One line break means one line of error: no second message and no usage text after it.
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
}

// Most cases are refused with 2, among them a seed of 18446744073709551616, one more than 64 bits
// can hold. StoppedMidStep ends with 3 because its script is valid: after "wait 0.5" the next step
// wants up to 9 s, but --max-seconds stops the run at 1 s. AdvertisingIdIsADirectory puts a folder
// where the id file belongs, so the file cannot be replaced. The names become test names and may
// hold only letters, digits and underscores.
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
        BadInput{"UnwritableTrace", {"--trace", "/proc/forbidden/trace.jsonl"}, "", "", 2, "trace"},
        BadInput{"TraceWriteFails", {"--trace", "/dev/full", "--max-seconds", "2"}, "", "", 2,
                 "/dev/full: cannot write the trace file: No space left on device"},
        // With the script a run that takes the value still ends.
        BadInput{"MaxSecondsNotANumber", {"--max-seconds", "nan", "--script", "{dir}/bad.txt"}, "wait 1\n", "", 2,
                 "--max-seconds: 'nan' is not a finite number of seconds above 0"},
        BadInput{"MaxSecondsInfinite", {"--max-seconds", "inf"}, "", "", 2, "'inf' is not a finite number"},
        BadInput{"MaxSecondsBeyondDoubles", {"--max-seconds", "1e400"}, "", "", 2, "'1e400' is not a finite number"},
        BadInput{"MaxSecondsNegative", {"--max-seconds", "-5"}, "", "", 2,
                 "--max-seconds: '-5' is not a finite number of seconds above 0"},
        BadInput{"FpsNotWhole", {"--fps", "2.5"}, "", "", 2, "--fps: '2.5' is not a whole number from 1 to 1000"},
        BadInput{"FpsTooHigh", {"--fps", "1001"}, "", "", 2, "'1001' is not a whole number from 1 to 1000"},
        BadInput{"SeedNegative", {"--seed", "-1"}, "", "", 2,
                 "--seed: '-1' is not a whole number from 0 to 18446744073709551615"},
        BadInput{"SeedTooLarge", {"--seed", "18446744073709551616"}, "", "", 2,
                 "'18446744073709551616' is not a whole number from 0"},
        BadInput{"WaitInfinite", {"--script", "{dir}/bad.txt"}, "wait inf\n", "", 2, "bad.txt:1: wait: 'inf'"},
        BadInput{"ScriptIsADirectory", {"--script", "{dir}"}, "", "", 2,
                 "cannot read the script file: it is a directory"},
        BadInput{"StoppedMidStep", {"--script", "{dir}/bad.txt", "--max-seconds", "1"},
                 "wait 0.5\nwait-for log never 9\n", "", 3,
                 "bad.txt:2: wait-for log never 9: stopped at --max-seconds 1 before this step finished"},
        BadInput{"AdvertisingIdIsADirectory", {"--max-seconds", "1"}, "", "", 2,
                 "cannot store the advertising id: cannot replace", "phone/advertising_id"}),
    [](const auto& p) { return std::string(p.param.name); });

}  // namespace

namespace {

// A QA run that is killed still leaves the trace of every frame it finished.
TEST(DriverTraceTest, FinishedFramesAreOnDiskWhenTheProcessIsKilled) {
    shiftrace::testing::TempDir dir;
    // The launch runs in a child process, so that it can be killed without taking the test program
    // along.
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    // The child may leave this block only through _exit or the signal. Returning would run the
    // rest of the tests a second time and remove the temporary folder the parent still reads.
    if (pid == 0) {
        shiftrace::app::Options options;
        options.headless = true;
        options.dataDir = dir / "phone";
        options.traceFile = (dir / "trace.jsonl").string();
        std::string error;
        auto launch = shiftrace::app::Launch::Create(options, {}, &error);
        if (!launch) _exit(2);
        // Thirty frames of 1/60 s make half a second of game time, enough for the Splash scene and
        // the first log lines.
        for (int i = 0; i < 30; ++i) launch->Frame(1.0 / 60.0);
        // SIGKILL cannot be caught, so no destructor or exit handler gets to flush anything. What
        // the parent finds was written out while the frames ran.
        raise(SIGKILL);
        _exit(1);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    // Tells the intended kill from an ordinary exit; exit code 2 means that the launch could not
    // be created.
    ASSERT_TRUE(WIFSIGNALED(status)) << "exit code " << WEXITSTATUS(status);
    const std::string trace = shiftrace::testing::ReadAll(dir / "trace.jsonl");
    EXPECT_NE(trace.find("\"kind\":\"scene\",\"scene\":\"Splash\""), std::string::npos) << trace;
    // This record comes from well into the run, so it shows that writing went on after the opening
    // records.
    EXPECT_NE(trace.find("DependencyStatus: Available"), std::string::npos) << "records of frame 19 of 30";
}

}  // namespace
