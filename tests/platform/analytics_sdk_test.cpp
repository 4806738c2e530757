/*
 * Drives the current AppMetrica and Adjust instances through their public calls and compares what
 * lands in the trace with the expected JSON. Reports made before activation or initialisation must
 * return false and send nothing, so a test sets the SDK up first and then picks records by kind.
 * Attribution arrives later on the virtual clock, so the tests that wait for it advance frames or
 * seconds before they look. The last test searches the console lines and every trace record for
 * the credentials it used.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "platform/adjust.h"
#include "platform/appmetrica.h"
#include "platform/device.h"
#include "tests/support/engine_fixture.h"
#include "tests/support/trace_recorder.h"

namespace {

using namespace platform;
using shiftrace::testing::TracedEngineTest;
using Json = nlohmann::ordered_json;

constexpr const char* kApiKey = "c0ffee00-1234-4abc-9def-00112233aabb";
constexpr const char* kAppToken = "t0kenSecret9";

// Everything the app shows or sends, recorded from the trace in order.
class AnalyticsSdkTest : public TracedEngineTest {
protected:
    // What went out, log lines aside.
    std::vector<Json> Sent() const {
        // Log records are left out because a refused call may still warn: two refused Adjust calls
        // leave two console lines and an empty list here.
        std::vector<Json> out;
        for (const auto& r : trace.records)
            if (r["kind"] != "log") out.push_back(r);
        return out;
    }
    // Returned by value, so a test can blank the key or switch crash reporting off without
    // touching another test.
    static AppMetricaConfig MetricaConfig(bool logs = false) {
        AppMetricaConfig c;
        c.apiKey = kApiKey;
        c.logs = logs;
        return c;
    }
};

TEST_F(AnalyticsSdkTest, AppMetricaRecordsEventsExactlyAsReportedAndNothingBeforeActivation) {
    // These reports have to come before Activate, since they check that nothing is held back and
    // sent later.
    AppMetrica& m = AppMetrica::Current();
    EXPECT_FALSE(m.ReportEvent("Early"));
    EXPECT_FALSE(m.ReportEvent("Early", "{}"));
    EXPECT_TRUE(Sent().empty());

    AppMetricaConfig empty = MetricaConfig();
    // Only the key differs from the configuration accepted below, so the key alone explains the
    // refusal. A refused attempt must not block the next one.
    empty.apiKey.clear();
    EXPECT_FALSE(m.Activate(empty));
    EXPECT_FALSE(m.IsActivated());

    ASSERT_TRUE(m.Activate(MetricaConfig()));
    EXPECT_TRUE(m.ReportEvent("GameData", R"({"Level":{"7":{"Completed":1}}})"));
    EXPECT_TRUE(m.ReportEvent("Plain"));
    // The text is not JSON-checked or reformatted: it goes as given.
    EXPECT_TRUE(m.ReportEvent("Raw", R"({"q"x":"y"} )"));
    // An empty name is refused even when active, and it leaves no record.
    EXPECT_FALSE(m.ReportEvent(""));

    const auto events = trace.Of("analytics");
    // Three of the six reports were accepted: GameData, Plain and Raw.
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(events[0].dump(),
              R"({"service":"AppMetrica","name":"GameData","json":"{\"Level\":{\"7\":{\"Completed\":1}}}","kind":"analytics"})");
    // Without a payload the "json" key is absent, not null.
    EXPECT_EQ(events[1].dump(), R"({"service":"AppMetrica","name":"Plain","kind":"analytics"})");
    EXPECT_EQ(events[2]["json"], R"({"q"x":"y"} )");
}

TEST_F(AnalyticsSdkTest, AppMetricaRevenueAttributionAndCrashRecordsCarryWhatWasHandedOver) {
    AppMetrica& m = AppMetrica::Current();
    AppMetricaConfig config = MetricaConfig();
    // Makes ReportUnhandledException return false below although the SDK is active.
    config.crashReporting = false;
    ASSERT_TRUE(m.Activate(config));

    AppMetricaAdRevenue r;
    // adPlacementName stays unset on purpose: the expected record shows it as null.
    r.adRevenue = 0.0125;
    r.currency = "USD";
    r.adType = AppMetricaAdType::Mrec;
    r.adNetwork = "Pangle";
    r.adUnitId = "unit-1";
    r.payload = {{"5.3.5", "AppLovin"}};
    EXPECT_TRUE(m.ReportAdRevenue(r));

    AdjustAttribution a = Adjust::OrganicAttribution();
    a.costAmount = 0.5;
    // The attribution travels as an ordinary analytics event whose payload is JSON text, which is
    // why it is parsed again below.
    EXPECT_TRUE(m.ReportExternalAttribution(ExternalAttributionFromAdjust(a)));
    // Crash reporting is off in this configuration.
    EXPECT_FALSE(m.ReportUnhandledException("boom", "stack"));

    const auto revenue = trace.Of("revenue");
    ASSERT_EQ(revenue.size(), 1u);
    EXPECT_EQ(revenue[0].dump(),
              R"({"service":"AppMetrica","adRevenue":0.0125,"currency":"USD","adType":"Mrec","adNetwork":"Pangle",)"
              R"("adUnitId":"unit-1","adPlacementName":null,"payload":{"5.3.5":"AppLovin"},"kind":"revenue"})");
    const auto events = trace.Of("analytics");
    // The refused crash report adds no event, so the attribution is the only one.
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0]["name"], "external_attribution");
    const Json attribution = Json::parse(events[0]["json"].get<std::string>());
    EXPECT_EQ(attribution["source"], "adjust");
    EXPECT_EQ(attribution["value"]["network"], "Organic");
    EXPECT_EQ(attribution["value"]["costAmount"], 0.5);
}

TEST_F(AnalyticsSdkTest, AdjustDeliversTheAttributionThroughItsHandOffOnTheVirtualClock) {
    Adjust& adjust = Adjust::Current();
    const auto mainId = std::this_thread::get_id();
    std::vector<std::function<void()>> handedOver;
    bool handOffOnSdkThread = false;
    adjust.SetMainThreadHandOff([&](std::function<void()> action) {
        // Called from a thread other than the test's. It only stores the action, so the test
        // decides when the callback runs.
        handOffOnSdkThread = std::this_thread::get_id() != mainId;
        handedOver.push_back(std::move(action));
    });
    AdjustAttribution custom = Adjust::OrganicAttribution();
    custom.network = "Campaign A";
    adjust.SetSimulatedAttribution(custom, 0.5);

    std::vector<std::pair<std::string, std::uint64_t>> delivered;
    AdjustConfig config;
    config.appToken = kAppToken;
    config.attributionChanged = [&](const AdjustAttribution& a) {
        EXPECT_EQ(std::this_thread::get_id(), mainId);
        // Keeps the frame number too, which shows when the callback ran and not only that it did.
        delivered.emplace_back(a.network, rt->time().frameCount);
    };
    ASSERT_TRUE(adjust.InitSdk(config));
    EXPECT_FALSE(adjust.InitSdk(config));  // once per process

    // Frame 30 is 0.5 s, so a frame is 1/60 s and 29 frames reach only about 0.483 s.
    Frames(29);
    EXPECT_TRUE(handedOver.empty());
    Frames(1);  // 0.5 s ends on frame 30
    ASSERT_EQ(handedOver.size(), 1u);
    EXPECT_TRUE(handOffOnSdkThread);
    EXPECT_TRUE(delivered.empty());  // only the hand-off's owner runs it
    // Run here by the test, so the callback sees the main thread's id and frame 30.
    handedOver[0]();
    EXPECT_EQ(delivered, (std::vector<std::pair<std::string, std::uint64_t>>{{"Campaign A", 30}}));
    // Two more seconds must not hand the same attribution over again.
    Frames(120);
    EXPECT_EQ(handedOver.size(), 1u);
}

TEST_F(AnalyticsSdkTest, AdjustWithoutAHandOffUsesTheMainThreadQueue) {
    Adjust& adjust = Adjust::Current();
    int delivered = 0;
    AdjustConfig config;
    config.appToken = kAppToken;
    config.attributionChanged = [&](const AdjustAttribution&) { ++delivered; };
    ASSERT_TRUE(adjust.InitSdk(config));
    // Stops 0.05 s short of the latency; the next step of 0.1 s goes 0.05 s past it.
    RunFor(Adjust::kDefaultAttributionLatency - 0.05);
    EXPECT_EQ(delivered, 0);
    RunFor(0.1);
    EXPECT_EQ(delivered, 1);
}

TEST_F(AnalyticsSdkTest, AdjustTracksRevenueAndSharingOnlyOnceInitialised) {
    Adjust& adjust = Adjust::Current();
    AdjustAdRevenue r;
    r.source = "admob_sdk";
    r.SetRevenue(0.01, "USD");
    r.adRevenueNetwork = "Admob_Native";
    r.adRevenueUnit = "ca-app-pub-1/2";
    r.adRevenuePlacement = "none";
    AdjustThirdPartySharing s;
    // Both options share one partner name, so the record groups them in one "google_dma" object.
    s.AddGranularOption("google_dma", "eea", "1");
    s.AddGranularOption("google_dma", "ad_personalization", "0");
    EXPECT_FALSE(adjust.TrackAdRevenue(r));
    EXPECT_FALSE(adjust.TrackThirdPartySharing(s));
    EXPECT_TRUE(Sent().empty());
    // A refused call returns false and also leaves one warning on the console.
    EXPECT_EQ(trace.ConsoleLines(true),
              (std::vector<std::string>{"warning Adjust: ad revenue ignored, the SDK is not initialised",
                                        "warning Adjust: third-party sharing ignored, the SDK is not initialised"}));

    AdjustConfig config;
    config.appToken = kAppToken;
    ASSERT_TRUE(adjust.InitSdk(config));
    EXPECT_TRUE(adjust.TrackAdRevenue(r));
    AdjustAdRevenue noSource;
    noSource.SetRevenue(0.02, "USD");
    EXPECT_TRUE(adjust.TrackAdRevenue(noSource));
    EXPECT_TRUE(adjust.TrackThirdPartySharing(s));

    const auto revenue = trace.Of("revenue");
    // Two, not three: the call refused before InitSdk is not replayed afterwards.
    ASSERT_EQ(revenue.size(), 2u);
    EXPECT_EQ(revenue[0].dump(),
              R"({"service":"Adjust","source":"admob_sdk","revenue":0.01,"currency":"USD",)"
              R"("adRevenueNetwork":"Admob_Native","adRevenueUnit":"ca-app-pub-1/2","adRevenuePlacement":"none",)"
              R"("kind":"revenue"})");
    // Revenue without a source is still accepted and is recorded with a null source.
    EXPECT_TRUE(revenue[1]["source"].is_null());
    const auto consent = trace.Of("consent");
    ASSERT_EQ(consent.size(), 1u);
    EXPECT_EQ(consent[0].dump(),
              R"({"service":"Adjust","enabled":null,"granularOptions":{"google_dma":{"eea":"1",)"
              R"("ad_personalization":"0"}},"kind":"consent"})");
}

TEST_F(AnalyticsSdkTest, TheApiKeyAndTheAppTokenNeverReachALogLineOrTheTrace) {
    // Both SDKs as talkative as they get, and a token that is refused.
    AppMetrica& m = AppMetrica::Current();
    ASSERT_TRUE(m.Activate(MetricaConfig(/*logs=*/true)));
    // The results are ignored here, because only the text these calls produce matters.
    m.ReportEvent("E", "{}");
    m.ReportAdRevenue(AppMetricaAdRevenue{});
    m.ReportUnhandledException("boom", "stack");

    Adjust& adjust = Adjust::Current();
    AdjustConfig bad;
    // A refused token must not be echoed in the message about its refusal either.
    bad.appToken = "short-secret";
    bad.logLevel = AdjustLogLevel::Verbose;
    EXPECT_FALSE(adjust.InitSdk(bad));
    AdjustConfig config;
    config.appToken = kAppToken;
    config.logLevel = AdjustLogLevel::Verbose;
    config.attributionChanged = [](const AdjustAttribution&) {};
    ASSERT_TRUE(adjust.InitSdk(config));
    adjust.TrackAdRevenue(AdjustAdRevenue{});
    adjust.TrackThirdPartySharing(AdjustThirdPartySharing{});
    // Gives delayed work, such as the attribution, time to add its output before the search.
    RunFor(2);

    // The SDKs did talk; what they said holds no credential.
    EXPECT_GE(trace.ConsoleLines().size(), 8u);
    // Without output the search below would pass without checking anything.
    EXPECT_FALSE(trace.records.empty());
    for (const std::string& secret : {std::string(kApiKey), std::string(kAppToken), std::string("short-secret")}) {
        for (const auto& line : trace.ConsoleLines()) EXPECT_EQ(line.find(secret), std::string::npos) << line;
        for (const auto& r : trace.records) EXPECT_EQ(r.dump().find(secret), std::string::npos) << r.dump();
    }
    // Whoever reads the active configuration back gets it with the key blanked.
    EXPECT_TRUE(m.ConfigurationWithoutKey()->apiKey.empty());
}

}  // namespace
