// The ads manager on the real frame loop with two fake networks (AppLovin first, AdMob second): pacing of
// interstitials and app-open ads, the rewarded flow, the "Extras" event, show-on-load and the wanted banner
// and medium-rectangle states.
#include "monetization/ads/ads_manager.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <regex>
#include <string>
#include <vector>

#include "engine/runtime.h"
#include "monetization/ads/ad_network_admob.h"
#include "monetization/ads/ad_network_applovin.h"
#include "monetization/ads/admob_app_open.h"
#include "monetization/ads/admob_mrec.h"
#include "monetization/ads/applovin_interstitial.h"
#include "monetization/ads/applovin_mrec.h"
#include "monetization/core/monetization_constants.h"
#include "monetization/core/monetization_preferences.h"
#include "monetization/services/analytics_manager.h"
#include "monetization/services/remote_config_manager.h"
#include "platform/device.h"
#include "platform/phone.h"
#include "tests/monetization/ads/fake_ad_network.h"
#include "tests/support/trace_recorder.h"

namespace {

using namespace shiftrace::testing::ads;
using Monetization::Runtime::Analytics::AnalyticsManager;
using Monetization::Runtime::Configurations::MonetizationPreferences;
using Monetization::Runtime::RemoteConfig::RemoteConfigManager;

// Exact in binary, so timer comparisons land on the boundary itself.
constexpr double kStep = 0.25;

// Runs the ads manager through whole ad flows in quarter-second frames and checks what it tells
// two fake networks. A typical test starts the ads, marks fake units as ready or loaded, calls the
// static manager and steps a frame so that callbacks reach the game. Results are read from one
// journal shared by both fakes, which also fixes the order of calls across networks, and from the
// trace of log lines, toasts and analytics events. Stored consent and session count must be set
// before the networks are built when show-on-load matters, because arming is decided then.
class AdsManagerTest : public shiftrace::testing::TracedEngineTest {
protected:
    void SetUp() override {
        TracedEngineTest::SetUp();
        AnalyticsManager::Create();
        // The fakes write into the fixture's own members, so a test reaches each unit through max
        // and admob once the manager has asked for the networks.
        UseFakeNetworks(max, admob, journal);
    }
    void TearDown() override {
        platform::Device().sdk.Shutdown();
        EngineTest::TearDown();
    }

    // The next launch of the app, with fresh fakes.
    void NewProcess() {
        // Process-wide state such as the once-per-process "Extras" event has to start afresh, so
        // table tests call this at the top of every case.
        Relaunch();
        journal.clear();
        // Clearing the fakes also empties max.service. StartAds waits for that pointer, so a
        // leftover one would end its wait before the new networks exist.
        max = {};
        admob = {};
        AnalyticsManager::Create();
        UseFakeNetworks(max, admob, journal);
    }

    // Unscaled time keeps running at time scale 0. Interstitial pacing is compared with this
    // clock, app-open pacing with the scaled rt->time().time.
    double Now() const { return rt->time().unscaledTime; }
    void Step(int n = 1) { Frames(n, kStep); }
    // Stops on the first frame at or after the target. The small tolerance keeps a rounding error
    // in a computed target from costing one frame too many, which would hide the difference
    // between "at the limit" and "just past it".
    void StepUntil(double unscaled) {
        while (Now() < unscaled - 1e-9) rt->Frame(kStep);
    }

    // Initialize() now; steps until the networks are built; the networks named report ready.
    void StartAds(bool maxReady = true, bool admobReady = true) {
        // Initialize() without a configuration builds the networks after a delay, so the fakes are
        // still empty when it returns. The overload that takes a configuration fills them before
        // it returns, and tests using it do not step first.
        AdsManager::Initialize();
        while (!max.service) Step();
        // Taken before the ready reports and the extra frame below, so on return the clock stands
        // at builtAt + 0.25.
        builtAt = Now();
        if (maxReady) max.service->ReportReady();
        if (admobReady) admob.service->ReportReady();
        // One frame lets the ready reports take effect before the test goes on.
        Step();
    }

    // The override is in force on return, with no frame needed. What was computed earlier from the
    // old values, such as a running pause, is a separate matter.
    void SetRemote(const std::string& json) {
        RemoteConfigManager::AddOrUpdateValue(RemoteConfigManager::REMOTE_KEY, json);
        RemoteConfigManager::CreateAndUpdateConfig();
    }
    // The default of 2 sessions together with consent meets both conditions for show-on-load. Pass
    // 1 to permit app-open ads without arming show-on-load.
    static void StoreConsent(int sessionCount = 2) {
        MonetizationPreferences::HasUserConsent_UMP.Set(true);
        MonetizationPreferences::SessionCount.Set(sessionCount);
    }

