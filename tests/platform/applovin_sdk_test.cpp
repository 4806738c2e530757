/*
 * Drives a simulated ad SDK through gtest cases on simulated time, checking the events it raises,
 * the trace records it writes and the screens and views it draws. A test usually sets values in
 * the device profile, starts the SDK, subscribes handlers that append strings to a log, then runs
 * time forward just short of and just past a latency and compares the log. The fixture remembers
 * the test's own thread so that handlers can tell which thread they were called on. Trace records
 * are checked by position in places, so an added or dropped SDK call shifts those indexes.
 */
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "engine/input.h"
#include "engine/ui.h"
#include "platform/ad_screen.h"
#include "platform/admob_app_state.h"
#include "platform/applovin.h"
#include "platform/device.h"
#include "platform/phone.h"
#include "tests/support/engine_fixture.h"
#include "tests/support/trace_recorder.h"

namespace {

using platform::AdFormat;
using namespace platform::applovin;
using Strings = std::vector<std::string>;

// Hears the engine's pause and focus notifications.
class AppStateProbe : public engine::Component {
  public:
    // Holds the notifications in arrival order, so a test can compare the whole sequence and catch
    // a duplicate as well as a missing one.
    Strings seen;
    void OnApplicationFocus(bool focused) override { seen.push_back(focused ? "focus" : "unfocus"); }
    void OnApplicationPause(bool paused) override { seen.push_back(paused ? "pause" : "resume"); }
};

// Fixture for all the cases below. Helpers that expect events off the main thread rely on
// main-thread delivery having been switched off, which Start does.
class AppLovinSdkTest : public shiftrace::testing::TracedEngineTest {
  protected:
    void SetUp() override {
        // The base fixture is set up first. The thread running SetUp also runs the test body and
        // is what the handlers treat as the main thread.
        TracedEngineTest::SetUp();
        mainThread = std::this_thread::get_id();
    }
    // Gives a reference into the device's profile, so an assignment through it changes what the
    // SDK will do. Tests that relaunch set their values after Relaunch and before the start.
    platform::AppLovinProfile& Profile() { return platform::Device().profile.applovin; }

    // Starts the SDK and runs until it has answered.
    void Start() {
        // Sent before InitializeSdk so that even the initialized event comes on the SDK's thread.
        // It also leaves a record, so Start adds three ad records: main-thread-events, initialize
        // and initialized. Later tests count on that number.
        MaxSdk::SetInvokeEventsOnMainThread(false);
        MaxSdk::InitializeSdk();
        // The extra 0.05 s is three frames at 60 fps, enough to carry the run past the moment the
        // answer is due.
        RunFor(Profile().latency + 0.05);
        // ASSERT_TRUE can only be used in a function returning void, which is why Start hands
        // nothing back. It expects a profile whose start succeeds; the unsuccessful cases call
        // InitializeSdk themselves.
        ASSERT_TRUE(MaxSdk::IsInitialized());
    }
    // The `op`s of the ad records, as "format op" (SDK records as "op").
    Strings AdOps() const {
        Strings out;
        for (const auto& r : trace.Of("ad")) {
            std::string op = r["op"].get<std::string>();
            // SDK-wide records carry no format field, so a load reads "Interstitial load" while
            // the start reads just "initialize".
            out.push_back(r.contains("format") ? r["format"].get<std::string>() + " " + op : op);
        }
        return out;
    }
    // Records `events` of a full-screen format as "<event> <unit>" with the thread they came on checked.
    void Listen(FullScreenEvents& events, Strings& log) {
        // Each handler keeps its own copy of this lambda, but the log is held by reference, so the
        // caller's log has to outlive the last event of the run. Reward and click events are not
        // subscribed here; tests that need them add their own handlers.
        auto note = [this, &log](std::string what) {
            EXPECT_NE(std::this_thread::get_id(), mainThread) << what;
            log.push_back(std::move(what));
        };
        events.OnAdLoadedEvent += [note](const std::string& unit, const AdInfo&) { note("loaded " + unit); };
        events.OnAdLoadFailedEvent += [note](const std::string& unit, const ErrorInfo& e) {
            // The numeric code is appended so that tests can tell the reasons apart, as in "failed
            // inter 204" against "failed inter -1000".
            note("failed " + unit + " " + std::to_string(static_cast<int>(e.code)));
        };
        events.OnAdDisplayedEvent +=
            [note](const std::string& unit, const AdInfo&) { note("displayed " + unit); };
        events.OnAdDisplayFailedEvent += [note](const std::string& unit, const ErrorInfo& e, const AdInfo&) {
            note("display-failed " + unit + " " + std::to_string(static_cast<int>(e.code)));
        };
        events.OnAdHiddenEvent += [note](const std::string& unit, const AdInfo&) { note("hidden " + unit); };
        events.OnAdRevenuePaidEvent += [note](const std::string& unit, const AdInfo& info) {
            // std::to_string writes six decimals, so a revenue of 0.02 with placement "place"
            // reads "paid unit place 0.020000 AppLovin". Expected strings are built with the same
            // call.
            note("paid " + unit + " " + info.placement + " " + std::to_string(info.revenue) + " " +
                 info.networkName);
        };
    }
    // A tap where a person's finger would land on the one button bound to `handler`.
    bool TapButton(std::string_view handler) {
        // Covered buttons are not among those found, so a tap cannot reach a game button behind an
        // ad. No match, or more than one, gives false without injecting any input.
        auto found = engine::UI::FindButtons(handler);
        if (found.size() != 1) return false;
        engine::Input::InjectPointer(found[0].point, true);
        engine::Input::InjectPointer(found[0].point, false);
        // The press and release are only queued by the injections; frames have to run before the
        // button's handler can have acted.
        Frames(2);
        return true;
    }
    // Has to be called before the ad is shown, or the probe misses the first "unfocus".
    AppStateProbe* Probe() { return rt->CreateObject("Probe")->AddComponent<AppStateProbe>(); }

