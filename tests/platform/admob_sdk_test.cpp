/*
 * Drives the simulated AdMob SDK on the frame loop: initialisation, loads, full-screen ads, banner
 * views and test-device settings. Loads are answered after a latency taken from the device
 * profile, and the answers and ad events are expected off the main thread unless main-thread
 * events are asked for. Showing is checked from several sides at once: the events received, the
 * buttons on screen, the phone's focus and the trace of ad operations. Since results arrive only
 * as frames run, each step is followed by enough simulated time for its answer.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "engine/input.h"
#include "engine/ui.h"
#include "platform/ad_screen.h"
#include "platform/admob.h"
#include "platform/applovin.h"
#include "platform/device.h"
#include "platform/phone.h"
#include "platform/ump.h"
#include "tests/support/engine_fixture.h"
#include "tests/support/trace_recorder.h"

namespace {

using platform::AdFormat;
using namespace platform::admob;
using Strings = std::vector<std::string>;

// Collects focus and pause callbacks in one list, so a test can check their order and also that no
// pause came at all.
class FocusProbe : public engine::Component {
  public:
    Strings seen;
    void OnApplicationFocus(bool focused) override { seen.push_back(focused ? "focus" : "unfocus"); }
    void OnApplicationPause(bool paused) override { seen.push_back(paused ? "pause" : "resume"); }
};

class AdMobSdkTest : public shiftrace::testing::TracedEngineTest {
  protected:
    void SetUp() override {
        TracedEngineTest::SetUp();
        // Taken while the test itself runs, this id is what OffMain compares with inside
        // callbacks.
        mainThread = std::this_thread::get_id();
    }
    platform::AdMobProfile& Profile() { return platform::Device().profile.admob; }
    bool OffMain() const { return std::this_thread::get_id() != mainThread; }

    // Loads one ad of type T and runs until the completion has come.
    template <class T>
    std::shared_ptr<T> LoadOne(std::string_view unit, std::optional<LoadAdError>* error = nullptr) {
        std::shared_ptr<T> got;
        bool answered = false;
        // The completion writes to locals through references, so it has to arrive during the run
        // below, before this function returns.
        T::Load(unit, AdRequest(), [&](std::shared_ptr<T> ad, std::optional<LoadAdError> e) {
            got = std::move(ad);
            if (error) *error = e;
            answered = true;
        });
        // The margin of 0.05 s is three frames at 60 frames per second, which covers an answer
        // that falls just after a frame.
        RunFor(Profile().loadLatency + 0.05);
        EXPECT_TRUE(answered);
        // Null when the load failed, in which case the reason is in *error if the caller passed
        // one.
        return got;
    }
    // Records the ad's events as words, each checked to arrive off the main thread.
    void Listen(FullScreenAd& ad, Strings& log) {
        // The log is captured by reference, so it must live as long as the ad can raise events.
        ad.OnAdFullScreenContentOpened += [this, &log] {
            EXPECT_TRUE(OffMain());
            log.push_back("opened");
        };
        ad.OnAdFullScreenContentClosed += [this, &log] {
            EXPECT_TRUE(OffMain());
            log.push_back("closed");
        };
        ad.OnAdFullScreenContentFailed +=
            [&log](const AdError& e) { log.push_back("failed " + std::to_string(static_cast<int>(e.code))); };
        ad.OnAdPaid += [&log](const AdValue& v) {
            EXPECT_EQ(v.CurrencyCode, "USD");
            EXPECT_EQ(v.Precision, AdValue::PrecisionType::Precise);
            log.push_back("paid " + std::to_string(v.Value));
        };
    }
    // Goes through pointer input, press and release at the button's point, so the whole input path
    // is tested and not just the handler. It refuses when the handler matches no button or more
    // than one, which would make the tap ambiguous.
    bool TapButton(std::string_view handler) {
        auto found = engine::UI::FindButtons(handler);
        if (found.size() != 1) return false;
        engine::Input::InjectPointer(found[0].point, true);
        engine::Input::InjectPointer(found[0].point, false);
        Frames(3);
        return true;
    }
    Strings Ops() const {
        Strings out;
        for (const auto& r : trace.Of("ad")) {
            std::string op = r["op"].get<std::string>();
            // A record with a format reads like "Rewarded destroy", one without, such as
            // "initialize", stands alone.
            out.push_back(r.contains("format") ? r["format"].get<std::string>() + " " + op : op);
        }
        return out;
    }
    engine::UIRect DrawnView() {
        auto found = engine::UI::FindButtons(platform::ads::kClickHandler);
        EXPECT_EQ(found.size(), 1u);
        // EXPECT does not stop the function, so an empty rectangle is returned instead of reading
        // found[0] from an empty list.
        return found.empty() ? engine::UIRect{}
                             : engine::RectTransform::Of(found[0].button->gameObject())->WorldRect();
    }

    std::thread::id mainThread;
};

TEST_F(AdMobSdkTest, InitialisationCompletesAfterItsLatencyOnTheSdkThreadOrTheMainThreadAsAsked) {
    for (const bool onMain : {false, true}) {
        SCOPED_TRACE(onMain);
        Relaunch();
        Profile().latency = 0.8;
        MobileAds::SetRaiseAdEventsOnMainThread(onMain);
        std::vector<std::uint64_t> frames;
        bool rightThread = false;
        MobileAds::Initialize([&](const InitializationStatus& status) {
            // True when the callback ran where it was asked to: with onMain false it must be off
            // the main thread, with onMain true it must be on it.
            rightThread = OffMain() != onMain;
            EXPECT_FALSE(status.getAdapterStatusMap().empty());
            frames.push_back(rt->time().frameCount);
        });
        EXPECT_FALSE(MobileAds::IsInitialized());
        RunFor(2);
        EXPECT_TRUE(MobileAds::IsInitialized());
        // 0.8 s at 60 frames per second is frame 48. The single entry also shows that the
        // completion came once.
        EXPECT_EQ(frames, (std::vector<std::uint64_t>{48}));
        EXPECT_TRUE(rightThread);
        EXPECT_EQ(Ops(), (Strings{"main-thread-events", "initialize", "initialized"}));
    }
}

TEST_F(AdMobSdkTest, LoadsCompleteWithAnAdOrAnErrorAsTheFillRuleSays) {
    // The rule is a sequence: the first interstitial load is filled, the second is not. The
    // rewarded load below has a different format and is filled.
    std::string error;
    ASSERT_TRUE(platform::Device().profile.Set("admob.fill.Interstitial", "[true, false]", &error)) << error;
    ASSERT_TRUE(platform::Device().profile.Set("admob.loadLatency", "1.0", &error)) << error;
    std::vector<std::string> answers;
    std::vector<double> times;
    auto note = [&](bool ad, const std::optional<LoadAdError>& e) {
        EXPECT_TRUE(OffMain());
        // The error is dereferenced when there is no ad, which relies on a failed load always
        // bringing one.
        answers.push_back(ad ? "ad" : "error " + std::to_string(static_cast<int>(e->code)));
        times.push_back(rt->time().unscaledTime);
    };
    AdRequest request;
    request.AddExtra("npa", "1");
    InterstitialAd::Load("inter", request,
                         [&](std::shared_ptr<InterstitialAd> ad, std::optional<LoadAdError> e) {
                             EXPECT_TRUE(!ad || ad->CanShowAd());
                             note(ad != nullptr, e);
                         });
    InterstitialAd::Load("inter", request, [&](auto ad, auto e) { note(ad != nullptr, e); });
    InterstitialAd::Load("", request, [&](auto ad, auto e) { note(ad != nullptr, e); });
    RewardedAd::Load("reward", AdRequest(), [&](auto ad, auto e) { note(ad != nullptr, e); });
    RunFor(0.95);
    EXPECT_TRUE(answers.empty());
    // Together with the 0.95 s before, this reaches 1.05 s and so crosses the 1.0 s latency.
    RunFor(0.1);
    // The answers come in the order of the loads: filled, not filled (3), empty unit name (1),
    // filled.
    EXPECT_EQ(answers, (Strings{"ad", "error 3", "error 1", "ad"}));
    EXPECT_NEAR(times[0], 1.0, 1.0 / 60);

    // The profile as it stands at each load: offline nothing fills.
    platform::Phone::Current().SetNetworkReachable(false);
    answers.clear();
    AppOpenAd::Load("open", AdRequest(), [&](auto ad, auto e) { note(ad != nullptr, e); });
    RunFor(1.1);
    EXPECT_EQ(answers, (Strings{"error 2"}));

    const auto records = trace.Of("ad");
    ASSERT_GE(records.size(), 2u);
    EXPECT_EQ(records[0]["op"], "load");
    // The extra put on the request has to appear in the load record, otherwise it was lost on the
    // way.
    EXPECT_EQ(records[0]["npa"], "1");
    EXPECT_EQ(records[0]["unit"], "inter");
    EXPECT_EQ(records[0]["network"], "AdMob");
}

TEST_F(AdMobSdkTest, AShownAdOpensPaysAndClosesByTimeOrAtAdCloseWithTheRewardOnlyWhenWatched) {
    struct Case {
        AdFormat format;
        bool tap;
        bool rewardEarned;
        Strings events;
    };
    // A reward needs both a full watch and a profile that grants it. It appears in the third row,
    // is missing in the fourth because rewardEarned is false, and in the fifth because the ad is
    // closed after about 1 of its 4 seconds. It comes before "closed".
    const Case cases[] = {
        {AdFormat::Interstitial, false, true, {"opened", "paid 2500", "closed"}},
        {AdFormat::Interstitial, true, true, {"opened", "paid 2500", "closed"}},
        {AdFormat::Rewarded, false, true, {"opened", "paid 2500", "reward", "closed"}},
        {AdFormat::Rewarded, false, false, {"opened", "paid 2500", "closed"}},
        {AdFormat::Rewarded, true, true, {"opened", "paid 2500", "closed"}},
        {AdFormat::AppOpen, true, true, {"opened", "paid 2500", "closed"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(platform::ToString(c.format)) + (c.tap ? " tapped" : " timed"));
        Relaunch();
        Profile().adSeconds = 4;
        Profile().rewardEarned = c.rewardEarned;
        int appStates = 0;
        AppStateEventNotifier::Subscribe([&](AppState) { ++appStates; });
        // The probe exists before the ad is loaded, so its list covers the focus changes from the
        // beginning.
        auto* probe = rt->CreateObject("Probe")->AddComponent<FocusProbe>();
        Strings log;
        std::shared_ptr<FullScreenAd> ad;
        if (c.format == AdFormat::Interstitial) ad = LoadOne<InterstitialAd>("unit");
        if (c.format == AdFormat::Rewarded) ad = LoadOne<RewardedAd>("unit");
        if (c.format == AdFormat::AppOpen) ad = LoadOne<AppOpenAd>("unit");
        ASSERT_TRUE(ad);
        Listen(*ad, log);
        // What the profile says at the show counts.
        std::string error;
        // Set after the load on purpose: an ad that fixed its revenue when loading would not pay
        // 2500.
        ASSERT_TRUE(platform::Device().profile.Set("admob.revenueMicros", "2500", &error)) << error;
        // Show belongs to the concrete types, and the rewarded one takes a callback, so the shared
        // pointer has to be cast back. The last branch casts a reference, which throws if the ad
        // is none of the three.
        auto show = [&] {
            if (auto* r = dynamic_cast<RewardedAd*>(ad.get())) {
                r->Show([&](const Reward& reward) {
                    EXPECT_TRUE(OffMain());
                    EXPECT_GT(reward.Amount, 0);
                    log.push_back("reward");
                });
            } else if (auto* i = dynamic_cast<InterstitialAd*>(ad.get())) {
                i->Show();
            } else {
                dynamic_cast<AppOpenAd&>(*ad).Show();
            }
        };
        show();
        // The ad is used up by the call itself, before a frame has run.
        EXPECT_FALSE(ad->CanShowAd());
        Frames(2);
        EXPECT_EQ(log, (Strings{"opened", "paid 2500"}));
        EXPECT_TRUE(IsFullScreenAdShowing());
        // The ad takes the focus but does not pause the app, so the engine goes on running frames
        // behind it.
        EXPECT_FALSE(platform::Phone::Current().focused());
        EXPECT_FALSE(platform::Phone::Current().paused());
        if (c.tap) {
            RunFor(1);
            ASSERT_TRUE(TapButton(platform::ads::kCloseHandler));
        } else {
            // Two frames and 3.9 s make about 3.93 s, so the ad is still up. The further 0.15 s
            // goes past its 4 s and closes it.
            RunFor(3.9);
            EXPECT_EQ(log.size(), 2u);
            RunFor(0.15);
        }
        EXPECT_FALSE(IsFullScreenAdShowing());
        EXPECT_EQ(log, c.events);
        // One loss and one return of focus, with no "pause" or "resume" between them.
        EXPECT_EQ(probe->seen, (Strings{"unfocus", "focus"}));
        EXPECT_EQ(appStates, 0);  // the app never left the foreground

        // Used once: a second show fails and shows nothing.
        log.clear();
        show();
        Frames(2);
        EXPECT_EQ(log, (Strings{"failed 19"}));
        EXPECT_FALSE(IsFullScreenAdShowing());
        const std::string format(platform::ToString(c.format));
        const auto records = trace.Of("ad");
        bool sawPaid = false;
        for (const auto& r : records) {
            EXPECT_EQ(r["network"], "AdMob");
            if (r["op"] == "paid") {
                sawPaid = true;
                EXPECT_EQ(r["micros"], 2500);
                EXPECT_EQ(r["format"], format);
            }
        }
        EXPECT_TRUE(sawPaid);
    }
}

TEST_F(AdMobSdkTest, ADestroyedAdLeavesTheScreenAtOnceAndSaysNothingMore) {
    Strings log;
    auto ad = LoadOne<RewardedAd>("reward");
    ASSERT_TRUE(ad);
    Listen(*ad, log);
    bool rewarded = false;
    ad->Show([&](const Reward&) { rewarded = true; });
    Frames(2);
    ASSERT_TRUE(IsFullScreenAdShowing());
    ad->Destroy();
    Frames(1);
    EXPECT_FALSE(IsFullScreenAdShowing());
    EXPECT_TRUE(platform::Phone::Current().focused());
    // Time for a late reward or close to turn up. Neither may, since the log below ends with the
    // payment made on opening.
    RunFor(10);
    EXPECT_EQ(log, (Strings{"opened", "paid 10000"}));
    EXPECT_FALSE(rewarded);
    EXPECT_EQ(Ops().back(), "Rewarded destroy");

    // Destroyed right after its show: the slot is free again.
    auto next = LoadOne<InterstitialAd>("inter");
    next->Show();
    // No frame runs between show and destroy, so the ad is withdrawn before it could be drawn. The
    // third ad then proves that it did not keep the full-screen slot occupied.
    next->Destroy();
    Frames(2);
    EXPECT_FALSE(IsFullScreenAdShowing());
    auto third = LoadOne<InterstitialAd>("inter");
    third->Show();
    Frames(1);
    EXPECT_TRUE(IsFullScreenAdShowing());
}

TEST_F(AdMobSdkTest, OnlyOneFullScreenAdIsUpWhicheverNetworkShowsIt) {
    platform::applovin::MaxSdk::InitializeSdk();
    RunFor(0.6);
    platform::applovin::MaxSdk::LoadInterstitial("max");
    // The frames run for this load also give the MAX interstitial requested just above its time to
    // load.
    auto ad = LoadOne<InterstitialAd>("inter");
    ASSERT_TRUE(ad);
    Strings log;
    Listen(*ad, log);
    platform::applovin::MaxSdk::ShowInterstitial("max", "first");
    Frames(1);
    ad->Show();
    Frames(2);
    // Showing while the other network's ad is up fails with its own code, 21, and without "opened"
    // or a payment. An ad already used gives 19 instead.
    EXPECT_EQ(log, (Strings{"failed 21"}));
    EXPECT_EQ(engine::UI::FindButtons(platform::ads::kCloseHandler).size(), 1u);
}

TEST_F(AdMobSdkTest, TestDevicesSeeTestAds) {
    // Test devices are listed by a hash of the advertising id, so the phone's own entry has to be
    // derived in the same way.
    const std::string own = platform::ump::HashedDeviceId(platform::Phone::Current().advertisingId());
    for (const std::string& id :
         {std::string("someone else"), own, std::string(platform::ump::kEmulatorTestDeviceId)}) {
        RequestConfiguration config;
        config.testDeviceIds = {id};
        config.tagForChildDirectedTreatment = TagForChildDirectedTreatment::False;
        MobileAds::SetRequestConfiguration(config);
        // Two of the three ids make this a test device: its own hash and the emulator's id. A list
        // with just a foreign id does not.
        EXPECT_EQ(MobileAds::IsTestDevice(), id != "someone else") << id;
    }
    EXPECT_EQ(MobileAds::GetRequestConfiguration().tagForChildDirectedTreatment,
              TagForChildDirectedTreatment::False);
    // The settings of the last pass, with the emulator's id, are still in force, which is why this
    // ad carries the test caption.
    auto ad = LoadOne<InterstitialAd>("inter");
    ad->Show();
    Frames(1);
    engine::GameObject* caption = rt->Find("Caption");
    ASSERT_TRUE(caption);
    EXPECT_EQ(caption->GetComponent<engine::Text>()->text(), "Test Ad");
    // The first record belongs to the first pass of the loop. Its list held one id, and the False
    // tag is traced as 0.
    const auto config = trace.Of("ad")[0];
    EXPECT_EQ(config["op"], "request-configuration");
    EXPECT_EQ(config["childDirected"], 0);
    EXPECT_EQ(config["testDevices"], 1);
}

TEST_F(AdMobSdkTest, BannerViewsShowOnLoadAtTheirPositionRefreshAndPayOnlyOnScreen) {
    Profile().revenueMicros = 1234;
    Strings log;
    auto view = std::make_unique<BannerView>("ban", AdSize::Banner(), AdPosition::Bottom);
    view->OnBannerAdLoaded += [&] {
        EXPECT_TRUE(OffMain());
        log.push_back("loaded");
    };
    view->OnBannerAdLoadFailed +=
        [&](const LoadAdError& e) { log.push_back("failed " + std::to_string(static_cast<int>(e.code))); };
    view->OnAdPaid += [&](const AdValue& v) { log.push_back("paid " + std::to_string(v.Value)); };
    view->OnAdClicked += [&] { log.push_back("clicked"); };
    EXPECT_EQ(view->Format(), AdFormat::Banner);
    Frames(2);
    EXPECT_FALSE(view->IsVisible());  // nothing before a load
    view->LoadAd(AdRequest());
    // Slightly more than the load latency, so both the load and the payment for appearing on
    // screen have happened.
    RunFor(0.55);
    EXPECT_EQ(log, (Strings{"loaded", "paid 1234"}));
    EXPECT_TRUE(view->IsVisible());

    const engine::Vec2 screen = engine::UI::ScreenSize();
    // Pixels per density-independent unit, from the screen's width. Sizes are given in those
    // units, so a 320 by 50 banner is expected at 320 * px by 50 * px.
    const float px = screen.x / platform::ads::kScreenWidthDp;
    engine::UIRect r = DrawnView();
    EXPECT_NEAR(r.width(), 320 * px, 0.5);
    EXPECT_NEAR(r.height(), 50 * px, 0.5);
    // The y axis points up: the bottom position touches 0, and the top one touches the screen
    // height.
    EXPECT_NEAR(r.yMin, 0, 0.5);
    EXPECT_NEAR(r.center().x, screen.x / 2, 0.5);
    EXPECT_NEAR(view->GetHeightInPixels(), 50 * px, 0.01);
    // The new position shows in the rectangle without another load and without a frame in between.
    view->SetPosition(AdPosition::TopLeft);
    r = DrawnView();
    EXPECT_NEAR(r.yMax, screen.y, 0.5);
    EXPECT_NEAR(r.xMin, 0, 0.5);
    ASSERT_TRUE(TapButton(platform::ads::kClickHandler));
    EXPECT_EQ(log.back(), "clicked");

    // Hidden it still refreshes but pays only once back on screen; shown again the refreshed ad pays.
    log.clear();
    view->Hide();
    EXPECT_FALSE(view->IsVisible());
    EXPECT_TRUE(engine::UI::FindButtons(platform::ads::kClickHandler).empty());
    // One refresh interval plus the time the refresh needs to load, so exactly one new ad is
    // expected.
    RunFor(kBannerRefreshSeconds + Profile().loadLatency);
    EXPECT_EQ(log, (Strings{"loaded"}));
    view->Show();
    Frames(2);
    EXPECT_EQ(log, (Strings{"loaded", "paid 1234"}));
    EXPECT_TRUE(view->IsVisible());

    // A failed refresh keeps the ad up.
    Profile().Fill(AdFormat::Banner) = platform::FillRule::Sequence({false});
    log.clear();
    // The fill rule now refuses, so this refresh reports error 3. The view must go on showing the
    // ad it already has.
    RunFor(kBannerRefreshSeconds + Profile().loadLatency);
    EXPECT_EQ(log, (Strings{"failed 3"}));
    EXPECT_TRUE(view->IsVisible());

    // Destroyed: gone from the screen, silent, and every later call only traced.
    view->Destroy();
    EXPECT_TRUE(view->IsDestroyed());
    Frames(1);
    EXPECT_TRUE(engine::UI::FindButtons(platform::ads::kClickHandler).empty());
    log.clear();
    view->LoadAd(AdRequest());
    view->Show();
    // Two whole intervals, so a refresh timer that survived Destroy would have shown itself in the
    // log.
    RunFor(2 * kBannerRefreshSeconds);
    EXPECT_TRUE(log.empty());
    const auto records = trace.Of("ad");
    // Show was the last call made, so its record is the last one. The call is traced but marked as
    // ignored.
    EXPECT_EQ(records.back()["op"], "show");
    EXPECT_EQ(records.back()["ignored"], "destroyed");
}

TEST_F(AdMobSdkTest, MediumRectanglesAndAdaptiveBannersTakeTheirSizes) {
    struct Case {
        AdSize size;
        AdPosition position;
        AdFormat format;
        float width, height;
        // A negative share means that the coordinate is not checked. The Top row uses -1 for y,
        // since its centre depends on the banner's height.
        engine::Vec2 centreShare;  // of the screen
        const char* sizeName;
    };
    // The format follows from the size: 300x250 makes an MRec, while the adaptive size remains a
    // Banner. The adaptive one is expected at 360 by 56 for the device's safe width.
    const Case cases[] = {
        {AdSize::MediumRectangle(), AdPosition::Center, AdFormat::MRec, 300, 250, {0.5f, 0.5f}, "300x250"},
        {AdSize::GetCurrentOrientationAnchoredAdaptiveBannerAdSizeWithWidth(MobileAds::GetDeviceSafeWidth()),
         AdPosition::Top,
         AdFormat::Banner,
         360,
         56,
         {0.5f, -1},
         "AnchoredAdaptive 360x56"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sizeName);
        Relaunch();
        // A local object, so it is destroyed at the end of each pass, before the next Relaunch.
        BannerView view("unit", c.size, c.position);
        EXPECT_EQ(view.Format(), c.format);
        view.LoadAd(AdRequest());
        RunFor(0.6);
        const engine::Vec2 screen = engine::UI::ScreenSize();
        const float px = screen.x / platform::ads::kScreenWidthDp;
        const engine::UIRect r = DrawnView();
        EXPECT_NEAR(r.width(), c.width * px, 0.5);
        EXPECT_NEAR(r.height(), c.height * px, 0.5);
        EXPECT_NEAR(r.center().x, screen.x * c.centreShare.x, 0.5);
        if (c.centreShare.y > 0) {
            EXPECT_NEAR(r.center().y, screen.y * c.centreShare.y, 0.5);
        }
        // Index 0 is the creation of this row's view, which means the relaunch has also started a
        // new trace.
        const auto create = trace.Of("ad")[0];
        EXPECT_EQ(create["op"], "create");
        EXPECT_EQ(create["format"], platform::ToString(c.format));
        EXPECT_EQ(create["size"], c.sizeName);
        EXPECT_EQ(create["position"], ToString(c.position));
    }
    // Out of scope, the view goes with its object.
    Frames(1);
    EXPECT_TRUE(engine::UI::FindButtons(platform::ads::kClickHandler).empty());
}

}  // namespace
