// The AppLovin MAX network start and its five units on the real frame loop, driven through the ads manager
// against the simulated AppLovin SDK: retries after failed loads, rewards, revenue records, app-open rules
// and the banner and medium-rectangle views.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "engine/player_prefs.h"
#include "engine/runtime.h"
#include "engine/ui.h"
#include "monetization/ads/ads_manager.h"
#include "monetization/ads/applovin_appopen.h"
#include "monetization/ads/applovin_banner.h"
#include "monetization/ads/applovin_interstitial.h"
#include "monetization/ads/applovin_mrec.h"
#include "monetization/ads/applovin_rewarded.h"
#include "monetization/core/monetization_constants.h"
#include "monetization/core/monetization_preferences.h"
#include "monetization/services/analytics_manager.h"
#include "platform/ad_screen.h"
#include "platform/applovin.h"
#include "platform/device.h"
#include "platform/phone.h"
#include "tests/support/trace_recorder.h"

namespace {

using namespace Monetization::Runtime::Ads;
using Monetization::Runtime::Analytics::AnalyticsManager;
using Monetization::Runtime::Configurations::MonetizationPreferences;
using platform::applovin::MaxSdk;
using Json = nlohmann::ordered_json;

// Exact in binary, so delays measured between frames come out exact.
constexpr double kStep = 0.25;

// The tests pass these same unit ids straight to MaxSdk queries such as IsInterstitialReady and
// BannerState, so an id changed here has to change in those calls and in the expected revenue
// records too.
const AdNetworkInfo kApplovinUnits{"max-key",
                                   {{AdFormat::Interstitial, "max-inter"},
                                    {AdFormat::Rewarded, "max-rewarded"},
                                    {AdFormat::AppOpen, "max-appopen"},
                                    {AdFormat::Banner, "max-banner"},
                                    {AdFormat::MRec, "max-mrec"}}};

// Each test works on the static AdsManager, the simulated device's AppLovin profile and the
// recorded trace. The usual order is: adjust the profile and stored preferences, call Start, drive
// the frame loop with RunFor, then read the trace or the SDK state. Table tests call NewProcess
// before each case so that ads, timers and trace counts begin afresh.
class ApplovinAdaptersTest : public shiftrace::testing::TracedEngineTest {
protected:
    void SetUp() override {
        TracedEngineTest::SetUp();
        Prepare();
    }
    // The next launch of the app, for the next case of a table.
    void NewProcess() {
        // The SDK goes down before the engine relaunches, the same order as in TearDown, because
        // it raises events on a thread of its own.
        platform::Device().sdk.Shutdown();
        Relaunch();
        Prepare();
    }
    // Analytics created, short SDK latencies. The ads manager builds its own networks: these adapters.
    static void Prepare() {
        AnalyticsManager::Create();
        // The latencies are whole multiples of kStep (0.5 s is two frames), so initialisation and
        // load results fall exactly on frames. They also add up to the 1 s that Start runs: 0.5 s
        // to initialise plus 0.5 s for the first loads to succeed or fail.
        Profile().latency = 0.5;
        Profile().loadLatency = 0.5;
        Profile().adSeconds = 2.0;
    }
    void TearDown() override {
        platform::Device().sdk.Shutdown();
        EngineTest::TearDown();
    }

    static platform::AppLovinProfile& Profile() { return platform::Device().profile.applovin; }
    static AdUnitsConfiguration Config() {
        AdUnitsConfiguration config;
        // Off by default, since otherwise the first app-open ad would show itself during Start and
        // get in the way of tests about other formats. The show-on-load test switches it back on.
        config.ShowAppopenOnLoad = false;
        config.Applovin = kApplovinUnits;
        return config;
    }
    // Builds the networks now and runs until AppLovin has reported ready and its units have their ids.
    void Start(const AdUnitsConfiguration& config = Config()) {
        // Fill rules, revenue, country, memory size and consent have to be set before this call:
        // the network starts and the units finish their first loads within the second that
        // follows. Afterwards a unit is either ready or has already counted its first failure.
        AdsManager::Initialize(config);
        RunFor(1.0, kStep);
    }
    template <class T>
    static T& Unit() {
        // Finds the unit by its concrete type in the first network of the manager. The reference
        // points at the manager's own object, so it has to be fetched again after NewProcess.
        for (const auto& unit : AdsManager::adNetworks().at(0)->adUnits)
            if (auto* t = dynamic_cast<T*>(unit.get())) return *t;
        throw std::logic_error("no such unit");
    }