    // The parameters of every "Extras" event, as sent to AppMetrica.
    std::vector<nlohmann::json> Extras() const {
        std::vector<nlohmann::json> out;
        // The service filter keeps one record per event even if another service records it too.
        // The payload is stored as a string holding JSON, hence the second parse.
        for (const auto& r : trace.Named("analytics", "Extras"))
            if (r.value("service", "") == "AppMetrica")
                out.push_back(nlohmann::json::parse(r["json"].get<std::string>()));
        return out;
    }
    // The duration is folded into the text, so one comparison checks both the message and how long
    // it stays.
    std::vector<std::string> Toasts() const {
        std::vector<std::string> out;
        for (const auto& r : trace.Of("toast"))
            out.push_back(r["text"].get<std::string>() + (r["long"].get<bool>() ? " (long)" : " (short)"));
        return out;
    }
    // Native lines of the layer that contain `text`.
    std::vector<std::string> Lines(const std::string& text) const {
        std::vector<std::string> out;
        // With true the lines carry their level, as in "info [SDK] ...", so expectations built on
        // this helper also check the severity. NativeLines() without it leaves the level out.
        for (const auto& line : trace.NativeLines(true))
            if (line.find(text) != std::string::npos) out.push_back(line);
        return out;
    }

    // Holds entries such as "max banner hide" in call order. Tests clear it before a step whose
    // exact sequence they compare.
    Journal journal;
    // max plays AppLovin, index 0 in the manager's order, and admob plays AdMob, index 1.
    FakeNetwork max, admob;
    // Unscaled time of the frame in which StartAds found the networks built. Tests that call
    // Initialize themselves with a configuration leave it at 0.
    double builtAt = 0;
};

// Probes the 10 s delay from both sides: 0.25 s before the limit, exactly on it, and 1 s past it.
// The unit has an ad ready throughout, so each refusal comes from the timer alone.
TEST_F(AdsManagerTest, TheFirstInterstitialIsDueStrictlyAfterTheDelayFromTheNetworksBuild) {
    const double initializedAt = Now();
    StartAds();
    EXPECT_DOUBLE_EQ(builtAt - initializedAt, 2.0);
    EXPECT_EQ(trace.CountLogs("[SDK] Added action 'Initializing Ads' to be invoked after 2s delay"), 1u);
    max.interstitial->ready = true;
    int closed = 0;

    // One step short of the limit: 10 - 9.75 leaves the 0.25 that the log line reports.
    StepUntil(builtAt + 9.75);
    // The next check compares the complete log, so lines from start-up have to go first.
    trace.Clear();
    AdsManager::ShowInterstitial("level_end", [&] { ++closed; });
    EXPECT_EQ(trace.NativeLines(),
              (std::vector<std::string>{"[SDK] ReadyForNextInterstitial : False, TimeLeft : 0.25"}));

    // Exactly on the limit nothing is left, yet the answer is still no. A comparison that accepts
    // equality would fail here.
    StepUntil(builtAt + 10.0);
    EXPECT_FALSE(AdsManager::ReadyForNextInterstitial());
    EXPECT_FALSE(AdsManager::HasInterstitial());
    AdsManager::ShowInterstitial("level_end", [&] { ++closed; });
    EXPECT_EQ(Lines("ReadyForNextInterstitial").back(),
              "info [SDK] ReadyForNextInterstitial : False, TimeLeft : 0.00");
    EXPECT_TRUE(journal.empty());
    // One second of frames gives a callback queued by mistake the chance to arrive.
    Step(4);
    EXPECT_EQ(closed, 0);  // a refused show never calls back

    EXPECT_TRUE(AdsManager::HasInterstitial());
    EXPECT_EQ(Lines("ReadyForNextInterstitial").back(),
              "info [SDK] ReadyForNextInterstitial : True, TimeLeft : 0.00");
    AdsManager::ShowInterstitial("level_end", [&] { ++closed; });
    EXPECT_EQ(journal, (std::vector<std::string>{"max interstitial show level_end"}));
}

// Covers the order of events at a close. The game's callback runs first and still sees the old
// timer, then the manager starts a new pause measured from the close. With a show at t, the close
// arrives at t + 5.25, so the pause ends at t + 15.25 and the first eligible frame is t + 15.5.
TEST_F(AdsManagerTest, AClosedInterstitialCallsTheGameFirstThenRestartsThePauseFromTheClose) {
    StartAds();
    AdsManager::ResetInterstitialTime();  // eligible at once
    max.interstitial->ready = true;
    // -1 can be neither the reset timer nor a clock value, so a callback that never ran cannot
    // pass the check for 0.
    float timerSeenByTheGame = -1;
    int closed = 0;
    AdsManager::ShowInterstitial("level_end", [&] {
        ++closed;
        timerSeenByTheGame = AdsManager::InterstitialTimer();
    });
    ASSERT_EQ(journal.size(), 1u);
    const double shownAt = Now();

    Step(20);  // the ad is on screen for 5 s
    const int loadsBefore = max.interstitial->loads;
    max.interstitial->Close();
    EXPECT_EQ(closed, 0);  // closes arrive through the dispatcher
    Step();
    // The moment that counts is the frame in which the dispatcher delivers the close, one step
    // after Close() was called on the fake.
    const double closedAt = Now();
    EXPECT_EQ(closed, 1);
    EXPECT_EQ(max.interstitial->loads, loadsBefore + 1);
    EXPECT_EQ(timerSeenByTheGame, 0.0f) << "the pause restarted before the game's callback";
    EXPECT_FLOAT_EQ(AdsManager::InterstitialTimer(), static_cast<float>(closedAt + 10));

    max.interstitial->ready = true;
    // Had the pause been measured from the show, it would be over by now. Measured from the close,
    // 5 s still remain.
    StepUntil(shownAt + 10.25);
    EXPECT_FALSE(AdsManager::ReadyForNextInterstitial()) << "paced from the show, not the close";
    StepUntil(closedAt + 10.0);
    EXPECT_FALSE(AdsManager::ReadyForNextInterstitial());
    Step();
    EXPECT_TRUE(AdsManager::ReadyForNextInterstitial());

    // The game may restart or end the pause at will; the close callback is optional.
    AdsManager::ExtendInterstitialTime();
    EXPECT_FALSE(AdsManager::HasInterstitial());
    AdsManager::ResetInterstitialTime();
    // Without a callback the close must still be handled: the counter stays at 1 and the pause
    // restarts all the same.
    AdsManager::ShowInterstitial("next_level", nullptr);
    EXPECT_EQ(journal.back(), "max interstitial show next_level");
    max.interstitial->Close();
    Step();
    EXPECT_EQ(closed, 1);
    EXPECT_FLOAT_EQ(AdsManager::InterstitialTimer(), static_cast<float>(Now() + 10));
}

// The new delay applies from the restart that follows it: ExtendInterstitialTime reads 3 from the
// configuration and sets the timer to now + 3 instead of the default now + 10.
TEST_F(AdsManagerTest, TheRemoteDelayIsReadWhenThePauseRestarts) {
    StartAds();
    SetRemote(R"({"NextInterstitialDelay": 3})");
    AdsManager::ExtendInterstitialTime();
    EXPECT_FLOAT_EQ(AdsManager::InterstitialTimer(), static_cast<float>(Now() + 3));
}

// "Extras" goes out once per process, with the index of the network that served the first interstitial.
TEST_F(AdsManagerTest, ExtrasNamesTheNetworkOfTheFirstInterstitialOnlyOnce) {
    // maxStarted says whether AppLovin reports ready at start-up, maxReady whether its unit holds
    // an ad. The last row sets maxReady without maxStarted, to show that a network that has not
    // started is passed over even when its unit claims an ad.
    struct Case {
        const char* name;
        bool maxStarted, maxReady;
        const char* servedBy;
        const char* index;
    };
    const Case cases[] = {
        {"both ready: AppLovin first", true, true, "max", "0"},
        {"AppLovin has none ready", true, false, "admob", "1"},
        {"AppLovin never started (refused on a small device)", false, true, "admob", "1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        NewProcess();
        StartAds(c.maxStarted, true);
        AdsManager::ResetInterstitialTime();
        max.interstitial->ready = c.maxReady;
        admob.interstitial->ready = true;
        // Read after start-up, so that only loads caused by the show are counted.
        const int maxLoads = max.interstitial->loads;
        AdsManager::ShowInterstitial("p1", nullptr);
        ASSERT_EQ(journal, (std::vector<std::string>{std::string(c.servedBy) + " interstitial show p1"}));
        // The walk asked the started AppLovin unit that had nothing for a load.
        EXPECT_EQ(max.interstitial->loads, maxLoads + (c.maxStarted && !c.maxReady ? 1 : 0));
        // Stops the test before Extras()[0] is read from an empty list.
        ASSERT_EQ(Extras().size(), 1u);
        EXPECT_EQ(Extras()[0], (nlohmann::json{{"FirstInterstitialNetworkIndex", c.index}}));

        // Later interstitials, from either network, send nothing more.
        for (bool maxReady : {false, true}) {
            // Clears any pause, so a show cannot be refused for pacing and leave the "Extras"
            // count unchanged for the wrong reason.
            AdsManager::ResetInterstitialTime();
            max.interstitial->ready = maxReady;
            admob.interstitial->ready = true;
            AdsManager::ShowInterstitial("later", nullptr);
        }
        // The first show plus two later ones. That all three took place is what gives the
        // unchanged event count below its meaning.
        EXPECT_EQ(journal.size(), 3u);
        EXPECT_EQ(Extras().size(), 1u);
    }
}

// Separates asking from showing. HasInterstitial must have no side effect, while a show that finds
// nothing requests a load and otherwise leaves no trace: no callback, no "Extras" event, no longer
// app-open pause.
TEST_F(AdsManagerTest, NoInterstitialReadyShowsNothingAndSendsNothing) {
    StartAds();
    AdsManager::ResetInterstitialTime();
    const int loads = max.interstitial->loads;
    EXPECT_FALSE(AdsManager::HasInterstitial());
    EXPECT_EQ(max.interstitial->loads, loads) << "HasInterstitial only checks";
    int closed = 0;
    AdsManager::ShowInterstitial("level_end", [&] { ++closed; });
    EXPECT_EQ(max.interstitial->loads, loads + 1) << "a show asks the network that has nothing for a load";
    Step(4);
    EXPECT_TRUE(journal.empty());
    EXPECT_EQ(closed, 0);
    EXPECT_TRUE(Extras().empty());
    // 10 is the timer's starting value. A successful show would have moved it to game time + 10,
    // which is above 12 at this point.
    EXPECT_FLOAT_EQ(AdsManager::AppOpenTimer(), 10.0f) << "the app-open pause is extended only by a show";
}

// The two refusals have separate messages, and connectivity is checked first: while offline the
// user gets the connection toast although AppLovin has an ad ready.
TEST_F(AdsManagerTest, RewardedFlowToastsWhenOfflineOrNothingIsReady) {
    StartAds();
    int rewards = 0;
    auto reward = [&] { ++rewards; };

    max.rewarded->ready = true;
    platform::Phone::Current().SetNetworkReachable(false);
    AdsManager::ShowRewarded("shop", reward);
    EXPECT_EQ(Toasts(), (std::vector<std::string>{"Sorry, No Internet Connection! (long)"}));

    platform::Phone::Current().SetNetworkReachable(true);
    max.rewarded->ready = false;
    // Counted after the offline attempt, so the increases below belong to the attempt that found
    // no ad.
    const int maxLoads = max.rewarded->loads, admobLoads = admob.rewarded->loads;
    EXPECT_FALSE(AdsManager::HasRewardedAd());
    EXPECT_EQ(max.rewarded->loads, maxLoads) << "HasRewardedAd only checks";
    AdsManager::ShowRewarded("shop", reward);
    EXPECT_EQ(Toasts().back(), "Video Ad not Available! (short)");
    // With no ad anywhere the walk reaches both networks, and each one is asked for exactly one
    // load.
    EXPECT_EQ(max.rewarded->loads, maxLoads + 1);
    EXPECT_EQ(admob.rewarded->loads, admobLoads + 1);

    Step(4);
    EXPECT_TRUE(journal.empty());
    EXPECT_EQ(rewards, 0);
    // One toast for each refused show; the later frames and the HasRewardedAd query add none.
    EXPECT_EQ(Toasts().size(), 2u);
}

// The interstitial pause restarts only if the reward was earned and the remote setting asks for
// it. The three rows cover both conditions met and each one missing in turn.
TEST_F(AdsManagerTest, AnEarnedRewardCallsTheGameAndRestartsTheInterstitialPauseWhenConfigured) {
    struct Case {
        const char* name;
        bool delayOnRewarded;
        bool earn;
    };
    const Case cases[] = {
        {"earned, pause restarted", true, true},
        {"earned, pause left alone", false, true},
        {"closed early", true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        NewProcess();
        StartAds();
        SetRemote(c.delayOnRewarded ? R"({"DelayInterstitialOnRewardedAd": true})"
                                    : R"({"DelayInterstitialOnRewardedAd": false})");
        // Puts the timer at 0, so a value other than 0 at the end can only come from the rewarded
        // flow.
        AdsManager::ResetInterstitialTime();
        // Both networks could serve the ad, so the journal also shows that AppLovin is preferred.
        max.rewarded->ready = admob.rewarded->ready = true;
        int rewards = 0;
        float timerSeenByTheGame = -1;
        AdsManager::ShowRewarded("claim_2x", [&] {
            ++rewards;
            timerSeenByTheGame = AdsManager::InterstitialTimer();
        });
        ASSERT_EQ(journal, (std::vector<std::string>{"max rewarded show claim_2x"}));
        // The app-open pause starts at the show and on game time, whether or not a reward follows.
        EXPECT_FLOAT_EQ(AdsManager::AppOpenTimer(), static_cast<float>(rt->time().time + 10));
        Step(8);
        // The reward is reported before the close, and both are pending when the next frame runs.
        if (c.earn) max.rewarded->Earn();
        max.rewarded->Close();
        Step();
        EXPECT_EQ(rewards, c.earn ? 1 : 0);
        if (c.earn) {
            // The game's callback runs before the pause is restarted, the same order as for a
            // closed interstitial.
            EXPECT_EQ(timerSeenByTheGame, 0.0f);
        }
        const float expected = c.earn && c.delayOnRewarded ? static_cast<float>(Now() + 10) : 0.0f;
        EXPECT_FLOAT_EQ(AdsManager::InterstitialTimer(), expected);
        EXPECT_TRUE(Toasts().empty());
    }
}

// Consent is checked before the timer: without it the call ends in a warning and no "AppOpen Left"
// line appears. The rest walks the 10 s pause up to its limit, first from launch, then from an
// interstitial, then across a stretch of frozen game time.
TEST_F(AdsManagerTest, AppOpenNeedsStoredConsentAndPacesOnGameTime) {
    StartAds();
    max.appOpen->ready = true;

    AdsManager::ShowAppOpen();
    EXPECT_EQ(Lines("appopen"),
              (std::vector<std::string>{
                  "warning [SDK] Cannot show appopen ad because user consent is not received!"}));
    EXPECT_TRUE(journal.empty());

    StoreConsent();
    // The pause runs for the first 10 s of game time, strictly.
    AdsManager::ShowAppOpen();
    EXPECT_EQ(Lines("AppOpen Left"),
              (std::vector<std::string>{"info [SDK] AppOpen Left: 7.75s, isReady: False"}));
    // The earlier line reported 7.75 because StartAds ends at 2.25 s: 2 s until the build and one
    // frame more. At 10.0 nothing is left, but the limit itself still refuses.
    StepUntil(10.0);
    AdsManager::ShowAppOpen();
    EXPECT_EQ(Lines("AppOpen Left").back(), "info [SDK] AppOpen Left: 0.00s, isReady: False");
    EXPECT_TRUE(journal.empty());
    Step();
    AdsManager::ShowAppOpen();
    EXPECT_EQ(journal, (std::vector<std::string>{"max appopen show on_app_pause"}));
    EXPECT_FLOAT_EQ(AdsManager::AppOpenTimer(), static_cast<float>(rt->time().time + 10));
    max.appOpen->Close();
    Step();

    // Back from the background 4 s after an interstitial: not yet.
    max.interstitial->ready = true;
    AdsManager::ResetInterstitialTime();
    AdsManager::ShowInterstitial("level_end", nullptr);
    // 16 frames are 4 s, so 6 of the 10 s that the interstitial's show started are left. No close
    // is needed for this pause to run.
    Step(16);
    journal.clear();
    // The full list of "AppOpen Left" lines is compared next, so the earlier ones must go.
    trace.Clear();
    max.appOpen->ready = true;
    AdsManager::ShowAppOpen();
    EXPECT_EQ(Lines("AppOpen Left"),
              (std::vector<std::string>{"info [SDK] AppOpen Left: 6.00s, isReady: False"}));
    EXPECT_TRUE(journal.empty());

    // Game time stands still at time scale 0: real time does not end the pause.
    rt->SetTimeScale(0);
    // 20 s of real time, more than the 6 s remaining. A pause kept on the unscaled clock would
    // have run out.
    Step(80);
    AdsManager::ShowAppOpen();
    EXPECT_EQ(Lines("AppOpen Left").back(), "info [SDK] AppOpen Left: 6.00s, isReady: False");
    rt->SetTimeScale(1);
    // 24 frames are the 6 s that were left, which lands on the limit again. The next single frame
    // passes it.
    Step(24);
    AdsManager::ShowAppOpen();
    EXPECT_EQ(Lines("AppOpen Left").back(), "info [SDK] AppOpen Left: 0.00s, isReady: False");
    EXPECT_TRUE(journal.empty());
    Step();
    AdsManager::ShowAppOpen();
    EXPECT_EQ(Lines("AppOpen Left").back(), "info [SDK] AppOpen Left: 0.00s, isReady: True");
    EXPECT_EQ(journal, (std::vector<std::string>{"max appopen show on_app_pause"}));
}

// Game time is 2.25 s after StartAds and 13.25 s after the 44 frames, so the pause plays no part.
// The first attempt finds no ad and asks each network for a load; the second goes to AdMob because
// AppLovin still has none.
TEST_F(AdsManagerTest, AppOpenFallsBackToAdMobAndAsksBothForALoadWhenNoneIsReady) {
    StoreConsent();
    StartAds();
    rt->SetTimeScale(1);
    Step(44);  // past the launch pause
    const int maxLoads = max.appOpen->loads, admobLoads = admob.appOpen->loads;
    AdsManager::ShowAppOpen();
    EXPECT_TRUE(journal.empty());
    EXPECT_EQ(max.appOpen->loads, maxLoads + 1);
    EXPECT_EQ(admob.appOpen->loads, admobLoads + 1);
    admob.appOpen->ready = true;
    AdsManager::ShowAppOpen();
    EXPECT_EQ(journal, (std::vector<std::string>{"admob appopen show on_app_pause"}));
}

// Arming needs both stored consent and a session count above 1. AdMob loads first on purpose: the
// ad comes from whichever network loads first, not from the preferred one, and that show disarms
// both, so AppLovin's later load shows nothing.
TEST_F(AdsManagerTest, ShowOnLoadIsArmedFromTheSecondLaunchWithConsentAndServedByTheFirstToLoad) {
    struct Case {
        const char* name;
        bool consent;
        int session;
        bool armed;
    };
    const Case cases[] = {
        {"first launch", true, 1, false},
        {"no consent stored", false, 2, false},
        {"second launch with consent", true, 2, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        NewProcess();
        // Both values are written in every case and before StartAds, so no case depends on what an
        // earlier one stored.
        MonetizationPreferences::HasUserConsent_UMP.Set(c.consent);
        MonetizationPreferences::SessionCount.Set(c.session);
        StartAds();  // the shipped settings ask for show-on-load
        EXPECT_EQ(Lines("ShowAppOpenOnLoad"),
                  c.armed ? std::vector<std::string>{"info [SDK] ShowAppOpenOnLoad : True"}
                          : std::vector<std::string>{});
        EXPECT_EQ(max.appOpen->showAppOpenOnLoad, c.armed);
        EXPECT_EQ(admob.appOpen->showAppOpenOnLoad, c.armed);

        admob.appOpen->Loaded();
        Step();
        max.appOpen->Loaded();
        Step();
        EXPECT_EQ(journal, c.armed ? std::vector<std::string>{"admob appopen show on_first_load"}
                                   : std::vector<std::string>{});
        EXPECT_FALSE(max.appOpen->showAppOpenOnLoad);
        EXPECT_FALSE(admob.appOpen->showAppOpenOnLoad);
        if (c.armed) {
            EXPECT_EQ(Lines("ShowAppOpenOnLoad").back(), "info [SDK] ShowAppOpenOnLoad : False");
            // The show happened in the first of the two frames above. One step is taken off the
            // current time to get back to it.
            EXPECT_FLOAT_EQ(AdsManager::AppOpenTimer(), static_cast<float>(rt->time().time - kStep + 10));
        }
    }
}

TEST_F(AdsManagerTest, ShowOnLoadCanBeDisarmedWithoutConsentAndArmsUnitsWithoutAnId) {
    // Disarming needs neither consent nor a later launch; the units get it whether they have an id or not.
    AdsManager::Initialize(AdUnitsConfiguration{});
    EXPECT_TRUE(Lines("ShowAppOpenOnLoad").empty());
    // Armed directly on the fake, bypassing the manager and its consent check, so that the disarm
    // has something to clear.
    max.appOpen->ShowAppopenOnLoad(true);
    AdsManager::ShowAppOpenOnLoad(false);
    EXPECT_EQ(Lines("ShowAppOpenOnLoad"), (std::vector<std::string>{"info [SDK] ShowAppOpenOnLoad : False"}));
    EXPECT_FALSE(max.appOpen->showAppOpenOnLoad);
    StoreConsent();
    AdsManager::ShowAppOpenOnLoad(true);
    // Shows that the empty configuration left this unit without an id, which makes the next check
    // meaningful.
    EXPECT_TRUE(max.appOpen->IsAdUnitEmpty());
    EXPECT_TRUE(max.appOpen->showAppOpenOnLoad);
    EXPECT_TRUE(admob.appOpen->showAppOpenOnLoad);
}

// Follows one wanted banner through its life. The wanted state is kept apart from what is on
// screen, and each load, failure or retry settles again which network shows: AppLovin if its
// banner is loaded, otherwise AdMob, with the other one hidden.
TEST_F(AdsManagerTest, AWantedBannerShowsWhenTheFirstLoadsAndAppLovinReplacesAdMob) {
    AdsManager::ShowBanner();  // before the networks exist: only the wanted state
    EXPECT_TRUE(AdsManager::BannerStatus());
    EXPECT_EQ(Lines("BannerStatus"), (std::vector<std::string>{"info [SDK] BannerStatus = True"}));
    StartAds();
    EXPECT_TRUE(journal.empty());
    // Each started network is asked for one load because the banner was already wanted before it
    // came up.
    EXPECT_EQ(max.banner->loads, 1);
    EXPECT_EQ(admob.banner->loads, 1);

    admob.banner->Loaded();
    Step();
    // The network that is not serving gets a hide first, even though its banner was never visible.
    EXPECT_EQ(journal, (std::vector<std::string>{"max banner hide", "admob banner show"}));
    EXPECT_EQ(max.banner->loads, 1) << "a banner already loading is not asked again";

    journal.clear();
    max.banner->Loaded();
    Step();
    EXPECT_EQ(journal, (std::vector<std::string>{"admob banner hide", "max banner show"}));

    // A failed AppLovin load hides it; 3 s later the manager is asked again: AdMob's banner meanwhile, and a
    // new AppLovin load.
    journal.clear();
    max.banner->Failed();
    Step();
    EXPECT_EQ(journal, (std::vector<std::string>{"max banner hide"}));
    // The retry is due 3 s after the frame that handled the failure, and it runs on that very
    // frame.
    StepUntil(Now() + 3.0);
    // The journal was not cleared after the failure: the first hide comes from the failed load,
    // the second hide and the show come from the retry.
    EXPECT_EQ(journal, (std::vector<std::string>{"max banner hide", "max banner hide", "admob banner show"}));
    EXPECT_EQ(max.banner->loads, 2);

    // Not wanted any more: hidden everywhere, and the next load hides instead of showing.
    journal.clear();
    AdsManager::HideBanner();
    EXPECT_FALSE(AdsManager::BannerStatus());
    EXPECT_EQ(journal, (std::vector<std::string>{"max banner hide", "admob banner hide"}));
    journal.clear();
    // A load that finishes after the banner was given up must not bring it back on screen.
    max.banner->Loaded();
    Step();
    EXPECT_EQ(journal, (std::vector<std::string>{"max banner hide"}));
    EXPECT_EQ(Lines("HideBanner"), (std::vector<std::string>{"warning [SDK] HideBanner, Status = false"}));
}

// Destroying a banner must also cancel the effect of a later failure, since the retry asks again
// only while the banner is wanted.
TEST_F(AdsManagerTest, AFailedBannerIsNotAskedAgainOnceNobodyWantsIt) {
    StartAds();
    AdsManager::ShowBanner();
    AdsManager::ShowMRec();
    admob.banner->Loaded();
    admob.mrec->Loaded();
    Step();
    // Makes sure both were really on screen, so the inactive state after the destroy calls proves
    // something.
    ASSERT_TRUE(admob.banner->IsBannerActive());
    ASSERT_TRUE(admob.mrec->visible);
    AdsManager::DestroyBanner();
    AdsManager::DestroyMRec();
    EXPECT_FALSE(AdsManager::BannerStatus());
    EXPECT_FALSE(AdsManager::MRecStatus());
    EXPECT_FALSE(admob.banner->IsBannerActive());
    EXPECT_FALSE(admob.mrec->visible);
    max.banner->Failed();
    // 4 s goes past the 3 s retry delay seen for a wanted banner, so a retry that ignored the
    // wanted state would have raised the load count.
    StepUntil(Now() + 4.0);
    EXPECT_EQ(max.banner->loads, 1) << "a banner nobody wants was loaded again";
    EXPECT_EQ(Lines("Status = false"),
              (std::vector<std::string>{"warning [SDK] DestroyBanner, Status = false",
                                        "warning [SDK] DestroyMRec, Status = false"}));
}

// An app-open ad remembers which banner kinds were wanted, hides them, and brings back just those
// at its close. The banner is loaded but not wanted here, so its staying hidden shows that loading
// alone is not enough to be resumed.
TEST_F(AdsManagerTest, AnAppOpenAdHidesWhatIsWantedAndResumesExactlyThat) {
    // Session 1 gives consent without arming show-on-load, so the only app-open ad is the one
    // asked for below.
    StoreConsent(1);
    StartAds();
    max.banner->Loaded();
    max.mrec->Loaded();
    Step();
    AdsManager::ShowMRec();
    ASSERT_TRUE(max.mrec->visible);
    ASSERT_FALSE(max.banner->IsBannerActive());
    journal.clear();

    // 11 s of frames carry game time past the 10 s launch pause.
    Step(44);
    max.appOpen->ready = true;
    AdsManager::ShowAppOpen();
    // Both medium rectangles are hidden before the ad appears. No banner entry is here because the
    // banner was not wanted.
    EXPECT_EQ(journal, (std::vector<std::string>{"max mrec hide", "admob mrec hide",
                                                 "max appopen show on_app_pause"}));
    EXPECT_FALSE(AdsManager::MRecStatus());
    EXPECT_TRUE(AdsManager::MRecWasActive());
    EXPECT_FALSE(AdsManager::BannerWasActive());

    journal.clear();
    max.appOpen->Close();
    Step();
    // The resume goes through the normal choice of network: AdMob is hidden, then AppLovin, which
    // is loaded, is shown.
    EXPECT_EQ(journal, (std::vector<std::string>{"admob mrec hide", "max mrec show"}));
    EXPECT_TRUE(AdsManager::MRecStatus());
    EXPECT_FALSE(AdsManager::BannerStatus());
    EXPECT_FALSE(max.banner->IsBannerActive());
}

TEST_F(AdsManagerTest, PositionsComeFromTheSettingsAndRepositioningNeedsBuiltNetworks) {
    AdsManager::RepositionBanner(BannerPosition::Center);  // nothing is built yet: no effect
    AdsManager::RepositionMRec(MRecPosition::CenterLeft);
    // AdMob is built but never reports ready, which gives one network with ids and one without.
    // The early positions differ from the shipped ones, so a remembered early call would show up
    // in the loop below.
    StartAds(true, false);
    // The shipped settings: adaptive, banner and medium rectangle at the bottom; to every unit, id or not.
    for (FakeNetwork* n : {&max, &admob}) {
        EXPECT_EQ(n->banner->bannerInfo.bannerSize, BannerSize::Adaptive);
        EXPECT_EQ(n->banner->bannerInfo.BannerPosition, BannerPosition::Bottom);
        EXPECT_EQ(n->mrec->bannerInfo.MrecPosition, MRecPosition::Bottom);
    }
    // Moving works on units that have an id, unlike the initial positions, which reach every unit.
    AdsManager::RepositionBanner(BannerPosition::TopRight);
    AdsManager::RepositionMRec(MRecPosition::CenterRight);
    EXPECT_EQ(max.banner->bannerInfo.BannerPosition, BannerPosition::TopRight);
    EXPECT_EQ(max.mrec->bannerInfo.MrecPosition, MRecPosition::CenterRight);
    // AdMob has not started: its units have no id and are not moved.
    EXPECT_EQ(admob.banner->bannerInfo.BannerPosition, BannerPosition::Bottom);
    EXPECT_EQ(admob.mrec->bannerInfo.MrecPosition, MRecPosition::Bottom);
}

// Test ads replace the AdMob side only; AppLovin keeps its configured units. The medium rectangle
// shares the banner's id, and the app-open unit stays empty because the set has none for it.
TEST_F(AdsManagerTest, TestAdsSwapTheAdMobUnitsForTheSampleSetWhichHasNoAppOpen) {
    AdUnitsConfiguration config = AdUnitsConfiguration::Load();
    config.TestAds = true;
    // This overload builds the networks before it returns, so max.info can be read without a frame
    // in between.
    AdsManager::Initialize(config);
    EXPECT_TRUE(AdsManager::TestAds());
    EXPECT_EQ(max.info.AdUnitsInfo.size(), config.Applovin.AdUnitsInfo.size());
    EXPECT_EQ(admob.info.AppKey,
              Monetization::Runtime::Utilities::MonetizationConstants::GetAdmobTestAds().AppKey);
    max.service->ReportReady();
    admob.service->ReportReady();
    Step();
    EXPECT_EQ(admob.interstitial->adUnitId, "ca-app-pub-3940256099942544/1033173712");
    EXPECT_EQ(admob.rewarded->adUnitId, "ca-app-pub-3940256099942544/5224354917");
    EXPECT_EQ(admob.banner->adUnitId, "ca-app-pub-3940256099942544/6300978111");
    EXPECT_EQ(admob.mrec->adUnitId, admob.banner->adUnitId);
    EXPECT_TRUE(admob.appOpen->IsAdUnitEmpty());
    // Entry 2 of the AppLovin list is its app-open unit, which test mode leaves as configured.
    EXPECT_EQ(max.appOpen->adUnitId, config.Applovin.AdUnitsInfo[2].AdUnitId);
}

TEST_F(AdsManagerTest, ASecondInitializeOnlyWarnsAndDisposeKeepsTheNetworks) {
    StartAds();
    EXPECT_TRUE(AdsManager::IsInitialized());
    // The address identifies this build; a second build would put another service in its place.
    FakeNetworkService* first = max.service;
    AdsManager::Initialize();
    // 3 s is longer than the 2 s build delay, so a second build scheduled by mistake would have
    // happened by now.
    StepUntil(Now() + 3);
    EXPECT_EQ(max.service, first) << "built twice";
    EXPECT_EQ(Lines("Ads already initialized."),
              (std::vector<std::string>{"warning [SDK] Ads already initialized."}));
    AdsManager::Dispose();
    EXPECT_FALSE(AdsManager::IsInitialized());
    // Dispose clears the manager's own flag, while the networks remain in the list and stay
    // initialized.
    EXPECT_EQ(AdsManager::adNetworks().size(), 2u);
    EXPECT_TRUE(AdsManager::adNetworks()[0]->IsInitialized());
}

// With an empty network list the calls must not fail. The early interstitial passes silently, the
// early rewarded ad gives the usual toast, and the medium rectangle's wanted state survives a hide
// and resume without any unit to act on.
TEST_F(AdsManagerTest, OperationsBeforeTheNetworksExistOnlyUpdateStatesAndTimers) {
    AdsManager::ShowInterstitial("early", nullptr);
    AdsManager::ShowRewarded("early", [] {});
    AdsManager::ShowMRec();
    // Moves the wanted state into MRecWasActive and clears MRecStatus; the resume below copies it
    // back. The banner was never wanted, so it stays off.
    AdsManager::HideAllBanners();
    EXPECT_FALSE(AdsManager::MRecStatus());
    EXPECT_TRUE(AdsManager::MRecWasActive());
    AdsManager::ResumeAllBanners();
    EXPECT_TRUE(AdsManager::MRecStatus());
    EXPECT_FALSE(AdsManager::BannerStatus());
    EXPECT_EQ(Toasts(), (std::vector<std::string>{"Video Ad not Available! (short)"}));
    EXPECT_TRUE(AdsManager::adNetworks().empty());
}

TEST_F(AdsManagerTest, TheShippedSettingsCarryPlaceholderIdsOfEachNetworksShapeForEveryFormat) {
    const AdUnitsConfiguration config = AdUnitsConfiguration::Load();
    EXPECT_TRUE(config.ShowAppopenOnLoad);
    EXPECT_FALSE(config.TestAds);
    struct Case {
        const char* name;
        // Refers into config, which is declared first and outlives the table.
        const AdNetworkInfo& info;
        std::regex id;
    };
    const Case cases[] = {
        {"AppLovin", config.Applovin, std::regex("[0-9a-f]{16}")},
        {"AdMob", config.Admob, std::regex("ca-app-pub-[0-9]{16}/[0-9]{10}")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (AdFormat format : {AdFormat::Interstitial, AdFormat::Rewarded, AdFormat::AppOpen,
                                AdFormat::Banner, AdFormat::MRec}) {
            // A fresh value for every format, so an id found for one cannot be mistaken for the
            // next.
            AdUnitIdInfo info;
            ASSERT_TRUE(c.info.TryGetAdUnitInfo(format, info)) << AdFormatName(format);
            // regex_match needs the whole id to fit the pattern, so extra characters at either end
            // fail too.
            EXPECT_TRUE(std::regex_match(info.AdUnitId, c.id)) << info.AdUnitId;
        }
    }
}

// Checks the real classes instead of the fakes. The order matters beyond this test: the position
// in the list sets the preference between networks and the index sent with "Extras".
TEST_F(AdsManagerTest, WithoutAFactoryTheNetworksAreAppLovinThenAdMobWithTheirFiveUnits) {
    // An empty factory removes the fakes installed by SetUp, so max and admob stay unfilled in
    // this test.
    AdsManager::SetNetworkFactory({});
    AdsManager::Initialize(AdUnitsConfiguration::Load());
    const auto& networks = AdsManager::adNetworks();
    ASSERT_EQ(networks.size(), 2u);
    EXPECT_NE(dynamic_cast<AdNetworkAppLovin*>(networks[0]->adNetwork.get()), nullptr);
    EXPECT_NE(dynamic_cast<AdNetworkAdmob*>(networks[1]->adNetwork.get()), nullptr);
    const std::vector<AdFormat> order = {AdFormat::Interstitial, AdFormat::Rewarded, AdFormat::AppOpen,
                                         AdFormat::Banner, AdFormat::MRec};
    for (const auto& network : networks) {
        // The size check comes first because the loop and the casts below index into adUnits
        // directly.
        ASSERT_EQ(network->adUnits.size(), order.size());
        for (std::size_t i = 0; i < order.size(); ++i) EXPECT_EQ(network->adUnits[i]->AdType(), order[i]);
    }
    EXPECT_NE(dynamic_cast<ApplovinInterstitial*>(networks[0]->adUnits[0].get()), nullptr);
    EXPECT_NE(dynamic_cast<ApplovinMRec*>(networks[0]->adUnits[4].get()), nullptr);
    EXPECT_NE(dynamic_cast<AdmobAppOpen*>(networks[1]->adUnits[2].get()), nullptr);
    EXPECT_NE(dynamic_cast<AdmobMRec*>(networks[1]->adUnits[4].get()), nullptr);
    // Both simulated SDKs report ready and the units get the shipped ids.
    RunFor(5);
    for (const auto& network : networks) {
        EXPECT_TRUE(network->IsInitialized());
        for (const auto& unit : network->adUnits) EXPECT_FALSE(unit->IsAdUnitEmpty());
    }
}

}  // namespace
