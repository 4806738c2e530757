// The AdMob network start, its five units and the AvoidAppOpen guard on the real frame loop, driven through
// the ads manager against the simulated AdMob SDK (and AppLovin's where the two networks meet): the fallback
// network's no-retry rules, single-precision revenue, test ads, app-open rules and the banner views.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "engine/input.h"
#include "engine/runtime.h"
#include "engine/ui.h"
#include "monetization/ads/admob_app_open.h"
#include "monetization/ads/admob_banner.h"
#include "monetization/ads/admob_interstitial.h"
#include "monetization/ads/admob_mrec.h"
#include "monetization/ads/admob_rewarded.h"
#include "monetization/ads/ads_manager.h"
#include "monetization/ads/applovin_appopen.h"
#include "monetization/ads/avoid_app_open.h"
#include "monetization/core/monetization_constants.h"
#include "monetization/core/monetization_preferences.h"
#include "monetization/services/analytics_manager.h"
#include "platform/ad_screen.h"
#include "platform/admob.h"
#include "platform/applovin.h"
#include "platform/device.h"
#include "platform/phone.h"
#include "tests/support/trace_recorder.h"

namespace {

using namespace Monetization::Runtime::Ads;
using Monetization::Runtime::Analytics::AnalyticsManager;
using Monetization::Runtime::Configurations::MonetizationPreferences;
using Monetization::Runtime::Utilities::MonetizationConstants;
using Json = nlohmann::ordered_json;

// Exact in binary, so delays measured between frames come out exact.
constexpr double kStep = 0.25;

// The tests build both ad networks through AdsManager with a shared configuration, step time with
// RunFor, and compare the units' fields with the `ad` records and log lines in the trace. Prepare
// sets short latencies and a memory size that refuses AppLovin, so AdMob answers alone unless a
// test raises the memory. In the manager's network list AppLovin is at index 0 and AdMob at 1,
// which is why Unit looks at 1 by default. Latencies, fill rules and stored consent have to be set
// before Start or Initialize, because the full-screen units load as soon as the network is ready.
const AdNetworkInfo kAdmobUnits{"admob-key",
                                {{AdFormat::Interstitial, "admob-inter"},
                                 {AdFormat::Rewarded, "admob-rewarded"},
                                 {AdFormat::AppOpen, "admob-appopen"},
                                 {AdFormat::Banner, "admob-banner"},
                                 {AdFormat::MRec, "admob-mrec"}}};
// Present even while AppLovin is refused, as in a real configuration. The prefixes differ from
// AdMob's, so a record or banner state shows at once which network it belongs to.
const AdNetworkInfo kApplovinUnits{"max-key",
                                   {{AdFormat::Interstitial, "max-inter"},
                                    {AdFormat::Rewarded, "max-rewarded"},
                                    {AdFormat::AppOpen, "max-appopen"},
                                    {AdFormat::Banner, "max-banner"},
                                    {AdFormat::MRec, "max-mrec"}}};

// The device, its SDKs and the ads manager are reached through static access and shared by all
// tests here, so both SetUp and NewProcess go through Prepare to put the same defaults back.
class AdmobAdaptersTest : public shiftrace::testing::TracedEngineTest {
protected:
    void SetUp() override {
        TracedEngineTest::SetUp();
        Prepare();
    }
    void TearDown() override {
        // The SDK is stopped before the engine is taken down, because it reports from its own
        // threads and a completion must not arrive in a loop that is being dismantled.
        platform::Device().sdk.Shutdown();
        EngineTest::TearDown();
    }
    // The next launch of the app, for the next case of a table.
    void NewProcess() {
        // The order is the same as between two tests: stop the SDK, relaunch, then restore the
        // defaults. Values that a case changed therefore don't carry over to the next one.
        platform::Device().sdk.Shutdown();
        Relaunch();
        Prepare();
    }
    // Analytics created, the real adapters in place, short SDK latencies; AppLovin refused (a 2 GB phone), so
    // AdMob serves everything unless a test gives the memory back.
    static void Prepare() {
        AnalyticsManager::Create();
        platform::Phone::Current().SetSystemMemorySize(2048);
        // Ready after 0.5 s and loaded 0.5 s later, each two frames of kStep. Start's wait of one
        // second is the sum of the two.
        Profile().latency = 0.5;
        Profile().loadLatency = 0.5;
        Profile().adSeconds = 2.0;
        // Comes to 0.001234 in whole currency units, a value that a 32-bit float can't hold
        // exactly; the revenue test relies on that.
        Profile().revenueMicros = 1234;
    }

    // Returns the live profile by reference, so a test can change latencies and fill rules in
    // place and read adSeconds back for its waits.
    static platform::AdMobProfile& Profile() { return platform::Device().profile.admob; }
    static AdUnitsConfiguration Config() {
        AdUnitsConfiguration config;
        // Off by default, so that an app-open ad doesn't take the screen in tests about other
        // formats. The show-on-load tests turn it on.
        config.ShowAppopenOnLoad = false;
        config.Applovin = kApplovinUnits;
        config.Admob = kAdmobUnits;
        return config;
    }
    // Builds the networks now and runs until AdMob has reported ready and its full-screen units have loaded.
    void Start(const AdUnitsConfiguration& config = Config()) {
        // Initialize returns before the network is ready; the run that follows covers readiness
        // and the first loads. Tests that look at the moments in between call Initialize
        // themselves and run in smaller steps.
        AdsManager::Initialize(config);
        RunFor(1.0, kStep);
    }
    // Finds the first unit of the network whose dynamic type fits T. A missing network or unit
    // throws, so the test stops with an error instead of using a null pointer.
    template <class T>
    static T& Unit(std::size_t network = 1) {
        for (const auto& unit : AdsManager::adNetworks().at(network)->adUnits)
            if (auto* t = dynamic_cast<T*>(unit.get())) return *t;
        throw std::logic_error("no such unit");
    }