    // The SDK's `ad` records of one format and op, with the unscaled time each came at.
    struct AdRecord {
        Json fields;
        double time;
    };
    // Records and times are parallel arrays, so one index pairs a record with its moment. The
    // result keeps trace order, which lets tests use positions such as loads[1] for the second
    // load since the trace began or was last cleared.
    std::vector<AdRecord> Ads(std::string_view format, std::string_view op) const {
        std::vector<AdRecord> out;
        for (std::size_t i = 0; i < trace.records.size(); ++i) {
            const auto& r = trace.records[i];
            // "kind" is read directly and so must be present in each record, while the other
            // fields fall back to an empty string because records of other kinds may lack them.
            if (r["kind"] == "ad" && r.value("network", "") == "AppLovin" &&
                r.value("format", "") == format && r.value("op", "") == op)
                out.push_back({r, trace.times[i]});
        }
        return out;
    }
    // Native lines of the layer under one tag (and holding `text`), each led by its level.
    std::vector<std::string> Lines(std::string_view tag, std::string_view text = {}) const {
        std::vector<std::string> out;
        const std::string prefix = "[" + std::string(tag) + "]";
        // The tag is searched for anywhere in the line because the level comes first, as in "info
        // [SDK] ...". An empty text is found in any string, so the default filters by tag alone.
        for (const auto& line : trace.NativeLines(true))
            if (line.find(prefix) != std::string::npos && line.find(text) != std::string::npos)
                out.push_back(line);
        return out;
    }
    // Clicks the first close button on screen. Returns false when there is none, so callers assert
    // on the result to prove that an ad was really up.
    static bool CloseFullScreenAd() {
        auto buttons = engine::UI::FindButtons(platform::ads::kCloseHandler);
        return !buttons.empty() && buttons.front().button->Click();
    }
    // The tests that show an app-open ad store these values, and they do so before Start.
    static void StoreConsent() {
        MonetizationPreferences::HasUserConsent_UMP.Set(true);
        MonetizationPreferences::SessionCount.Set(2);
    }
};

// ---- network start ----

TEST_F(ApplovinAdaptersTest, TwoGigabyteDevicesAreRefusedWhileTheRemoteSwitchSaysSo) {
    struct Case {
        std::int64_t memoryMB;
        bool starts;
    };
    // The limit is inclusive: 2048 MB is still refused, and one megabyte more starts the network.
    for (const Case& c : {Case{2048, false}, Case{1024, false}, Case{2049, true}}) {
        SCOPED_TRACE(c.memoryMB);
        NewProcess();
        platform::Phone::Current().SetSystemMemorySize(c.memoryMB);
        Start();
        // Five more seconds give a network that should have stayed off ample time to load, so that
        // zero interstitial loads means something.
        RunFor(5, kStep);
        EXPECT_EQ(AdsManager::adNetworks().at(0)->IsInitialized(), c.starts);
        EXPECT_EQ(
            trace.CountLogs("[Applovin] Failed to initialize MAX because 2GB devices are disabled via remote "
                            "config!"),
            c.starts ? 0u : 1u);
        EXPECT_EQ(trace.CountLogs("[Applovin] Initializing..."), c.starts ? 1u : 0u);
        EXPECT_EQ(Ads("Interstitial", "load").size(), c.starts ? 1u : 0u);
    }
}

TEST_F(ApplovinAdaptersTest, StartReportsInitialisationAndCountryOnTheMainThreadAfterTheUnitsGotTheirIds) {
    // The second case fails initialisation and leaves the country empty. Both flags must then be
    // reported as false, although the network still counts as initialised and its units still
    // load.
    struct Case {
        bool successful;
        std::string country;
        Json expected;
    };
    const std::vector<Case> cases{
        {true, "US", {{"Applovin", {{"Initialized", true}, {"CountryFound", true}}}}},
        {false, "", {{"Applovin", {{"Initialized", false}, {"CountryFound", false}}}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.country);
        NewProcess();
        Profile().successful = c.successful;
        Profile().country = c.country;
        Start();

        // Started whether or not the SDK says it succeeded.
        EXPECT_TRUE(AdsManager::adNetworks().at(0)->IsInitialized());
        EXPECT_EQ(Unit<ApplovinInterstitial>().adUnitId, "max-inter");
        // Filtered to one service so that the count below means one event per launch, however many
        // services receive it.
        std::vector<Json> events;
        for (const auto& r : trace.Named("analytics", "Monetization"))
            if (r["service"] == "AppMetrica") events.push_back(Json::parse(r["json"].get<std::string>()));
        ASSERT_EQ(events.size(), 1u);
        // ordered_json compares objects in key order, so "Initialized" has to come before
        // "CountryFound" in the expected value as well.
        EXPECT_EQ(events[0], c.expected);
        const auto lines = trace.NativeLines();
        const auto initializing = std::find(lines.begin(), lines.end(), "[Applovin] Initializing...");
        const auto initialized = std::find(lines.begin(), lines.end(), "[Applovin] Successfully Initialized");
        ASSERT_NE(initialized, lines.end());
        // This also proves that the first line exists: had it not been found, its iterator would
        // be end() and could not precede the second one.
        EXPECT_LT(initializing, initialized);
        // The units loaded before the success line: the completion queued their set-up first.
        const auto firstLoad = std::find_if(trace.records.begin(), trace.records.end(),
                                            [](const Json& r) { return r.value("op", "") == "load"; });
        const auto successLine = std::find_if(trace.records.begin(), trace.records.end(), [](const Json& r) {
            return r.value("line", "") == "[Applovin] Successfully Initialized";
        });
        EXPECT_LT(firstLoad, successLine);
    }
}

TEST_F(ApplovinAdaptersTest, StartTurnsMainThreadDeliveryOffAndSetsVerboseLoggingConsentAndTestDevice) {
    for (bool testAds : {false, true}) {
        SCOPED_TRACE(testAds);
        NewProcess();
        // The logging key is written after the relaunch and before Start, and moves together with
        // TestAds. Verbose logging is therefore expected off in the first pass and on in the
        // second.
        engine::PlayerPrefs::SetInt(Monetization::Runtime::Utilities::MonetizationConstants::kUseLogsKey,
                                    testAds ? 1 : 0);
        AdUnitsConfiguration config = Config();
        config.TestAds = testAds;
        Start(config);

        EXPECT_FALSE(MaxSdk::InvokeEventsOnMainThread());
        EXPECT_EQ(MaxSdk::IsVerboseLoggingEnabled(), testAds);
        EXPECT_FALSE(trace.Of("consent").empty());
        if (testAds) {
            EXPECT_EQ(MaxSdk::TestDeviceAdvertisingIdentifiers(),
                      (std::vector<std::string>{platform::Phone::Current().advertisingId()}));
            EXPECT_TRUE(MaxSdk::IsTestDevice());
        } else {
            EXPECT_TRUE(MaxSdk::TestDeviceAdvertisingIdentifiers().empty());
        }
    }
}

// ---- interstitial ----

TEST_F(ApplovinAdaptersTest, InterstitialBacksOffTwoToSixtyFourSecondsAndASuccessResetsTheBackOff) {
    // Seven failures, a fill, then failures again.
    Profile().Fill(platform::AdFormat::Interstitial) =
        platform::FillRule::Sequence({false, false, false, false, false, false, false, true, false});
    Start();
    // The seven delays add up to 190 s and the seven retried loads take 0.5 s each, so the fill
    // arrives 193.5 s after the first failure. 200 s covers that.
    RunFor(200, kStep);

    auto failed = Ads("Interstitial", "load-failed");
    auto loads = Ads("Interstitial", "load");
    ASSERT_EQ(failed.size(), 7u);
    ASSERT_EQ(loads.size(), 8u);
    // The delay doubles from 2 s and stays at 64 s from the sixth failure on; the seventh entry
    // checks the cap.
    const std::vector<double> expected{2, 4, 8, 16, 32, 64, 64};
    for (std::size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(i);
        // Measured from a failure to the start of the next load, so the load latency does not
        // enter the difference. Eight loads give seven such gaps.
        EXPECT_DOUBLE_EQ(loads[i + 1].time - failed[i].time, expected[i]);
    }
    // The retries are unnamed: no delayed-action lines.
    EXPECT_EQ(trace.CountLogs("Added action"), 0u);
    ASSERT_TRUE(MaxSdk::IsInterstitialReady("max-inter"));
    EXPECT_EQ(Unit<ApplovinInterstitial>().retryAttempt, 0);

    // Shown and closed: the reload fails and is retried after 2 s again.
    AdsManager::ResetInterstitialTime();
    AdsManager::ShowInterstitial("level_end", {});
    RunFor(Profile().adSeconds + 1, kStep);
    // The ad closes after 2 s, the reload fails 0.5 s later, the retry starts 2 s after that and
    // fails in another 0.5 s: 5 s of the 6 s run here. The following retry would wait 4 s and
    // falls outside.
    RunFor(3, kStep);
    failed = Ads("Interstitial", "load-failed");
    loads = Ads("Interstitial", "load");
    ASSERT_EQ(failed.size(), 9u);
    // Indexes continue from the first phase: loads[8] is the reload after the close, failed[7] its
    // failure and loads[9] the retry. That retry fails too, since the last entry of a fill
    // sequence keeps applying.
    EXPECT_DOUBLE_EQ(loads[9].time - failed[7].time, 2.0);
}

// SDK events are raised on the SDK's thread; the unit changes only when the dispatcher runs them on the main
// thread, and the game's close callback runs there too.
TEST_F(ApplovinAdaptersTest, InterstitialEventsReachTheUnitOnlyThroughTheMainThreadDispatcher) {
    Profile().Fill(platform::AdFormat::Interstitial) = platform::FillRule::Sequence({false, false, true});
    Start();
    ApplovinInterstitial& unit = Unit<ApplovinInterstitial>();
    // The first failure already happened inside Start, so the unit stands at one attempt before
    // the test subscribes.
    ASSERT_EQ(unit.retryAttempt, 1);
    const std::thread::id mainThread = std::this_thread::get_id();
    // Optional, so that an event that was never raised can be told apart from an attempt count.
    std::optional<int> attemptWhenRaised;
    std::thread::id raisedOn;
    // Subscribed after the unit, so it runs right after the unit's own handler.
    platform::applovin::MaxSdkCallbacks::Interstitial().OnAdLoadFailedEvent +=
        [&](const std::string&, const platform::applovin::ErrorInfo&) {
            raisedOn = std::this_thread::get_id();
            attemptWhenRaised = unit.retryAttempt;
        };
    RunFor(3, kStep);
    ASSERT_TRUE(attemptWhenRaised);
    EXPECT_NE(raisedOn, mainThread);
    // Still the old count, although the unit's own handler had already run: that handler only
    // queued the work. The count becomes 2 once the main thread has run it.
    EXPECT_EQ(*attemptWhenRaised, 1);
    EXPECT_EQ(unit.retryAttempt, 2);

    // The second failure makes the next wait 4 s. The fill comes 2 + 0.5 + 4 + 0.5 = 7 s after
    // Start, within the 3 + 5 s run so far.
    RunFor(5, kStep);
    ASSERT_TRUE(MaxSdk::IsInterstitialReady("max-inter"));
    std::thread::id closedOn;
    // The trace length at the moment of the callback serves as a marker: a record with a smaller
    // index was written before the game heard of the close.
    std::size_t recordsAtClose = 0;
    AdsManager::ResetInterstitialTime();
    AdsManager::ShowInterstitial("level_end", [&] {
        closedOn = std::this_thread::get_id();
        recordsAtClose = trace.records.size();
    });
    RunFor(1, kStep);
    // One second into a two-second ad, so it is this click and not the ad's own end that closes
    // it.
    ASSERT_TRUE(CloseFullScreenAd());
    RunFor(1, kStep);
    EXPECT_EQ(closedOn, mainThread);
    // The unit asked for the next ad before the game heard of the close.
    std::size_t reload = 0;
    // Runs to the end without stopping and so keeps the index of the last interstitial load, which
    // is the reload after the close. Zero would mean that none was found.
    for (std::size_t i = 0; i < trace.records.size(); ++i) {
        const auto& r = trace.records[i];
        if (r.value("network", "") == "AppLovin" && r.value("format", "") == "Interstitial" &&
            r.value("op", "") == "load")
            reload = i;
    }
    EXPECT_GT(reload, 0u);
    EXPECT_LT(reload, recordsAtClose);
    // Nothing is recorded between the SDK's hidden event and the reload, so the unit requests the
    // next ad directly in its handling of that event.
    EXPECT_EQ(trace.records[reload - 1].value("op", ""), "hidden");
}

// ---- rewarded ----

TEST_F(ApplovinAdaptersTest, RewardedRetriesOnceAfterAFailedLoadThenWaitsUntilAnAdWasFoundReady) {
    Profile().Fill(platform::AdFormat::Rewarded) = platform::FillRule::Sequence({false});
    Start();
    RunFor(30, kStep);
    auto loads = Ads("Rewarded", "load");
    auto failed = Ads("Rewarded", "load-failed");
    // The first load and a single retry 2 s later. The remaining time of the 30 s run shows that
    // the second failure starts no third load, unlike the interstitial's growing back-off.
    ASSERT_EQ(loads.size(), 2u);
    ASSERT_EQ(failed.size(), 2u);
    EXPECT_DOUBLE_EQ(loads[1].time - failed[0].time, 2.0);
    EXPECT_FALSE(Unit<ApplovinRewarded>().requestAdOnFail);

    // A request loads; its failure schedules nothing.
    EXPECT_FALSE(AdsManager::HasRewardedAd());
    EXPECT_EQ(Ads("Rewarded", "load").size(), 2u);
    // With no ad ready the show asks for a load and puts up the toast. Merely asking
    // HasRewardedAd, just above, left the load count at 2.
    AdsManager::ShowRewarded("shop", [] {});
    RunFor(30, kStep);
    EXPECT_EQ(Ads("Rewarded", "load").size(), 3u);
    EXPECT_EQ(trace.Of("toast").back()["text"], "Video Ad not Available!");

    // Found ready once: the retry is armed again for the reload after the close.
    Profile().Fill(platform::AdFormat::Rewarded) = platform::FillRule::Sequence({true, false});
    // The true argument starts a load when nothing is ready. The answer for this call is still
    // false, because the fill needs 0.5 s to arrive.
    EXPECT_FALSE(Unit<ApplovinRewarded>().HasRewarded(true));
    RunFor(1, kStep);
    // This query does more than check: finding an ad ready sets requestAdOnFail again, and the
    // retry expected below depends on it.
    EXPECT_TRUE(AdsManager::HasRewardedAd());
    EXPECT_TRUE(Unit<ApplovinRewarded>().requestAdOnFail);
    AdsManager::ShowRewarded("shop", [] {});
    RunFor(Profile().adSeconds + 30, kStep);
    loads = Ads("Rewarded", "load");
    failed = Ads("Rewarded", "load-failed");
    ASSERT_EQ(loads.size(), 6u);  // the request, the reload after the close, its one retry
    // failed[0] and failed[1] come from the start and failed[2] from the show without an ad, so
    // failed[3] is the reload after the close. Its retry is loads[5], whose own failure is the
    // fifth and last.
    EXPECT_DOUBLE_EQ(loads[5].time - failed[3].time, 2.0);
    EXPECT_EQ(failed.size(), 5u);
}

TEST_F(ApplovinAdaptersTest, RewardRunsOnTheMainThreadOnlyWhenEarnedAndNeverOnAnEarlyClose) {
    struct Case {
        const char* name;
        bool rewardEarned;
        bool closeEarly;
        int rewards;
    };
    // The early close keeps rewardEarned true, so its zero can only come from closing before the
    // end and not from the SDK withholding the reward.
    for (const Case& c : {Case{"watched", true, false, 1}, Case{"not granted", false, false, 0},
                          Case{"closed early", true, true, 0}}) {
        SCOPED_TRACE(c.name);
        NewProcess();
        Profile().rewardEarned = c.rewardEarned;
        Start();
        ASSERT_TRUE(AdsManager::HasRewardedAd());
        int rewards = 0;
        std::thread::id rewardedOn;
        AdsManager::ShowRewarded("OnPelmora_2x", [&] {
            ++rewards;
            rewardedOn = std::this_thread::get_id();
        });
        RunFor(0.5, kStep);
        if (c.closeEarly) {
            ASSERT_TRUE(CloseFullScreenAd());
        }
        RunFor(Profile().adSeconds + 1, kStep);
        EXPECT_EQ(rewards, c.rewards);
        if (rewards) {
            EXPECT_EQ(rewardedOn, std::this_thread::get_id());
        }
        // Reloaded after the close either way.
        EXPECT_EQ(Ads("Rewarded", "load").size(), 2u);
    }
}

// ---- revenue ----

TEST_F(ApplovinAdaptersTest, EveryPaidImpressionIsOneRecordPerRevenueServiceWithThePlacementOfItsShow) {
    std::vector<AdRevenueInfo> records;
    // Subscribed before the network starts, so no paid impression can be missed. The records
    // arrive in the order of the shows below, and they are compared with the expected list by
    // position.
    AnalyticsManager::AddOnAdRevenuePaidEvent([&](const AdRevenueInfo& info) { records.push_back(info); });
    AnalyticsManager::Initialize();  // Adjust joins AppMetrica
    Profile().revenue = 0.0375;
    StoreConsent();
    Start();
    AdsManager::ShowBanner();
    AdsManager::ShowMRec();
    RunFor(1, kStep);
    AdsManager::ResetInterstitialTime();
    AdsManager::ShowInterstitial("level_end", {});
    RunFor(Profile().adSeconds + 1, kStep);
    AdsManager::ShowRewarded("OnPelmora_2x", [] {});
    RunFor(Profile().adSeconds + 1, kStep);
    // The app-open pause has to pass before ShowAppOpen will show an ad.
    RunFor(AdsManager::NextAppOpenDelay, kStep);
    AdsManager::ShowAppOpen();
    RunFor(Profile().adSeconds + 1, kStep);

    // Interstitial and rewarded carry the name given to their show call. The views and the
    // app-open ad are shown without one, so the layer supplies the placement itself.
    struct Expected {
        AdFormat format;
        std::string unit;
        std::string placement;
    };
    const std::vector<Expected> expected{
        {AdFormat::Banner, "max-banner", "adaptive"},
        {AdFormat::MRec, "max-mrec", "none"},
        {AdFormat::Interstitial, "max-inter", "level_end"},
        {AdFormat::Rewarded, "max-rewarded", "OnPelmora_2x"},
        {AdFormat::AppOpen, "max-appopen", "on_app_pause"},
    };
    ASSERT_EQ(records.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(records[i].AdFormat, expected[i].format);
        EXPECT_EQ(records[i].Platform, "AppLovin");
        EXPECT_EQ(records[i].AdSource, platform::applovin::kServingNetworkName);
        EXPECT_EQ(records[i].AdUnitName, expected[i].unit);
        EXPECT_EQ(records[i].Currency, "USD");
        EXPECT_DOUBLE_EQ(records[i].Revenue, 0.0375);
        EXPECT_EQ(records[i].AdPlacement, expected[i].placement);
    }
    std::vector<std::string> services;
    for (const auto& r : trace.Of("revenue")) services.push_back(r["service"]);
    // Two records per impression, Adjust before AppMetrica. Impression i is therefore found at 2 *
    // i and 2 * i + 1.
    ASSERT_EQ(services.size(), 2 * expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(services[2 * i], "Adjust");
        EXPECT_EQ(services[2 * i + 1], "AppMetrica");
        EXPECT_EQ(trace.Of("revenue")[2 * i]["source"], "applovin_max_sdk");
    }
}

// ---- app-open ----

TEST_F(ApplovinAdaptersTest, AppOpenHidesTheWantedViewsForItsShowAndBringsBackExactlyThose) {
    struct Case {
        bool banner;
        bool mrec;
    };
    // The cases with one view switched off check that closing the ad does not bring up a view
    // nobody asked for.
    for (const Case& c : {Case{true, true}, Case{false, true}, Case{true, false}}) {
        SCOPED_TRACE(std::to_string(c.banner) + std::to_string(c.mrec));
        NewProcess();
        StoreConsent();
        Start();
        if (c.banner) AdsManager::ShowBanner();
        if (c.mrec) AdsManager::ShowMRec();
        RunFor(AdsManager::NextAppOpenDelay, kStep);
        ASSERT_EQ(MaxSdk::BannerState("max-banner").visible, c.banner);
        ASSERT_EQ(MaxSdk::MRecState("max-mrec").visible, c.mrec);

        AdsManager::ShowAppOpen();
        EXPECT_EQ(trace.CountLogs("[Applovin] Appopen Showed: on_app_pause"), 1u);
        RunFor(1, kStep);
        EXPECT_TRUE(Unit<ApplovinAppopen>().isAppOpenVisible);
        EXPECT_FALSE(MaxSdk::BannerState("max-banner").visible);
        EXPECT_FALSE(MaxSdk::MRecState("max-mrec").visible);
        // While it is up the unit neither reports ready nor loads.
        const std::size_t loads = Ads("AppOpen", "load").size();
        EXPECT_FALSE(Unit<ApplovinAppopen>().HasAppOpen(true));
        EXPECT_EQ(Ads("AppOpen", "load").size(), loads);

        RunFor(Profile().adSeconds + 1, kStep);
        EXPECT_EQ(trace.CountLogs("[Applovin] Appopen Closed"), 1u);
        EXPECT_FALSE(Unit<ApplovinAppopen>().isAppOpenVisible);
        EXPECT_EQ(MaxSdk::BannerState("max-banner").visible, c.banner);
        EXPECT_EQ(MaxSdk::MRecState("max-mrec").visible, c.mrec);
        // The manager's status tells whether a view is wanted, not whether it is on screen, and it
        // has to come through the show unchanged.
        EXPECT_EQ(AdsManager::BannerStatus(), c.banner);
        EXPECT_EQ(AdsManager::MRecStatus(), c.mrec);
        EXPECT_EQ(Ads("AppOpen", "load").size(), loads + 1);
    }
}

TEST_F(ApplovinAdaptersTest, ArmedShowOnLoadShowsTheFirstLoadedAdOnlyAndDisarms) {
    StoreConsent();
    AdUnitsConfiguration config = Config();
    config.ShowAppopenOnLoad = true;
    Start(config);
    const auto shows = Ads("AppOpen", "show");
    // Start alone is long enough for the load and the show that follows it.
    ASSERT_EQ(shows.size(), 1u);
    EXPECT_EQ(shows[0].fields["placement"], "on_first_load");
    EXPECT_EQ(Lines("SDK"), (std::vector<std::string>{
                                "info [SDK] ShowAppOpenOnLoad : True",
                                "info [SDK] ShowAppOpenOnLoad : False",
                            }));
    EXPECT_FALSE(Unit<ApplovinAppopen>().showAppOpenOnLoad);
    EXPECT_EQ(trace.CountLogs("[Applovin] Appopen Showed: on_first_load"), 1u);
    // The app-open pause restarted at the show.
    EXPECT_GT(AdsManager::AppOpenTimer(), static_cast<float>(AdsManager::NextAppOpenDelay));

    // The reload after the close waits for the next return to the foreground.
    RunFor(Profile().adSeconds + 3, kStep);
    EXPECT_EQ(Ads("AppOpen", "loaded").size(), 2u);
    EXPECT_EQ(Ads("AppOpen", "show").size(), 1u);
    EXPECT_TRUE(Unit<ApplovinAppopen>().HasAppOpen(false));
}

// ---- banner and medium rectangle ----

TEST_F(ApplovinAdaptersTest, BannerSizeDecidesBetweenAWidthAndTheAdaptiveParameter) {
    // Exactly one of the two SDK calls is expected for each size: a fixed width for 320x50, or the
    // extra parameter for an adaptive banner, which then spans the whole screen width.
    struct Case {
        BannerSize size;
        bool width;
        bool adaptive;
        float drawnWidth;
    };
    for (const Case& c : {Case{BannerSize::Simple_320x50, true, false, 320},
                          Case{BannerSize::Adaptive, false, true, platform::ads::kScreenWidthDp}}) {
        SCOPED_TRACE(BannerSizeName(c.size));
        NewProcess();
        AdUnitsConfiguration config = Config();
        config.BannerSettings = {c.size, BannerPosition::Bottom, MRecPosition::CenterLeft};
        Start(config);
        EXPECT_EQ(Ads("Banner", "width").size(), c.width ? 1u : 0u);
        EXPECT_EQ(Ads("Banner", "extra").size(), c.adaptive ? 1u : 0u);
        EXPECT_EQ(MaxSdk::BannerState("max-banner").widthDp, c.drawnWidth);
        EXPECT_EQ(MaxSdk::BannerState("max-banner").position,
                  platform::applovin::AdViewPosition::BottomCenter);
        EXPECT_EQ(MaxSdk::MRecState("max-mrec").position, platform::applovin::AdViewPosition::CenterLeft);
        EXPECT_EQ(trace.CountLogs("[Applovin] BANNER IS CREATED & LOADING, SIZE : " + BannerSizeName(c.size) +
                                  ", Position : Bottom"),
                  1u);
    }
}

TEST_F(ApplovinAdaptersTest, RepositionMapsEveryLayerPositionToTheSdksAnchor) {
    using platform::applovin::AdViewPosition;
    Start();
    // Plain integers allow values such as -1 that name no position. That one falls back to
    // BottomCenter.
    const std::vector<std::pair<int, AdViewPosition>> banner{
        {0, AdViewPosition::TopCenter},     {1, AdViewPosition::TopLeft},
        {2, AdViewPosition::TopRight},      {3, AdViewPosition::BottomCenter},
        {4, AdViewPosition::BottomLeft},    {5, AdViewPosition::BottomRight},
        {6, AdViewPosition::Centered},      {7, AdViewPosition::BottomCenter},
        {-1, AdViewPosition::BottomCenter},
    };
    for (const auto& [value, expected] : banner) {
        SCOPED_TRACE(value);
        AdsManager::RepositionBanner(static_cast<BannerPosition>(value));
        EXPECT_EQ(MaxSdk::BannerState("max-banner").position, expected);
        // The unit keeps the requested value as it was given, even where the anchor sent to the
        // SDK is the fallback.
        EXPECT_EQ(static_cast<int>(Unit<ApplovinBanner>().bannerInfo.BannerPosition), value);
    }
    // The same number can mean different anchors for the two views: 7 is CenterLeft here, but
    // BottomCenter for the banner.
    const std::vector<std::pair<int, AdViewPosition>> mrec{
        {0, AdViewPosition::TopCenter},   {6, AdViewPosition::Centered},     {7, AdViewPosition::CenterLeft},
        {8, AdViewPosition::CenterRight}, {9, AdViewPosition::BottomCenter},
    };
    for (const auto& [value, expected] : mrec) {
        SCOPED_TRACE(value);
        AdsManager::RepositionMRec(static_cast<MRecPosition>(value));
        EXPECT_EQ(MaxSdk::MRecState("max-mrec").position, expected);
    }
}

TEST_F(ApplovinAdaptersTest, AnUnwantedBannerIsHiddenAgainOnEveryLoadAndRefresh) {
    Start();
    // ShowBanner is never called here. The first load and one refresh make two loads, and each has
    // to be followed by a hide.
    RunFor(platform::applovin::kAdViewRefreshSeconds + 1, kStep);
    ASSERT_EQ(Ads("Banner", "loaded").size(), 2u);
    EXPECT_EQ(Ads("Banner", "hide").size(), 2u);
    EXPECT_EQ(Ads("Banner", "show").size(), 0u);
    EXPECT_FALSE(MaxSdk::BannerState("max-banner").visible);
    EXPECT_EQ(trace.CountLogs("[Applovin] BANNER IS LOADED"), 2u);
    // Refresh was switched on once; a second "Enabled" changes nothing.
    EXPECT_EQ(trace.CountLogs("BANNER REFRESH : Enabled"), 1u);
    EXPECT_EQ(Unit<ApplovinBanner>().refreshStatus, ApplovinBanner::AutoRefresh::Enabled);
}

TEST_F(ApplovinAdaptersTest, AFailedBannerHidesStopsRefreshAndIsAskedForAgainThreeSecondsLaterWhileWanted) {
    Profile().Fill(platform::AdFormat::Banner) = platform::FillRule::Sequence({true, false, true});
    Start();
    AdsManager::ShowBanner();
    RunFor(1, kStep);
    ASSERT_TRUE(MaxSdk::BannerState("max-banner").visible);
    // Counts and indexes below start from here, so the first load and its log lines no longer take
    // part.
    trace.Clear();

    // The refresh fails: the view is hidden at once and refresh stops.
    RunFor(platform::applovin::kAdViewRefreshSeconds, kStep);
    // The order matters too: refresh is stopped and the view hidden before the error is logged.
    EXPECT_EQ(Lines("Applovin", "BANNER"), (std::vector<std::string>{
                                               "warning [Applovin] BANNER REFRESH : Disabled",
                                               "info [Applovin] BANNER IS HIDDEN",
                                               "error [Applovin] BANNER FAILED TO LOAD : No Fill",
                                           }));
    EXPECT_FALSE(MaxSdk::BannerState("max-banner").visible);
    EXPECT_FALSE(MaxSdk::BannerState("max-banner").autoRefresh);
    // A failure takes the view off the screen but leaves it wanted, and that is what the delayed
    // retry goes by.
    EXPECT_TRUE(AdsManager::BannerStatus());
    const double failedAt = Ads("Banner", "load-failed").at(0).time;

    // The retry loads 3 s after the failure and fills 0.5 s later, so four seconds are enough for
    // the banner to be visible and refreshing again.
    RunFor(4, kStep);
    const auto loads = Ads("Banner", "load");
    ASSERT_EQ(loads.size(), 2u);  // the refresh, then the retry's load
    EXPECT_DOUBLE_EQ(loads[1].time - failedAt, 3.0);
    EXPECT_EQ(trace.CountLogs("[SDK] Added action 'Retry MAX banner' to be invoked after 3s delay"), 1u);
    EXPECT_TRUE(MaxSdk::BannerState("max-banner").visible);
    EXPECT_TRUE(MaxSdk::BannerState("max-banner").autoRefresh);

    // No longer wanted: the retry asks for nothing.
    Profile().Fill(platform::AdFormat::Banner) = platform::FillRule::Sequence({false});
    AdsManager::HideBanner();
    RunFor(platform::applovin::kAdViewRefreshSeconds + 5, kStep);
    // The third load is the refresh, which goes on while the banner is hidden. It fails, and the
    // extra 5 s outlast the 3 s retry delay without a fourth load.
    EXPECT_EQ(Ads("Banner", "load").size(), 3u);
}

TEST_F(ApplovinAdaptersTest, DestroyOnlyHidesTheSdkBannerAndTheNextShowUsesItAgain) {
    Start();
    AdsManager::ShowBanner();
    AdsManager::ShowMRec();
    RunFor(1, kStep);
    ASSERT_TRUE(MaxSdk::BannerState("max-banner").visible);
    ASSERT_TRUE(MaxSdk::MRecState("max-mrec").visible);
    AdsManager::DestroyBanner();
    AdsManager::DestroyMRec();
    EXPECT_TRUE(trace.CountLogs("[Applovin] BANNER IS DESTROYED") == 1u &&
                trace.CountLogs("[Applovin] MRec IS DESTROYED") == 1u);
    // The SDK view outlives the layer's destroy. The next show can then reveal it at once, without
    // a new create or load, which is why no frames are run before the checks below.
    EXPECT_TRUE(MaxSdk::BannerState("max-banner").created);
    EXPECT_FALSE(MaxSdk::BannerState("max-banner").visible);
    EXPECT_FALSE(MaxSdk::MRecState("max-mrec").visible);
    EXPECT_TRUE(Ads("Banner", "destroy").empty());

    AdsManager::ShowBanner();
    AdsManager::ShowMRec();
    EXPECT_TRUE(MaxSdk::BannerState("max-banner").visible);
    EXPECT_TRUE(MaxSdk::MRecState("max-mrec").visible);
    EXPECT_EQ(Ads("Banner", "create").size(), 1u);
}

TEST_F(ApplovinAdaptersTest, AClickedViewRestartsTheAppOpenPause) {
    Start();
    AdsManager::ShowBanner();
    // Runs past the app-open pause first, so that a timer moved by the click stands out clearly
    // from the value read beforehand.
    RunFor(AdsManager::NextAppOpenDelay + 1, kStep);
    const float before = AdsManager::AppOpenTimer();
    auto views = engine::UI::FindButtons(platform::ads::kClickHandler);
    ASSERT_FALSE(views.empty());
    ASSERT_TRUE(views.front().button->Click());
    RunFor(0.5, kStep);
    EXPECT_EQ(Ads("Banner", "click").size(), 1u);
    EXPECT_GT(AdsManager::AppOpenTimer(), before + 1);
}

}  // namespace
