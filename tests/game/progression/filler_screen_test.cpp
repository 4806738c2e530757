/*
 * Drives the end-of-win box screen on a simulated frame loop and checks what it shows, stores and
 * reports. Most tests follow one path: Preset seeds the store, Win advances the level, builds the
 * screen and activates it for one frame, then WaitForButtons runs the fill animation to its end
 * and Tap picks a way out. The new fill and box index are stored in that first frame, so the store
 * runs ahead of the picture until the animation catches up. The trace is cleared just before
 * activation, which limits the recorded writes to those of the win under test. A second fixture
 * adds fake ad networks for the button that pays only after a rewarded ad.
 */
#include "game/progression/filler_screen.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "engine/player_prefs.h"
#include "platform/device.h"
#include "tests/game/progression/reward_screens_fixture.h"
#include "tests/monetization/ads/fake_ad_network.h"
#include "tests/support/run_binary.h"

using namespace engine;
using namespace shiftrace;
using nlohmann::json;

namespace {

using Strings = std::vector<std::string>;

const Strings kKeys{FillerScreen::kFillUpValueKey, FillerScreen::kFillRewardKey,
                    FillerScreen::kRewardsListValueKey};

// The box screen as the UI scene builds it, shown the way the game UI shows it after a win.
class FillerScreenTest : public shiftrace::testing::RewardScreensTest {
  protected:
    // The store as earlier wins left it; a negative value leaves the key absent.
    static void Preset(float fillUp, int boxIndex, float fillReward = -1) {
        // The comparison includes zero because a stored 0 and an absent key are different starts:
        // the screen writes defaults only for absent keys.
        if (fillUp >= 0) PlayerPrefs::SetFloat(FillerScreen::kFillUpValueKey, fillUp);
        if (boxIndex >= 0) PlayerPrefs::SetInt(FillerScreen::kRewardsListValueKey, boxIndex);
        if (fillReward >= 0) PlayerPrefs::SetFloat(FillerScreen::kFillRewardKey, fillReward);
    }
    // Builds the screen; `tune` may change it before it wakes. The win has already advanced the level.
    FillerScreen* Build(const std::function<void(FillerScreen&)>& tune = {}) {
        // tune runs while the object is still inactive, so a changed perWinIncrement is in place
        // when the set-up computes the new fill.
        Runtime::BuildScope scope(*rt);
        screen = BuildFillerScreen(canvas->transform());
        if (tune) tune(*screen);
        return screen;
    }
    void Show() {
        // Must come before the activation: it drops the writes made by Preset, and clearing any
        // later would lose those of the set-up.
        trace.Clear();
        screen->gameObject().SetActive(true);
        Frames(1);  // set-up
    }
    void Win(const std::function<void(FillerScreen&)>& tune = {}) {
        // The level moves on first, so the screen has to report the level just won: after one such
        // call the tests expect the report under level 1.
        data->GotoNextLevel();
        Build(tune);
        Show();
    }
    // Every fill amount the current box shows from now on, one entry per visible change (the float
    // rounding of the last step's snap to its target is not one).
    void RecordFills() {
        // The current amount is the baseline and is not recorded itself. CurrentReward must
        // already be set, so call this after Win.
        lastFill = Shown();
        rt->AddFrameEndHook([this] {
            if (!screen || !screen->CurrentReward.fillImage) return;
            const float f = Shown();
            if (std::abs(f - lastFill) > 1e-6f) fills.push_back(f);
            lastFill = f;
        });
    }
    // Reads the image, not the store; the two differ during the animation. With a quarter full box
    // the store already holds 0.5 while this still returns 0.25.
    float Shown() const { return screen->CurrentReward.fillImage->fillAmount(); }
    bool ButtonsShown() {
        // One visible button is enough, because the set depends on the outcome: the plain OK for a
        // partial fill or the first box, the other two for later boxes. The tests use this as the
        // sign that the animation has ended.
        return CanTap("OnBtnOkClicked") || CanTap("OnBtnOkClicked_Reward") || CanTap("BtnNoThanks");
    }
    bool WaitForButtons(double seconds = 10) {
        return RunUntil([this] { return ButtonsShown(); }, seconds);
    }
    std::string Percentage() const { return screen->percentageText->text(); }
    static json Reported(int level, json what) {
        // The braces nest into objects, for example {"normal": {"1": {"FillerScreen": "BtnOk"}}}.
        // The innermost value may be a string or an object of its own.
        return json{{"normal", {{std::to_string(level), {{"FillerScreen", what}}}}}};
    }