    // The index is the record's place in the whole trace. It gives the order of two records even
    // when they fall in the same frame and carry the same time.
    struct AdRecord {
        Json fields;
        double time;
        std::size_t index;
    };
    // The SDK's `ad` records of one network, format and op.
    std::vector<AdRecord> Ads(std::string_view format, std::string_view op,
                              std::string_view network = "AdMob") const {
        std::vector<AdRecord> out;
        for (std::size_t i = 0; i < trace.records.size(); ++i) {
            const auto& r = trace.records[i];
            // value() with a default lets records that lack a field simply not match instead of
            // throwing, since the trace also holds records of other kinds.
            if (r["kind"] == "ad" && r.value("network", "") == network && r.value("format", "") == format &&
                r.value("op", "") == op)
                out.push_back({r, trace.times[i], i});
        }
        return out;
    }
    // Log lines begin with their level, as in "info [Admob] Initializing...", so the bracketed tag
    // is searched for within the line and the level stays in the result for tests to compare.
    std::vector<std::string> Lines(std::string_view tag) const {
        std::vector<std::string> out;
        const std::string prefix = "[" + std::string(tag) + "]";
        for (const auto& line : trace.NativeLines(true))
            if (line.find(prefix) != std::string::npos) out.push_back(line);
        return out;
    }
    // Presses the close button of the ad on screen. It returns false when no ad is up, and the
    // emptiness test has to come first because front() on an empty list is undefined.
    static bool CloseFullScreenAd() {
        auto buttons = engine::UI::FindButtons(platform::ads::kCloseHandler);
        return !buttons.empty() && buttons.front().button->Click();
    }
    // Each test that shows or arms an app-open ad calls this before the networks are built.
    static void StoreConsent() {
        MonetizationPreferences::HasUserConsent_UMP.Set(true);
        MonetizationPreferences::SessionCount.Set(2);
    }
    // A missing view counts as not visible, so false covers both hidden and destroyed. Tests that
    // need to tell the two apart check the pointer as well.
    static bool BannerVisible(const std::unique_ptr<platform::admob::BannerView>& view) {
        return view && view->IsVisible();
    }
};

// ---- network start ----

TEST_F(AdmobAdaptersTest, StartConfiguresTheSdkAndGivesTheUnitsTheirIdsOnceItReportsReady) {
    // No frame has run yet, so everything checked up to the first RunFor is what Initialize does
    // on the spot: it configures the SDK and starts it, but the units have no ids.
    AdsManager::Initialize(Config());
    EXPECT_EQ(Lines("Admob"), (std::vector<std::string>{"info [Admob] Initializing..."}));
    const auto configuration = platform::admob::MobileAds::GetRequestConfiguration();
    EXPECT_EQ(configuration.tagForChildDirectedTreatment,
              platform::admob::TagForChildDirectedTreatment::False);
    EXPECT_EQ(configuration.tagForUnderAgeOfConsent, platform::admob::TagForUnderAgeOfConsent::False);
    EXPECT_TRUE(platform::admob::MobileAds::IOSAppPauseOnBackground());
    // With this off the SDK raises events on its own thread, and the units have to carry them over
    // to the main thread themselves.
    EXPECT_FALSE(platform::admob::MobileAds::RaiseAdEventsOnMainThread());
    EXPECT_FALSE(AdsManager::adNetworks().at(1)->IsInitialized());
    EXPECT_TRUE(Unit<AdmobInterstitial>().IsAdUnitEmpty());

    // Exactly the start latency: the network is ready and the loads have been asked for, but none
    // has had time to finish.
    RunFor(0.5, kStep);
    EXPECT_TRUE(AdsManager::adNetworks().at(1)->IsInitialized());
    EXPECT_EQ(Lines("Admob").back(), "info [Admob] Successfully initialized");
    EXPECT_EQ(Unit<AdmobInterstitial>().adUnitId, "admob-inter");
    EXPECT_EQ(Unit<AdmobMRec>().adUnitId, "admob-mrec");
    // Full-screen units load at once; the views wait for a demand.
    EXPECT_EQ(Ads("Interstitial", "load").size(), 1u);
    EXPECT_EQ(Ads("Rewarded", "load").size(), 1u);
    EXPECT_EQ(Ads("AppOpen", "load").size(), 1u);
    EXPECT_TRUE(Ads("Banner", "create").empty());
    EXPECT_TRUE(Ads("MRec", "create").empty());
}

TEST_F(AdmobAdaptersTest, EveryRequestCarriesTheStoredPersonalisedAdsChoice) {
    for (bool personalized : {true, false}) {
        SCOPED_TRACE(personalized);
        NewProcess();
        // Stored before Start, because the full-screen units build their first requests as soon as
        // the network is ready.
        MonetizationPreferences::PersonalizedAds.Set(personalized);
        Start();
        AdsManager::ShowBanner();
        AdsManager::ShowMRec();
        RunFor(1, kStep);
        std::vector<std::string> npa;
        // A request without the field is recorded as "missing", so it fails the comparison instead
        // of being skipped.
        for (const auto& r : trace.Of("ad"))
            if (r["network"] == "AdMob" && r["op"] == "load") npa.push_back(r.value("npa", "missing"));
        // Five requests are expected: three full-screen loads from the start plus the banner and
        // the medium rectangle asked for above. "0" stands for personalised ads allowed, "1" for
        // not.
        EXPECT_EQ(npa, std::vector<std::string>(5, personalized ? "0" : "1"));
    }
}

// Test ads: AdMob's sample units in place of the configured ones; there is no sample app-open unit.
TEST_F(AdmobAdaptersTest, TestAdsUseTheSampleUnitsAndLeaveTheAppOpenUnitEmpty) {
    AdUnitsConfiguration config = Config();
    // The configured ids stay in place, so the test also shows that the switch takes precedence
    // over them.
    config.TestAds = true;
    Start(config);
    AdsManager::ShowBanner();
    AdsManager::ShowMRec();
    RunFor(1, kStep);
    AdNetworkInfo samples = MonetizationConstants::GetAdmobTestAds();
    AdUnitIdInfo banner, mrec, inter, rewarded;
    ASSERT_TRUE(samples.TryGetAdUnitInfo(AdFormat::Banner, banner));
    ASSERT_TRUE(samples.TryGetAdUnitInfo(AdFormat::MRec, mrec));
    ASSERT_TRUE(samples.TryGetAdUnitInfo(AdFormat::Interstitial, inter));
    ASSERT_TRUE(samples.TryGetAdUnitInfo(AdFormat::Rewarded, rewarded));
    EXPECT_EQ(Ads("Interstitial", "load").at(0).fields["unit"], inter.AdUnitId);
    EXPECT_EQ(Ads("Rewarded", "load").at(0).fields["unit"], rewarded.AdUnitId);
    EXPECT_EQ(Ads("Banner", "create").at(0).fields["unit"], banner.AdUnitId);
    EXPECT_EQ(Ads("MRec", "create").at(0).fields["unit"], mrec.AdUnitId);
    // With no sample id for app-open the unit stays empty instead of falling back to the
    // configured "admob-appopen", and so makes no request.
    EXPECT_TRUE(Unit<AdmobAppOpen>().IsAdUnitEmpty());
    EXPECT_TRUE(Ads("AppOpen", "load").empty());
    for (const auto& r : trace.Of("ad")) {
        if (r["network"] == "AdMob") {
            EXPECT_NE(r.value("unit", ""), "admob-inter");
        }
    }
}

// ---- interstitial and rewarded: the fallback network's rules ----

TEST_F(AdmobAdaptersTest, AFailedInterstitialOrRewardedLoadIsNeverRetriedNorLoggedAndNeverOfferedAgain) {
    // The first load fails and a second would succeed, so a retry would show up both as another
    // load record and as an ad on offer.
    Profile().Fill(platform::AdFormat::Interstitial) = platform::FillRule::Sequence({false, true});
    Profile().Fill(platform::AdFormat::Rewarded) = platform::FillRule::Sequence({false, true});
    Start();
    ASSERT_EQ(Ads("Interstitial", "load-failed").size(), 1u);
    ASSERT_EQ(Ads("Rewarded", "load-failed").size(), 1u);
    // Long enough for a delayed retry to come through if there were one.
    RunFor(120, kStep);
    // Makes an interstitial due, so that the refusals below come from the missing ad and not from
    // the pause between interstitials.
    AdsManager::ResetInterstitialTime();
    int closed = 0, rewarded = 0;
    for (int i = 0; i < 3; ++i) {
        EXPECT_FALSE(AdsManager::HasInterstitial());
        EXPECT_FALSE(AdsManager::HasRewardedAd());
        AdsManager::ShowInterstitial("level_end", [&] { ++closed; });
        AdsManager::ShowRewarded("shop", [&] { ++rewarded; });
        // Even asking the unit itself, with the argument that makes the app-open unit load on
        // demand, starts no new load here.
        EXPECT_FALSE(Unit<AdmobInterstitial>().HasInterstitial(true));
        EXPECT_FALSE(Unit<AdmobRewarded>().HasRewarded(true));
        RunFor(5, kStep);
    }
    EXPECT_EQ(Ads("Interstitial", "load").size(), 1u);
    EXPECT_EQ(Ads("Rewarded", "load").size(), 1u);
    EXPECT_TRUE(Ads("Interstitial", "show").empty());
    // A refused show runs neither callback. The three toasts belong to the three rewarded
    // requests; the interstitial is refused silently.
    EXPECT_EQ(closed + rewarded, 0);
    EXPECT_EQ(trace.Of("toast").size(), 3u);
    // rfind with position 0 tests for a prefix: each AdMob line is at info level, so the failed
    // loads left no warning or error.
    for (const auto& line : Lines("Admob")) EXPECT_EQ(line.rfind("info ", 0), 0u) << line;
}

TEST_F(AdmobAdaptersTest,
       WithAppLovinRefusedTheAdmobInterstitialServesAndLoadsTheNextBeforeTheGameHearsOfTheClose) {
    Start();
    // AppLovin sits first in the list but was refused for the phone's memory, so the manager
    // passes on to AdMob.
    EXPECT_FALSE(AdsManager::adNetworks().at(0)->IsInitialized());
    ASSERT_TRUE(AdsManager::HasRewardedAd());
    AdsManager::ResetInterstitialTime();
    ASSERT_TRUE(AdsManager::HasInterstitial());
    std::thread::id closedOn;
    std::size_t recordsAtClose = 0;
    // The callback notes how many records exist when the game hears of the close. Any record with
    // a smaller index was therefore written before that moment.
    AdsManager::ShowInterstitial("level_end", [&] {
        closedOn = std::this_thread::get_id();
        recordsAtClose = trace.records.size();
    });
    ASSERT_EQ(Ads("Interstitial", "show").size(), 1u);
    // The ad's two seconds plus one more, so it ends on its own and the events that follow its
    // close have been handled.
    RunFor(Profile().adSeconds + 1, kStep);
    EXPECT_EQ(closedOn, std::this_thread::get_id());
    const auto hidden = Ads("Interstitial", "hidden");
    const auto loads = Ads("Interstitial", "load");
    ASSERT_EQ(hidden.size(), 1u);
    ASSERT_EQ(loads.size(), 2u);
    // Together the two comparisons fix the order: the ad is hidden, the next load is requested,
    // and then the game's callback runs.
    EXPECT_GT(loads[1].index, hidden[0].index);
    EXPECT_LT(loads[1].index, recordsAtClose);
    // The closed ad was destroyed before the next load.
    ASSERT_EQ(Ads("Interstitial", "destroy").size(), 1u);
    EXPECT_LT(Ads("Interstitial", "destroy")[0].index, loads[1].index);
    RunFor(1, kStep);
    EXPECT_TRUE(Unit<AdmobInterstitial>().HasInterstitial(false));

    std::vector<std::string> extras;
    for (const auto& r : trace.Named("analytics", "Extras"))
        if (r["service"] == "AppMetrica") extras.push_back(r["json"]);
    // The index is the serving network's place in the list, so AdMob reports "1". A single entry
    // is expected.
    EXPECT_EQ(extras, (std::vector<std::string>{R"({"FirstInterstitialNetworkIndex":"1"})"}));
}

// The load completion and every ad event come on the SDK's thread; the unit takes them over on the main
// thread.
TEST_F(AdmobAdaptersTest, LoadCompletionsAndAdEventsReachTheUnitsOnlyThroughTheMainThreadDispatcher) {
    // Start isn't used here because it would run past the load. At 0.5 s the request is out and
    // its answer is still to come, which leaves time to install the hook.
    AdsManager::Initialize(Config());
    RunFor(0.5, kStep);
    ASSERT_EQ(Ads("Interstitial", "load").size(), 1u);
    AdmobInterstitial& unit = Unit<AdmobInterstitial>();
    // Frame-start hooks run in order: the SDK's threads have just caught up to the frame's time when this
    // runs, and the dispatcher has not yet ticked.
    bool sawLoadedWithoutAd = false;
    // Looks for a frame in which the SDK has already recorded the load but the unit holds no ad
    // yet. A unit that took the ad directly on the SDK's thread would leave no such frame.
    rt->AddFrameStartHook([&] {
        if (!Ads("Interstitial", "loaded").empty() && !unit.interstitialAd && !sawLoadedWithoutAd)
            sawLoadedWithoutAd = true;
    });
    RunFor(0.5, kStep);
    EXPECT_TRUE(sawLoadedWithoutAd);
    EXPECT_TRUE(unit.interstitialAd);

    // The reward arrives on the SDK thread and reaches the game on the main thread.
    int rewards = 0;
    std::thread::id rewardedOn;
    AdsManager::ShowRewarded("OnPelmora_2x", [&] {
        ++rewards;
        rewardedOn = std::this_thread::get_id();
    });
    RunFor(Profile().adSeconds + 1, kStep);
    EXPECT_EQ(rewards, 1);
    // The test body runs on the main thread, so matching ids show that the reward was carried over
    // from the SDK's thread.
    EXPECT_EQ(rewardedOn, std::this_thread::get_id());
    EXPECT_EQ(Ads("Rewarded", "load").size(), 2u);
}

TEST_F(AdmobAdaptersTest, ARewardedAdClosedEarlyRunsNoRewardButStillLoadsTheNext) {
    Start();
    int rewards = 0;
    AdsManager::ShowRewarded("shop", [&] { ++rewards; });
    // A quarter of the two-second ad, well before its reward is due; the close button is then
    // pressed as a player would.
    RunFor(0.5, kStep);
    ASSERT_TRUE(CloseFullScreenAd());
    RunFor(Profile().adSeconds + 1, kStep);
    EXPECT_EQ(rewards, 0);
    EXPECT_TRUE(Ads("Rewarded", "reward").empty());
    // The load from the start and one after the early close: the next ad depends on the close, not
    // on the reward.
    EXPECT_EQ(Ads("Rewarded", "load").size(), 2u);
}

// ---- revenue ----

TEST_F(AdmobAdaptersTest, RevenueIsTheMicrosDividedInSinglePrecisionWithThePlacementOfTheLastShow) {
    std::vector<AdRevenueInfo> records;
    AnalyticsManager::AddOnAdRevenuePaidEvent([&](const AdRevenueInfo& info) { records.push_back(info); });
    AnalyticsManager::Initialize();  // Adjust joins AppMetrica
    StoreConsent();
    Start();
    // The order of the calls from here on, each followed by a wait that lets its ad pay, gives the
    // order of the expected list below.
    AdsManager::ShowBanner();
    AdsManager::ShowMRec();
    RunFor(1.5, kStep);
    AdsManager::ResetInterstitialTime();
    AdsManager::ShowInterstitial("level_end", {});
    RunFor(Profile().adSeconds + 1, kStep);
    AdsManager::ShowRewarded("OnPelmora_2x", [] {});
    RunFor(Profile().adSeconds + 1, kStep);
    // An app-open ad is held back until this pause has passed, so the test waits it out before
    // asking.
    RunFor(AdsManager::NextAppOpenDelay, kStep);
    AdsManager::ShowAppOpen();
    RunFor(Profile().adSeconds + 1, kStep);

    struct Expected {
        AdFormat format;
        std::string unit;
        std::string placement;
    };
    // The banner views have no placement of their own and report "none"; the interstitial and
    // rewarded ads repeat the name passed to the show, and the app-open ad uses the manager's
    // fixed "on_app_pause".
    const std::vector<Expected> expected{
        {AdFormat::Banner, "admob-banner", "none"},
        {AdFormat::MRec, "admob-mrec", "none"},
        {AdFormat::Interstitial, "admob-inter", "level_end"},
        {AdFormat::Rewarded, "admob-rewarded", "OnPelmora_2x"},
        {AdFormat::AppOpen, "admob-appopen", "on_app_pause"},
    };
    ASSERT_EQ(records.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(records[i].AdFormat, expected[i].format);
        EXPECT_EQ(records[i].Platform, "Admob");
        EXPECT_EQ(records[i].AdSource, "Admob_Native");
        EXPECT_EQ(records[i].AdUnitName, expected[i].unit);
        EXPECT_EQ(records[i].Currency, "USD");
        // The 32-bit float nearest to 0.001234, widened; not the double 0.001234.
        EXPECT_EQ(records[i].Revenue, 0.0012339999666437507);
        EXPECT_EQ(records[i].AdPlacement, expected[i].placement);
    }
    EXPECT_EQ(records[0].ToString().rfind("AdFormat : Banner ", 0), 0u);
    EXPECT_TRUE(records[0].ToString().ends_with("AdPlacement : none"));
    const auto revenue = trace.Of("revenue");
    // Each payment goes to both services, so five payments make ten records. Those of payment i
    // are at 2i for Adjust and 2i + 1 for AppMetrica: payment 2, the interstitial, has records 4
    // and 5.
    ASSERT_EQ(revenue.size(), 2 * expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(revenue[2 * i]["service"], "Adjust");
        EXPECT_EQ(revenue[2 * i]["source"], "admob_sdk");
        EXPECT_EQ(revenue[2 * i + 1]["service"], "AppMetrica");
    }
}

// ---- app-open ----

TEST_F(AdmobAdaptersTest, AFailedAppOpenLoadWaitsForTheNextReturnToTheForegroundToLoadAgain) {
    Profile().Fill(platform::AdFormat::AppOpen) = platform::FillRule::Sequence({false, true});
    StoreConsent();
    Start();
    ASSERT_EQ(Ads("AppOpen", "load-failed").size(), 1u);
    // The failure has to clear this flag, because a unit that still believed it was loading would
    // ignore the next demand.
    EXPECT_FALSE(Unit<AdmobAppOpen>().isLoadingAd);
    EXPECT_FALSE(Unit<AdmobAppOpen>().appOpenAd);
    // Waits well past the app-open pause. The load count stays at one, so time alone doesn't bring
    // a retry, and the pause can't be what blocks the demand that follows.
    RunFor(AdsManager::NextAppOpenDelay + 20, kStep);
    EXPECT_EQ(Ads("AppOpen", "load").size(), 1u);

    // The return finds nothing ready and asks for a load; while it is in flight nothing more is asked.
    AdsManager::ShowAppOpen();
    EXPECT_TRUE(Unit<AdmobAppOpen>().isLoadingAd);
    EXPECT_FALSE(Unit<AdmobAppOpen>().HasAppOpen(true));
    AdsManager::ShowAppOpen();
    // The first demand started load number two; the HasAppOpen call and the repeated demand, both
    // made while it was in flight, added nothing.
    EXPECT_EQ(Ads("AppOpen", "load").size(), 2u);
    EXPECT_TRUE(Ads("AppOpen", "show").empty());
    RunFor(1, kStep);
    AdsManager::ShowAppOpen();
    ASSERT_EQ(Ads("AppOpen", "show").size(), 1u);
    EXPECT_EQ(trace.CountLogs("[Admob] Appopen Showed: on_app_pause"), 1u);
}

TEST_F(AdmobAdaptersTest, AppOpenHidesTheWantedViewsAndAfterTheCloseShowsThemAgainAndLoadsTheNext) {
    StoreConsent();
    Start();
    AdsManager::ShowBanner();
    RunFor(AdsManager::NextAppOpenDelay, kStep);
    ASSERT_TRUE(BannerVisible(Unit<AdmobBanner>().bannerView));
    AdsManager::ShowAppOpen();
    // Halfway through the two-second ad, so what follows is the state while it covers the screen.
    RunFor(1, kStep);
    EXPECT_TRUE(Unit<AdmobAppOpen>().isAppOpenVisible);
    EXPECT_FALSE(BannerVisible(Unit<AdmobBanner>().bannerView));
    // Asking during the show answers no and starts no load, which the unchanged count on the next
    // line confirms.
    EXPECT_FALSE(Unit<AdmobAppOpen>().HasAppOpen(true));
    EXPECT_EQ(Ads("AppOpen", "load").size(), 1u);

    // Carries the time past the end of the ad. By then the shown ad has been destroyed, the banner
    // is back and a second load has been requested.
    RunFor(Profile().adSeconds, kStep);
    EXPECT_EQ(trace.CountLogs("[Admob] Appopen Closed"), 1u);
    EXPECT_FALSE(Unit<AdmobAppOpen>().isAppOpenVisible);
    EXPECT_TRUE(BannerVisible(Unit<AdmobBanner>().bannerView));
    EXPECT_EQ(Ads("AppOpen", "destroy").size(), 1u);
    EXPECT_EQ(Ads("AppOpen", "load").size(), 2u);
}

// A failed show only forgets the ad: the banners hidden for it stay hidden and
// nothing loads until the next return to the foreground.
TEST_F(AdmobAdaptersTest, AnAppOpenAdThatFailsToShowLeavesTheWantedBannerHidden) {
    StoreConsent();
    Start();
    AdsManager::ShowBanner();
    RunFor(1, kStep);
    ASSERT_TRUE(BannerVisible(Unit<AdmobBanner>().bannerView));
    // Another full-screen ad holds the screen, so the app-open show fails.
    AdsManager::ResetInterstitialTime();
    AdsManager::ShowInterstitial("level_end", {});
    RunFor(0.5, kStep);
    ASSERT_TRUE(platform::admob::IsFullScreenAdShowing());
    // Called on the unit directly, which goes round the manager's own checks and leads to a failed
    // show while the interstitial holds the screen.
    Unit<AdmobAppOpen>().ShowAppOpen("on_app_pause");
    RunFor(0.5, kStep);
    ASSERT_EQ(Ads("AppOpen", "display-failed").size(), 1u);
    EXPECT_FALSE(Unit<AdmobAppOpen>().appOpenAd);
    EXPECT_FALSE(Unit<AdmobAppOpen>().isAppOpenVisible);
    RunFor(Profile().adSeconds + 5, kStep);
    // The manager still remembers that the banner was active, yet its status is off. Since nothing
    // reported a closed app-open ad, nothing brought the banner back, even after the interstitial
    // ended.
    EXPECT_FALSE(AdsManager::BannerStatus());
    EXPECT_TRUE(AdsManager::BannerWasActive());
    EXPECT_FALSE(BannerVisible(Unit<AdmobBanner>().bannerView));
    EXPECT_EQ(Ads("AppOpen", "load").size(), 1u);
    // The next demand loads again.
    EXPECT_FALSE(Unit<AdmobAppOpen>().HasAppOpen(true));
    EXPECT_EQ(Ads("AppOpen", "load").size(), 2u);
}

TEST_F(AdmobAdaptersTest, ArmedShowOnLoadShowsTheFirstLoadedAdOnceForBothNetworks) {
    StoreConsent();
    AdUnitsConfiguration config = Config();
    config.ShowAppopenOnLoad = true;
    Start(config);
    const auto shows = Ads("AppOpen", "show");
    ASSERT_EQ(shows.size(), 1u);
    // Armed once when the networks are built and disarmed by the first show. The second line
    // covers both units, as the two flag checks below confirm, even though AppLovin never started
    // here.
    EXPECT_EQ(Lines("SDK"), (std::vector<std::string>{
                                "info [SDK] ShowAppOpenOnLoad : True",
                                "info [SDK] ShowAppOpenOnLoad : False",
                            }));
    EXPECT_EQ(trace.CountLogs("[Admob] Appopen Showed: on_first_load"), 1u);
    EXPECT_FALSE(Unit<AdmobAppOpen>().showAppOpenOnLoad);
    EXPECT_FALSE(Unit<ApplovinAppopen>(0).showAppOpenOnLoad);
    // Long enough for the shown ad to close and the next one to load. Two ads loaded but one shown
    // means that the disarmed flag kept the second from appearing by itself.
    RunFor(Profile().adSeconds + 2, kStep);
    EXPECT_EQ(Ads("AppOpen", "loaded").size(), 2u);
    EXPECT_EQ(Ads("AppOpen", "show").size(), 1u);
}

// ---- banner and medium rectangle ----

TEST_F(AdmobAdaptersTest, TheFirstShowLoadsTheBannerAndItsCompletionShowsIt) {
    Start();
    AdsManager::ShowBanner();
    // The first demand builds the view and starts its load without showing anything; the repeated
    // one below is turned away with a warning and creates no second view.
    EXPECT_EQ(Lines("Admob").back(), "info [Admob] Banner is loading with size Adaptive");
    ASSERT_TRUE(Unit<AdmobBanner>().bannerView);
    EXPECT_FALSE(BannerVisible(Unit<AdmobBanner>().bannerView));
    AdsManager::ShowBanner();
    EXPECT_EQ(Lines("Admob").back(), "warning [Admob] Banner is already loading");
    EXPECT_EQ(Ads("Banner", "create").size(), 1u);
    const auto create = Ads("Banner", "create").at(0).fields;
    EXPECT_EQ(create["position"], "Top");

    // Covers the 0.5 s load. No further ShowBanner is made, so the visible banner comes from the
    // earlier demand being remembered.
    RunFor(1, kStep);
    EXPECT_TRUE(Unit<AdmobBanner>().hasBanner);
    EXPECT_TRUE(Unit<AdmobBanner>().IsBannerActive());
    EXPECT_TRUE(BannerVisible(Unit<AdmobBanner>().bannerView));
    EXPECT_EQ(Unit<AdmobBanner>().bannerView->GetAdSize(),
              platform::admob::AdSize::GetCurrentOrientationAnchoredAdaptiveBannerAdSizeWithWidth(
                  platform::admob::AdSize::FullWidth));

    // Hidden and shown again on the same view.
    AdsManager::HideBanner();
    EXPECT_FALSE(BannerVisible(Unit<AdmobBanner>().bannerView));
    AdsManager::ShowBanner();
    EXPECT_TRUE(BannerVisible(Unit<AdmobBanner>().bannerView));
    EXPECT_EQ(Ads("Banner", "create").size(), 1u);
}

TEST_F(AdmobAdaptersTest, AnUnwantedBannerIsHiddenWhenItLoadsAndTheStandardSizeIsUsedForSimpleBanners) {
    AdUnitsConfiguration config = Config();
    config.BannerSettings.bannerSize = BannerSize::Simple_320x50;
    Start(config);
    // Asking is itself a demand: the answer is no, but the view now exists and is loading, so the
    // next line can read its size.
    ASSERT_FALSE(Unit<AdmobBanner>().HasBanner());
    EXPECT_EQ(Unit<AdmobBanner>().bannerView->GetAdSize(), platform::admob::AdSize::Banner());
    RunFor(1, kStep);
    EXPECT_TRUE(Unit<AdmobBanner>().hasBanner);
    // ShowBanner was never called, so the load leaves a banner that is ready but hidden.
    EXPECT_FALSE(Unit<AdmobBanner>().IsBannerActive());
    EXPECT_FALSE(BannerVisible(Unit<AdmobBanner>().bannerView));
    EXPECT_EQ(trace.CountLogs("[Admob] Banner is loading with size Simple_320x50"), 1u);
}

TEST_F(AdmobAdaptersTest, DestroyedViewsAreBuiltAnewOnTheNextShowEvenWhenDestroyedMidLoad) {
    Start();
    AdsManager::ShowBanner();
    AdsManager::ShowMRec();
    RunFor(1, kStep);
    ASSERT_TRUE(BannerVisible(Unit<AdmobBanner>().bannerView));
    ASSERT_TRUE(BannerVisible(Unit<AdmobMRec>().mrecView));
    AdsManager::DestroyBanner();
    AdsManager::DestroyMRec();
    // Destroying drops the view altogether, unlike hiding, after which the next show reuses the
    // same one.
    EXPECT_FALSE(Unit<AdmobBanner>().bannerView);
    EXPECT_FALSE(Unit<AdmobMRec>().mrecView);
    EXPECT_EQ(Ads("Banner", "destroy").size(), 1u);
    EXPECT_EQ(Ads("MRec", "destroy").size(), 1u);

    AdsManager::ShowBanner();
    AdsManager::ShowMRec();
    EXPECT_EQ(Ads("Banner", "create").size(), 2u);
    EXPECT_EQ(Ads("MRec", "create").size(), 2u);
    // Destroyed while loading: the answer never comes, and the next show must not wait for it.
    AdsManager::DestroyBanner();
    AdsManager::DestroyMRec();
    // Goes past the moment when the abandoned load would have answered, so a late answer would
    // have had its chance to interfere.
    RunFor(1, kStep);
    AdsManager::ShowBanner();
    AdsManager::ShowMRec();
    // A third view is built at once, which requires that destroying also ended the loading state.
    // Otherwise the show would have stopped at the "is already loading" warning counted at the
    // end.
    EXPECT_EQ(Ads("Banner", "create").size(), 3u);
    EXPECT_EQ(Ads("MRec", "create").size(), 3u);
    RunFor(1, kStep);
    EXPECT_TRUE(BannerVisible(Unit<AdmobBanner>().bannerView));
    EXPECT_TRUE(BannerVisible(Unit<AdmobMRec>().mrecView));
    EXPECT_EQ(trace.CountLogs("is already loading"), 0u);
}

TEST_F(AdmobAdaptersTest, AFailedViewLoadIsLoggedAndOnlyTheNextShowLoadsAgain) {
    // Fails the first load of each view and fills the second, so that the recovery at the next
    // show can be told apart from a retry in between.
    Profile().Fill(platform::AdFormat::Banner) = platform::FillRule::Sequence({false, true});
    Profile().Fill(platform::AdFormat::MRec) = platform::FillRule::Sequence({false, true});
    Start();
    AdsManager::ShowBanner();
    AdsManager::ShowMRec();
    RunFor(1, kStep);
    EXPECT_EQ(trace.CountLogs("[Admob] Banner failed to load."), 1u);
    EXPECT_EQ(trace.CountLogs("[Admob] MRec failed to load."), 1u);
    EXPECT_FALSE(Unit<AdmobBanner>().isLoading);
    EXPECT_FALSE(Unit<AdmobBanner>().hasBanner);
    // Neither view loads again on its own during these 30 s.
    RunFor(30, kStep);
    EXPECT_EQ(Ads("Banner", "load").size(), 1u);
    EXPECT_EQ(Ads("MRec", "load").size(), 1u);

    AdsManager::ShowBanner();
    AdsManager::ShowMRec();
    RunFor(1, kStep);
    // The failed view isn't reloaded; the next show builds a new one.
    EXPECT_EQ(Ads("Banner", "create").size(), 2u);
    EXPECT_TRUE(BannerVisible(Unit<AdmobBanner>().bannerView));
    EXPECT_TRUE(BannerVisible(Unit<AdmobMRec>().mrecView));
    std::vector<std::string> errors;
    for (const auto& line : Lines("Admob"))
        if (line.starts_with("error")) errors.push_back(line);
    // Comparing the full list shows one error per failed load and none from the successful round.
    EXPECT_EQ(errors, (std::vector<std::string>{"error [Admob] Banner failed to load.",
                                                "error [Admob] MRec failed to load."}));
}

TEST_F(AdmobAdaptersTest, PositionsMapToAdmobsAnchorsWithEverythingElseAtTheBottom) {
    Start();
    AdsManager::ShowBanner();
    AdsManager::ShowMRec();
    RunFor(1, kStep);
    using platform::admob::AdPosition;
    // Given as integers so that values outside the named positions can be tried too: -1 must land
    // at the bottom, like 7 and 8, for which AdMob has no matching anchor.
    const std::vector<std::pair<int, AdPosition>> cases{
        {0, AdPosition::Top},     {1, AdPosition::TopLeft},    {2, AdPosition::TopRight},
        {3, AdPosition::Bottom},  {4, AdPosition::BottomLeft}, {5, AdPosition::BottomRight},
        {6, AdPosition::Center},  {7, AdPosition::Bottom},     {8, AdPosition::Bottom},
        {-1, AdPosition::Bottom},
    };
    for (const auto& [value, expected] : cases) {
        SCOPED_TRACE(value);
        // Moves the view that is already showing, and its anchor can be read at once without
        // running a frame.
        AdsManager::RepositionMRec(static_cast<MRecPosition>(value));
        EXPECT_EQ(Unit<AdmobMRec>().mrecView->Position(), expected);
        AdsManager::RepositionBanner(static_cast<BannerPosition>(value));
        EXPECT_EQ(Unit<AdmobBanner>().bannerView->Position(), expected);
    }
    // A new view takes the stored position.
    AdsManager::DestroyMRec();
    // There is no view to move at this point, so the position has to be kept for the view that the
    // next show builds. CenterLeft has no AdMob anchor and becomes "Bottom".
    AdsManager::RepositionMRec(MRecPosition::CenterLeft);
    AdsManager::ShowMRec();
    EXPECT_EQ(Ads("MRec", "create").back().fields["position"], "Bottom");
}

// Where both networks have a banner, AppLovin's wins once it has loaded, replacing a showing AdMob banner.
TEST_F(AdmobAdaptersTest, ALaterAppLovinBannerReplacesTheShowingAdmobBanner) {
    // Enough memory for AppLovin to start, unlike the 2048 set by Prepare.
    platform::Phone::Current().SetSystemMemorySize(4096);
    platform::Device().profile.applovin.latency = 0.5;
    // AppLovin's load is much slower than AdMob's 0.5 s: at 2 s AdMob's banner is alone on screen,
    // and by 5 s AppLovin's has loaded and taken over.
    platform::Device().profile.applovin.loadLatency = 3.0;
    Start();
    AdsManager::ShowBanner();
    RunFor(1, kStep);
    ASSERT_TRUE(BannerVisible(Unit<AdmobBanner>().bannerView));
    EXPECT_FALSE(platform::applovin::MaxSdk::BannerState("max-banner").visible);
    RunFor(3, kStep);
    EXPECT_TRUE(platform::applovin::MaxSdk::BannerState("max-banner").visible);
    EXPECT_FALSE(BannerVisible(Unit<AdmobBanner>().bannerView));
    EXPECT_FALSE(Unit<AdmobBanner>().IsBannerActive());
}

TEST_F(AdmobAdaptersTest, AClickedBannerRestartsTheAppOpenPause) {
    Start();
    AdsManager::ShowBanner();
    // Past the app-open pause, so a restart caused by the click can be seen in the timer.
    RunFor(AdsManager::NextAppOpenDelay + 1, kStep);
    const float before = AdsManager::AppOpenTimer();
    auto views = engine::UI::FindButtons(platform::ads::kClickHandler);
    // The banner is the one ad on screen, so its click handler is the sole match.
    ASSERT_EQ(views.size(), 1u);
    ASSERT_TRUE(views.front().button->Click());
    RunFor(0.5, kStep);
    EXPECT_EQ(Ads("Banner", "click").size(), 1u);
    // Only half a second has run since the first reading, so a rise of more than 1 can't be time
    // passing; the click itself has moved the timer.
    EXPECT_GT(AdsManager::AppOpenTimer(), before + 1);
}

// ---- the first-touch guard ----

TEST_F(AdmobAdaptersTest, TheFirstTouchOnAGuardedScreenCancelsShowOnLoadForBothNetworks) {
    platform::Phone::Current().SetSystemMemorySize(4096);
    platform::Device().profile.applovin.latency = 0.5;
    platform::Device().profile.applovin.loadLatency = 3.0;
    // Both networks are ready at 0.5 s and load at 3.5 s, so a touch shortly after 1 s comes while
    // both are armed and neither has an ad.
    Profile().loadLatency = 3.0;
    StoreConsent();
    AdUnitsConfiguration config = Config();
    config.ShowAppopenOnLoad = true;
    AdsManager::Initialize(config);
    engine::GameObject* guard = rt->CreateObject("Guard");
    guard->AddComponent<AvoidAppOpen>();
    RunFor(1, kStep);
    ASSERT_TRUE(Unit<AdmobAppOpen>().showAppOpenOnLoad);
    ASSERT_TRUE(Unit<ApplovinAppopen>(0).showAppOpenOnLoad);
    EXPECT_TRUE(guard->activeSelf());

    // Press and release are both injected before the next frame, like a quick tap. The two frames
    // after them let the guard notice it.
    engine::Input::InjectTouch(0, {100, 100}, true);
    engine::Input::InjectTouch(0, {100, 100}, false);
    Frames(2, kStep);
    // The flag is static and shared by all guards, which is how the guard created later knows that
    // the first touch has already happened.
    EXPECT_FALSE(AvoidAppOpen::flag());
    EXPECT_FALSE(guard->activeSelf());
    EXPECT_FALSE(Unit<AdmobAppOpen>().showAppOpenOnLoad);
    EXPECT_FALSE(Unit<ApplovinAppopen>(0).showAppOpenOnLoad);
    EXPECT_EQ(Lines("SDK").back(), "info [SDK] ShowAppOpenOnLoad : False");

    // Takes the time well past 3.5 s. Both ads do load, which shows that the touch cancels the
    // showing and not the loading.
    RunFor(5, kStep);
    EXPECT_EQ(Ads("AppOpen", "loaded").size(), 1u);
    EXPECT_EQ(Ads("AppOpen", "loaded", "AppLovin").size(), 1u);
    EXPECT_TRUE(Ads("AppOpen", "show").empty());
    EXPECT_TRUE(Ads("AppOpen", "show", "AppLovin").empty());

    // A guard on a later screen switches itself off as it becomes active, and later touches change nothing.
    trace.Clear();
    engine::GameObject* later = rt->CreateObject("LaterGuard");
    later->AddComponent<AvoidAppOpen>();
    // No frame has run since the component was added, so the guard must have switched itself off
    // while being activated.
    EXPECT_FALSE(later->activeSelf());
    engine::Input::InjectTouch(0, {100, 100}, true);
    engine::Input::InjectTouch(0, {100, 100}, false);
    Frames(2, kStep);
    // A repeated touch must not disarm again, which would write another ShowAppOpenOnLoad line
    // after the trace was cleared.
    EXPECT_TRUE(Lines("SDK").empty());
}

}  // namespace
