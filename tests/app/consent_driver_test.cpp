// The start-up, consent and connectivity flows through the real binary, as QA scripts drive them.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/phone_runs.h"
#include "tests/support/run_binary.h"

namespace {

using shiftrace::testing::ReadAll;
using shiftrace::testing::RunResult;
using shiftrace::testing::RunShiftrace;
using shiftrace::testing::TempDir;

// Runs the app as a separate process with a script and, where needed, a device profile in JSON,
// then reads the trace back as records and checks the order, number and times of what was logged,
// stored and sent. The helpers search those records by kind, so a test asserts the exit code first
// and only then loads the trace. Runs inside one test share what the app has stored: the first
// test relies on this, since its second run must find the consent the first one left.
class ConsentDriverTest : public ::testing::Test, protected shiftrace::testing::PhoneRuns {
protected:
    // Time of the first log line containing `text`.
    static std::optional<double> LogAt(const std::vector<nlohmann::json>& records, const std::string& text) {
        // The kind is compared before the line is read, because records of other kinds need not
        // have a "line" and reading an absent key of a const json is undefined.
        for (const auto& r : records)
            if (r["kind"] == "log" && r["line"].get<std::string>().find(text) != std::string::npos)
                return r["t"].get<double>();
        // An empty result means the text was never logged. Callers assert on it before they
        // dereference the time.
        return std::nullopt;
    }
    // Counts records, not occurrences, and matches substrings: a shorter text such as "[UMP]
    // Timeout" also counts "[UMP] Timeout: OK".
    static std::size_t CountLogs(const std::vector<nlohmann::json>& records, const std::string& text) {
        std::size_t n = 0;
        for (const auto& r : records)
            if (r["kind"] == "log" && r["line"].get<std::string>().find(text) != std::string::npos) ++n;
        return n;
    }
    // "Monetization" events as AppMetrica received them, "key=value".
    static std::vector<std::string> Monetization(const std::vector<nlohmann::json>& records) {
        // Events keep the order of the trace, which the first test relies on when it reads them by
        // index.
        std::vector<std::string> out;
        for (const auto& r : records) {
            if (r["kind"] != "analytics" || r["service"] != "AppMetrica" || r["name"] != "Monetization") continue;
            // The payload is itself JSON text inside a string field, so it needs a second parse.
            auto j = nlohmann::json::parse(r["json"].get<std::string>());
            // Values that are not strings are dropped. Keys of one event come out sorted by name,
            // not in the order they were sent.
            for (auto& [k, v] : j.items())
                if (v.is_string()) out.push_back(k + "=" + v.get<std::string>());
        }
        return out;
    }
    static std::optional<nlohmann::json> Store(const std::vector<nlohmann::json>& records, const std::string& kind,
                                               const std::string& key) {
        // The last write wins, so this is the value left at the end of the run. It stays empty if
        // the key was never written under that kind.
        std::optional<nlohmann::json> last;
        for (const auto& r : records)
            if (r["kind"] == kind && r["key"] == key) last = r["value"];
        return last;
    }
};

TEST_F(ConsentDriverTest, FirstLaunchAsksForThePolicyAndTheSecondReportsStoredConsentAtOnce) {
    RunResult first = RunApp(R"(wait-for button Accept 5
wait 2
tap Accept
wait-for log [UMP] CanRequestAds: OK 5
wait-for scene Gameplay 10
)");
    ASSERT_EQ(first.exitCode, 0) << first.err;
    auto t1 = Trace();
    EXPECT_EQ(CountLogs(t1, "[SDK] Session Count : 1"), 1u);
    const auto show = Monetization(t1);
    // Guards the two index reads below. Later events may follow, so only the first two are fixed.
    ASSERT_GE(show.size(), 2u);
    EXPECT_EQ(show[0], "PrivacyPolicy=Show");
    EXPECT_EQ(show[1], "PrivacyPolicy=Accept");
    // An empty optional is unequal to 1, so a value that was never stored fails here too.
    EXPECT_EQ(Store(t1, "store", "ZunderPrefs_PrivacyPolicy"), 1);
    auto accepted = LogAt(t1, "[SDK] On Privacy Policy panel accepted.");
    auto started = LogAt(t1, "Added action 'UMP Timeout'");
    ASSERT_TRUE(accepted && started);
    // The consent flow starts one second after the tap: accepted at 3.00, it must start between
    // 2.98 + 1 and 3.02 + 1.
    EXPECT_NEAR(*started - *accepted, 1.0, 0.02);
    auto result = LogAt(t1, "[UMP] CanRequestAds: OK");
    auto analytics = LogAt(t1, "[SDK] Initializing Analytics Manager...");
    ASSERT_TRUE(result && analytics);
    // Exact equality of the two times is meant: analytics must start at the very trace time of the
    // consent result, not a frame later.
    EXPECT_EQ(*analytics, *result);
    EXPECT_EQ(Store(t1, "store", "ZunderPrefs_HasUserConsent_UMP"), 1);

    // No tap in this script: the scene must be reached on the stored acceptance alone. The trace
    // goes to its own file so that both runs can be read.
    RunResult second = RunApp("wait-for scene Gameplay 10\n", "{}", "second.jsonl");
    ASSERT_EQ(second.exitCode, 0) << second.err;
    auto t2 = Trace("second.jsonl");
    EXPECT_EQ(CountLogs(t2, "[SDK] Session Count : 2"), 1u);
    // The emptiness test comes first because a run with no such events has no element 0.
    EXPECT_TRUE(Monetization(t2).empty() || Monetization(t2)[0] != "PrivacyPolicy=Show");
    auto hasConsent = LogAt(t2, "[UMP] HasConsent: OK");
    ASSERT_TRUE(hasConsent);
    EXPECT_LT(*hasConsent, 1.1);
    EXPECT_EQ(CountLogs(t2, "[SDK] Initializing Analytics Manager..."), 1u);
}

TEST_F(ConsentDriverTest, OfflineFirstLaunchWaitsForTheNetworkAndTheWatcherCoversTheScreenMeanwhile) {
    // The retry is tapped while the network is still off, so the panel has to survive it. Only
    // "net on", eight seconds later, may let the consent flow begin.
    RunResult r = RunApp(R"(wait-for button Accept 5
tap Accept
wait-for button PanelRetryButton 4
tap PanelRetryButton
wait 8
net on
wait-for log Added action 'UMP Timeout' 2.1
wait-for log [UMP] CanRequestAds: OK 2
wait 1
)",
                      R"({"network": false})");
    ASSERT_EQ(r.exitCode, 0) << r.err;
    auto t = Trace();
    auto online = LogAt(t, "Added action 'UMP Timeout'");
    ASSERT_TRUE(online);
    EXPECT_GT(*online, 10.0);  // nothing of the consent flow while offline
    std::vector<double> scales;
    for (const auto& rec : t)
        if (rec["kind"] == "timescale") scales.push_back(rec["value"]);
    // The whole list is compared: one stop and one restart. A panel that closed and reopened on
    // the failed retry would add another 0, 1 pair.
    EXPECT_EQ(scales, (std::vector<double>{0.0, 1.0}));
    const auto events = Monetization(t);
    EXPECT_EQ(std::count(events.begin(), events.end(), "InternetPopup=Show"), 1);
    EXPECT_EQ(std::count(events.begin(), events.end(), "InternetPopup=Hide"), 1);
}

