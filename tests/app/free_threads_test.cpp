// The SDK threads run free, concurrently with the frame loop, as they do under the window: the start-up
// through consent, the ads and the level loop still end the way the game means them to, whatever the
// interleaving (the thread sanitizer build runs these to find the races). And the thread-less mode of the
// browser build replays lockstep exactly.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "app/driver.h"
#include "app/script.h"
#include "engine/player_prefs.h"
#include "game/progression/rewards_scroller_script.h"
#include "game/ui/ui_manager.h"
#include "platform/device_profile.h"
#include "platform/phone.h"
#include "tests/support/run_binary.h"

namespace {

using shiftrace::testing::ReadAll;
using shiftrace::testing::RunResult;
using shiftrace::testing::RunShiftrace;
using shiftrace::testing::TempDir;
using Json = nlohmann::json;
using Names = std::vector<std::string>;
using platform::SdkThreadMode;

// Plays scripted runs of the game and checks what they leave behind: stored preferences and a
// trace holding one JSON record per line. Tests on the first fixture run the app inside the test
// process, where Start builds a Launch, Run feeds it a script and small helpers filter the trace.
// The later tests start the program as a separate process and look at its exit code, error text
// and trace files. kFirstLaunch needs storage without a privacy answer, since it waits for the
// panel's Accept button.
const char* kFirstLaunch = R"(wait-for button Accept 15
tap Accept
wait-for log [UMP] CanRequestAds: OK 10
wait-for scene Gameplay 30
)";

// The app in this process with free SDK threads; each launch on the same phone writes its own trace.
class FreeThreadsTest : public ::testing::Test {
protected:
    // The data folder stays the same while the trace name changes, so a second call in one test
    // finds the preferences the first launch stored, and the trace helpers then read the newer
    // file only.
    void Start(const std::string& traceName, const platform::DeviceProfile& profile = {}) {
        // Dropping the old app first matters: assigning over it would build the new one while the
        // old one was still alive on the same phone folder.
        launch.reset();
        traceFile = dir / traceName;
        shiftrace::app::Options options;
        options.headless = true;
        options.dataDir = dir / "phone";
        options.traceFile = traceFile.string();
        // Headless runs default to Lockstep, as the last test checks, so free threads have to be
        // asked for here.
        options.sdkThreads = SdkThreadMode::Free;
        // Headless free frames are not paced to the wall clock; short frames give the SDK threads more wall
        // time per game second, so a loaded machine does not miss the game's own time-outs.
        options.fps = 600;
        std::string error;
        launch = shiftrace::app::Launch::Create(options, profile, &error);
        ASSERT_TRUE(launch) << error;
    }
    // Continues on the current launch from wherever the previous script stopped, so a test can
    // check values between two scripts. A command that fails or times out shows up as a non-zero
    // result, reported with the runner's own message.
    void Run(const std::string& script) {
        std::string error;
        auto commands = shiftrace::app::ParseScript(script, "free.txt", &error);
        ASSERT_TRUE(commands) << error;
        shiftrace::app::ScriptRunner runner(*launch, std::move(*commands), "free.txt");
        ASSERT_EQ(shiftrace::app::RunHeadless(*launch, &runner), 0) << runner.Failure();
    }
    // Reads the file afresh on each call while the launch is usually still alive, so the result
    // covers the records written so far. A line that is not valid JSON throws and fails the test.
    std::vector<Json> Trace() const {
        std::vector<Json> out;
        std::istringstream in(ReadAll(traceFile));
        for (std::string line; std::getline(in, line);) out.push_back(Json::parse(line));
        return out;
    }
    std::size_t CountLogs(const std::string& text) const {
        std::size_t n = 0;
        for (const auto& r : Trace())
            if (r["kind"] == "log" && r["line"].get<std::string>().find(text) != std::string::npos) ++n;
        return n;
    }
    // Every ad record of one op: "<format> <placement>", or "<network>" for starts.
    Names Ads(const std::string& op) const {
        Names out;
        for (const auto& r : Trace())
            if (r["kind"] == "ad" && r["op"] == op)
                out.push_back(op == "initialize" ? r["network"].get<std::string>()
                                                 : r.value("format", std::string()) + " " +
                                                       r.value("placement", std::string()));
        return out;
    }
    // "Monetization" events as AppMetrica received them, "key=value".
    Names Monetization() const {
        Names out;
        for (const auto& r : Trace()) {
            if (r["kind"] != "analytics" || r["service"] != "AppMetrica" || r["name"] != "Monetization")
                continue;
            // The event's fields arrive as JSON text inside a string of the trace record, hence
            // the second parse. Values that are not strings are skipped.
            const Json fields = Json::parse(r["json"].get<std::string>());
            for (auto& [k, v] : fields.items())
                if (v.is_string()) out.push_back(k + "=" + v.get<std::string>());
        }
        return out;
    }
    // The fallback of -1 keeps a key that was never written apart from a stored 0.
    static int Stored(const std::string& key) { return engine::PlayerPrefs::GetInt(key, -1); }

