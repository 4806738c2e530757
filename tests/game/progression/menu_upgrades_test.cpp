// The menu's upgrade row on the real loop under both rule sets: the tutorial's thresholds and its single
// showing, the coin-or-ad choice against the active price, purchases with coins and with rewarded ads, one
// purchase per button and race under the current rules, and the boost measured as the runner's speed.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "engine/player_prefs.h"
#include "game/progression/reward_claim_animation.h"
#include "tests/game/progression/menu_shop_fixture.h"

namespace {

using namespace shiftrace;
using shiftrace::testing::MenuShopTest;
using Names = std::vector<std::string>;

std::string CashAction(RunnerType type) {
    return R"({"MainMenu":{"OnBtnUpgrade_Cash":")" + std::string(RunnerTypeName(type)) + R"("}})";
}
std::string AdAction(RunnerType type) {
    return R"({"MainMenu":{"OnBtnUpgrade_Reward":")" + std::string(RunnerTypeName(type)) + R"("}})";
}
int Count(const Names& list, const std::string& item) {
    return static_cast<int>(std::count(list.begin(), list.end(), item));
}
bool TutorialShown(UpgradeManager2* row) {
    return row->isInTutorialMode &&
           std::all_of(row->tutorialObjects.begin(), row->tutorialObjects.end(),
                       [](const engine::Ref<engine::GameObject>& go) { return go->activeSelf(); });
}

TEST_F(MenuShopTest, TheTutorialNeedsLevelTemplateFourAndThePriceOfItsRuleSet) {
    struct Case {
        bool old;
        int level, cash;
        bool shows;
    };
    for (const Case& c :
         {Case{false, 4, 399, false}, Case{false, 4, 400, true}, Case{true, 4, 99, false},
          Case{true, 4, 100, true}, Case{false, 5, 5000, false}, Case{true, 3, 5000, false}}) {
        SCOPED_TRACE(::testing::Message() << "old " << c.old << " level " << c.level << " cash " << c.cash);
        NewProcess();
        OldRules(c.old);
        Progress(c.level, c.level, c.cash);
        ASSERT_NE(Open(), nullptr);
        ASSERT_NE(Row(), nullptr);
        EXPECT_EQ(Row()->useOldUpgradeSystem, c.old);
        EXPECT_EQ(TutorialShown(Row()), c.shows);
        if (!c.shows) {
            for (auto& go : Row()->tutorialObjects) EXPECT_FALSE(go->activeSelf());
        }
    }
}

TEST_F(MenuShopTest, TheTutorialEndsWithTheFirstPurchaseAndNeverComesBack) {
    enum class Buy { Coins, Ad };
    for (Buy buy : {Buy::Coins, Buy::Ad}) {
        SCOPED_TRACE(buy == Buy::Coins ? "coins" : "ad");
        NewProcess();
        Menu(4, 4, 400, false);
        ASSERT_TRUE(TutorialShown(Row()));
        EXPECT_FALSE(UpgradeManager2::IsUpgradeTutorialShown());
        if (buy == Buy::Coins)
            ASSERT_TRUE(Press(UpgradeButton(0)->buyWithCashBtn.Get()));
        else  // 400 coins show the coin buttons: the ad button's handler, as its tap calls it
            WatchAd([] { UpgradeButton(0)->OnClickBuyWithAdBtn(); });
        EXPECT_FALSE(Row()->isInTutorialMode);
        for (auto& go : Row()->tutorialObjects) EXPECT_FALSE(go->activeSelf());
        EXPECT_EQ(engine::PlayerPrefs::GetInt(UpgradeManager2::kUpgradeTutorialShownKey, -1), 1);

        // The next launch on level template 4 with coins to spare, under either rule set: no tutorial.
        for (bool old : {false, true}) {
            NextLaunch();
            OldRules(old);
            Progress(4, 4, 5000);
            ASSERT_NE(Open(), nullptr);
            EXPECT_FALSE(TutorialShown(Row()));
            Row()->ShowTutorial();
            EXPECT_FALSE(Row()->isInTutorialMode) << "asked again, it stays away";
        }
    }
}

TEST_F(MenuShopTest, TheCoinOrAdChoiceIsMadeAgainstTheActivePrice) {
    struct Case {
        bool old;
        int cash;
        const char* label;
        bool coins;
    };
    for (const Case& c :
         {Case{false, 400, "400", true}, Case{false, 399, "400", false}, Case{true, 100, "100", true},
          Case{true, 99, "100", false}, Case{true, 399, "100", true}}) {
        SCOPED_TRACE(::testing::Message() << "old " << c.old << " cash " << c.cash);
        NewProcess();
        OldRules(c.old);
        Progress(6, 6, c.cash);
        ASSERT_NE(Open(), nullptr);
        const std::size_t forms = LevelForms().size();
        ASSERT_EQ(forms, 3u);
        for (std::size_t i = 0; i < forms; ++i) {
            MenuUpgradeBtn* b = UpgradeButton(static_cast<int>(i));
            EXPECT_TRUE(b->gameObject().activeInHierarchy());
            EXPECT_EQ(b->runnerType, LevelForms()[i]);
            EXPECT_EQ(b->index, static_cast<int>(i));
            EXPECT_EQ(b->priceText->text(), c.label);
            EXPECT_EQ(Visible(b->buyWithCashBtn), c.coins);
            EXPECT_EQ(Visible(b->buyWithAdBtn), !c.coins);
            int icons = 0;
            for (auto& u : b->allRunnerUpgrades) {
                icons += u.runnerIcon->gameObject().activeSelf();
                if (u.runnerIcon->gameObject().activeSelf()) {
                    EXPECT_EQ(u.Type(), b->runnerType);
                }
            }
            EXPECT_EQ(icons, 1);
        }
        EXPECT_EQ(engine::UI::FindButtons(MenuUpgradeBtn::kCashHandler).size(), c.coins ? forms : 0u);
        EXPECT_EQ(engine::UI::FindButtons(MenuUpgradeBtn::kAdHandler).size(), c.coins ? 0u : forms);
        EXPECT_FALSE(UpgradeButton(3)->gameObject().activeSelf()) << "a fourth button the level does not use";
    }
}

// Under the current rules one coin purchase per button and race: the first tap pays once and the button
// takes no further press, no late reward and no refresh that would bring its ad button up, and shrinks away.
TEST_F(MenuShopTest, ACoinPurchaseTakesThePriceOnceAndTheButtonShrinksAwayAfterASecond) {
    UIManager* ui = Menu(6, 6, 1000, false);
    ASSERT_NE(ui, nullptr);
    MenuUpgradeBtn* bought = UpgradeButton(1);
    const RunnerType form = LevelForms()[1];
    auto* anim = UserEngagementKit::RewardClaimAnimation::Instance();
    ASSERT_NE(anim, nullptr);
    trace.Clear();

    engine::Button* cash = bought->buyWithCashBtn.Get();
    cash->onPointerDown.Invoke();
    EXPECT_FLOAT_EQ(bought->transform().localScale.x, MenuUpgradeBtn::kPressedScale);
    ASSERT_TRUE(cash->Click());
    cash->onPointerUp.Invoke();
    EXPECT_FLOAT_EQ(bought->transform().localScale.x, 1);
    EXPECT_EQ(Cash(), 600);
    EXPECT_EQ(ui->currencyText->text(), "600");
    EXPECT_EQ(Count(GameData(), CashAction(form)), 1);
    EXPECT_EQ(Haptics(), Names{"Failure"});
    EXPECT_TRUE(bought->claimEffect->activeSelf());
    // Five coins fly from the counter to this button: icons 5 to 9 of the pool.
    for (std::size_t i = 0; i < anim->burstIcons.size(); ++i)
        EXPECT_EQ(anim->burstIcons[i]->gameObject().activeSelf(), i >= 5 && i < 10) << i;

    EXPECT_FALSE(cash->Click()) << "the bought button takes no second tap";
    EXPECT_FALSE(Press(cash));
    bought->OnClickBuyWithCashBtn();
    EXPECT_EQ(Cash(), 600);
    // Coins drop below the price: the other buttons turn to ads, the bought one keeps its look and stays
    // dead.
    GameDataHandler::instance()->SubCashValue(500);
    ui->UpdateMenuUpgradesBtnGfx();
    EXPECT_TRUE(Visible(UpgradeButton(0)->buyWithAdBtn));
    EXPECT_TRUE(Visible(bought->buyWithCashBtn));
    EXPECT_FALSE(Visible(bought->buyWithAdBtn));
    max.rewarded->ready = true;
    bought->OnClickBuyWithAdBtn();
    EXPECT_EQ(RewardedShows(), Names{}) << "no ad for a button already bought";
    EXPECT_EQ(Count(GameData(), CashAction(form)), 1);
    EXPECT_EQ(Haptics().size(), 1u);

    RunFor(0.95);
    EXPECT_TRUE(bought->gameObject().activeInHierarchy());
    EXPECT_FLOAT_EQ(bought->transform().localScale.x, 1);
    RunFor(0.3);
    EXPECT_FALSE(bought->gameObject().activeInHierarchy()) << "gone about 1.2 s after the purchase";
    EXPECT_TRUE(UpgradeButton(0)->gameObject().activeInHierarchy());
    EXPECT_EQ(Cash(), 100);
}

TEST_F(MenuShopTest, AnAdPurchaseUsesTheButtonsPlacementAndOneRewardBuysOnce) {
    for (bool old : {false, true}) {
        SCOPED_TRACE(old ? "old rules" : "current rules");
        NewProcess();
        ASSERT_NE(Menu(6, 6, 0, old), nullptr);
        MenuUpgradeBtn* third = UpgradeButton(2);
        const RunnerType before = third->runnerType;
        ASSERT_TRUE(Visible(third->buyWithAdBtn));

        // None ready: the ads manager's message, nothing bought.
        ASSERT_TRUE(Press(third->buyWithAdBtn.Get()));
        Frames(2);
        EXPECT_EQ(RewardedShows(), Names{});
        EXPECT_TRUE(third->buyWithAdBtn->IsInteractable());

        trace.Clear();
        max.rewarded->ready = true;
        ASSERT_TRUE(Press(third->buyWithAdBtn.Get()));
        Frames(1);
        EXPECT_EQ(RewardedShows(), Names{"OnUpgrade_Btn2"});
        EXPECT_EQ(GameData(), Names{}) << "nothing before the reward";
        max.rewarded->Earn();
        Frames(2);
        const RunnerType reported = third->runnerType;
        EXPECT_EQ(GameData(), Names{AdAction(reported)});
        EXPECT_EQ(Cash(), 0) << "no coins taken";
        EXPECT_EQ(Haptics(), Names{"Failure"});
        for (auto& icon : UserEngagementKit::RewardClaimAnimation::Instance()->burstIcons)
            EXPECT_FALSE(icon->gameObject().activeSelf()) << "no coin animation";
        max.rewarded->Earn();  // the same reward reported twice
        Frames(2);
        if (!old) {
            EXPECT_EQ(reported, before);
            EXPECT_EQ(GameData().size(), 1u) << "a second report buys nothing";
            EXPECT_FALSE(third->buyWithAdBtn->IsInteractable());
            RunFor(1.3);
            EXPECT_FALSE(third->gameObject().activeInHierarchy());
        } else {
            // The old rules sell on: every reward draws a form, and the button stays.
            EXPECT_EQ(GameData().size(), 2u);
            RunFor(1.3);
            EXPECT_TRUE(third->gameObject().activeInHierarchy());
            EXPECT_TRUE(third->buyWithAdBtn->IsInteractable());
        }
    }
}

TEST_F(MenuShopTest, TheOldRulesChargeTheOldPriceAndDrawANewFormAfterEachPurchase) {
    UIManager* ui = Menu(6, 6, 250, true);
    ASSERT_NE(ui, nullptr);
    MenuUpgradeBtn* button = UpgradeButton(0);
    std::vector<RunnerType> drawable;
    for (auto& u : button->allRunnerUpgrades)
        if (u.usedInOldSelection) drawable.push_back(u.Type());
    ASSERT_FALSE(drawable.empty());
    trace.Clear();
    for (int cashLeft : {150, 50}) {
        const RunnerType before = button->runnerType;
        ASSERT_TRUE(Press(button->buyWithCashBtn.Get())) << "the old button sells again";
        EXPECT_EQ(Cash(), cashLeft);
        const RunnerType now = button->runnerType;
        EXPECT_TRUE(now == before || std::find(drawable.begin(), drawable.end(), now) != drawable.end());
        EXPECT_EQ(GameData().back(), CashAction(now)) << "the report names the form drawn";
        for (auto& u : button->allRunnerUpgrades)
            EXPECT_EQ(u.runnerIcon->gameObject().activeSelf(), u.Type() == now);
        EXPECT_EQ(button->priceText->text(), "100");
    }
    EXPECT_TRUE(Visible(button->buyWithAdBtn)) << "50 coins are below the old price";
    EXPECT_EQ(ui->currencyText->text(), "50");
    RunFor(1.5);
    EXPECT_TRUE(button->gameObject().activeInHierarchy());

    // A list with nothing that could end the draw leaves the form as it is instead of drawing for ever.
    for (auto& u : button->allRunnerUpgrades) u.usedInOldSelection = false;
    std::erase_if(button->allRunnerUpgrades, [button](const MenuUpgradeBtn::RunnerUpgradeInfo& u) {
        return u.Type() == button->runnerType;
    });
    const RunnerType kept = button->runnerType;
    button->OldSystem_RandomizeNext();
    EXPECT_EQ(button->runnerType, kept);
}

// A purchase under the current rules makes the form faster on the track for that race; the old rules change
// no speed; the next race runs at the table speed again.
TEST_F(MenuShopTest, ABoughtUpgradeMakesTheFormFasterOnTheTrackForThatRaceOnly) {
    for (bool old : {false, true}) {
        SCOPED_TRACE(old ? "old rules" : "current rules");
        NewProcess();
        UIManager* ui = Menu(6, 6, 1000, old);
        ASSERT_NE(ui, nullptr);
        ASSERT_EQ(LevelForms()[0], RunnerType::Batman);
        ASSERT_EQ(LevelForms()[2], RunnerType::Aquaman);
        ASSERT_TRUE(Press(UpgradeButton(0)->buyWithCashBtn.Get()));
        ASSERT_TRUE(StartRace());
        ASSERT_TRUE(TapForm(0));
        RunFor(0.25);
        EXPECT_NEAR(RoadSpeedFactor(0.4), old ? 1.0 : 1.1, 0.01) << "the bought form";
        // The start's road is short: the other form is measured on the next one.
        ASSERT_TRUE(TapForm(2));
        ASSERT_TRUE(RunToNextRoad(20));
        RunFor(0.1);
        EXPECT_NEAR(RoadSpeedFactor(0.4), 1.0, 0.01) << "another form";

        ASSERT_TRUE(Tap("OnResetBtnClick"));
        ASSERT_NE(WaitForMenu(ui), nullptr);
        ASSERT_TRUE(StartRace());
        ASSERT_TRUE(TapForm(0));
        RunFor(0.25);
        EXPECT_NEAR(RoadSpeedFactor(0.4), 1.0, 0.01) << "the next race";
    }
}

}  // namespace
