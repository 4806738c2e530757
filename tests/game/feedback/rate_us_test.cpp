/*
 * Follows the in-app rating prompt from the ticket request at start-up to the review card or, when
 * a step fails, to the panel that offers the store page. RequestReview stores the rated flag, then
 * launches the review with the ticket it has or asks for a new one first. The fixture's tests set
 * how the simulated device answers, let time run and compare the outward trace lines in order. The
 * last test does the same through the whole binary, with device and script files.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "engine/player_prefs.h"
#include "engine/ui.h"
#include "game/feedback/rate_us_api_script.h"
#include "platform/ad_screen.h"
#include "platform/device.h"
#include "platform/review.h"
#include "tests/support/run_binary.h"
#include "tests/support/trace_recorder.h"

namespace shiftrace {
namespace {

namespace review = platform::review;
using Lines = std::vector<std::string>;

// Works against the simulated device, whose review profile decides how a request and a launch are
// answered.
class RateUsTest : public testing::TracedEngineTest {
  protected:
    // The device is reached through a free function and is not part of the fixture, so its SDK is
    // shut down here, ahead of the base class's own teardown.
    void TearDown() override {
        platform::Device().sdk.Shutdown();
        TracedEngineTest::TearDown();
    }
    RateUsAPIScript* Make() {
        RateUsAPIScript* r = nullptr;
        {
            engine::Runtime::BuildScope scope(*rt);
            r = BuildRateUsAPIScript(*rt);
        }
        // Runs a first frame, so start-up work that waits for one is done before the test goes on.
        Frames(1);
        return r;
    }
    // A reference into the device, so a test can also change an answer midway, for example to make
    // a second launch fail.
    platform::ReviewProfile& Profile() { return platform::Device().profile.review; }
    // The review steps, store-page openings and prompt lines, in order.
    Lines Outward() const {
        Lines out;
        // Reads the trace without clearing it, so each call returns everything since the start or
        // the last Relaunch. A review record with op "launch" and result "ok" becomes "review
        // launch ok".
        for (const auto& r : trace.records) {
            const std::string kind = r["kind"];
            if (kind == "review")
                out.push_back("review " + r["op"].get<std::string>() + " " + r["result"].get<std::string>());
            if (kind == "url") out.push_back("url " + r["url"].get<std::string>());
            if (kind == "log" && r["sink"] == "console") out.push_back("log " + r["line"].get<std::string>());
        }
        return out;
    }
    static engine::Button* Find(std::string_view handler) {
        auto found = engine::UI::FindButtons(handler);
        // Null when no button has the handler, which is why the tests assert the result before
        // they click.
        return found.empty() ? nullptr : found.front().button;
    }
};

// The flag is stored before anything shows: a prompt that failed (and was never answered) is not asked for
// again on this installation, in this launch or a later one. The store page needs the player's tap.
TEST_F(RateUsTest, ThePromptIsAttemptedOncePerInstallationAndTheStoreOpensOnlyAtATap) {
    // The settings file lives here and is opened again after Relaunch, which makes the second half
    // a later launch of the same installation.
    testing::TempDir dir;
    rt->OpenStore(dir / "settings.sqlite");
    Profile().request = platform::ReviewResult::PlayStoreNotFound;
    RateUsAPIScript* rating = Make();
    RunFor(1);
    rating->RequestReview();
    EXPECT_TRUE(RateUsAPIScript::UserRated()) << "stored at once";
    RunFor(10);
    // The first request is the one made at start-up. It brought no ticket, so RequestReview asked
    // again, and that second failure raised the offer.
    EXPECT_EQ(Outward(),
              (Lines{"review request PlayStoreNotFound", "review request PlayStoreNotFound",
                     "log In-app review unavailable (PlayStoreNotFound); the store page is offered"}))
        << "no store page without a tap";
    EXPECT_TRUE(rating->StorePanelVisible());
    rating->RequestReview();
    RunFor(1);
    EXPECT_EQ(review::RequestCount(), 2) << "a second request in the same run does nothing";

    ASSERT_TRUE(Find(RateUsAPIScript::kOpenStoreHandler));
    Find(RateUsAPIScript::kOpenStoreHandler)->Click();
    EXPECT_EQ(Outward().back(), "url market://details?id=com.shiftrace.game");
    EXPECT_EQ(Outward()[Outward().size() - 2], "log Opening Directly");
    EXPECT_FALSE(rating->StorePanelVisible());

    Relaunch();
    rt->OpenStore(dir / "settings.sqlite");
    // Requests would succeed from here on, so what keeps the card away is the stored flag alone.
    Profile().request = platform::ReviewResult::Ok;
    rating = Make();
    RunFor(1);
    rating->RequestReview();
    RunFor(10);
    EXPECT_EQ(Outward(), Lines{"review request ok"}) << "only the start-up request of the new launch";
    EXPECT_FALSE(review::CardVisible());
}

// Here the ticket is granted and the launch itself fails, which is the other way to reach the
// store offer. Dismissing the offer must neither open the page nor count as a rating.
TEST_F(RateUsTest, AFailedLaunchOffersTheStoreAndNotNowLeavesItClosed) {
    Profile().launch = platform::ReviewResult::ErrorLaunchingFlow;
    int rated = 0;
    RateUsAPIScript* rating = Make();
    rating->OnUserRated.push_back([&] { ++rated; });
    RunFor(1);
    EXPECT_TRUE(rating->HasReviewTicket());
    rating->RequestReview();
    RunFor(2);
    EXPECT_EQ(Outward(),
              (Lines{"review request ok", "review launch ErrorLaunchingFlow",
                     "log In-app review unavailable (ErrorLaunchingFlow); the store page is offered"}));
    EXPECT_FALSE(rating->HasReviewTicket()) << "a launch uses its ticket up";
    ASSERT_TRUE(Find(RateUsAPIScript::kDismissHandler));
    Find(RateUsAPIScript::kDismissHandler)->Click();
    RunFor(3);
    EXPECT_FALSE(rating->StorePanelVisible());
    EXPECT_EQ(Outward().size(), 3u) << "no store page";
    EXPECT_EQ(rated, 0);
}

// Two clocks are at work: the card closes on real time, while the callback waits one more second
// of game time. At time scale 0 the card goes and the callback does not come; after that 0.95 s is
// too early and 1.05 s is enough.
TEST_F(RateUsTest, TheRatedCallbackWaitsForGameTime) {
    int rated = 0;
    RateUsAPIScript* rating = Make();
    rating->OnUserRated.push_back([&] { ++rated; });
    RunFor(1);
    rating->RequestReview();
    Frames(2);
    ASSERT_TRUE(review::CardVisible());
    rt->SetTimeScale(0);  // a paused game: the card still closes on real time
    RunFor(review::kCardSeconds + 5);
    EXPECT_FALSE(review::CardVisible());
    EXPECT_EQ(Outward(), (Lines{"review request ok", "review launch ok"}));
    EXPECT_EQ(rated, 0) << "a second of game time has not passed";
    rt->SetTimeScale(1);
    RunFor(0.95);
    EXPECT_EQ(rated, 0);
    RunFor(0.1);
    EXPECT_EQ(rated, 1);
}

// The start-up request is answered at 0.4 s; the fresh one, made at 0.2 s, at 0.6 s. The checks at
// about 0.5 s and 0.7 s fall after one answer each, so they show which of the two is used.
TEST_F(RateUsTest, ALaunchWhileTheStartUpRequestWaitsAsksAgainAndUsesThatAnswer) {
    RateUsAPIScript* rating = Make();
    RunFor(0.2);
    ASSERT_TRUE(rating->RequestRunning());
    rating->RequestReview();
    EXPECT_EQ(review::RequestCount(), 2) << "the waiting request is replaced by a fresh one";
    RunFor(0.3);  // the first answer (0.4 s) has come; its ticket is not taken
    EXPECT_EQ(Outward(), Lines{"review request ok"});
    EXPECT_FALSE(rating->HasReviewTicket());
    EXPECT_FALSE(review::CardVisible());
    RunFor(0.2);  // the fresh answer (0.6 s)
    EXPECT_TRUE(review::CardVisible());
    // No launch line yet although the card is up: a launch is recorded with its result, once it
    // has ended.
    EXPECT_EQ(Outward(), (Lines{"review request ok", "review request ok"}));
    RunFor(review::kCardSeconds + 0.1);
    EXPECT_FALSE(rating->HasReviewTicket()) << "each launch clears the ticket";

    // Were the flag cleared, the next launch would ask for a new ticket first.
    engine::PlayerPrefs::DeleteKey(RateUsAPIScript::kUserRatedKey);
    // With flag and ticket both gone, this asks for a third ticket and launches when the answer
    // arrives.
    rating->RequestReview();
    RunFor(review::kRequestSeconds + 0.1);
    EXPECT_EQ(review::RequestCount(), 3);
    EXPECT_TRUE(review::CardVisible());
}

// Level set-up often comes right behind an interstitial: neither the rating card nor the store offer goes
// up over a full-screen ad.
TEST_F(RateUsTest, NothingShowsWhileAFullScreenAdIsUp) {
    RateUsAPIScript* rating = Make();
    RunFor(1);
    // The full screen is reserved before it is opened; the id returned by the opening call is
    // needed to dismiss the ad.
    ASSERT_TRUE(platform::ads::ReserveFullScreen());
    const std::uint64_t ad = platform::ads::OpenFullScreen(
        {"AppLovin", platform::AdFormat::Interstitial, "unit", 30}, [](bool) {});
    ASSERT_TRUE(platform::ads::FullScreenOpen());
    // The ticket is already there, so the ad alone holds the launch back; the card is up within
    // 0.1 s of the dismissal.
    rating->RequestReview();
    RunFor(5);
    EXPECT_FALSE(review::CardVisible());
    EXPECT_EQ(review::LaunchCount(), 0);
    platform::ads::DismissFullScreen(ad);
    RunFor(0.1);
    EXPECT_TRUE(review::CardVisible());

    // The same for the store offer after a failed launch: the ad goes first.
    RunFor(review::kCardSeconds);
    // With the flag still stored, the second RequestReview would do nothing.
    engine::PlayerPrefs::DeleteKey(RateUsAPIScript::kUserRatedKey);
    Profile().launch = platform::ReviewResult::ErrorLaunchingFlow;
    bool adUp = false;
    // Replaces the component's own question about ads, so the test can raise one at an exact
    // moment between launch and failure.
    rating->fullScreenAdShowing = [&] { return adUp; };
    rating->RequestReview();
    RunFor(review::kRequestSeconds + 0.1);
    EXPECT_EQ(review::LaunchCount(), 2) << "the launch is under way";
    adUp = true;  // an ad comes up before the launch has failed
    RunFor(2);
    EXPECT_FALSE(rating->StorePanelVisible());
    adUp = false;
    // The offer was held back and not dropped: two frames without the ad are enough for it to
    // appear.
    Frames(2);
    EXPECT_TRUE(rating->StorePanelVisible());
}

TEST_F(RateUsTest, OneRatingComponentSurvivesSceneChangesAndDuplicatesGo) {
    // Adds a component each time scene 0 loads. The loop below loads it three times, so two
    // duplicates arrive, and the first has to survive scene 1, which builds none.
    auto build = [](engine::Runtime& r, engine::Scene&) {
        r.CreateObject("RateUs")->AddComponent<RateUsAPIScript>();
    };
    rt->RegisterScene(0, "Splash", build);
    rt->RegisterScene(1, "Gameplay", {});
    for (int scene : {0, 1, 0, 1, 0}) {
        rt->LoadScene(scene);
        Frames(2);
    }
    std::vector<RateUsAPIScript*> alive;
    rt->FindObjectsOfType(alive);
    ASSERT_EQ(alive.size(), 1u);
    EXPECT_EQ(alive[0], RateUsAPIScript::Instance());
    RunFor(1);
    EXPECT_EQ(review::RequestCount(), 1) << "only the kept one asked for a ticket";
}

// Current() must be this very component, and a call through the UiRatingPrompt interface must
// reach its RequestReview, which the stored flag proves.
TEST_F(RateUsTest, TheRatingComponentIsTheGameUisPrompt) {
    RateUsAPIScript* rating = Make();
    EXPECT_EQ(UiRatingPrompt::Current(), rating);
    RunFor(1);
    UiRatingPrompt::Current()->RequestReview();
    EXPECT_TRUE(RateUsAPIScript::UserRated());
}

// Through the binary: the prompt comes at the remote RateUsLevel, never again on that phone, and the store
// fallback opens the store page at the player's tap.
TEST(RateUsDriverTest, ThePromptComesAtRateUsLevelOnceAndTheStoreFallbackAtATap) {
    testing::TempDir dir;
    // The remote value is itself JSON kept inside a string, hence the second layer of escaped
    // quotes.
    const auto device =
        dir.Write("device.json", R"({"firebase": {"remote": {"AdsSettings": "{\"RateUsLevel\": 1}"}}})");
    // A first run has to accept the privacy policy before it reaches Gameplay; the final wait
    // gives the prompt time to finish before the run ends.
    const auto script =
        dir.Write("run.txt", "wait-for button Accept 10\ntap Accept\nwait-for scene Gameplay 30\nwait 5\n");
    // Reduces a trace file, one JSON object per line, to its review steps and opened addresses, in
    // order.
    auto steps = [](const std::filesystem::path& trace) {
        Lines out;
        std::istringstream lines(testing::ReadAll(trace));
        for (std::string line; std::getline(lines, line);) {
            const auto j = nlohmann::json::parse(line);
            if (j["kind"] == "review")
                out.push_back(j["op"].get<std::string>() + " " + j["result"].get<std::string>());
            if (j["kind"] == "url") out.push_back("url " + j["url"].get<std::string>());
        }
        return out;
    };
    // The data folder acts as the phone: using one again means the same installation, while a new
    // name means a fresh one that must accept the policy again.
    auto run = [&](const std::filesystem::path& data, const std::filesystem::path& dev,
                   const std::filesystem::path& scr) {
        // Each run writes to the same trace path, so the steps are read before the next run
        // starts.
        const auto trace = dir / "trace.jsonl";
        const auto result =
            testing::RunShiftrace({"--headless", "--data", data.string(), "--device", dev.string(),
                                   "--script", scr.string(), "--trace", trace.string()});
        EXPECT_EQ(result.exitCode, 0) << result.err;
        return steps(trace);
    };
    EXPECT_EQ(run(dir / "phone", device, script), (Lines{"request ok", "launch ok"}));
    // The privacy policy is accepted on this phone by now.
    const auto again = dir.Write("again.txt", "wait-for scene Gameplay 30\nwait 5\n");
    // The start-up ticket request still happens; it is the launch that the stored flag holds back.
    EXPECT_EQ(run(dir / "phone", device, again), Lines{"request ok"}) << "never again on that installation";

    const auto failing = dir.Write(
        "failing.json",
        R"({"firebase": {"remote": {"AdsSettings": "{\"RateUsLevel\": 1}"}},)"
        R"( "review": {"launch": "PlayStoreNotFound"}})");
    EXPECT_EQ(run(dir / "other", failing, script), (Lines{"request ok", "launch PlayStoreNotFound"}))
        << "left alone, the store offer opens nothing";
    // The same failing device as in the run before, but with a tap on the offer, so the url line
    // comes from that tap.
    const auto tapping = dir.Write("tap.txt",
                                   "wait-for button Accept 10\ntap Accept\nwait-for button DirectlyOpen 30\n"
                                   "tap DirectlyOpen\nwait 2\n");
    EXPECT_EQ(run(dir / "third", failing, tapping), (Lines{"request ok", "launch PlayStoreNotFound",
                                                           "url market://details?id=com.shiftrace.game"}));
}

}  // namespace
}  // namespace shiftrace