    TempDir dir;
    std::filesystem::path traceFile;
    // Declared after dir so that it is destroyed before it: the app goes first, then the folder it
    // writes to.
    std::unique_ptr<shiftrace::app::Launch> launch;
};

TEST_F(FreeThreadsTest, FirstLaunchThroughConsentAndASecondLaunchReachGameplayOnce) {
    Start("first.jsonl");
    Run(kFirstLaunch);
    EXPECT_EQ(Stored("ZunderPrefs_PrivacyPolicy"), 1);
    EXPECT_EQ(Stored("ZunderPrefs_HasUserConsent_UMP"), 1);
    EXPECT_EQ(CountLogs("[SDK] Session Count : 1"), 1u);
    EXPECT_EQ(CountLogs("[SDK] Initializing Analytics Manager..."), 1u) << "one answer, one start";
    const Names events = Monetization();
    // Stops here if there are too few events, as the next lines index the first two.
    ASSERT_GE(events.size(), 2u);
    EXPECT_EQ(events[0], "PrivacyPolicy=Show");
    EXPECT_EQ(events[1], "PrivacyPolicy=Accept");

    Start("second.jsonl");
    // No tap on Accept this time: the stored answer has to carry the launch to Gameplay. The extra
    // two seconds leave room for a wrongly repeated start to reach the trace.
    Run("wait-for scene Gameplay 30\nwait 2\n");
    EXPECT_EQ(CountLogs("[SDK] Session Count : 2"), 1u);
    EXPECT_EQ(CountLogs("[UMP] HasConsent: OK"), 1u);
    EXPECT_EQ(CountLogs("[SDK] Initializing Analytics Manager..."), 1u);
    const Names later = Monetization();
    EXPECT_EQ(std::count(later.begin(), later.end(), "PrivacyPolicy=Show"), 0);
}

TEST_F(FreeThreadsTest, AConsentFormAnsweredByATapStoresTheConsentRecordOnce) {
    std::string error;
    auto profile = platform::DeviceProfile::Parse(
        R"({"ump": {"canRequestAds": false, "purposeConsents": "1111011011", "gdprApplies": 1}})", &error);
    ASSERT_TRUE(profile) << error;
    Start("form.jsonl", *profile);
    Run(R"(wait-for button Accept 15
tap Accept
wait-for button ConsentFormClose 15
tap ConsentFormClose
wait-for log [UMP] ShowSuccess: OK 10
wait 3
)");
    // The consent record lives in the phone's default shared preferences, apart from the game's
    // own PlayerPrefs that Stored reads.
    auto& prefs = platform::Phone::Current().defaultSharedPreferences();
    EXPECT_EQ(prefs.GetString("IABTCF_PurposeConsents"), "1111011011");
    EXPECT_EQ(prefs.GetInt("IABTCF_gdprApplies"), 1);
    // Expected to be 1 although the fifth and eighth purposes in the string are 0.
    EXPECT_EQ(Stored("ZunderPrefs_PersonalizedAds"), 1);
    EXPECT_EQ(CountLogs("[InAppPurchasing] Updating all consent services"), 1u);
    EXPECT_EQ(CountLogs("[SDK] Initializing Analytics Manager..."), 1u);
}

TEST_F(FreeThreadsTest, BothNetworksStartOnceAndALaterLaunchShowsEachAppOpenAdOnce) {
    Start("first.jsonl");
    Run(std::string(kFirstLaunch) + "wait 6\n");
    Names starts = Ads("initialize");
    // With free threads either network may start first, so the order is removed before comparing;
    // a double start would still show as a third entry.
    std::sort(starts.begin(), starts.end());
    EXPECT_EQ(starts, (Names{"AdMob", "AppLovin"}));
    EXPECT_TRUE(Ads("show").empty()) << "no app-open ad on a first launch";

    // The on-load ad, then a return to the foreground well after its pause brings exactly one more.
    Start("second.jsonl");
    // The script never taps AdClose; waiting for it only proves the first ad is up. Both ads must
    // close by themselves, which the count of hidden records confirms.
    Run(R"(wait-for scene Gameplay 30
wait-for button AdClose 15
wait 12
app background
wait 1
app foreground
wait 8
)");
    // Whichever network's ad loads first is the one shown on load; AdMob's carry no placement.
    Names shown;
    for (const auto& r : Trace())
        if (r["kind"] == "ad" && r["op"] == "show") shown.push_back(r["format"].get<std::string>());
    EXPECT_EQ(shown, (Names{"AppOpen", "AppOpen"})) << "one on load, one on the return";
    EXPECT_EQ(Ads("hidden").size(), 2u) << "every ad shown also went away";
    EXPECT_FALSE(platform::Phone::Current().activityCovered()) << "no ad left over the game";
    EXPECT_FALSE(platform::Phone::Current().paused());
}

// A first launch to the menu, the race on autopilot, the reward box and the level-complete panel.
const char* kToLevelComplete = R"(autopilot on
wait-for button OnPlayBtnClick 20
tap OnPlayBtnClick
wait-for button OnBtnOkClicked 60
tap OnBtnOkClicked
wait-for button OnLevelCompelte_ClaimBtn 20
)";
const char* kToTheNextMenu = "wait-for scene Gameplay 30\nwait-for button OnPlayBtnClick 30\n";

