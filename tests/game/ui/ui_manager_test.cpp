// The game UI controller on the real loop: menu, race progress bar, finish, reward box, level-complete panel
// with its rewarded claim, restart and the next-scene rule, with the analytics actions and ad requests each
// step makes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fmt/format.h>
#include <string>
#include <vector>

#include "engine/player_prefs.h"
#include "monetization/ads/ads_manager.h"
#include "tests/game/ui/game_ui_fixture.h"

namespace {

using namespace shiftrace;
using shiftrace::testing::GameUiTest;
using Monetization::Runtime::Ads::AdsManager;
using Names = std::vector<std::string>;

// The tests press the UI's buttons by handler name on a running loop and then read panels, cash
// and the recorded traces to see what each press did. Ads and saved progress are set up before
// Open, which builds the UI scene and hands back its UIManager; RunFor and Frames then move time
// on. WaitForMenu takes the old UIManager and returns the one of the reloaded scene, and later
// panel checks go through that one. Tests that loop over cases call NewProcess first in each pass,
// so that no case starts from the state the previous one left.
bool Has(const Names& list, const std::string& item) {
    return std::find(list.begin(), list.end(), item) != list.end();
}

// Walks one whole level with the default save: 100 in cash and level 1. Most checks sit between
// two steps, so the order of taps and waits is part of what is tested.
TEST_F(GameUiTest, ALevelRunsFromPlayThroughTheRewardBoxToTheNextLevelWithItsActionsAndAds) {
    StartAds();
    max.interstitial->ready = true;
    UIManager* ui = Open();
    ASSERT_NE(ui, nullptr);
    EXPECT_TRUE(ui->mainMenuPanel->activeSelf());
    EXPECT_FALSE(ui->gameplayPanel->activeSelf());
    EXPECT_EQ(ui->levelText.front()->text(), "LEVEL 1");
    EXPECT_EQ(ui->currencyText->text(), "100");
    EXPECT_FALSE(CanTap("SetupRunner")) << "the menu covers the race's form buttons";

    ASSERT_TRUE(RaceToTheEnd());
    EXPECT_FALSE(ui->mainMenuPanel->activeSelf());
    EXPECT_FALSE(ui->BgCanvas->activeSelf());
    EXPECT_FALSE(ui->gameplayPanel->activeSelf()) << "closed at the finish";
    EXPECT_TRUE(ui->positionTexts[0]->activeSelf());
    EXPECT_FALSE(ui->positionTexts[1]->activeSelf());
    EXPECT_FALSE(GameManager::instance()->IsInRunnerMode);
    // The race's 500 are added to the starting 100 at the finish itself, before the reward box
    // opens. The later checks for 600 show that neither OK nor No thanks pays again.
    EXPECT_EQ(Cash(), 600);
    EXPECT_FALSE(ui->FillPanal->activeSelf());
    // The two waits stand on either side of the 1.5 s mark: 1.4 s is still too early, and 1.4 +
    // 0.2 = 1.6 s is past it.
    RunFor(1.4);
    EXPECT_FALSE(ui->FillPanal->activeSelf()) << "the position shows for 1.5 s";
    RunFor(0.2);
    EXPECT_TRUE(ui->FillPanal->activeSelf());

    ASSERT_TRUE(WaitToTap("OnBtnOkClicked", 20));
    ASSERT_TRUE(Tap("OnBtnOkClicked"));
    ASSERT_TRUE(WaitToTap("OnLevelCompelte_NoThanks", 5));
    EXPECT_TRUE(ui->levelCompletePanel->activeSelf());
    EXPECT_TRUE(CanTap("OnLevelCompelte_ClaimBtn"));

    AdsManager::ResetInterstitialTime();  // one is due
    ASSERT_TRUE(Tap("OnLevelCompelte_NoThanks"));
    // One press turns off both buttons, so the player can neither leave twice nor claim while the
    // next scene is on its way.
    EXPECT_FALSE(ui->noThanksBtn->interactable);
    EXPECT_FALSE(ui->claimRewardBtn->interactable);
    UIManager* next = WaitForMenu(ui);
    ASSERT_NE(next, nullptr);
    EXPECT_EQ(next->levelText.front()->text(), "LEVEL 2");
    EXPECT_EQ(next->currencyText->text(), "600") << "the race's coins stay, nothing more";
    EXPECT_EQ(Cash(), 600);
    EXPECT_EQ(engine::PlayerPrefs::GetInt("_Level"), 2);

    // The whole list is compared, so an extra, lost or reordered action fails. Every race action
    // is filed under level 1, the level just played, even though the saved level is 2 by the end.
    EXPECT_EQ(GameData(), (Names{R"({"GameStart":""})", R"({"normal":{"1":{"Start":""}}})",
                                 R"({"normal":{"1":{"Win":""}}})", R"({"normal":{"1":{"FillerScreen":"BtnOk"}}})",
                                 R"({"normal":{"1":{"Interstitial":"OnNextBtnWinScreenInterstital"}}})",
                                 R"({"normal":{"1":{"WinScreen":"NextBtn"}}})"}));
    EXPECT_TRUE(Has(journal, "max interstitial show LevelCompleteNoThanks"));
    // Each level brings a Gameplay and UI pair, with Splash once in front: three loads up to the
    // first menu and five after the move to the next level.
    EXPECT_EQ(SceneLoads(), (Names{"Splash", "Gameplay", "UI", "Gameplay", "UI"}));
}

// The interstitial is loaded in both passes, so the ad timer alone decides whether the restart
// shows it.
TEST_F(GameUiTest, RestartReloadsTheLevelAndShowsAnInterstitialOnlyWhenOneIsDue) {
    for (bool due : {true, false}) {
        SCOPED_TRACE(due ? "due" : "not due");
        NewProcess();
        StartAds();
        max.interstitial->ready = true;
        Progress(4, 4);
        UIManager* ui = Open();
        ASSERT_NE(ui, nullptr);
        ASSERT_TRUE(Tap("OnPlayBtnClick"));
        ASSERT_TRUE(WaitToTap("OnResetBtnClick", 5));
        RunFor(1);
        // Taken before the tap, because the restart replaces the scene. The runner's canMove is
        // read straight after the press, before any further frame runs.
        RunnerControllerManager* race = RunnerControllerManager::Instance();
        if (due)
            AdsManager::ResetInterstitialTime();
        else
            AdsManager::ExtendInterstitialTime();
        // Drops the launch's scene loads and actions, so the lists checked below hold what the
        // restart itself caused.
        trace.Clear();
        ASSERT_TRUE(Tap("OnResetBtnClick"));
        EXPECT_FALSE(race->runner->canMove) << "the runner stops at once";
        UIManager* fresh = WaitForMenu(ui);
        ASSERT_NE(fresh, nullptr);
        EXPECT_TRUE(fresh->mainMenuPanel->activeSelf()) << "the level starts again from the menu";
        EXPECT_EQ(fresh->levelText.front()->text(), "LEVEL 4");
        EXPECT_EQ(SceneLoads(), (Names{"Gameplay", "UI"}));
        if (due) {
            EXPECT_EQ(GameData(), Names{R"({"normal":{"4":{"Interstital":"OnRestartBtnInterstital"}}})"});
            EXPECT_TRUE(Has(journal, "max interstitial show RestartBtn"));
        } else {
            // Without an ad the restart reports no action at all; the scene pair is reloaded in
            // the same way in both passes.
            EXPECT_TRUE(GameData().empty());
            EXPECT_FALSE(Has(journal, "max interstitial show RestartBtn"));
        }
    }
}

// The claim pays the needle's total for the race (replacing the race's coins), with the needle frozen from the
// press; No thanks takes no press while the ad is up.
TEST_F(GameUiTest, ClaimWithTheRewardedAdPaysTheFrozenNeedleTotalInsteadOfTheRaceCoins) {
    StartAds();
    max.rewarded->ready = true;
    UIManager* ui = Open();
    ASSERT_TRUE(ToLevelComplete());
    // Gives the needle time to reach a multiplier before the press. The checks below ask for at
    // least 2 but don't fix the value, so they hold wherever the needle stands.
    RunFor(0.45);
    RewardsScrollerScript* scroller = ui->rewardsScrollerScript.Get();
    ASSERT_TRUE(Tap("OnLevelCompelte_ClaimBtn"));
    // Copied at the press, so that the comparison after the ad has run for a while would reveal a
    // needle that kept moving.
    const int total = scroller->NewTotalValue;
    EXPECT_GE(scroller->MultiValue, 2);
    // The multiplier applies to the race's 500: a needle on 3, for example, gives a total of 1500.
    EXPECT_EQ(total, scroller->MultiValue * 500);
    EXPECT_TRUE(Has(journal, "max rewarded show OnPelmora_2x"));
    // Losing focus is how the game learns that the ad is up. The 1.5 s that follow are longer than
    // the time after which No thanks returns when no ad appears, so it is the lost focus that
    // keeps the button blocked.
    rt->SendApplicationFocus(false);  // the ad covers the game
    RunFor(1.5);
    EXPECT_EQ(scroller->NewTotalValue, total) << "frozen by the press";
    EXPECT_FALSE(CanTap("OnLevelCompelte_NoThanks"));
    EXPECT_FALSE(CanTap("OnLevelCompelte_ClaimBtn"));

    max.rewarded->Earn();
    rt->SendApplicationFocus(true);
    Frames(2);
    // The claim total takes the place of the race's coins: with a multiplier of 3 the cash ends at
    // 100 + 1500 = 1600, not 2100.
    EXPECT_EQ(Cash(), 100 + total);
    EXPECT_FALSE(CanTap("OnLevelCompelte_NoThanks"));
    EXPECT_EQ(GameData().back(), R"({"normal":{"1":{"WinScreen":"RewardMultiplier"}}})");
    max.rewarded->Earn();  // a second delivery pays nothing
    Frames(2);
    EXPECT_EQ(Cash(), 100 + total);

    // Stops just short of the 2.5 s, when the count is still the Splash, Gameplay and UI of the
    // launch. The next level's pair then brings it to five.
    RunFor(2.4);
    EXPECT_EQ(SceneLoads().size(), 3u) << "the next scene comes 2.5 s after the claim";
    ASSERT_NE(WaitForMenu(ui), nullptr);
    EXPECT_EQ(SceneLoads().size(), 5u);
    EXPECT_EQ(Cash(), 100 + total);
}

TEST_F(GameUiTest, AClaimNeverPaysLessThanTheRaceEarnedEvenBeforeTheNeedleMoves) {
    StartAds();
    max.rewarded->ready = true;
    UIManager* ui = Open();
    ASSERT_TRUE(ToLevelComplete());
    // With a total of 0, replacing the race's coins by the total would leave 100. The expected 600
    // shows that the payout has the race's 500 as its lower limit.
    ui->rewardsScrollerScript->NewTotalValue = 0;  // as before the needle clip has fired any event
    ASSERT_TRUE(Tap("OnLevelCompelte_ClaimBtn"));
    max.rewarded->Earn();
    Frames(2);
    EXPECT_EQ(Cash(), 600) << "the race's 500 are kept";
}

// After a claim whose ad brings no reward, No thanks is the way on; a reward that comes after the panel is gone
// pays nothing.
TEST_F(GameUiTest, NoThanksComesBackWhenTheClaimAdEndsWithoutRewardAndALateRewardIsDropped) {
    // The three ways a claim can end without a reward: no ad to show, an ad left before its
    // reward, and an ad that was accepted but never took the screen.
    enum class Ad { NoneReady, ClosedEarly, NeverCameUp };
    for (Ad ad : {Ad::NoneReady, Ad::ClosedEarly, Ad::NeverCameUp}) {
        SCOPED_TRACE(static_cast<int>(ad));
        NewProcess();
        StartAds();
        max.rewarded->ready = ad != Ad::NoneReady;
        UIManager* ui = Open();
        ASSERT_TRUE(ToLevelComplete());
        ASSERT_TRUE(Tap("OnLevelCompelte_ClaimBtn"));
        Frames(1);
        EXPECT_FALSE(CanTap("OnLevelCompelte_ClaimBtn")) << "the claim button stays spent";
        switch (ad) {
            case Ad::NoneReady:
                EXPECT_TRUE(CanTap("OnLevelCompelte_NoThanks"));
                ASSERT_FALSE(trace.Of("toast").empty());
                EXPECT_EQ(trace.Of("toast").back()["text"], "Video Ad not Available!");
                break;
            // The two seconds without focus outlast the wait of the NeverCameUp case, yet the
            // button stays blocked. Regaining focus frees it within a frame.
            case Ad::ClosedEarly:
                rt->SendApplicationFocus(false);
                RunFor(2);
                EXPECT_FALSE(CanTap("OnLevelCompelte_NoThanks")) << "not while the ad is up";
                rt->SendApplicationFocus(true);
                Frames(1);
                EXPECT_TRUE(CanTap("OnLevelCompelte_NoThanks"));
                break;
            // Focus is never lost here, so the button has to come back by time alone: not yet
            // after 0.5 s, but by 1.2 s.
            case Ad::NeverCameUp:
                RunFor(0.5);
                EXPECT_FALSE(CanTap("OnLevelCompelte_NoThanks"));
                RunFor(0.7);
                EXPECT_TRUE(CanTap("OnLevelCompelte_NoThanks"));
                break;
        }
        // The reward is then delivered twice, once right after No thanks and once in the new
        // scene. Both must leave the cash at 100 + 500. With no ad ready there is nothing to
        // deliver, hence the condition.
        ASSERT_TRUE(Tap("OnLevelCompelte_NoThanks"));
        if (ad != Ad::NoneReady) max.rewarded->Earn();  // arrives after the player has moved on
        ASSERT_NE(WaitForMenu(ui), nullptr);
        if (ad != Ad::NoneReady) max.rewarded->Earn();
        Frames(3);
        EXPECT_EQ(Cash(), 600);
        EXPECT_FALSE(Has(GameData(), R"({"normal":{"1":{"WinScreen":"RewardMultiplier"}}})"));
    }
}

TEST_F(GameUiTest, MarkersMoveAlongTheBarOnlyWithinAPositivePathLength) {
    UIManager* ui = Open();
    ASSERT_NE(ui, nullptr);
    GameManager::instance()->IsInRunnerMode = false;  // the test feeds the positions
    ASSERT_EQ(ui->totalPlayers, 3);
    EXPECT_FLOAT_EQ(ui->progressBarLength, ui->ProgressBar->size().x - UIManager::kProgressBarInset);
    // Reads the marker's position anew at each call, so the same expression can be checked before
    // and after frames have run.
    auto x = [ui](int i) { return ui->playerIcons[static_cast<std::size_t>(i)]->anchoredPosition().x; };

    // With positions of 10, a length of 0 would give an infinite share and -5 a share of -2, which
    // would push the marker off the left end. Both must leave it at 0.
    for (float length : {0.f, -5.f}) {
        ui->SetPathLength(length);
        ui->playerPositions = {10, 10, 10};
        Frames(30);
        EXPECT_TRUE(std::isfinite(x(0)));
        EXPECT_FLOAT_EQ(x(0), 0) << "no length to divide by";
    }

    ui->SetPathLength(100);
    ui->PlayerProgress(0, 50);
    ui->PlayerProgress(1, 100);
    ui->PlayerProgress(2, 0);
    // The markers need time to settle, so the check comes after 3 s and allows half a unit. The
    // shares are 50/100, 100/100 and 0/100 of the bar's length.
    RunFor(3);
    EXPECT_NEAR(x(0), 0.5f * ui->progressBarLength, 0.5f);
    EXPECT_NEAR(x(1), ui->progressBarLength, 0.5f) << "the finish itself is within the race";
    EXPECT_NEAR(x(2), 0, 0.5f);
    ui->PlayerProgress(0, 130);  // beyond the path: the marker keeps its last place
    ui->PlayerProgress(7, 10);   // no such marker
    RunFor(1);
    EXPECT_NEAR(x(0), 0.5f * ui->progressBarLength, 0.5f);
}

TEST_F(GameUiTest, MenuRowAndButtonsFollowTheDisplayLevel) {
    // One row of inputs and what the menu must show for them. The upgrade row needs a display
    // level above the show level (3 against 2, but not 3 against 3), the shop button appears from
    // display level 3, and the meta button also needs a meta scene.
    struct Case {
        int display;
        int upgradeShowLevel;
        bool meta;  // the game has a meta scene (the UI scene always builds its shop)
        bool row, metaBtn, shopBtn;
    };
    for (const Case& c : {Case{2, 2, true, false, false, false}, Case{3, 2, true, true, true, true},
                          Case{3, 3, true, false, true, true}, Case{6, 1, false, true, false, true}}) {
        SCOPED_TRACE(::testing::Message() << "display " << c.display << " show level " << c.upgradeShowLevel);
        NewProcess();
        // The doubled braces are fmt's escape for literal ones; a show level of 2 gives
        // {"UpgradeBtnsShowLevel": 2}.
        SetRemote(fmt::format(R"({{"UpgradeBtnsShowLevel": {}}})", c.upgradeShowLevel));
        // An empty builder is enough, since what counts is that the scene exists, not what it
        // holds.
        if (c.meta) AddSceneBuilder(Scenes::Meta, [](engine::Runtime&) {});
        Progress(c.display, c.display);
        UIManager* ui = Open();
        ASSERT_NE(ui, nullptr);
        EXPECT_EQ(ui->UpgradeBtnsBase->activeSelf(), c.row);
        EXPECT_EQ(CanTap("OnClickOpenMetaBtn"), c.metaBtn);
        EXPECT_EQ(CanTap("OnClickOpenShopBtn"), c.shopBtn);
    }
}

TEST_F(GameUiTest, TheShopButtonOpensTheShopAndReportsIt) {
    AddSceneBuilder(Scenes::Meta, [](engine::Runtime&) {});
    shiftrace::testing::FakeShop* shop = AddShop();
    // At display level 3 with a meta scene present, both menu buttons can be pressed, as the table
    // test above shows.
    Progress(3, 3);
    ASSERT_NE(Open(), nullptr);
    ASSERT_TRUE(Tap("OnClickOpenShopBtn"));
    EXPECT_EQ(shop->opened, 1);
    EXPECT_EQ(GameData().back(), R"({"Shop":"BtnShop"})");
    ASSERT_TRUE(Tap("OnClickOpenMetaBtn"));
    Frames(2);
    EXPECT_EQ(SceneLoads().back(), "Meta");
}

// The first case meets every condition, and each of the others breaks exactly one: display level 2
// instead of 3, the switch off even at level 9, or no meta scene to load.
TEST_F(GameUiTest, TheNextSceneIsMetaOnlyWithTheSwitchOnAfterDisplayLevelTwo) {
    struct Case {
        bool showMeta;
        int display;  // after the win
        bool metaContent;
        const char* next;
    };
    for (const Case& c : {Case{true, 3, true, "Meta"}, Case{true, 2, true, "Gameplay"}, Case{false, 9, true, "Gameplay"},
                          Case{true, 3, false, "Gameplay"}}) {
        SCOPED_TRACE(::testing::Message() << c.showMeta << " " << c.display << " " << c.metaContent);
        NewProcess();
        SetRemote(c.showMeta ? R"({"ShowMetaLevel": true})" : R"({"ShowMetaLevel": false})");
        if (c.metaContent) AddSceneBuilder(Scenes::Meta, [](engine::Runtime&) {});
        Progress(c.display, c.display);
        UIManager* ui = Open();
        ASSERT_NE(ui, nullptr);
        // Cleared so that the first recorded load is the one LoadNextScene asks for, not one from
        // the launch.
        trace.Clear();
        // Called directly rather than through a race, so the display level set above already
        // stands for the level after the win.
        ui->LoadNextScene();
        Frames(2);
        ASSERT_FALSE(SceneLoads().empty());
        EXPECT_EQ(SceneLoads().front(), c.next);
    }
}

}  // namespace