    FillerScreen* screen = nullptr;
    std::vector<float> fills;
    float lastFill = 0;
};

TEST_F(FillerScreenTest, FirstShowInitialisesOnlyWhatIsAbsentAndShowsTheCurrentBox) {
    struct Case {
        const char* name;
        float fillUp;
        int box;
        float fillReward;
        Strings writes;  // up to and including this win's stored fill
        int shownBox;
        const char* percentage;
    } cases[] = {
        {"nothing stored",
         -1,
         -1,
         -1,
         {"_$FillUpValue=0.0", "@_FillReward=0.0", "_$RewardsListValue=0", "_$FillUpValue=0.5"},
         0,
         "0%"},
        {"fill 0, box absent", 0, -1, 3, {"_$RewardsListValue=0", "_$FillUpValue=0.5"}, 0, "0%"},
        {"box 2 a quarter full", 0.25f, 2, 1, {"_$FillUpValue=0.5"}, 2, "25%"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        // Each row needs its own runtime, or the values stored by the previous row would make
        // absent keys present. Win then replaces the screen pointer left from the old runtime.
        rt.reset();
        SetUp();
        Preset(k.fillUp, k.box, k.fillReward);
        Win();
        // The order of the writes matters here, so one key can appear twice: with nothing stored,
        // the fill is first initialised to 0.0 and then set to 0.5 for this win.
        EXPECT_EQ(Stored(kKeys), k.writes);
        EXPECT_EQ(Percentage(), k.percentage);
        for (std::size_t i = 0; i < screen->AllRewardsList.size(); ++i)
            EXPECT_EQ(screen->AllRewardsList[i].fillBase->activeSelf(), static_cast<int>(i) == k.shownBox)
                << i;
        EXPECT_FLOAT_EQ(screen->CurrentReward.fillImage->fillAmount(), k.fillUp < 0 ? 0 : k.fillUp);
        EXPECT_FALSE(ButtonsShown());
        if (k.fillReward >= 0) {
            EXPECT_EQ(PlayerPrefs::GetFloat(FillerScreen::kFillRewardKey), k.fillReward);
        }
    }
}

TEST_F(FillerScreenTest, AWinBelowFullFillsStepByStepThenOffersOkWhichClosesIntoTheLevelCompletePanel) {
    Win();  // box 0 from empty, half a box per win
    RecordFills();
    RunFor(1.2);
    EXPECT_EQ(fills, std::vector<float>{}) << "the fill waits 1.25 s";
    ASSERT_TRUE(WaitForButtons());
    // Half a box in steps of 0.025 makes 20 changes, from 0.025 up to 0.5. The tolerance in the
    // loop allows for rounding that builds up over the additions.
    ASSERT_EQ(fills.size(), 20u);
    for (std::size_t i = 0; i < fills.size(); ++i) EXPECT_NEAR(fills[i], 0.025f * (i + 1), 1e-5) << i;
    EXPECT_EQ(Shown(), 0.5f) << "ends on its target exactly";
    EXPECT_EQ(Percentage(), "50%");
    EXPECT_EQ(Audio("BoxFill").size(), 19u) << "the sound plays at every step but the first";
    EXPECT_TRUE(CanTap("OnBtnOkClicked"));
    EXPECT_NE(screen->BtnOkText->text(), FillerScreen::kClaimLabel);
    EXPECT_FALSE(CanTap("OnBtnOkClicked_Reward"));
    EXPECT_FALSE(CanTap("BtnNoThanks"));
    EXPECT_FALSE(screen->VfxCameraObject->activeSelf());

    Tap("OnBtnOkClicked");
    EXPECT_FALSE(screen->gameObject().activeSelf());
    EXPECT_TRUE(levelCompletePanel->activeSelf());
    EXPECT_EQ(GameData(), std::vector<json>{Reported(1, "BtnOk")});
    EXPECT_EQ(PlayerPrefs::GetInt(FillerScreen::kRewardsListValueKey), 0);
}

TEST_F(FillerScreenTest, TheFirstBoxToFillAdvancesTheCountBeforeAnyButtonAndOffersClaim) {
    Preset(0.5f, 0, 0);
    Win();
    // Stored at the set-up, before the fill plays.
    EXPECT_EQ(Stored(kKeys), (Strings{"_$FillUpValue=0.0", "_$RewardsListValue=1"}));
    // The effects camera comes on once the box is full, and the buttons follow DelayWaitForVfx
    // seconds later. The time is taken here to measure that gap, with 0.05 s of slack for whole
    // frames.
    ASSERT_TRUE(RunUntil([this] { return screen->VfxCameraObject->activeSelf(); }, 5));
    EXPECT_EQ(Percentage(), "100%");
    EXPECT_FALSE(ButtonsShown());
    const double shown = rt->time().time;
    ASSERT_TRUE(WaitForButtons());
    EXPECT_NEAR(rt->time().time - shown, screen->DelayWaitForVfx, 0.05);
    EXPECT_EQ(screen->BtnOkText->text(), "CLAIM!");
    EXPECT_TRUE(CanTap("OnBtnOkClicked"));
    EXPECT_FALSE(CanTap("OnBtnOkClicked_Reward"));
    EXPECT_FALSE(CanTap("BtnNoThanks"));
    Tap("OnBtnOkClicked");
    EXPECT_TRUE(levelCompletePanel->activeSelf());
    EXPECT_EQ(GameData(), std::vector<json>{Reported(1, "BtnOk")});
    // The index went from 0 to 1 at the set-up, and claiming must not move it a second time.
    EXPECT_EQ(PlayerPrefs::GetInt(FillerScreen::kRewardsListValueKey), 1);
}

TEST_F(FillerScreenTest, LaterBoxesOfferUnlockAndNoThanksAndNoThanksKeepsTheAdvance) {
    Preset(0.66f, 1, 2);  // 0.66 + 0.34 is a float sum just around 1
    Win();
    EXPECT_EQ(Stored(kKeys), (Strings{"_$FillUpValue=0.0", "_$RewardsListValue=2"}));
    ASSERT_TRUE(WaitForButtons());
    EXPECT_TRUE(CanTap("OnBtnOkClicked_Reward"));
    EXPECT_TRUE(CanTap("BtnNoThanks"));
    EXPECT_FALSE(CanTap("OnBtnOkClicked"));
    Tap("BtnNoThanks");
    EXPECT_FALSE(screen->gameObject().activeSelf());
    EXPECT_TRUE(levelCompletePanel->activeSelf());
    EXPECT_EQ(GameData(), std::vector<json>{Reported(1, "BtnNoThanks")});
    EXPECT_EQ(PlayerPrefs::GetInt(FillerScreen::kRewardsListValueKey), 2);
    // Declining the unlock leaves the reward count at 2, although the box itself counts as done.
    EXPECT_EQ(PlayerPrefs::GetFloat(FillerScreen::kFillRewardKey), 2);
}

// The animation takes a step before it compares with its target. From 0.3 with no increment it
// shows 0.325 and then returns to 0.3; from 0.95 plus 0.9 the target is clamped to 1, so it shows
// 0.975 and then 1.
TEST_F(FillerScreenTest, ZeroAndOverflowingIncrements) {
    struct Case {
        const char* name;
        float from;
        float increment;
        std::vector<float> fills;  // every fill shown after the set-up
        float stored;
        int boxes;
        const char* offered;
    } cases[] = {
        {"zero: one visible step, then back", 0.3f, 0, {0.325f, 0.3f}, 0.3f, 3, "OnBtnOkClicked"},
        {"passing 1 is clamped and counts as full", 0.95f, 0.9f, {0.975f, 1}, 0, 4, "BtnNoThanks"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        rt.reset();
        SetUp();
        // The recording belongs to the fixture and survives the manual SetUp; without this the
        // second row would also hold the two entries of the first.
        fills.clear();
        Preset(k.from, 3);
        Win([&](FillerScreen& s) { s.AllRewardsList[3].perWinIncrement = k.increment; });
        RecordFills();
        ASSERT_TRUE(WaitForButtons());
        ASSERT_EQ(fills.size(), k.fills.size());
        for (std::size_t i = 0; i < fills.size(); ++i) EXPECT_NEAR(fills[i], k.fills[i], 1e-6) << i;
        EXPECT_EQ(Shown(), k.fills.back()) << "ends on its target exactly";
        EXPECT_FLOAT_EQ(PlayerPrefs::GetFloat(FillerScreen::kFillUpValueKey), k.stored);
        EXPECT_EQ(PlayerPrefs::GetInt(FillerScreen::kRewardsListValueKey), k.boxes);
        EXPECT_TRUE(CanTap(k.offered));
    }
}

TEST_F(FillerScreenTest, FiftyWinsOfTwoPercentOpenTheBoxAtTheFiftieth) {
    // Summed in floats, fifty steps of 0.02 stay short of 1 (0.99999958): a plain >= 1 never opens the box.
    float sum = 0;
    for (int i = 0; i < 50; ++i) sum = std::clamp(sum + 0.02f, 0.f, 1.f);
    // Guards the premise of the test: if the plain sum did reach 1, the wins below would prove
    // nothing about rounding.
    ASSERT_LT(sum, 1.f);

    Preset(0, 3);
    for (int win = 1; win <= 50; ++win) {
        SCOPED_TRACE(win);
        // The runtime and its store are kept across all fifty wins so that the fill accumulates;
        // only the previous screen is removed before the next one is built.
        if (screen) Destroy(&screen->gameObject());
        Win([](FillerScreen& s) { s.AllRewardsList[3].perWinIncrement = 0.02f; });
        ASSERT_TRUE(WaitForButtons());
        if (win < 50) {
            ASSERT_EQ(PlayerPrefs::GetInt(FillerScreen::kRewardsListValueKey), 3);
            ASSERT_TRUE(CanTap("OnBtnOkClicked"));
            // The plain float sum of 49 steps lies just under 0.98, so cutting off the decimals
            // would show 97%.
            if (win == 49) {
                EXPECT_EQ(Percentage(), "98%");
            }
        }
    }
    EXPECT_EQ(Percentage(), "100%");
    EXPECT_EQ(PlayerPrefs::GetInt(FillerScreen::kRewardsListValueKey), 4);
    EXPECT_EQ(PlayerPrefs::GetFloat(FillerScreen::kFillUpValueKey), 0);
    EXPECT_TRUE(CanTap("OnBtnOkClicked_Reward"));
}

TEST_F(FillerScreenTest, AWinIsKeptWhenTheAppIsClosedDuringItsFill) {
    struct Case {
        const char* name;
        float from;
        float storedFill;
        int storedBoxes;
    } cases[] = {{"a fifth of the box", 0, 0.2f, 4}, {"the box fills", 0.8f, 0, 5}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        rt.reset();
        SetUp();
        shiftrace::testing::TempDir dir;
        // The store is opened before Preset so that the starting values go into the file as well.
        rt->OpenStore(dir / "settings.sqlite");
        Preset(k.from, 4);  // box 4 fills a fifth per win
        Win();
        // Long enough to pass the 1.25 s wait and short enough to stop before the last step; the
        // two assertions below confirm both.
        RunFor(1.4);
        ASSERT_GT(screen->FillAmountValue, k.from) << "in the middle of the fill";
        ASSERT_FALSE(ButtonsShown());
        rt.reset();  // the player closes the app
        rt = std::make_unique<Runtime>();
        rt->OpenStore(dir / "settings.sqlite");
        // The default of -1 tells a missing key from a stored 0, which is the expected fill when
        // the box has just been completed.
        EXPECT_FLOAT_EQ(PlayerPrefs::GetFloat(FillerScreen::kFillUpValueKey, -1), k.storedFill);
        EXPECT_EQ(PlayerPrefs::GetInt(FillerScreen::kRewardsListValueKey, -1), k.storedBoxes);
        // Closes the store before dir, which is local to the loop, goes out of scope.
        rt.reset();
    }
}

TEST_F(FillerScreenTest, WithEveryBoxDoneTheScreenClosesAtOnce) {
    Preset(0.4f, 8);
    Win();
    EXPECT_FALSE(screen->gameObject().activeSelf());
    EXPECT_TRUE(levelCompletePanel->activeSelf());
    EXPECT_EQ(Stored(kKeys), Strings{});
    // Gives a fill or a report that was wrongly started time to appear before the report list is
    // checked.
    RunFor(5);
    EXPECT_EQ(GameData(), std::vector<json>{});
}

class FillerScreenUnlockTest : public FillerScreenTest {
  protected:
    void SetUp() override {
        FillerScreenTest::SetUp();
        journal.clear();
        max = {};
        admob = {};
        // The fakes have to be in place before Initialize, which makes the manager start on them.
        // Their service pointer is set only some frames later, hence the wait before readiness is
        // reported.
        shiftrace::testing::ads::UseFakeNetworks(max, admob, journal);
        Monetization::Runtime::Ads::AdsManager::Initialize();
        ASSERT_TRUE(RunUntil([this] { return max.service != nullptr; }, 5));
        max.service->ReportReady();
        admob.service->ReportReady();
        Frames(1);
    }
    void TearDown() override {
        platform::Device().sdk.Shutdown();
        FillerScreenTest::TearDown();
    }
    std::vector<std::string> Toasts() const {
        std::vector<std::string> out;
        for (const auto& r : trace.Of("toast")) out.push_back(r["text"].get<std::string>());
        return out;
    }
    shiftrace::testing::ads::Journal journal;
    shiftrace::testing::ads::FakeNetwork max, admob;
};

TEST_F(FillerScreenUnlockTest, TheRewardedUnlockCountsOnlyOnceTheRewardIsEarned) {
    Preset(0.8f, 1, 4);
    Win([](FillerScreen& s) { s.AllRewardsList[1].perWinIncrement = 0.2f; });
    ASSERT_TRUE(WaitForButtons());
    max.rewarded->ready = true;
    Tap("OnBtnOkClicked_Reward");
    // Comparing the whole journal also proves that the tap asked for one ad only and that the
    // other network was not used.
    EXPECT_EQ(journal, Strings{"max rewarded show OnFillPanal_Reward"});
    RunFor(3);  // the ad plays
    EXPECT_TRUE(screen->gameObject().activeSelf());
    EXPECT_FALSE(levelCompletePanel->activeSelf());
    EXPECT_EQ(PlayerPrefs::GetFloat(FillerScreen::kFillRewardKey), 4);

    max.rewarded->Earn();
    Frames(2);
    EXPECT_EQ(PlayerPrefs::GetFloat(FillerScreen::kFillRewardKey), 5);
    EXPECT_FALSE(screen->gameObject().activeSelf());
    EXPECT_TRUE(levelCompletePanel->activeSelf());
    // The space at the end of the key is part of the reported name and has to match.
    EXPECT_EQ(GameData(), std::vector<json>{Reported(1, {{"OnFillerReward ", "Copper Crate"}})});
    // The index was already 2 from the set-up; earning the reward raises only the reward count,
    // from 4 to 5.
    EXPECT_EQ(PlayerPrefs::GetInt(FillerScreen::kRewardsListValueKey), 2);

    max.rewarded->Earn();  // a second report of the same reward pays nothing more
    Frames(2);
    EXPECT_EQ(PlayerPrefs::GetFloat(FillerScreen::kFillRewardKey), 5);
    EXPECT_EQ(GameData().size(), 1u);
}

TEST_F(FillerScreenUnlockTest, ARewardThatArrivesOnceTheScreenIsGoneIsDropped) {
    Preset(0.8f, 1, 0);
    Win([](FillerScreen& s) { s.AllRewardsList[1].perWinIncrement = 0.2f; });
    ASSERT_TRUE(WaitForButtons());
    max.rewarded->ready = true;
    Tap("OnBtnOkClicked_Reward");
    Tap("BtnNoThanks");  // the ad's reward has not come back yet
    ASSERT_FALSE(screen->gameObject().activeSelf());
    // The reward arrives after the screen has closed through the other button. It must neither
    // raise the count nor add a second report.
    max.rewarded->Earn();
    Frames(2);
    EXPECT_EQ(PlayerPrefs::GetFloat(FillerScreen::kFillRewardKey), 0);
    EXPECT_EQ(GameData(), std::vector<json>{Reported(1, "BtnNoThanks")});
}

TEST_F(FillerScreenUnlockTest, WithNoAdReadyTheButtonsStayAndNothingIsStored) {
    Preset(0.8f, 1, 0);
    Win([](FillerScreen& s) { s.AllRewardsList[1].perWinIncrement = 0.2f; });
    ASSERT_TRUE(WaitForButtons());
    // Removes the set-up's own writes, so the empty list below speaks for the tap alone. The
    // fake's ready flag is left unset, which is what makes the request fail.
    trace.Clear();
    Tap("OnBtnOkClicked_Reward");
    RunFor(1);
    EXPECT_EQ(Toasts(), Strings{"Video Ad not Available!"});
    EXPECT_TRUE(CanTap("OnBtnOkClicked_Reward"));
    EXPECT_TRUE(CanTap("BtnNoThanks"));
    EXPECT_EQ(Stored(kKeys), Strings{});
    EXPECT_EQ(GameData(), std::vector<json>{});
}

}  // namespace
