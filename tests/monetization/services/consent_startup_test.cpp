// The monetization start-up on the real frame loop: a fresh process per launch on a simulated phone whose data
// directory carries over, as two runs of the app with the same --data do.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "engine/player_prefs.h"
#include "engine/resources.h"
#include "engine/runtime.h"
#include "engine/ui.h"
#include "monetization/core/monetization_initialize_on_load.h"
#include "monetization/core/monetization_preferences.h"
#include "monetization/services/consent_manager.h"
#include "monetization/services/privacy_policy_panel.h"
#include "platform/device.h"
#include "platform/phone.h"
#include "platform/ump.h"
#include "tests/support/run_binary.h"
#include "tests/support/trace_recorder.h"

namespace {

using Monetization::Runtime::MonetizationInitializeOnLoad;
using Monetization::Runtime::Configurations::MonetizationPreferences;
using Monetization::Runtime::Consent::PrivacyPolicyPanel;
using shiftrace::testing::TempDir;
using shiftrace::testing::TraceRecorder;

constexpr double kFrame = 1.0 / 60.0;

// Plays successive launches of one app on one phone. The data directory and the profile outlive a
// launch, the runtime does not. Log counts are per launch: the first test finds the panel's Show
// event in launch one and expects none after launch two.
class StartupTest : public ::testing::Test {
protected:
    // Destroying the members would release the runtime but skip the SDK shutdown, so the process
    // is ended explicitly.
    void TearDown() override { EndProcess(); }

    // One launch: store and shared preferences in the data directory, a start-up scene, the layer hooked in
    // before it loads, as the driver's launch does.
    void Launch() {
        // Makes a second call a relaunch over the same data; before the first launch there is no
        // runtime and this returns at once.
        EndProcess();
        rt = std::make_unique<engine::Runtime>();
        if (contentRoot) rt->resources().SetContentRoot(*contentRoot);
        // Attached before the start-up code is registered and the scene loads, so lines logged
        // during loading, such as the session count, are recorded.
        trace.Attach(*rt);
        // The profile is handed over here, so a test fills it in before calling Launch; a later
        // change takes effect with the next launch.
        platform::Device().profile = profile;
        rt->OpenStore(dir->path() / "settings.sqlite");
        platform::Phone::Start({dir->path(), 1});
        rt->RegisterScene(0, "Splash", [](engine::Runtime&, engine::Scene&) {});
        Monetization::Runtime::RegisterMonetizationStartup(*rt);
        // The pending load is applied right away, so the start-up has run when Launch returns and
        // a test can check the session count before the first frame.
        rt->LoadScene(0);
        rt->ApplyPendingLoads();
    }
    // A phone fresh from the shop: nothing stored.
    void NewPhone() {
        // The running process has its store in the directory that is about to be replaced, so it
        // ends first. The profile is left alone; a test that needs default settings resets it
        // itself.
        EndProcess();
        dir = std::make_unique<TempDir>();
    }

    void EndProcess() {
        if (!rt) return;
        // The SDK goes down while the runtime still exists. Afterwards rt is null, which makes
        // repeated calls do nothing.
        platform::Device().sdk.Shutdown();
        rt.reset();
    }

    void RunFor(double seconds) {
        // The small slack absorbs rounding in the summed frame times. Without it a sum ending just
        // below the target would cost one extra frame, and RunFor(kFrame) is meant to run a single
        // one.
        const double end = rt->time().unscaledTime + seconds - 1e-9;
        while (rt->time().unscaledTime < end) rt->Frame(kFrame);
    }
    // Runs until a log line contains `text`; its time, or nullopt after `limit` seconds.
    std::optional<double> RunUntilLog(const std::string& text, double limit) {
        const double end = rt->time().unscaledTime + limit;
        // The search starts at the first record of the launch, not at the moment of the call. A
        // line that is already there is returned without running a frame, and its time can lie
        // before the call.
        std::size_t seen = 0;
        while (rt->time().unscaledTime < end) {
            for (; seen < trace.records.size(); ++seen) {
                const auto& r = trace.records[seen];
                if (r["kind"] == "log" && r.value("line", "").find(text) != std::string::npos)
                    return trace.times[seen];
            }
            rt->Frame(kFrame);
        }
        return std::nullopt;
    }

