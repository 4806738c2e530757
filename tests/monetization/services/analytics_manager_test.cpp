/*
 * Runs the analytics manager and its AppMetrica, Firebase and Adjust services against simulated
 * SDKs, and judges them by what reaches the trace. The tests follow one life cycle: Create builds
 * the services, Firebase's dependency check answers after a delay, and Initialize, which stands
 * for consent, starts Firebase and Adjust, while AppMetrica sends from Create on. Helpers turn
 * trace records into text lines or parsed payloads, which are compared together with their order.
 * The trace is cleared between steps, because older records would count in the next check. Tables
 * whose rows need a fresh process call Relaunch first.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/player_prefs.h"
#include "engine/resources.h"
#include "monetization/core/thread_dispatcher.h"
#include "monetization/services/adjust_analytics_service.h"
#include "monetization/services/analytics_manager.h"
#include "monetization/services/firebase_analytics_service.h"
#include "monetization/services/firebase_taichi_campaign.h"
#include "monetization/services/remote_config_manager.h"
#include "platform/adjust.h"
#include "platform/device.h"
#include "tests/support/engine_fixture.h"
#include "tests/support/run_binary.h"
#include "tests/support/trace_recorder.h"

namespace {

using namespace Monetization::Runtime::Analytics;
using Monetization::Runtime::Ads::AdFormat;
using Monetization::Runtime::RemoteConfig::RemoteConfigManager;
using shiftrace::testing::TracedEngineTest;
using Json = nlohmann::ordered_json;
using Lines = std::vector<std::string>;
namespace fs = std::filesystem;

// Runs the layer's analytics on the real frame loop with the simulated SDKs and reads what went out from the
// trace: analytics records as "<service> <name> <payload>", native log lines as they were written.
class AnalyticsFlowTest : public TracedEngineTest {
protected:
    // Analytics records (but Adjust's attribution, which comes on its own time), and the native log lines that
    // contain one of `logWords`.
    Lines Outgoing(const std::vector<std::string>& logWords) const {
        Lines out;
        // Events and log lines go into one list in trace order, so a test can pin where an SDK's
        // log line falls between two events.
        for (const Json& r : trace.records) {
            if (r["kind"] == "analytics" && r["name"] != "external_attribution") {
                std::string s = r["service"].get<std::string>() + " " + r["name"].get<std::string>();
                // AppMetrica records carry their payload as JSON text and Firebase records as a
                // list of name and value pairs. An AppMetrica event without parameters has neither
                // and ends after its name, while Firebase still shows an empty list.
                if (r.contains("json")) s += " " + r["json"].get<std::string>();
                if (r.contains("params")) s += " " + r["params"].dump();
                out.push_back(s);
            } else if (r["kind"] == "log" && r["sink"] == "native") {
                const std::string line = r["line"];
                for (const auto& w : logWords) {
                    if (line.find(w) != std::string::npos) {
                        out.push_back(line);
                        // One match is enough; a line that holds two of the words would otherwise
                        // be listed twice.
                        break;
                    }
                }
            }
        }
        return out;
    }
    // AppMetrica's analytics records of one name, their payloads parsed.
    std::vector<Json> AppMetricaPayloads(std::string_view name) const {
        std::vector<Json> out;
        for (const auto& r : trace.Named("analytics", name))
            if (r["service"] == "AppMetrica") out.push_back(Json::parse(r["json"].get<std::string>()));
        return out;
    }
    // Process start up to consent: lists built, Firebase's check answered.
    void CreateAndCheckFirebase(std::function<void()> onComplete = nullptr) {
        AnalyticsManager::Create();
        FirebaseAnalyticsNetwork::CheckAndFixDependenciesAsync(std::move(onComplete));
        // The check answers after 0.3 seconds, so its result is in when this returns, and
        // onComplete has run if Firebase is available.
        RunFor(0.5);
    }
    void StartAnalytics() {
        CreateAndCheckFirebase();
        AnalyticsManager::Initialize();
        Frames(1);
        // Start-up leaves records too, and a test that compares the full output would find them
        // ahead of its own events.
        trace.Clear();
    }
    static AdRevenueInfo Impression(double revenue, std::string platform = "AppLovin",
                                    AdFormat format = AdFormat::Banner) {
        // The network, unit, currency and placement are fixed, so expected lines can quote them; a
        // test varies just the revenue, the platform and the format.
        return AdRevenueInfo(format, std::move(platform), "Pangle", "unit-7", "USD", revenue, "adaptive");
    }

};

TEST_F(AnalyticsFlowTest, EventsBeforeInitializeReachAppMetricaAtOnceAndFirebaseAfterInTheOrderSent) {
    bool firebaseReady = false;
    AnalyticsManager::Create();
    FirebaseAnalyticsNetwork::CheckAndFixDependenciesAsync([&] { firebaseReady = true; });
    // No time has passed since the check started, so Firebase cannot have answered and has to
    // cache these three events.
    AnalyticsManager::SendActions({{"GameStart", "Start"}});
    AnalyticsManager::SendEvent("Monetization", {{"PrivacyPolicy", "Show"}});
    AnalyticsManager::SendEvent("NoParams");
    RunFor(1.0);
    ASSERT_TRUE(firebaseReady);

    const std::vector<std::string> words{"event", "Analytics collection", "DependencyStatus"};
    // The order shows both halves of the rule: an event goes out through AppMetrica and is cached
    // by Firebase before the next one is handled, and the dependency status comes last because the
    // check answers after all three were sent.
    EXPECT_EQ(Outgoing(words), (Lines{
                                   R"(AppMetrica GameData {"GameStart":"Start"})",
                                   "[Firebase] Cached event 'GameData'",
                                   R"(AppMetrica Monetization {"PrivacyPolicy":"Show"})",
                                   "[Firebase] Cached event 'Monetization'",
                                   "AppMetrica NoParams",
                                   "[Firebase] Cached event 'NoParams'",
                                   "[Firebase] DependencyStatus: Available",
                               }));

    trace.Clear();
    AnalyticsManager::Initialize();
    // Sent straight after Initialize, with no frame between. It still comes out behind all the
    // cached events, even on AppMetrica's side, so the cache has to be emptied within Initialize
    // itself.
    AnalyticsManager::SendActions({{"After", "1"}});
    RunFor(0.5);
    EXPECT_EQ(Outgoing(words), (Lines{
                                   "[Firebase] Analytics collection enabled",
                                   "[Firebase] Sending cached event 'GameData'",
                                   R"(Firebase GameData [["GameStart","Start"]])",
                                   "[Firebase] Sending cached event 'Monetization'",
                                   R"(Firebase Monetization [["PrivacyPolicy","Show"]])",
                                   "[Firebase] Sending cached event 'NoParams'",
                                   "Firebase NoParams []",
                                   R"(AppMetrica GameData {"After":"1"})",
                                   R"(Firebase GameData [["After","1"]])",
                               }));
}

TEST_F(AnalyticsFlowTest, LevelActionsReachAppMetricaNestedAndFirebaseWithoutParameters) {
    StartAnalytics();
    // The name, the number and the actions are nested, with the number turned into a text key:
    // "Level", 7 and Completed give {"Level":{"7":{"Completed":1}}}. Firebase ignores a parameter
    // that is a dictionary, so its event goes out with an empty list.
    AnalyticsManager::SendLevelActions("Level", 7, {{"Completed", 1}});
    AnalyticsManager::SendEvent("ad_impression", {{"value", 1}});
    // The space at the end of "OnFillerReward " is part of the key and must come out unchanged.
    AnalyticsManager::SendLevelActions("normal", 12, {{"FillerScreen", {{"OnFillerReward ", "Coins"}}}});
    EXPECT_EQ(Outgoing({"Parameter '", "event"}),
              (Lines{
                  R"(AppMetrica GameData {"Level":{"7":{"Completed":1}}})",
                  "[Firebase] Parameter 'Level' is a dictionary, and will be ignored. See error code '21' at "
                  "https://firebase.google.com/docs/analytics/errors",
                  "Firebase GameData []",
                  // Only revenue reports make Firebase "ad_impression" events.
                  R"(AppMetrica ad_impression {"value":1})",
                  R"(AppMetrica GameData {"normal":{"12":{"FillerScreen":{"OnFillerReward ":"Coins"}}}})",
                  "[Firebase] Parameter 'normal' is a dictionary, and will be ignored. See error code '21' at "
                  "https://firebase.google.com/docs/analytics/errors",
                  "Firebase GameData []",
              }));
}

TEST_F(AnalyticsFlowTest, FirebaseThatIsNotReadyAtInitializeKeepsCachingForTheRestOfTheProcess) {
    struct Case {
        const char* name;
        platform::FirebaseDependencies dependencies;
        double initializeAfter;  // seconds after the check started; it answers after 0.3 s
        bool completionRuns;
    };
    // Two ways of not being ready. At 0.5 s the check has already answered with a refusal; at 0.1
    // s it has not answered yet. In the second case it later turns out available and the
    // completion runs, yet Firebase stays uninitialized, because what counts is the state at the
    // moment of Initialize.
    const std::vector<Case> cases{
        {"unavailable", platform::FirebaseDependencies::UnavailableOther, 0.5, false},
        {"check still running", platform::FirebaseDependencies::Available, 0.1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The cache and the initialized state last as long as the process, so each row needs a new
        // one. The device profile is then set before the check reads it.
        Relaunch();
        platform::Device().profile.firebase.dependencies = c.dependencies;
        bool completed = false;
        AnalyticsManager::Create();
        FirebaseAnalyticsNetwork::CheckAndFixDependenciesAsync([&] { completed = true; });
        AnalyticsManager::SendEvent("Early");
        RunFor(c.initializeAfter);
        AnalyticsManager::Initialize();
        // Takes the clock well past the 0.3 s answer in both rows, so "Later" is sent when the
        // check is no longer pending.
        RunFor(1.0);
        AnalyticsManager::SendEvent("Later");
        AnalyticsManager::ReportAdRevenue(Impression(0.5));
        RunFor(0.5);

        EXPECT_EQ(completed, c.completionRuns);
        EXPECT_FALSE(AnalyticsManager::IsNetworkInitialized<FirebaseAnalyticsNetwork>());
        EXPECT_TRUE(AnalyticsManager::IsNetworkInitialized<AdjustAnalyticsNetwork>());
        EXPECT_EQ(Outgoing({"event"}), (Lines{
                                           "AppMetrica Early",
                                           "[Firebase] Cached event 'Early'",
                                           "AppMetrica Later",
                                           "[Firebase] Cached event 'Later'",
                                       }));
        FirebaseAnalyticsNetwork* firebase = nullptr;
        ASSERT_TRUE(AnalyticsManager::GetAnalyticsService(firebase));
        ASSERT_TRUE(firebase->CachedEvents().has_value());
        // The two are "Early" and "Later". The revenue report made in between adds nothing here,
        // so Firebase does not keep revenue for later as it does events.
        EXPECT_EQ(firebase->CachedEvents()->size(), 2u);
        // Revenue went to Adjust and AppMetrica only.
        std::vector<std::string> services;
        for (const auto& r : trace.Of("revenue")) services.push_back(r["service"]);
        EXPECT_EQ(services, (std::vector<std::string>{"Adjust", "AppMetrica"}));
    }
}

TEST_F(AnalyticsFlowTest, RevenueFansOutInServiceOrderThenToSubscribers) {
    std::vector<std::string> seen;
    // Subscribed before Create and kept through Initialize, so it hears the report before consent
    // as well as the one after it.
    const auto id = AnalyticsManager::AddOnAdRevenuePaidEvent([&](const AdRevenueInfo& i) { seen.push_back(i.AdUnitName); });
    CreateAndCheckFirebase();
    // Before consent only AppMetrica reports revenue.
    AnalyticsManager::ReportAdRevenue(Impression(0.01));
    ASSERT_EQ(trace.Of("revenue").size(), 1u);
    EXPECT_EQ(trace.Of("revenue")[0]["service"], "AppMetrica");
    AnalyticsManager::Initialize();
    Frames(1);
    trace.Clear();

    // One impression, named differently by each service: Firebase gets the format as
    // CollapsibleBanner, AppMetrica files it under Banner, and Adjust turns the platform Admob
    // into the source admob_sdk.
    AnalyticsManager::ReportAdRevenue(
        AdRevenueInfo(AdFormat::CollapsibleBanner, "Admob", "Admob_Native", "ca-app/1", "USD", 0.02, "none"));
    std::vector<std::string> order;
    // Firebase reports revenue as an analytics event and the other two as revenue records, so both
    // kinds are needed to see the full order.
    for (const auto& r : trace.records) {
        if (r["kind"] == "analytics" || r["kind"] == "revenue") order.push_back(r["service"]);
    }
    EXPECT_EQ(order, (std::vector<std::string>{"Firebase", "Adjust", "AppMetrica"}));
    EXPECT_EQ(Outgoing({}), (Lines{R"(Firebase ad_impression [["ad_platform","Admob"],["ad_source","Admob_Native"],)"
                                   R"(["ad_unit_name","ca-app/1"],["ad_format","CollapsibleBanner"],["value",0.02],)"
                                   R"(["currency","USD"],["ad_placement","none"]])"}));
    const auto revenue = trace.Of("revenue");
    ASSERT_EQ(revenue.size(), 2u);
    // By the order checked above, index 0 is Adjust's record and index 1 is AppMetrica's.
    EXPECT_EQ(revenue[0]["source"], "admob_sdk");
    EXPECT_EQ(revenue[0]["adRevenueNetwork"], "Admob_Native");
    EXPECT_EQ(revenue[1]["adType"], "Banner");
    EXPECT_EQ(revenue[1]["adNetwork"], "Admob_Native");
    EXPECT_EQ(revenue[1]["payload"].dump(), R"({"5.3.5":"Admob"})");
    EXPECT_EQ(seen, (std::vector<std::string>{"unit-7", "ca-app/1"}));

    AnalyticsManager::RemoveOnAdRevenuePaidEvent(id);
    AnalyticsManager::ReportAdRevenue(Impression(0.01, "Unity", AdFormat::AppOpen));
    EXPECT_EQ(seen.size(), 2u);
    // The trace was not cleared, so the records of this impression are at 2 for Adjust and 3 for
    // AppMetrica. Adjust gets no source for the platform Unity, and AppMetrica files AppOpen under
    // Other.
    EXPECT_TRUE(trace.Of("revenue")[2]["source"].is_null());
    EXPECT_EQ(trace.Of("revenue")[3]["adType"], "Other");

    // Disposed: nothing goes anywhere any more.
    AnalyticsManager::Dispose();
    // Cleared after Dispose, so the empty lists below speak of the two calls that follow and not
    // of earlier traffic.
    trace.Clear();
    AnalyticsManager::ReportAdRevenue(Impression(0.01));
    AnalyticsManager::SendActions({{"Gone", "1"}});
    EXPECT_TRUE(trace.Of("analytics").empty());
    EXPECT_TRUE(trace.Of("revenue").empty());
}

TEST_F(AnalyticsFlowTest, AdjustAttributionAndDispatcherCrashesReachAppMetrica) {
    StartAnalytics();
    // Part of the layer's main-thread work throws; the dispatcher hands it to AppMetrica.
    Monetization::Runtime::Utilities::ThreadDispatcher::Enqueue([] { throw std::runtime_error("broken step"); });
    // Runs past Adjust's attribution delay, which also gives the dispatcher the frames it needs to
    // run the throwing task.
    RunFor(platform::Adjust::kDefaultAttributionLatency + 0.1);
    const auto attribution = AppMetricaPayloads("external_attribution");
    ASSERT_EQ(attribution.size(), 1u);
    EXPECT_EQ(attribution[0]["source"], "adjust");
    EXPECT_EQ(attribution[0]["value"]["trackerName"], "Organic");
    const auto crashes = AppMetricaPayloads("unhandled_exception");
    ASSERT_EQ(crashes.size(), 1u);
    // Searches for the exception's text instead of comparing the whole message, so words around it
    // do not matter.
    EXPECT_NE(crashes[0]["message"].get<std::string>().find("broken step"), std::string::npos);
}

TEST_F(AnalyticsFlowTest, RevenueThresholdFiresOnceTheStoredSumReachesTheFloatThreshold) {
    struct Case {
        const char* name;
        bool enabled;
        std::optional<std::string> stored;
        std::vector<double> revenues;
        // The sums sent to Firebase, in order, rather than the single revenues: two impressions of
        // 0.1 give one entry of 0.2.
        std::vector<double> fired;
        std::string storedAfter;
    };
    // With two revenues of 0.1, the first is stored as "0.1"; the second makes 0.2, which passes
    // the threshold, so 0.2 is sent and "0" is stored. A stored 0.1 plus 0.05 gives
    // 0.15000000000000002, which is above the double 0.15 but still below the widened float, so
    // nothing fires and the sum is kept.
    const std::vector<Case> cases{
        {"one below stores the sum", true, std::nullopt, {0.1}, {}, "0.1"},
        {"two add up and fire", true, std::nullopt, {0.1, 0.1}, {0.2}, "0"},
        {"one above fires at once", true, std::nullopt, {0.2}, {0.2}, "0"},
        // 0.15f widened is 0.15000000596..., above the double 0.15.
        {"exactly 0.15 stays below", true, std::nullopt, {0.15}, {}, "0.15"},
        {"just above the widened float fires", true, std::nullopt, {0.1500001}, {0.1500001}, "0"},
        {"stored sum carries on", true, "0.1", {0.05}, {}, "0.15000000000000002"},
        {"stored sum then fires and restarts", true, "0.1", {0.1, 0.1}, {0.2}, "0.1"},
        {"unparsable stored counts as 0", true, "1,5", {0.1}, {}, "0.1"},
        {"disabled leaves the stored sum", false, "0.1", {0.2}, {}, "0.1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Relaunch();
        platform::Device().profile.firebase.remote = {{"Taichi_Enabled", c.enabled}, {"Taichi_MaxValue", 0.15}};
        // Written after Relaunch and before the services start, as a sum left by an earlier run
        // would be. Without a value the key stays absent.
        if (c.stored) engine::PlayerPrefs::SetString(FirebaseTaichiCampaign::kStoreKey, *c.stored);
        // Remote config starts from the completion callback, so it begins once Firebase's
        // dependencies are known to be available.
        CreateAndCheckFirebase([] { RemoteConfigManager::Initialize(); });
        AnalyticsManager::Initialize();
        RunFor(3);  // defaults, fetch, activation
        // Guards the set-up: if the flag had not arrived in an enabled row, the rows that expect
        // nothing to fire could pass for the wrong reason.
        ASSERT_EQ(RemoteConfigManager::GetRemoteValue<bool>("Taichi_Enabled").Value, c.enabled);
        trace.Clear();

        for (double r : c.revenues) AnalyticsManager::ReportAdRevenue(Impression(r));
        std::vector<double> fired;
        Lines monetization;
        for (const auto& r : trace.Of("analytics")) {
            if (r["name"] == "custom_ad_impression") {
                // Has to hold before the pairs are indexed below; a failure ends the whole test.
                ASSERT_EQ(r["params"].size(), 2u);
                EXPECT_EQ(r["params"][1].dump(), R"(["currency","USD"])");
                // The parameters are name and value pairs, so this is the value of the first pair,
                // while the second holds the currency.
                fired.push_back(r["params"][0][1].get<double>());
            }
            if (r["name"] == "Monetization")
                monetization.push_back(r["service"].get<std::string>() + " " +
                                       (r.contains("json") ? r["json"].get<std::string>() : r["params"].dump()));
        }
        // Comparing doubles exactly works here, because 0.1 + 0.1 is the same double as the
        // literal 0.2.
        EXPECT_EQ(fired, c.fired);
        Lines expectedMonetization;
        // Each firing also sends a Monetization event to AppMetrica and then to Firebase. There
        // the sum travels as text, while custom_ad_impression carries it as a number.
        for (double v : c.fired) {
            const std::string text = nlohmann::json(v).dump();
            expectedMonetization.push_back(R"(AppMetrica {"custom_ad_impression":")" + text + R"("})");
            expectedMonetization.push_back(R"(Firebase [["custom_ad_impression",")" + text + R"("]])");
        }
        EXPECT_EQ(monetization, expectedMonetization);
        // The fallback "absent" tells a key that was never written from one that was reset to "0".
        EXPECT_EQ(engine::PlayerPrefs::GetString(FirebaseTaichiCampaign::kStoreKey, "absent"), c.storedAfter);
    }
}

TEST_F(AnalyticsFlowTest, RevenueThresholdWritesItsSumsToTheConsoleAndIgnoresRevenueBeforeFirebase) {
    platform::Device().profile.firebase.remote = {{"Taichi_Enabled", true}, {"Taichi_MaxValue", 0.15}};
    CreateAndCheckFirebase([] { RemoteConfigManager::Initialize(); });
    RunFor(3);
    // Before consent Firebase analytics is not initialized: nothing is counted.
    AnalyticsManager::ReportAdRevenue(Impression(0.1));
    // Asks for the key and not for a value, so even a stored zero would fail.
    EXPECT_FALSE(engine::PlayerPrefs::HasKey(FirebaseTaichiCampaign::kStoreKey));

    AnalyticsManager::Initialize();
    Frames(1);
    trace.Clear();
    AnalyticsManager::ReportAdRevenue(Impression(0.1));
    AnalyticsManager::ReportAdRevenue(Impression(0.1));
    Lines revenueLines;
    for (const auto& l : trace.ConsoleLines())
        if (l.starts_with("RevenueAds")) revenueLines.push_back(l);
    // The first report writes three lines and the second four, since the comparison line is
    // repeated once the sum has passed the threshold. The sum begins at 0.1, which shows again
    // that the impression before consent was not counted. The configured 0.15 appears as
    // 0.15000000596046448 because it is held as a float and widened to double.
    EXPECT_EQ(revenueLines, (Lines{
                                "RevenueAds:0.1",
                                "RevenueAds!:0.1",
                                "RevenueAds!:0.1:0.15000000596046448",
                                "RevenueAds:0.1",
                                "RevenueAds!:0.2",
                                "RevenueAds!:0.2:0.15000000596046448",
                                "RevenueAds!:0.2:0.15000000596046448",
                            }));
}

// A content root of its own, with analytics configurations as talkative as they get.
class TempContent {
public:
    // Write puts its assets into this folder, so it is made before any of them.
    TempContent() { fs::create_directories(dir_ / "Configurations"); }
    // Takes the asset path without its extension, the form that the "not loaded" log lines use
    // too.
    void Write(const std::string& path, const std::string& text) const { dir_.Write(path + ".json", text); }
    // Returns a reference into the member, so it is valid only as long as this object.
    const fs::path& root() const { return dir_.path(); }

private:
    shiftrace::testing::TempDir dir_;
};

TEST_F(AnalyticsFlowTest, AnSdkSettingsAssetThatCannotBeReadIsLoggedUnderItsServiceTag) {
    struct Case {
        const char* name;
        std::optional<std::string> appMetrica, adjust;  // asset text; nullopt: no asset
        Lines lines;
    };
    // Text that is not JSON gives the same line as a missing asset. An asset that parses but holds
    // a number where text is expected gets a line that names the field and the type instead. In
    // both failing rows AppMetrica's line comes before Adjust's.
    const Case cases[] = {
        {"both readable", R"({"ApiKey":"k"})", R"({"AppToken":"t0ken"})", {}},
        {"both missing", std::nullopt, std::nullopt,
         {"[Appmetrica] AppMetrica settings not loaded: missing or invalid asset Configurations/AppMetricaSettings",
          "[Adjust] Adjust settings not loaded: missing or invalid asset Configurations/AdjustToken"}},
        {"not JSON / wrong type", "{", R"({"AppToken":5})",
         {"[Appmetrica] AppMetrica settings not loaded: missing or invalid asset Configurations/AppMetricaSettings",
          "[Adjust] Adjust settings not loaded: AppToken: expected string"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Relaunch();
        TempContent content;
        if (c.appMetrica) content.Write("Configurations/AppMetricaSettings", *c.appMetrica);
        if (c.adjust) content.Write("Configurations/AdjustToken", *c.adjust);
        // Set on the runtime that Relaunch leaves behind, and before Create, so the services of
        // this row look for their settings in this row's folder.
        rt->resources().SetContentRoot(content.root());
        CreateAndCheckFirebase();
        AnalyticsManager::Initialize();
        Frames(1);
        Lines notLoaded;
        for (const auto& line : trace.NativeLines())
            if (line.find("settings not loaded") != std::string::npos) notLoaded.push_back(line);
        EXPECT_EQ(notLoaded, c.lines);
    }
}

TEST_F(AnalyticsFlowTest, TheConfiguredApiKeyAndAppTokenNeverShowInLogsOrTrace) {
    const std::string apiKey = "0badc0de-aaaa-4bbb-8ccc-5ec2e7a9b1c3";
    const std::string appToken = "zq8secretk3y";
    TempContent content;
    content.Write("Configurations/AppMetricaSettings", R"({"ApiKey":")" + apiKey + R"(","Logs":true})");
    content.Write("Configurations/AdjustToken", R"({"AppToken":")" + appToken + R"(","Environment":0,"LogLevel":1})");
    rt->resources().SetContentRoot(content.root());

    CreateAndCheckFirebase();
    AnalyticsManager::Initialize();
    AnalyticsManager::SendActions({{"GameStart", "Start"}});
    AnalyticsManager::ReportAdRevenue(Impression(0.2));
    RunFor(2);

    ASSERT_FALSE(AppMetricaPayloads("external_attribution").empty());  // both SDKs are running with these settings
    // Without a minimum of console lines, the search below would pass on an empty log.
    EXPECT_GE(trace.ConsoleLines().size(), 4u);
    for (const std::string& secret : {apiKey, appToken}) {
        for (const auto& line : trace.ConsoleLines()) EXPECT_EQ(line.find(secret), std::string::npos) << line;
        // Dumps the record as a whole, so a key or token in any field is found, not just one in a
        // log line.
        for (const auto& r : trace.records) EXPECT_EQ(r.dump().find(secret), std::string::npos) << r.dump();
    }
}

}  // namespace

namespace {

TEST_F(AnalyticsFlowTest, SdksThatRefuseTheirSettingsLeaveTheirServicesUninitialized) {
    TempContent content;
    // Both assets load, with fields of the expected type, so here it is the SDKs that turn the
    // settings down, unlike the test above where loading fails.
    content.Write("Configurations/AppMetricaSettings", R"({"ApiKey":""})");
    content.Write("Configurations/AdjustToken", R"({"AppToken":"not a token"})");
    rt->resources().SetContentRoot(content.root());

    StartAnalytics();
    AnalyticsManager::SendActions({{"GameStart", "Start"}});
    AnalyticsManager::ReportAdRevenue(Impression(0.01));
    RunFor(2);

    EXPECT_TRUE(AnalyticsManager::IsNetworkInitialized<FirebaseAnalyticsNetwork>());
    // Adjust has been through Initialize as well, so this shows that the call alone does not
    // count: the service stays uninitialized when its SDK refuses to start.
    EXPECT_FALSE(AnalyticsManager::IsNetworkInitialized<AdjustAnalyticsNetwork>());
    // Firebase alone carries on; nothing claims to have gone to the other two.
    EXPECT_EQ(Outgoing({}), (Lines{R"(Firebase GameData [["GameStart","Start"]])",
                                   R"(Firebase ad_impression [["ad_platform","AppLovin"],["ad_source","Pangle"],)"
                                   R"(["ad_unit_name","unit-7"],["ad_format","Banner"],["value",0.01],)"
                                   R"(["currency","USD"],["ad_placement","adaptive"]])"}));
    // AppMetrica and Adjust report revenue as records of this kind, so an empty list means that
    // neither took the impression. Firebase's report is the ad_impression event above.
    EXPECT_TRUE(trace.Of("revenue").empty());
    EXPECT_TRUE(AppMetricaPayloads("external_attribution").empty());
    // Passes when there are no consent records at all; what it rules out is one in Adjust's name.
    for (const auto& r : trace.Of("consent")) EXPECT_NE(r["service"], "Adjust");
}

}  // namespace
