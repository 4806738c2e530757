/*
 * Exercises the simulated phone by two routes, its C++ interface and the Java-style bridge calls,
 * and compares the trace records that its actions leave. The fixture's Relaunch starts a new
 * engine and then a phone on a chosen directory, so a value that survives two launches has to come
 * from files in that directory. Tests that don't relaunch use the phone that is already current
 * after fixture set-up, or start one directly. Tests that depend on time step the engine's frames
 * themselves.
 */
#include "platform/phone.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "engine/settings_store.h"
#include "platform/device.h"
#include "tests/support/engine_fixture.h"
#include "tests/support/run_binary.h"
#include "tests/support/trace_recorder.h"

namespace platform {
namespace {

using namespace platform::android;
using Lines = std::vector<std::string>;
// A fresh phone storage directory per test.
using shiftrace::testing::TempDir;
namespace fs = std::filesystem;

class PhoneTest : public shiftrace::testing::TracedEngineTest {
protected:
    // The next launch of the app: a fresh process on the same phone storage.
    Phone& Relaunch(const fs::path& dataDir, std::uint64_t seed = 1) {
        // The qualified name is needed because this overload hides the base one. It runs first so
        // that the phone starts on the new engine, not on the one being replaced.
        TracedEngineTest::Relaunch();
        std::string error;
        Phone& phone = Phone::Start({dataDir, seed}, &error);
        // Start reports a bad directory through the string and still returns a phone, so without
        // this check a test could go on with storage that is not on disk.
        EXPECT_EQ(error, "");
        return phone;
    }
    // Looks the object up anew on every call, so no test keeps one from an earlier launch.
    static JavaObject Prefs() {
        JavaObject activity = JavaClass(kPlayerClass).GetStatic<JavaObject>("currentActivity");
        return JavaClass(kPreferenceManagerClass).CallStatic<JavaObject>("getDefaultSharedPreferences", activity);
    }
    static std::string AdIdThroughBridge() {
        JavaObject activity = JavaClass(kPlayerClass).GetStatic<JavaObject>("currentActivity");
        return JavaClass(kDeviceInfoClass).CallStatic<std::string>("getAdvertisingId", activity);
    }
};

// Three launches: one writes, one reads on the same directory, one reads on another.
TEST_F(PhoneTest, SharedPreferencesCarryAcrossLaunchesOnTheSameDataDirectoryOnly) {
    TempDir dir, other;
    Relaunch(dir.path());
    // The template argument names the return type: each put hands back the editor for the next
    // call, and apply has none because it returns nothing.
    Prefs()
        .Call<JavaObject>("edit")
        .Call<JavaObject>("putString", "IABTCF_PurposeConsents", "1011111111")
        .Call<JavaObject>("putInt", "IABTCF_gdprApplies", 1)
        .Call("apply");
    // The file is expected as soon as apply returns, not only once the process ends.
    EXPECT_TRUE(fs::exists(dir.path() / "shared_prefs.sqlite"));

    Relaunch(dir.path());
    // The fallbacks passed here, "" and 0, differ from the stored values, so a lost key cannot
    // pass for a kept one.
    EXPECT_EQ(Prefs().Call<std::string>("getString", "IABTCF_PurposeConsents", ""), "1011111111");
    EXPECT_EQ(Prefs().Call<int>("getInt", "IABTCF_gdprApplies", 0), 1);
    EXPECT_EQ(Phone::Current().defaultSharedPreferences().GetInt("IABTCF_gdprApplies"), 1);
    EXPECT_EQ(trace.Summaries(), Lines{}) << "reading writes nothing";
    EXPECT_FALSE(engine::Runtime::Current().store().HasKey("IABTCF_gdprApplies"))
        << "the game's settings store is a different file";

    // An empty directory shows that the values above came from the file and not from state shared
    // within the test process.
    Relaunch(other.path());
    EXPECT_FALSE(Prefs().Call<bool>("contains", "IABTCF_PurposeConsents"));
}

// The values are zero or false on purpose: a store that took them for "not set" would fail here.
TEST_F(PhoneTest, NativePreferencesApiReportsTypesAndTracesWrites) {
    SharedPreferences& prefs = Phone::Current().defaultSharedPreferences();
    prefs.Edit().PutString("s", "v").PutInt("i", 0).PutFloat("f", 0.f).PutBoolean("b", false).Commit();
    EXPECT_EQ(prefs.KindOf("s"), SharedPreferences::Kind::String);
    EXPECT_EQ(prefs.KindOf("i"), SharedPreferences::Kind::Int) << "a stored 0 is still an int";
    EXPECT_EQ(prefs.KindOf("f"), SharedPreferences::Kind::Float);
    // A boolean has no kind of its own. False is stored as the int 0, which is also how its trace
    // record below shows it.
    EXPECT_EQ(prefs.KindOf("b"), SharedPreferences::Kind::Int);
    EXPECT_EQ(prefs.KindOf("none"), SharedPreferences::Kind::Missing);
    EXPECT_EQ(prefs.GetString("i"), std::nullopt) << "another type reads as absent";
    EXPECT_EQ(prefs.GetInt("s"), std::nullopt);
    EXPECT_EQ(prefs.GetBoolean("b"), false);
    // One record per key, in the order of the puts. The float is written 0.0, which keeps it apart
    // from the int 0.
    EXPECT_EQ(trace.Summaries(), (Lines{R"(prefs {"key":"s","type":"string","value":"v"})",
                              R"(prefs {"key":"i","type":"int","value":0})",
                              R"(prefs {"key":"f","type":"float","value":0.0})",
                              R"(prefs {"key":"b","type":"int","value":0})"}));
}

TEST_F(PhoneTest, AdvertisingIdIsKeptPerDataDirectory) {
    TempDir dir, other;
    const std::string first = Relaunch(dir.path(), 1).advertisingId();
    // The shape of a version 4 UUID: the third group starts with 4 and the fourth with 8, 9, a or
    // b. regex_match must cover the whole string, so a line end left over from the file would fail
    // too.
    EXPECT_TRUE(std::regex_match(first, std::regex("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}")))
        << first;
    EXPECT_EQ(AdIdThroughBridge(), first);

    // Kept in the phone's file, not drawn again: a later launch with another seed still has it.
    EXPECT_EQ(Relaunch(dir.path(), 99).advertisingId(), first);
    // On an empty directory seed 99 gives another id, so the match just above came from the stored
    // file and not from a seed that has no effect.
    const std::string second = Relaunch(other.path(), 99).advertisingId();
    EXPECT_NE(second, first);
    EXPECT_EQ(AdIdThroughBridge(), second);

    // The same seed on a fresh phone draws the same id, so runs repeat.
    TempDir again;
    EXPECT_EQ(Relaunch(again.path(), 1).advertisingId(), first);
    EXPECT_EQ(trace.Summaries(), Lines{}) << "the id file is no trace record";
}

// Each launch gets its own seed (5, 6, 7), so the id that comes back tells whether it was drawn
// now or read from the file.
TEST_F(PhoneTest, DamagedAdvertisingIdFileIsReplaced) {
    TempDir dir;
    const std::string id = Relaunch(dir.path(), 5).advertisingId();
    // The temporary stream closes at the end of this statement, so the text is on disk before the
    // next launch reads it.
    std::ofstream(dir.path() / "advertising_id", std::ios::trunc) << "not-an-id\n";
    const std::string fresh = Relaunch(dir.path(), 6).advertisingId();
    EXPECT_NE(fresh, "not-an-id");
    EXPECT_NE(fresh, id) << "drawn again from this launch's seed";
    EXPECT_EQ(Relaunch(dir.path(), 7).advertisingId(), fresh) << "and written back";
}

TEST_F(PhoneTest, UnusableDataDirectoryIsReportedAndThePhoneRunsInMemory) {
    TempDir dir;
    // A regular file stands where a parent directory is needed, so "data" cannot be created below
    // it, whatever rights the test runs with.
    const fs::path blocked = dir.path() / "file";
    std::ofstream(blocked) << "x";
    std::string error;
    // Calls Start directly because the Relaunch helper expects an empty error.
    Phone& phone = Phone::Start({blocked / "data", 3}, &error);
    EXPECT_NE(error.find((blocked / "data").string()), std::string::npos) << error;
    EXPECT_FALSE(phone.advertisingId().empty());
    phone.defaultSharedPreferences().Edit().PutInt("k", 2).Commit();
    EXPECT_EQ(phone.defaultSharedPreferences().GetInt("k"), 2);
    ASSERT_FALSE(trace.Summaries().empty());
    // rfind with position 0 can match only at the start, so this tests for the prefix "log ". The
    // message comes before the record of the preference write because Start reports it.
    EXPECT_EQ(trace.Summaries().front().rfind("log ", 0), 0u) << "the console hears of it";
}

TEST_F(PhoneTest, NetworkMemoryAndLanguageFollowTheDeviceProfile) {
    Phone& phone = Phone::Current();
    EXPECT_TRUE(phone.networkReachable());
    EXPECT_EQ(phone.internetReachability(), NetworkReachability::ReachableViaLocalAreaNetwork);
    EXPECT_EQ(phone.systemMemorySize(), 4096);
    EXPECT_EQ(phone.systemLanguage(), "English");

    // `net off`, then a `device` change of the profile.
    phone.SetNetworkReachable(false);
    // The phone and the device share one profile. The setter writes it and the getters read it at
    // call time, so a change made on either side shows at once.
    EXPECT_FALSE(Device().profile.network);
    EXPECT_EQ(phone.internetReachability(), NetworkReachability::NotReachable);
    ASSERT_TRUE(Device().profile.Set("network", "true", nullptr));
    ASSERT_TRUE(Device().profile.Set("language", "French", nullptr));
    EXPECT_TRUE(phone.networkReachable());
    EXPECT_EQ(phone.systemLanguage(), "French");
}

// Writes the engine's callbacks into the same list as the phone's listener, which makes their
// relative order visible.
class Focus : public engine::Component {
public:
    // Borrowed from the test, and used without a null check: set it before the first foreground
    // change.
    std::vector<std::string>* log = nullptr;
    void OnApplicationPause(bool p) override { log->push_back(p ? "pause" : "resume"); }
    void OnApplicationFocus(bool f) override { log->push_back(f ? "focus" : "blur"); }
};

TEST_F(PhoneTest, ForegroundChangesNotifyComponentsThenListenersOnce) {
    Lines log;
    rt->CreateObject("watcher")->AddComponent<Focus>()->log = &log;
    Phone& phone = Phone::Current();
    const int id = phone.AddAppStateListener([&](bool fg) { log.push_back(fg ? "listener:fg" : "listener:bg"); });

    phone.SetForeground(false);
    EXPECT_TRUE(phone.paused());
    EXPECT_FALSE(phone.focused());
    // Repeating the current state must add nothing to the log.
    phone.SetForeground(false);
    phone.SetForeground(true);
    phone.SetForeground(true);
    phone.RemoveAppStateListener(id);
    phone.SetForeground(false);
    // Going to the background gives blur before pause, coming back gives resume before focus, and
    // the listener follows the component both times. The last change has no listener entry because
    // it was removed.
    EXPECT_EQ(log, (Lines{"blur", "pause", "listener:bg", "resume", "focus", "listener:fg", "blur", "pause"}));
    Lines states;
    for (auto& r : trace.Summaries())
        if (r.rfind("app ", 0) == 0) states.push_back(r);
    // Five calls to SetForeground but three real changes, hence three records.
    EXPECT_EQ(states, (Lines{R"(app {"state":"background"})", R"(app {"state":"foreground"})",
                             R"(app {"state":"background"})"}));
}

TEST_F(PhoneTest, ToastsShowOneAfterAnotherForTheirLengthOfUnscaledTime) {
    Phone& phone = Phone::Current();
    rt->SetTimeScale(0);  // toasts keep real time
    trace.Clear();
    phone.ShowToast("short", false);
    phone.ShowToast("long", true);
    // Both records are written when the toasts are queued: the second is traced while it still
    // waits its turn.
    EXPECT_EQ(trace.Summaries(), (Lines{R"(toast {"text":"short","long":false})", R"(toast {"text":"long","long":true})"}));
    auto visible = [&] {
        const ToastEntry* t = phone.VisibleToast();
        return t ? t->text : std::string("-");
    };
    struct Step {
        double runFor;
        const char* expected;
    };
    // 2 s of the short one, then 3.5 s of the long one.
    const std::vector<Step> steps = {{0, "short"}, {1.9, "short"}, {0.2, "long"}, {3.2, "long"}, {0.3, "-"}};
    // The running totals are 0, 1.9, 2.1, 5.3 and 5.6 s. They lie 0.1 or 0.2 s from the changes at
    // 2 s and 5.5 s, which leaves room for the 0.05 s frames.
    for (auto& s : steps) {
        RunFor(s.runFor, 0.05);
        EXPECT_EQ(visible(), s.expected) << "at " << rt->time().unscaledTime;
    }
    EXPECT_TRUE(phone.Toasts().empty()) << "gone toasts are dropped";

    // Cancelling the one on screen brings the next on at once.
    const auto a = phone.ShowToast("a", true);
    phone.ShowToast("b", false);
    Frames(3);
    phone.CancelToast(a);
    EXPECT_EQ(visible(), "b");
    // The short toast gets its full 2 s from the moment it appears: still shown after 1.95 s, gone
    // at 2.05 s.
    RunFor(1.95, 0.05);
    EXPECT_EQ(visible(), "b");
    RunFor(0.1, 0.05);
    EXPECT_EQ(visible(), "-");
}

TEST_F(PhoneTest, OutwardActionsWriteTheirRecords) {
    Phone& phone = Phone::Current();
    EXPECT_TRUE(phone.OpenURL("market://details?id=com.shiftrace.game"));
    EXPECT_FALSE(phone.OpenURL(""));
    EXPECT_TRUE(phone.StartIntent(kWifiPickerAction));
    EXPECT_FALSE(phone.StartIntent("com.example.UNKNOWN"));
    phone.SetSleepTimeout(Phone::kNeverSleep);
    EXPECT_EQ(phone.sleepTimeout(), Phone::kNeverSleep);
    // Quit leaves a request on the runtime instead of ending the process, so the checks below
    // still run.
    phone.Quit();
    EXPECT_TRUE(rt->QuitRequested());
    // Six actions give four records: the empty URL and the unknown intent are refused and leave no
    // trace.
    EXPECT_EQ(trace.Summaries(), (Lines{R"(url {"url":"market://details?id=com.shiftrace.game"})",
                              R"(intent {"action":"android.net.wifi.PICK_WIFI_NETWORK"})",
                              R"(screen {"sleepTimeout":-1})", "quit {}"}));
}

}  // namespace
}  // namespace platform