    // A "Monetization" event carrying key = value, to any analytics service.
    bool SentMonetization(const std::string& key, const std::string& value) const {
        // Services record the same event in two shapes: as JSON text, for example
        // {"PrivacyPolicy":"Show"}, or as a list of key and value pairs. Either one counts.
        for (const auto& r : trace.Named("analytics", "Monetization")) {
            if (r.contains("json")) {
                // With exceptions turned off, unreadable text yields a discarded value, which is
                // not an object and is therefore passed over.
                auto j = nlohmann::json::parse(r["json"].get<std::string>(), nullptr, false);
                if (j.is_object() && j.value(key, "") == value) return true;
            }
            if (r.contains("params"))
                for (const auto& p : r["params"])
                    if (p[0] == key && p[1] == value) return true;
        }
        return false;
    }

    // Clicks the first button found for the handler. False means either that there was no such
    // button or that the click itself returned false, so tests assert on it where the tap matters.
    static bool Tap(std::string_view handler) {
        auto targets = engine::UI::FindButtons(handler);
        if (targets.empty()) return false;
        return targets.front().button->Click();
    }
    static bool Visible(std::string_view handler) { return !engine::UI::FindButtons(handler).empty(); }

    // Created with the fixture, so each test begins on an empty phone without calling NewPhone.
    std::unique_ptr<TempDir> dir = std::make_unique<TempDir>();
    // While this is empty the runtime keeps its own content root; a test sets it to supply a
    // different configuration.
    std::optional<std::filesystem::path> contentRoot;
    platform::DeviceProfile profile;
    TraceRecorder trace;  // before rt: the runtime writes to it until it is gone
    std::unique_ptr<engine::Runtime> rt;
};

TEST_F(StartupTest, FirstLaunchShowsThePanelAndAcceptStartsConsentThenAnalyticsAndTheSecondLaunchSkipsIt) {
    Launch();
    EXPECT_EQ(trace.CountLogs("[SDK] Session Count : 1"), 1u);
    // About six frames, which is the time these tests give the panel to appear.
    RunFor(0.1);
    ASSERT_TRUE(Visible("Accept"));
    EXPECT_TRUE(Visible("VisitLink"));
    EXPECT_TRUE(SentMonetization("PrivacyPolicy", "Show"));
    EXPECT_EQ(trace.CountLogs("Initializing ZunderMonetization v5.3.5"), 1u);
    ASSERT_NE(rt->Find("MonetizationObject"), nullptr);
    EXPECT_EQ(platform::Phone::Current().sleepTimeout(), platform::Phone::kNeverSleep);

    // Waiting on the panel: nothing of the consent flow starts.
    RunFor(5);
    EXPECT_EQ(trace.CountLogs("Updating consent form"), 0u);
    EXPECT_FALSE(MonetizationPreferences::PrivacyPolicy.Get());

    const double acceptedAt = rt->time().unscaledTime;
    ASSERT_TRUE(Tap("Accept"));
    EXPECT_TRUE(MonetizationPreferences::PrivacyPolicy.Get());
    EXPECT_TRUE(SentMonetization("PrivacyPolicy", "Accept"));
    EXPECT_EQ(trace.CountLogs("[SDK] On Privacy Policy panel accepted."), 1u);
    // The flag and the event are checked directly after the tap, but the panel gets one frame to
    // disappear.
    RunFor(kFrame);
    EXPECT_FALSE(Visible("Accept"));

    // One second later the flow starts: the time-out is armed and the update goes out.
    auto armed = RunUntilLog("Added action 'UMP Timeout'", 3);
    ASSERT_TRUE(armed);
    // Time moves only in whole frames, so the one-second delay is measured with two frames of
    // tolerance.
    EXPECT_NEAR(*armed - acceptedAt, 1.0, 2 * kFrame);
    auto result = RunUntilLog("[UMP] CanRequestAds: OK", 2);
    ASSERT_TRUE(result);
    EXPECT_EQ(trace.CountLogs("[SDK] Initializing Analytics Manager..."), 1u);
    EXPECT_TRUE(MonetizationInitializeOnLoad::SDKsFlag());
    EXPECT_TRUE(MonetizationPreferences::HasUserConsent_UMP.Get());
    // Reads the raw key as well, because this stored 1 is what the next launch has to find.
    EXPECT_EQ(engine::PlayerPrefs::GetInt("ZunderPrefs_HasUserConsent_UMP", -1), 1);

    Launch();
    EXPECT_EQ(trace.CountLogs("[SDK] Session Count : 2"), 1u);
    auto hasConsent = RunUntilLog("[UMP] HasConsent: OK", 3);
    ASSERT_TRUE(hasConsent);
    // Stored acceptance: the flow starts 1 s after start-up and reports the stored consent without waiting.
    EXPECT_LT(*hasConsent, 1.0 + 3 * kFrame);
    EXPECT_FALSE(Visible("Accept"));
    EXPECT_FALSE(SentMonetization("PrivacyPolicy", "Show"));
    EXPECT_EQ(trace.CountLogs("[SDK] Initializing Analytics Manager..."), 1u);
}

TEST_F(StartupTest, OfflineAtFirstLaunchNothingFollowsTheAcceptUntilTheNetworkReturns) {
    profile.network = false;
    Launch();
    RunFor(0.1);
    // Accepted before the connectivity watcher comes up and covers the screen.
    ASSERT_TRUE(Tap("Accept"));
    // Long enough for both the one-second delay and the time-out to have passed. Neither the
    // time-out nor the update may show up, so the whole flow waits for the network and not just
    // the request.
    RunFor(12);
    EXPECT_EQ(trace.CountLogs("UMP Timeout"), 0u);
    EXPECT_EQ(trace.CountLogs("Updating consent form"), 0u);
    EXPECT_FALSE(MonetizationInitializeOnLoad::SDKsFlag());
    EXPECT_FALSE(MonetizationPreferences::HasUserConsent_UMP.Get());

    const double onlineAt = rt->time().unscaledTime;
    platform::Phone::Current().SetNetworkReachable(true);
    auto armed = RunUntilLog("Added action 'UMP Timeout'", 3);
    ASSERT_TRUE(armed);
    // The returning network need not be noticed at once: the flow may start up to two seconds and
    // one frame later.
    EXPECT_LE(*armed - onlineAt, 2.0 + kFrame);
    EXPECT_TRUE(RunUntilLog("[UMP] CanRequestAds: OK", 2));
    EXPECT_TRUE(MonetizationInitializeOnLoad::SDKsFlag());
}

// The time-out is never cancelled: whichever of it and the update reports first starts analytics, the other one
// is only logged.
TEST_F(StartupTest, TimeOutAndUpdateBothReportAndOnlyTheFirstStartsAnalytics) {
    struct Case {
        const char* name;
        double latency;
        const char* first;
        const char* second;
    };
    // The time-out falls between the two latencies: with 0.3 s the update reports before it, with
    // 12 s after it.
    for (const Case& c : {Case{"update first", 0.3, "[UMP] CanRequestAds: OK", "[UMP] Timeout: OK"},
                          Case{"time-out first", 12.0, "[UMP] Timeout: OK", "[UMP] CanRequestAds: OK"}}) {
        SCOPED_TRACE(c.name);
        // Without a fresh phone the second row would find the acceptance stored by the first, and
        // there would be no panel to tap.
        NewPhone();
        profile.ump.latency = c.latency;
        Launch();
        RunFor(0.1);
        ASSERT_TRUE(Tap("Accept"));
        auto first = RunUntilLog(c.first, 15);
        ASSERT_TRUE(first);
        EXPECT_EQ(trace.CountLogs("[SDK] Initializing Analytics Manager..."), 1u);
        // Keeps running after analytics has started, since the later report must still be logged
        // while the start count stays at one.
        auto second = RunUntilLog(c.second, 15);
        ASSERT_TRUE(second);
        EXPECT_GT(*second, *first);
        EXPECT_EQ(trace.CountLogs("[SDK] Initializing Analytics Manager..."), 1u);
        EXPECT_EQ(trace.CountLogs("Skipping consent timeout"), 0u);
        EndProcess();
    }
}

TEST_F(StartupTest, AFormThatLoadsIsAnsweredAndOnlyItsOutcomeIsReported) {
    // Update and load take 1.5 s each: the form is up 3 s after the flow starts, answered 20 s later.
    profile.ump.canRequestAds = false;
    profile.ump.latency = 1.5;
    profile.ump.answerAfter = 20;
    profile.ump.purposeConsents = "1111011011";
    profile.ump.gdprApplies = 1;
    Launch();
    RunFor(0.1);
    ASSERT_TRUE(Tap("Accept"));
    // One second of delay after the accept, 1.5 s each for update and load, and two frames of
    // slack.
    RunFor(1.0 + 3.0 + 2 * kFrame);
    EXPECT_TRUE(platform::ump::FormVisible());
    EXPECT_TRUE(Visible(platform::ump::kFormButtonHandler));
    EXPECT_EQ(trace.CountLogs("[UMP] Loading consent form"), 1u);

    // The time-out still fires while the form is up, but it only logs this line. Analytics must
    // stay off until the form has been answered.
    auto skipped = RunUntilLog("[UMP] Skipping consent timeout because form is already loaded, showed or accepted", 8);
    ASSERT_TRUE(skipped);
    EXPECT_FALSE(MonetizationInitializeOnLoad::SDKsFlag());

    // The 20 s until the answer began when the form came up, so part of them is already gone and a
    // limit of 20 s from here is enough.
    auto success = RunUntilLog("[UMP] ShowSuccess: OK", 20);
    ASSERT_TRUE(success);
    EXPECT_FALSE(platform::ump::FormVisible());
    auto& prefs = platform::Phone::Current().defaultSharedPreferences();
    // The answer writes the values set in the profile into the phone's shared preferences.
    EXPECT_EQ(prefs.GetString("IABTCF_PurposeConsents"), "1111011011");
    EXPECT_EQ(prefs.GetInt("IABTCF_gdprApplies"), 1);
    // The purpose check ran before the completion re-applied the flags.
    EXPECT_EQ(trace.CountLogs("[UMP] PurposeConsents = 1111011011, gdprApplies = 1"), 1u);
    EXPECT_TRUE(MonetizationPreferences::ConsentEuropeanArea.Get());
    EXPECT_TRUE(MonetizationPreferences::PersonalizedAds.Get());
    EXPECT_EQ(trace.CountLogs("[InAppPurchasing] Updating all consent services"), 1u);
    EXPECT_EQ(trace.CountLogs("[SDK] Initializing Analytics Manager..."), 1u);
    // Leaves time for a late second report, which the two counts below would reveal.
    RunFor(5);
    EXPECT_EQ(trace.CountLogs("[UMP] Timeout"), 0u);
    EXPECT_EQ(trace.CountLogs("ShowSuccess"), 1u);
}

TEST_F(StartupTest, ATapOnTheConsentFormAnswersItAtOnce) {
    profile.ump.canRequestAds = false;
    // Puts the automatic answer far outside the test, so a ShowSuccess within half a second of the
    // tap can only come from the tap.
    profile.ump.answerAfter = 30;
    profile.ump.purposeConsents = "111111111";  // nine characters: not enough for personalised ads
    Launch();
    RunFor(0.1);
    ASSERT_TRUE(Tap("Accept"));
    RunFor(2);
    ASSERT_TRUE(Visible(platform::ump::kFormButtonHandler));
    ASSERT_TRUE(Tap(platform::ump::kFormButtonHandler));
    auto success = RunUntilLog("[UMP] ShowSuccess: OK", 0.5);
    ASSERT_TRUE(success);
    // ShowSuccess says that the form was answered, not what was granted: both flags are false here
    // although the report is OK.
    EXPECT_FALSE(MonetizationPreferences::PersonalizedAds.Get());
    EXPECT_FALSE(MonetizationPreferences::ConsentEuropeanArea.Get());
}

// Each failure ends the consent flow in the same way as a success: analytics starts once and the
// consent flag is stored.
TEST_F(StartupTest, SdkFailuresBecomeReportsThatStartAnalytics) {
    struct Case {
        const char* name;
        void (*setUp)(platform::UmpProfile&);
        const char* report;
    };
    const Case cases[] = {
        {"update fails", [](platform::UmpProfile& u) { u.updateError = "Network error"; },
         "[UMP] UpdateError: Network error"},
        {"form fails to load",
         [](platform::UmpProfile& u) {
             // The load and show errors can only occur when a form is needed, so these rows also
             // turn canRequestAds off.
             u.canRequestAds = false;
             u.formLoadError = "No available form";
         },
         "[UMP] LoadError: No available form"},
        {"form fails to show",
         [](platform::UmpProfile& u) {
             u.canRequestAds = false;
             u.formShowError = "Activity is null";
         },
         "[UMP] ShowError: Activity is null"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        NewPhone();
        // Resets the settings first, or the error of one row would still be set in the next.
        profile = {};
        c.setUp(profile.ump);
        Launch();
        RunFor(0.1);
        ASSERT_TRUE(Tap("Accept"));
        ASSERT_TRUE(RunUntilLog(c.report, 3));
        EXPECT_EQ(trace.CountLogs("[SDK] Initializing Analytics Manager..."), 1u);
        EXPECT_TRUE(MonetizationPreferences::HasUserConsent_UMP.Get());
        EXPECT_FALSE(platform::ump::FormVisible());
        EndProcess();
    }
}

// Stored consent, and the update then finds a form required: HasConsent starts analytics at once, the form's
// ShowSuccess only re-applies the flags.
TEST_F(StartupTest, StoredConsentCompletesAtOnceAndAFormFoundAgainReportsASecondTime) {
    // This launch serves only to open the store, so that the flags can be written as if an earlier
    // run had left them.
    Launch();
    MonetizationPreferences::PrivacyPolicy.Set(true);
    MonetizationPreferences::HasUserConsent_UMP.Set(true);
    profile.ump.canRequestAds = false;
    profile.ump.answerAfter = 1;
    Launch();
    auto early = RunUntilLog("[UMP] HasConsent: OK", 2);
    ASSERT_TRUE(early);
    EXPECT_EQ(trace.CountLogs("[SDK] Initializing Analytics Manager..."), 1u);
    // With stored consent no time-out is armed, so this count also covers the "Added action" line.
    EXPECT_EQ(trace.CountLogs("UMP Timeout"), 0u);
    ASSERT_TRUE(RunUntilLog("[UMP] ShowSuccess: OK", 5));
    EXPECT_EQ(trace.CountLogs("[SDK] Initializing Analytics Manager..."), 1u);
    EXPECT_EQ(trace.CountLogs("[InAppPurchasing] Updating all consent services"), 1u);
}

TEST_F(StartupTest, WithoutAutoInitializeOnlyTheSessionIsCounted) {
    // The shipped configuration starts itself; a game that turns that off gets no host object.
    TempDir content;
    std::filesystem::create_directories(content / "Configurations");
    // Stands in for the normal configuration once contentRoot points to this directory.
    content.Write("Configurations/SDKConfiguration.json", R"({"AutoInitialize": false})");
    contentRoot = content.path();
    Launch();
    // Well past the one-second delay, so a start that should not happen would have shown itself by
    // now.
    RunFor(3);
    EXPECT_EQ(engine::PlayerPrefs::GetInt("ZunderPrefs_SessionCount"), 1);
    EXPECT_EQ(rt->Find("MonetizationObject"), nullptr);
    EXPECT_FALSE(Visible("Accept"));
    EXPECT_EQ(trace.CountLogs("Initializing ZunderMonetization"), 0u);
}

// A launch killed before its first scene has loaded still counts: the count is stored durably before the scene.
TEST_F(StartupTest, SessionCountSurvivesAProcessKilledBeforeTheFirstScene) {
    for (int launch = 1; launch <= 2; ++launch) {
        // Every round forks a separate process. The memory it changes is its own, so the store on
        // disk is the only way its count can reach the final launch.
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            engine::Runtime child;
            child.OpenStore(dir->path() / "settings.sqlite");
            MonetizationInitializeOnLoad::Activate();
            // SIGKILL runs no destructors and flushes nothing, so only what Activate has already
            // stored remains.
            raise(SIGKILL);
            // Keeps the child from running on into the rest of the test if raise should return.
            _exit(1);
        }
        int status = 0;
        waitpid(pid, &status, 0);
        // A child that left through _exit would fail here, so passing means it was ended by a
        // signal.
        ASSERT_TRUE(WIFSIGNALED(status));
    }
    Launch();
    // Two killed launches and this one make three.
    EXPECT_EQ(engine::PlayerPrefs::GetInt("ZunderPrefs_SessionCount"), 3);
    EXPECT_EQ(trace.CountLogs("[SDK] Session Count : 3"), 1u);
}

TEST_F(StartupTest, SessionCountStopsAtTheLargestInt) {
    struct Case {
        int stored, counted;
    };
    // Below the limit the count goes up by one, 41 to 42 and INT_MAX - 1 to INT_MAX. At INT_MAX it
    // stays, where adding one would overflow a signed int.
    for (const Case& c : {Case{41, 42}, Case{INT_MAX - 1, INT_MAX}, Case{INT_MAX, INT_MAX}}) {
        SCOPED_TRACE(c.stored);
        NewPhone();
        Launch();
        // Overwrites the count made by the launch just before, so the next launch starts from the
        // row's value.
        engine::PlayerPrefs::SetInt("ZunderPrefs_SessionCount", c.stored);
        Launch();
        EXPECT_EQ(engine::PlayerPrefs::GetInt("ZunderPrefs_SessionCount"), c.counted);
        EXPECT_EQ(trace.CountLogs("[SDK] Session Count : " + std::to_string(c.counted)), 1u);
    }
}

TEST_F(StartupTest, AnAcceptedHandlerAddedAfterAnEarlierAcceptanceRunsAtOnceAndOnlyOnce) {
    Launch();
    MonetizationPreferences::PrivacyPolicy.Set(true);
    int runs = 0;
    // The id 0 means that nothing was kept: the handler ran inside the call and the list of
    // waiting handlers stays empty.
    EXPECT_EQ(PrivacyPolicyPanel::AddOnPolicyAccepted([&] { ++runs; }), 0u);
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(PrivacyPolicyPanel::AcceptedHandlerCount(), 0u);
    // The panel of this launch (shown before the flag was set) accepting again does not run it twice.
    RunFor(0.1);
    // The result of the tap is not checked, because only the number of runs matters here.
    Tap("Accept");
    EXPECT_EQ(runs, 1);
}

TEST_F(StartupTest, APanelAcceptRunsEveryWaitingHandlerOnceAndTheSecondStartIsNotDoubled) {
    Launch();
    RunFor(0.1);
    int runs = 0;
    // Before any acceptance the handler is kept for later and gets a non-zero id, which
    // RemoveOnPolicyAccepted takes to drop it again.
    const auto id = PrivacyPolicyPanel::AddOnPolicyAccepted([&] { ++runs; });
    EXPECT_NE(id, 0u);
    // Adds 100 so that a removed handler that still ran would be obvious: runs would be 101
    // instead of 1.
    const auto removed = PrivacyPolicyPanel::AddOnPolicyAccepted([&] { runs += 100; });
    PrivacyPolicyPanel::RemoveOnPolicyAccepted(removed);
    ASSERT_TRUE(Tap("Accept"));
    EXPECT_EQ(runs, 1);
    // Covers the one-second delay, so a flow that was started twice would have armed a second
    // time-out by then.
    RunFor(3);
    EXPECT_EQ(trace.CountLogs("[SDK] On Privacy Policy panel accepted."), 1u);
    EXPECT_EQ(trace.CountLogs("Added action 'UMP Timeout'"), 1u);
}

TEST_F(StartupTest, VisitLinkOpensThePolicyAddress) {
    Launch();
    RunFor(0.1);
    ASSERT_TRUE(Tap("VisitLink"));
    bool opened = false;
    // Each record overwrites the result, so the last address opened decides.
    for (const auto& r : trace.Of("url"))
        opened = r.value("url", "") == "https://www.shiftrace-games.com/privacy-policy";
    EXPECT_TRUE(opened);
    // Following the link is no answer: the panel stays and can still be accepted.
    EXPECT_TRUE(Visible("Accept"));
}

}  // namespace