TEST_F(ConsentDriverTest, TheUnstoppedTimeOutReportsASecondTimeAndIsOnlyLogged) {
    // The wait must outlast the ten-second timeout, which is counted from the start of the consent
    // flow and not from the tap.
    RunResult r = RunApp("wait-for button Accept 5\ntap Accept\nwait-for log [UMP] Timeout: OK 13\n");
    ASSERT_EQ(r.exitCode, 0) << r.err;
    auto t = Trace();
    auto first = LogAt(t, "[UMP] CanRequestAds: OK");
    auto late = LogAt(t, "[UMP] Timeout: OK");
    ASSERT_TRUE(first && late);
    // Both times count from the same start: the answer comes after 0.3 s and the timeout after 10
    // s, so they lie 9.7 s apart.
    EXPECT_NEAR(*late - *first, 10.0 - 0.3, 0.05);
    // The late report must not start analytics again.
    EXPECT_EQ(CountLogs(t, "[SDK] Initializing Analytics Manager..."), 1u);
}

TEST_F(ConsentDriverTest, ConsentFormIsShownAndAnsweredByATap) {
    // The last wait of 12 s runs past the ten-second timeout. Without it, the check that no
    // timeout was logged would prove nothing.
    RunResult r = RunApp(R"(wait-for button Accept 5
tap Accept
wait-for button ConsentFormClose 5
tap ConsentFormClose
wait-for log [UMP] ShowSuccess: OK 2
wait 12
)",
                      R"({"ump": {"canRequestAds": false, "purposeConsents": "1111011011", "gdprApplies": 1}})");
    ASSERT_EQ(r.exitCode, 0) << r.err;
    auto t = Trace();
    // "prefs" and "store" are different record kinds, so the form's own keys and the app's keys
    // are looked up separately.
    EXPECT_EQ(Store(t, "prefs", "IABTCF_PurposeConsents"), "1111011011");
    EXPECT_EQ(Store(t, "prefs", "IABTCF_gdprApplies"), 1);
    EXPECT_EQ(Store(t, "store", "ZunderPrefs_ConsentEuropeanArea"), 1);
    EXPECT_EQ(Store(t, "store", "ZunderPrefs_PersonalizedAds"), 1);
    EXPECT_EQ(CountLogs(t, "[InAppPurchasing] Updating all consent services"), 1u);
    EXPECT_EQ(CountLogs(t, "Skipping consent timeout because form is already loaded, showed or accepted"), 1u);
    // The text leaves out the outcome, so a timeout with any result would be counted.
    EXPECT_EQ(CountLogs(t, "[UMP] Timeout"), 0u);
}