TEST_F(FreeThreadsTest, ARewardedClaimPaysTheNeedlesTotalExactlyOnce) {
    Start("loop.jsonl");
    Run(kFirstLaunch);
    Run(kToLevelComplete);
    Run("wait 0.7\ntap OnLevelCompelte_ClaimBtn\n");
    ASSERT_NE(shiftrace::UIManager::Instance(), nullptr);
    // Read after the press has stopped the needle and before the next menu. It is the race's 500
    // times the multiplier, so at least 1000.
    const int needle = shiftrace::UIManager::Instance()->rewardsScrollerScript->NewTotalValue;
    EXPECT_GE(needle, 1000);
    Run("wait 3\n");
    Run(kToTheNextMenu);
    // The needle's total replaces the race's 500 and is not added to it: from 100 coins, a total
    // of 1500 gives 1600, not 2100.
    EXPECT_EQ(Stored("Cash_"), 100 + needle);
    EXPECT_EQ(Stored("_Level"), 2);
    EXPECT_EQ(Ads("reward"), Names{"Rewarded OnPelmora_2x"});
    EXPECT_EQ(Ads("show"), Names{"Rewarded OnPelmora_2x"});
}

TEST_F(FreeThreadsTest, DecliningTheMultiplierPaysTheRaceOnlyAndShowsOneInterstitial) {
    Start("loop.jsonl");
    Run(kFirstLaunch);
    Run(kToLevelComplete);
    Run("tap OnLevelCompelte_NoThanks\n");
    Run(kToTheNextMenu);
    // The 100 coins held before the race plus its plain 500.
    EXPECT_EQ(Stored("Cash_"), 600);
    EXPECT_EQ(Stored("_Level"), 2);
    EXPECT_TRUE(Ads("reward").empty());
    EXPECT_EQ(Ads("show"), Names{"Interstitial LevelCompleteNoThanks"});
}

// ---- the binary ----

class SdkThreadsBinaryTest : public ::testing::Test {
protected:
    RunResult Run(const std::string& mode, const std::string& trace) {
        // Wipes the phone so that each run is a first launch, which the script's tap on Accept
        // relies on. Traces sit beside that folder and survive for the comparison.
        std::filesystem::remove_all(dir / "phone");
        return RunShiftrace({"--headless", "--sdk-threads", mode, "--seed", "5", "--script", script.string(),
                             "--trace", (dir / trace).string(), "--data", (dir / "phone").string()});
    }
    TempDir dir;
    // Written through dir, so it has to be declared after it.
    std::filesystem::path script = dir.Write("run.txt", std::string(kFirstLaunch) + "wait 8\n");
};

TEST_F(SdkThreadsBinaryTest, InlineTasksGiveLockstepsTraceByteForByte) {
    ASSERT_EQ(Run("lockstep", "lockstep.jsonl").exitCode, 0);
    RunResult r = Run("inline", "inline.jsonl");
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const std::string lockstep = ReadAll(dir / "lockstep.jsonl");
    // Two runs that both stopped early could match as well, so the trace must first show ad
    // activity.
    EXPECT_NE(lockstep.find("\"kind\":\"ad\""), std::string::npos) << "the run reaches the SDKs";
    EXPECT_EQ(ReadAll(dir / "inline.jsonl"), lockstep);
}

TEST_F(SdkThreadsBinaryTest, FreeThreadsRunTheSameScriptToItsEnd) {
    RunResult r = Run("free", "free.jsonl");
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // The interleaving differs from run to run, so only reaching Gameplay is checked, not the
    // trace's bytes.
    EXPECT_NE(ReadAll(dir / "free.jsonl").find("\"scene\":\"Gameplay\""), std::string::npos);
}

TEST(SdkThreadsOption, IsForHeadlessRunsAndTakesOnlyItsThreeModes) {
    TempDir dir;
    const std::string data = (dir / "phone").string();
    struct Case {
        std::vector<std::string> args;
        const char* mentions;
    };
    for (const Case& c :
         {Case{{"--headless", "--sdk-threads", "racy", "--data", data}, "--sdk-threads"},
          Case{{"--sdk-threads", "free", "--data", data}, "the window always runs the SDK threads free"}}) {
        RunResult r = RunShiftrace(c.args);
        EXPECT_EQ(r.exitCode, 2) << r.err;
        EXPECT_NE(r.err.find(c.mentions), std::string::npos) << r.err;
        // A refused option gives exactly one line of error text.
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    }
    // With no mode set, the default follows from headless alone.
    shiftrace::app::Options window;
    EXPECT_EQ(shiftrace::app::SdkThreadsOf(window), SdkThreadMode::Free);
    shiftrace::app::Options headless;
    headless.headless = true;
    EXPECT_EQ(shiftrace::app::SdkThreadsOf(headless), SdkThreadMode::Lockstep);
}

}  // namespace