    std::thread::id mainThread;
};

TEST_F(AppLovinSdkTest, StartReportsTheProfilesOutcomeAfterItsLatencyOnTheSdkThread) {
    struct Case {
        // initialize says whether an answer comes at all, successful what that answer says. An
        // answer can therefore arrive and still leave the SDK not initialized, as in the second
        // case.
        bool initialize, successful;
        const char* country;
        double latency;
    };
    // The three cases are a successful start, a start that answers with failure, and a start that
    // never answers.
    for (const Case c :
         {Case{true, true, "US", 0.5}, Case{true, false, "", 1.0}, Case{false, true, "DE", 0.5}}) {
        SCOPED_TRACE(std::to_string(c.successful) + c.country);
        // Each case needs a fresh process, since the SDK starts once per process and the record
        // counts below assume a trace that begins with this case.
        Relaunch();
        Profile().initialize = c.initialize;
        Profile().successful = c.successful;
        Profile().country = c.country;
        Profile().latency = c.latency;
        MaxSdk::SetInvokeEventsOnMainThread(false);
        std::vector<SdkConfiguration> seen;
        bool offMain = false;
        MaxSdkCallbacks::OnSdkInitializedEvent() += [&](const SdkConfiguration& config) {
            offMain = std::this_thread::get_id() != mainThread;
            seen.push_back(config);
        };
        MaxSdk::InitializeSdk();
        MaxSdk::InitializeSdk();  // once per process
        // Stops 0.05 s short of the latency to show that nothing comes early; the 3 s run after it
        // passes the longest latency of 1.0 s.
        RunFor(c.latency - 0.05);
        EXPECT_TRUE(seen.empty());
        RunFor(3);
        if (!c.initialize) {
            EXPECT_TRUE(seen.empty());
            // The repeated InitializeSdk is traced although it has no effect, and no "initialized"
            // record follows because the answer never came.
            EXPECT_EQ(AdOps(), (Strings{"main-thread-events", "initialize", "initialize"}));
            continue;
        }
        ASSERT_EQ(seen.size(), 1u);
        EXPECT_TRUE(offMain);
        EXPECT_EQ(seen[0].isSuccessfullyInitialized, c.successful);
        EXPECT_EQ(seen[0].countryCode, c.country);
        EXPECT_EQ(MaxSdk::IsInitialized(), c.successful);
        const auto records = trace.Of("ad");
        // The four are main-thread-events, initialize, the ignored second initialize, and
        // initialized. Index 2 is thus the repeated call and index 3 the answer.
        ASSERT_EQ(records.size(), 4u);
        EXPECT_EQ(records[2]["ignored"], "started");
        EXPECT_EQ(records[3]["op"], "initialized");
        EXPECT_EQ(records[3]["successful"], c.successful);
        EXPECT_EQ(records[3]["country"], c.country);
        EXPECT_EQ(records[3]["network"], "AppLovin");
    }
}

TEST_F(AppLovinSdkTest, LoadsFailUntilTheSdkHasStartedSuccessfully) {
    Profile().successful = false;
    Strings log;
    Listen(MaxSdkCallbacks::Interstitial(), log);
    MaxSdk::SetInvokeEventsOnMainThread(false);
    // Fails with the same code as the load after the unsuccessful start: what counts is a
    // successful start, not merely that one was attempted.
    MaxSdk::LoadInterstitial("inter");  // before the start
    MaxSdk::InitializeSdk();
    RunFor(1);
    MaxSdk::LoadInterstitial("inter");  // after an unsuccessful start
    RunFor(1);
    EXPECT_EQ(log, (Strings{"failed inter -5001", "failed inter -5001"}));
    EXPECT_FALSE(MaxSdk::IsInterstitialReady("inter"));
}

TEST_F(AppLovinSdkTest, LoadsAnswerAfterTheLoadLatencyAsTheFillRuleAndDeviceChangesSay) {
    Start();
    Strings log;
    Listen(MaxSdkCallbacks::Interstitial(), log);
    Listen(MaxSdkCallbacks::Rewarded(), log);
    std::string error;
    // Set takes a field path and its value as text, and reports a bad one through error, which is
    // streamed only when the assertion fails. The list gives one outcome per interstitial load:
    // the first fails, the second fills.
    ASSERT_TRUE(platform::Device().profile.Set("applovin.fill.Interstitial", "[false, true]", &error))
        << error;
    ASSERT_TRUE(platform::Device().profile.Set("applovin.loadLatency", "1.5", &error)) << error;

    MaxSdk::LoadInterstitial("inter");
    MaxSdk::LoadInterstitial("inter");  // one load at a time
    // Rewarded ads do not draw from the interstitial list, so this load fills while the
    // interstitial one takes the first entry and fails.
    MaxSdk::LoadRewardedAd("reward");
    // 1.45 s is just short of the 1.5 s latency and the next 0.1 s brings the total to 1.55 s, so
    // both answers must fall in that small window.
    RunFor(1.45);
    EXPECT_TRUE(log.empty());
    RunFor(0.1);
    EXPECT_EQ(log, (Strings{"failed inter 204", "loaded reward"}));
    EXPECT_FALSE(MaxSdk::IsInterstitialReady("inter"));
    EXPECT_TRUE(MaxSdk::IsRewardedAdReady("reward"));
    EXPECT_FALSE(MaxSdk::IsRewardedAdReady("other"));

    log.clear();
    MaxSdk::LoadInterstitial("inter");  // the list's second entry
    RunFor(1.6);
    MaxSdk::LoadRewardedAd("reward");  // one is waiting: nothing to do
    RunFor(1.6);
    // The refused rewarded load raises no event of its own, neither loaded nor failed; only the
    // trace shows it was asked for.
    EXPECT_EQ(log, (Strings{"loaded inter"}));
    EXPECT_TRUE(MaxSdk::IsInterstitialReady("inter"));
    int ignored = 0;
    for (const auto& r : trace.Of("ad"))
        if (r["op"] == "load" && r.contains("ignored")) ++ignored;
    EXPECT_EQ(ignored, 2);  // the second load in flight and the load of a ready ad

    // Shown, the ad is used up; the list's last entry repeats; offline nothing loads whatever the rule.
    MaxSdk::ShowInterstitial("inter");
    // Lets the show's own events arrive before the log is cleared, so the last check sees nothing
    // but the two loads that follow.
    RunFor(6);
    log.clear();
    MaxSdk::LoadInterstitial("inter");
    RunFor(1.6);
    // Goes offline only after the load above has answered, so that load still shows the repeated
    // last entry. The rule set next would fill, which leaves the network as the reason for -1000.
    platform::Phone::Current().SetNetworkReachable(false);
    ASSERT_TRUE(platform::Device().profile.Set("applovin.fill.Interstitial", "1", &error)) << error;
    MaxSdk::LoadInterstitial("inter2");
    RunFor(1.6);
    EXPECT_EQ(log, (Strings{"loaded inter", "failed inter2 -1000"}));
}

// The fill outcomes are drawn in the order of the calls, not of the answers: the first call takes
// false and the second true, yet the second answers first, so the log reads loaded before failed.
TEST_F(AppLovinSdkTest, WithOverlappingLoadsALoadInFlightDoesNotHoldTheNextBackAndTheLaterAnswersFirst) {
    Start();
    Strings log;
    Listen(MaxSdkCallbacks::Rewarded(), log);
    Profile().faults.overlappingLoads = true;
    Profile().Fill(platform::AdFormat::Rewarded) = platform::FillRule::Sequence({false, true});
    MaxSdk::LoadRewardedAd("reward");
    RunFor(0.1);
    MaxSdk::LoadRewardedAd("reward");
    // This ends 0.4 s after the first load and 0.3 s after the second. By then the second has
    // answered and the first has not; the first's failure comes in the following 0.3 s.
    RunFor(0.3);
    EXPECT_EQ(log, (Strings{"loaded reward"}));
    RunFor(0.3);
    EXPECT_EQ(log, (Strings{"loaded reward", "failed reward 204"}));
    EXPECT_TRUE(MaxSdk::IsRewardedAdReady("reward")) << "the earlier load's late failure keeps the ad";
    ASSERT_EQ(trace.Of("fault").size(), 1u);
    EXPECT_EQ(trace.Of("fault")[0]["fault"], "overlapping-load");
    // With an ad ready a load is still refused.
    MaxSdk::LoadRewardedAd("reward");
    RunFor(0.6);
    EXPECT_EQ(log.size(), 2u);
}

TEST_F(AppLovinSdkTest, ProbabilityFillsAreTheSameForTheSameSeed) {
    auto run = [this](std::uint64_t seed) {
        Relaunch();
        // The decider is replaced after the relaunch and before any load, so every draw of the run
        // comes from this seed.
        platform::Device().fills = platform::FillDecider(seed);
        Profile().Fill(AdFormat::Rewarded) = platform::FillRule::WithProbability(0.5);
        Start();
        for (int i = 0; i < 16; ++i) {
            MaxSdk::LoadRewardedAd("reward");
            RunFor(0.6);
            if (MaxSdk::IsRewardedAdReady("reward")) {
                // Showing uses the ad up. Left waiting, it would make the next load refused, and
                // fewer than 16 draws would be made.
                MaxSdk::ShowRewardedAd("reward", "p");
                RunFor(5.1);
            }
        }
        return trace.Summaries();
    };
    const Strings first = run(7);
    EXPECT_EQ(run(7), first);
    EXPECT_NE(run(8), first);
    int loaded = 0, failed = 0;
    for (const auto& line : first) {
        // The quotes around the value matter: they keep "load" and "load-failed" from counting as
        // "loaded". Each comparison adds 0 or 1.
        loaded += line.find("\"op\":\"loaded\"") != std::string::npos;
        failed += line.find("\"op\":\"load-failed\"") != std::string::npos;
    }
    // With 16 loads at even odds, these bounds make sure the comparison of runs covers both
    // outcomes and is not satisfied by a rule that ignores the probability.
    EXPECT_GT(loaded, 2);
    EXPECT_GT(failed, 2);
}

TEST_F(AppLovinSdkTest, AShownAdIsAScreenThatClosesByTimeOrAtAdCloseWithTheRewardOnlyWhenWatched) {
    struct Case {
        AdFormat format;
        bool tapClose;
        bool rewardEarned;
        // The complete log expected once the ad has closed. The reward comes before hidden, and
        // only for a rewarded ad that ran its time with rewardEarned set; closing it by tap loses
        // the reward even then.
        Strings events;
    };
    const std::string paid = "paid unit place " + std::to_string(0.02) + " AppLovin";
    const Case cases[] = {
        {AdFormat::Interstitial, false, true, {"displayed unit", paid, "hidden unit"}},
        {AdFormat::Interstitial, true, true, {"displayed unit", paid, "hidden unit"}},
        {AdFormat::Rewarded, false, true, {"displayed unit", paid, "reward unit", "hidden unit"}},
        {AdFormat::Rewarded, false, false, {"displayed unit", paid, "hidden unit"}},
        {AdFormat::Rewarded, true, true, {"displayed unit", paid, "hidden unit"}},
        {AdFormat::AppOpen, false, true, {"displayed unit", paid, "hidden unit"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(platform::ToString(c.format)) + (c.tapClose ? " tapped" : " timed"));
        Relaunch();
        Profile().adSeconds = 3;
        Profile().revenue = 0.02;
        Profile().rewardEarned = c.rewardEarned;
        Start();
        Strings log;
        FullScreenEvents& events = c.format == AdFormat::Rewarded  ? MaxSdkCallbacks::Rewarded()
                                   : c.format == AdFormat::AppOpen ? MaxSdkCallbacks::AppOpen()
                                                                   : MaxSdkCallbacks::Interstitial();
        Listen(events, log);
        // Subscribed in every case, not just the rewarded ones, so a reward raised by mistake for
        // another format would show up in its log.
        MaxSdkCallbacks::Rewarded().OnAdReceivedRewardEvent +=
            [&](const std::string& unit, const Reward& reward, const AdInfo&) {
                EXPECT_EQ(reward.amount, 1);
                log.push_back("reward " + unit);
            };
        int appStates = 0;
        // The count must stay at 0: an ad over the game takes its focus but does not send the app
        // to the background.
        platform::admob::AppStateEventNotifier::Subscribe([&](platform::admob::AppState) { ++appStates; });
        AppStateProbe* probe = Probe();
        // A game button the ad must cover.
        engine::Canvas* game = engine::UI::CreateCanvas("Game", 5);
        engine::UI::CreateButton(game->transform(), "Play", "OnPlayBtnClick", {0, 0}, {1080, 1920},
                                 {0, 1, 0, 1}, [] {});

        auto load = [&] {
            if (c.format == AdFormat::Interstitial) MaxSdk::LoadInterstitial("unit");
            if (c.format == AdFormat::Rewarded) MaxSdk::LoadRewardedAd("unit");
            if (c.format == AdFormat::AppOpen) MaxSdk::LoadAppOpenAd("unit");
        };
        auto show = [&] {
            if (c.format == AdFormat::Interstitial) MaxSdk::ShowInterstitial("unit", "place");
            if (c.format == AdFormat::Rewarded) MaxSdk::ShowRewardedAd("unit", "place");
            if (c.format == AdFormat::AppOpen) MaxSdk::ShowAppOpenAd("unit", "place");
        };
        load();
        RunFor(0.6);
        // Drops the "loaded unit" entry, so the log from here on holds only what the show causes.
        log.clear();
        show();
        Frames(2);
        ASSERT_TRUE(MaxSdk::IsFullScreenAdShowing());
        EXPECT_EQ(log, (Strings{"displayed unit", paid}));
        // The ad is in front: its close button takes taps, the game's button does not.
        EXPECT_EQ(engine::UI::FindButtons(platform::ads::kCloseHandler).size(), 1u);
        EXPECT_TRUE(engine::UI::FindButtons("OnPlayBtnClick").empty());
        // Another activity covers the game: focus goes, the app stays in the foreground.
        EXPECT_FALSE(platform::Phone::Current().focused());
        EXPECT_FALSE(platform::Phone::Current().paused());
        EXPECT_EQ(probe->seen, (Strings{"unfocus"}));

        if (c.tapClose) {
            RunFor(1);
            // Closes the ad about 1 s into its 3 s, well before the countdown would have done it.
            ASSERT_TRUE(TapButton(platform::ads::kCloseHandler));
            Frames(1);
        } else {
            // Two frames have already run, about 0.03 s, so this reaches roughly 2.93 s of the 3 s
            // and the ad must still be up. The 0.15 s after it crosses the limit.
            RunFor(2.9);
            EXPECT_TRUE(MaxSdk::IsFullScreenAdShowing());
            EXPECT_EQ(log.size(), 2u);
            RunFor(0.15);
        }
        EXPECT_FALSE(MaxSdk::IsFullScreenAdShowing());
        EXPECT_EQ(log, c.events);
        EXPECT_TRUE(engine::UI::FindButtons(platform::ads::kCloseHandler).empty());
        EXPECT_EQ(engine::UI::FindButtons("OnPlayBtnClick").size(), 1u);
        EXPECT_EQ(probe->seen, (Strings{"unfocus", "focus"}));
        EXPECT_EQ(appStates, 0);
        // Used up by the show.
        EXPECT_FALSE(MaxSdk::IsInterstitialReady("unit") || MaxSdk::IsRewardedAdReady("unit") ||
                     MaxSdk::IsAppOpenAdReady("unit"));

        std::string format(platform::ToString(c.format));
        Strings ops = AdOps();
        // Removes the three records Start leaves, main-thread-events, initialize and initialized,
        // so the rest is the ad's own history.
        ops.erase(ops.begin(), ops.begin() + 3);  // the start
        Strings expected = {format + " load", format + " loaded", format + " show", format + " displayed",
                            format + " paid"};
        // Four events occur only in the case with an earned reward; the other cases have three.
        if (c.events.size() == 4) expected.push_back(format + " reward");
        expected.push_back(format + " hidden");
        EXPECT_EQ(ops, expected);
        for (const auto& r : trace.Of("ad")) {
            if (r["op"] == "show" || r["op"] == "paid" || r["op"] == "hidden") {
                EXPECT_EQ(r["placement"], "place");
            }
        }
    }
}

// The phone tells two kinds of leaving apart: the ad takes focus only, while a real move to the
// background pauses the app and is what the notifier reports.
TEST_F(AppLovinSdkTest, TheCountdownStopsInTheBackgroundAndTheNotifierHearsOnlyTheRealChange) {
    Profile().adSeconds = 2;
    Start();
    Strings log;
    Listen(MaxSdkCallbacks::Interstitial(), log);
    std::vector<platform::admob::AppState> states;
    platform::admob::AppStateEventNotifier::Subscribe(
        [&](platform::admob::AppState s) { states.push_back(s); });
    AppStateProbe* probe = Probe();
    MaxSdk::LoadInterstitial("inter");
    RunFor(0.6);
    MaxSdk::ShowInterstitial("inter");
    RunFor(1);
    platform::Phone::Current().SetForeground(false);
    // Six seconds have passed since the show, three times the ad's length, but only the first one
    // counted.
    RunFor(5);
    EXPECT_TRUE(MaxSdk::IsFullScreenAdShowing());
    platform::Phone::Current().SetForeground(true);
    Frames(2);
    // Back in front of the ad, which still covers the game.
    EXPECT_FALSE(platform::Phone::Current().focused());
    // Adds up to 1 s before the background, two frames after it and 1.05 s here, just over the 2 s
    // the ad runs.
    RunFor(1.05);
    EXPECT_FALSE(MaxSdk::IsFullScreenAdShowing());
    EXPECT_TRUE(platform::Phone::Current().focused());
    EXPECT_EQ(probe->seen, (Strings{"unfocus", "pause", "resume", "focus"}));
    EXPECT_EQ(states, (std::vector<platform::admob::AppState>{platform::admob::AppState::Background,
                                                              platform::admob::AppState::Foreground}));
}

TEST_F(AppLovinSdkTest, ShowsWithNothingReadyOrWithAnAdUpFailToDisplay) {
    Start();
    Strings log;
    Listen(MaxSdkCallbacks::Interstitial(), log);
    Listen(MaxSdkCallbacks::Rewarded(), log);
    // Nothing was loaded, so the show fails with -24. The later failure with -23 is a different
    // case: that ad is ready but another one holds the screen.
    MaxSdk::ShowInterstitial("inter", "early");
    Frames(2);
    EXPECT_EQ(log, (Strings{"display-failed inter -24"}));

    MaxSdk::LoadInterstitial("inter");
    MaxSdk::LoadRewardedAd("reward");
    RunFor(0.6);
    log.clear();
    MaxSdk::ShowInterstitial("inter");
    MaxSdk::ShowRewardedAd("reward");  // the slot is taken even before the screen is up
    Frames(2);
    // The two spaces after "inter" are where the placement would stand; this show was given none.
    EXPECT_EQ(log, (Strings{"displayed inter", "paid inter  " + std::to_string(0.01) + " AppLovin",
                            "display-failed reward -23"}));
    EXPECT_TRUE(MaxSdk::IsRewardedAdReady("reward"));  // not used up
}

TEST_F(AppLovinSdkTest, EventsGoThroughTheMainThreadQueueWhileMainThreadDeliveryIsOn) {
    // Subscribing after this call is still in time, because the answer comes only once the latency
    // has run.
    MaxSdk::InitializeSdk();                           // main-thread delivery left on, as the SDK ships
    std::vector<std::pair<bool, std::uint64_t>> seen;  // on main, frame
    MaxSdkCallbacks::OnSdkInitializedEvent() += [&](const SdkConfiguration&) {
        seen.emplace_back(std::this_thread::get_id() == mainThread, rt->time().frameCount);
    };
    MaxSdkCallbacks::Interstitial().OnAdLoadedEvent += [&](const std::string&, const AdInfo&) {
        seen.emplace_back(std::this_thread::get_id() == mainThread, rt->time().frameCount);
    };
    RunFor(0.6);
    // Switched only after the initialized event has arrived, so one run covers both ways of
    // delivery: seen[0] on the main thread and seen[1] off it.
    MaxSdk::SetInvokeEventsOnMainThread(false);
    MaxSdk::LoadInterstitial("inter");
    // The pattern the game uses off the main thread: hand the handler's work to the main thread's queue.
    bool handedOver = false;
    MaxSdkCallbacks::Interstitial().OnAdLoadedEvent += [&](const std::string&, const AdInfo&) {
        // The posted work writes to a local by reference, so the queue has to run it before the
        // test ends; the 0.6 s run below covers both the load and the queue.
        rt->mainQueue().Post([&] { handedOver = std::this_thread::get_id() == mainThread; });
    };
    RunFor(0.6);
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_TRUE(seen[0].first);
    EXPECT_EQ(seen[0].second, 30u);  // 0.5 s at 60 fps
    EXPECT_FALSE(seen[1].first);
    EXPECT_TRUE(handedOver);
}

TEST_F(AppLovinSdkTest, BannersAreDrawnWhereAndAsLargeAsAskedAndRefreshWhileAutoRefreshIsOn) {
    Profile().revenue = 0.003;
    Start();
    Strings log;
    // Banners have their own event set, so Listen, which takes full-screen events, cannot be used
    // here.
    AdViewEvents& banner = MaxSdkCallbacks::Banner();
    banner.OnAdLoadedEvent += [&](const std::string& unit, const AdInfo&) {
        EXPECT_NE(std::this_thread::get_id(), mainThread);
        log.push_back("loaded " + unit);
    };
    banner.OnAdRevenuePaidEvent += [&](const std::string& unit, const AdInfo& info) {
        EXPECT_DOUBLE_EQ(info.revenue, 0.003);
        log.push_back("paid " + unit);
    };
    banner.OnAdLoadFailedEvent +=
        [&](const std::string& unit, const ErrorInfo&) { log.push_back("failed " + unit); };
    banner.OnAdClickedEvent +=
        [&](const std::string& unit, const AdInfo&) { log.push_back("clicked " + unit); };

    // Creating the banner also starts its first load, with no LoadBanner needed: "loaded ban"
    // arrives below without one.
    MaxSdk::CreateBanner("ban", AdViewPosition::TopCenter);
    MaxSdk::SetBannerExtraParameter("ban", "adaptive_banner", "true");
    RunFor(0.6);
    EXPECT_EQ(log, (Strings{"loaded ban"}));  // hidden until shown: no impression yet
    EXPECT_FALSE(MaxSdk::BannerState("ban").visible);
    MaxSdk::ShowBanner("ban");
    Frames(2);
    EXPECT_EQ(log, (Strings{"loaded ban", "paid ban"}));
    auto state = MaxSdk::BannerState("ban");
    EXPECT_TRUE(state.visible);
    EXPECT_FLOAT_EQ(state.widthDp, 360);
    EXPECT_FLOAT_EQ(state.heightDp, 56);

    // Drawn at the top, full width, as tall as the size in dp scaled to the screen.
    const engine::Vec2 screen = engine::UI::ScreenSize();
    // Pixels per dp. A screen 1080 pixels wide and 360 dp across would give 3, making a 56 dp
    // banner 168 pixels tall.
    const float px = screen.x / platform::ads::kScreenWidthDp;
    auto rectOf = [](std::string_view handler) {
        auto found = engine::UI::FindButtons(handler);
        EXPECT_EQ(found.size(), 1u);
        // A lambda that returns a value cannot use ASSERT, so a missing button is reported by the
        // EXPECT and an empty rectangle is returned instead of reading past the end.
        return found.empty() ? engine::UIRect{}
                             : engine::RectTransform::Of(found[0].button->gameObject())->WorldRect();
    };
    engine::UIRect r = rectOf(platform::ads::kClickHandler);
    EXPECT_NEAR(r.width(), screen.x, 0.5);
    EXPECT_NEAR(r.height(), 56 * px, 0.5);
    // The y axis points up: the top edge of the screen is screen.y, and a banner at the bottom has
    // yMin 0.
    EXPECT_NEAR(r.yMax, screen.y, 0.5);

    // With adaptive sizing off the banner takes the width it was given, 320 dp, and a height of 50
    // dp instead of 56. One frame is run so the new size and corner are laid out before measuring.
    MaxSdk::SetBannerExtraParameter("ban", "adaptive_banner", "false");
    MaxSdk::SetBannerWidth("ban", 320);
    MaxSdk::UpdateBannerPosition("ban", AdViewPosition::BottomRight);
    Frames(1);
    r = rectOf(platform::ads::kClickHandler);
    EXPECT_NEAR(r.width(), 320 * px, 0.5);
    EXPECT_NEAR(r.height(), 50 * px, 0.5);
    EXPECT_NEAR(r.yMin, 0, 0.5);
    EXPECT_NEAR(r.xMax, screen.x, 0.5);

    ASSERT_TRUE(TapButton(platform::ads::kClickHandler));
    Frames(1);
    EXPECT_EQ(log.back(), "clicked ban");

    // Refreshes: a load 30 s after the last one answered; shown, each pays; hidden, it loads but earns
    // nothing.
    const double period = kAdViewRefreshSeconds + Profile().loadLatency;
    log.clear();
    RunFor(period);
    EXPECT_EQ(log, (Strings{"loaded ban", "paid ban"}));
    MaxSdk::HideBanner("ban");
    Frames(1);
    EXPECT_FALSE(MaxSdk::BannerState("ban").visible);
    EXPECT_TRUE(engine::UI::FindButtons(platform::ads::kClickHandler).empty());
    log.clear();
    RunFor(period);
    EXPECT_EQ(log, (Strings{"loaded ban"}));

    // A failed refresh keeps the last ad; with auto-refresh off nothing more loads until asked.
    Profile().Fill(AdFormat::Banner) = platform::FillRule::Sequence({false, true});
    log.clear();
    RunFor(period);
    EXPECT_EQ(log, (Strings{"failed ban"}));
    EXPECT_TRUE(MaxSdk::BannerState("ban").hasAd);
    MaxSdk::StopBannerAutoRefresh("ban");
    // Twice the refresh interval is enough for a refresh to show itself if auto-refresh were still
    // running.
    RunFor(2 * kAdViewRefreshSeconds);
    EXPECT_EQ(log, (Strings{"failed ban"}));
    // Shown again, the ad loaded while hidden makes its impression; the new one pays when it arrives.
    MaxSdk::LoadBanner("ban");
    MaxSdk::ShowBanner("ban");
    RunFor(0.6);
    EXPECT_EQ(log, (Strings{"failed ban", "paid ban", "loaded ban", "paid ban"}));
    // Counts filled loads: the first one, the refresh while shown, the refresh while hidden and
    // this last one. The failed refresh is not among them.
    EXPECT_EQ(MaxSdk::BannerState("ban").loads, 4);

    MaxSdk::DestroyBanner("ban");
    Frames(1);
    EXPECT_FALSE(MaxSdk::BannerState("ban").created);
    EXPECT_TRUE(engine::UI::FindButtons(platform::ads::kClickHandler).empty());
    MaxSdk::ShowBanner("ban");  // gone: only traced
    const auto last = trace.Of("ad").back();
    EXPECT_EQ(last["op"], "show");
    EXPECT_EQ(last["ignored"], "not created");
}

TEST_F(AppLovinSdkTest, MediumRectanglesTakeTheirPositionsAtTheirSize) {
    Start();
    MaxSdk::CreateMRec("mrec", AdViewPosition::CenterLeft);
    // Shown before its load has answered; the rectangle appears once the ad arrives, without a
    // second show.
    MaxSdk::ShowMRec("mrec");
    RunFor(0.6);
    auto found = engine::UI::FindButtons(platform::ads::kClickHandler);
    ASSERT_EQ(found.size(), 1u);
    const engine::Vec2 screen = engine::UI::ScreenSize();
    const float px = screen.x / platform::ads::kScreenWidthDp;
    const engine::UIRect r = engine::RectTransform::Of(found[0].button->gameObject())->WorldRect();
    EXPECT_NEAR(r.width(), 300 * px, 0.5);
    EXPECT_NEAR(r.height(), 250 * px, 0.5);
    // CenterLeft puts the left edge at 0 and the middle at half the screen height.
    EXPECT_NEAR(r.xMin, 0, 0.5);
    EXPECT_NEAR(r.center().y, screen.y / 2, 0.5);
    const auto records = trace.Of("ad");
    ASSERT_GE(records.size(), 6u);
    // Start's three records take indexes 0 to 2, so the first call of this test is at index 3.
    EXPECT_EQ(records[3]["format"], "MRec");
    EXPECT_EQ(records[3]["op"], "create");
    EXPECT_EQ(records[3]["position"], "CenterLeft");
    EXPECT_EQ(records[3]["unit"], "mrec");
}

TEST_F(AppLovinSdkTest, ConsentAndSettingsAreKeptAndTraced) {
    EXPECT_FALSE(MaxSdk::IsUserConsentSet());
    MaxSdk::SetHasUserConsent(true);
    MaxSdk::SetDoNotSell(false);
    MaxSdk::SetVerboseLogging(true);
    MaxSdk::SetTestDeviceAdvertisingIdentifiers({platform::Phone::Current().advertisingId()});
    EXPECT_TRUE(MaxSdk::HasUserConsent());
    // Whether a choice was made and what it was are kept apart: after SetDoNotSell(false) the
    // setting counts as set while its value is false.
    EXPECT_TRUE(MaxSdk::IsDoNotSellSet());
    EXPECT_FALSE(MaxSdk::IsDoNotSell());
    EXPECT_TRUE(MaxSdk::IsVerboseLoggingEnabled());
    // True because the list passed above contains this phone's own advertising identifier.
    EXPECT_TRUE(MaxSdk::IsTestDevice());
    const auto consent = trace.Of("consent");
    ASSERT_EQ(consent.size(), 2u);
    EXPECT_EQ(consent[0]["service"], "AppLovin");
    EXPECT_EQ(consent[0]["hasUserConsent"], true);
    EXPECT_EQ(consent[1]["doNotSell"], false);
    // Consent calls are recorded under "consent" and not "ad", so only the two settings appear
    // here. The SDK was not started, which shows that these calls need no start.
    EXPECT_EQ(AdOps(), (Strings{"verbose-logging", "test-devices"}));
}

}  // namespace