TEST_F(ConsentDriverTest, AFormThatFailsToLoadReportsTheErrorAndTheTimeOutLater) {
    RunResult r = RunApp("wait-for button Accept 5\ntap Accept\nwait-for log [UMP] Timeout: OK 13\n",
                      R"({"ump": {"canRequestAds": false, "formLoadError": "No available form"}})");
    ASSERT_EQ(r.exitCode, 0) << r.err;
    auto t = Trace();
    auto failed = LogAt(t, "[UMP] LoadError: No available form");
    auto analytics = LogAt(t, "[SDK] Initializing Analytics Manager...");
    ASSERT_TRUE(failed && analytics);
    // A failed load counts as an answer: start-up goes on at the same trace time and does not wait
    // for the timeout.
    EXPECT_EQ(*failed, *analytics);
    EXPECT_EQ(CountLogs(t, "[SDK] Initializing Analytics Manager..."), 1u);
    // With no form answered, the key must never have been written, which is not the same as
    // written empty.
    EXPECT_FALSE(Store(t, "prefs", "IABTCF_PurposeConsents"));
}

TEST_F(ConsentDriverTest, BackgroundAndForegroundReachTheHost) {
    RunResult r = RunApp("wait-for button Accept 5\ntap Accept\nwait 1\napp background\nwait 0.5\napp foreground\nwait 0.5\n");
    ASSERT_EQ(r.exitCode, 0) << r.err;
    auto t = Trace();
    auto background = LogAt(t, "[Admob] AppStateChanged: Background");
    auto foreground = LogAt(t, "[Admob] AppStateChanged: Foreground");
    ASSERT_TRUE(background && foreground);
    EXPECT_LT(*background, *foreground);
    // One trip to the background and back gives exactly one pause and one regained focus; a
    // further report of either, even at launch, fails the test.
    EXPECT_EQ(CountLogs(t, "[AppCycle] OnApplicationPause : True"), 1u);
    EXPECT_EQ(CountLogs(t, "[AppCycle] OnApplicationFocus : True"), 1u);
}

}  // namespace
