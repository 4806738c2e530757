// The shop on the real loop: bundles earned over their rewarded ads with their stored progress, the labels,
// the freeze bundles of later levels, the scroll to a section, the drone choices and the close event.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "engine/player_prefs.h"
#include "game/progression/reward_claim_animation.h"
#include "game/progression/shop_button.h"
#include "game/progression/shop_content.h"
#include "game/progression/shop_drone_button.h"
#include "tests/game/progression/menu_shop_fixture.h"

namespace {

using namespace shiftrace;
using shiftrace::testing::MenuShopTest;
using Names = std::vector<std::string>;

// Looks bundles up by a key such as "coin:1500" and drones by id, so a test can fetch the current
// button again after a relaunch instead of keeping an earlier pointer.
class ShopTest : public MenuShopTest {
  protected:
    // The menu of a level with the shop open from its button.
    Shop* OpenShop(int display, int cash = 100) {
        // A null result means there is no current shop or the tap on the menu's button failed;
        // callers assert on it before they use the shop.
        Menu(6, display, cash, false);
        Shop* shop = Shop::Current();
        if (!shop || !Tap("OnClickOpenShopBtn")) return nullptr;
        Frames(1);
        return shop;
    }
    // The scan has to reach inactive objects too, since the freeze test asks for a bundle that is
    // switched off at display level 5. The first match wins, so two buttons with an equal key
    // cannot be told apart here.
    static ShopButton* Bundle(std::string_view key) {
        std::vector<ShopButton*> all;
        engine::Runtime::Current().FindObjectsOfType(all, true);
        for (ShopButton* b : all)
            if (b->Key() == key) return b;
        return nullptr;
    }
    // Matches the id the button holds at the time of the call. A missing id gives null, which the
    // test of the drone list uses to find out which ids exist.
    static ShopDroneButton* Drone(int id) {
        std::vector<ShopDroneButton*> all;
        engine::Runtime::Current().FindObjectsOfType(all, true);
        for (ShopDroneButton* b : all)
            if (b->id == id) return b;
        return nullptr;
    }
    // The assertion sits inside the lambda, so a refused click records a failure and leaves the
    // lambda, while the test itself runs on.
    void WatchFor(ShopButton* b) {
        WatchAd([b] { ASSERT_TRUE(b->rewardButton->Click()); });
    }
    int closes = 0;
    // The listener writes to the fixture's counter and stays on this shop, so one call covers a
    // close, a reopening and a second close.
    void CountCloses(Shop* shop) {
        closes = 0;
        shop->onShopClose.AddListener([this] { ++closes; });
    }
};

// Progress lives in the preferences under the bundle's key: two ads raise it to 2 with the cash
// still at 100, and the third pays 1500 and sets it back to 0.
TEST_F(ShopTest, ABundleOfThreeAdsCountsEachAdAndPaysOnTheThird) {
    Shop* shop = OpenShop(6);
    ASSERT_NE(shop, nullptr);
    UIManager* ui = UIManager::Instance();
    ASSERT_TRUE(shop->IsOpen());
    ShopButton* coins = Bundle("coin:1500");
    ASSERT_NE(coins, nullptr);
    ASSERT_EQ(coins->adCount, 3);
    EXPECT_EQ(coins->rewardAmountText->text(), "1.5K");
    EXPECT_EQ(Bundle("coin:500")->rewardAmountText->text(), "500");
    EXPECT_TRUE(Visible(UpgradeButton(0)->buyWithAdBtn)) << "100 coins buy no upgrade";

    // The label and bar fill expected after one more ad; the second of three gives "2/3" and a
    // fill of 2/3.
    struct Step {
        const char* text;
        float fill;
    };
    EXPECT_EQ(coins->adProgressText->text(), "0/3");
    EXPECT_FLOAT_EQ(coins->adProgressBar->fillAmount(), 0);
    for (const Step& s : {Step{"1/3", 1.f / 3}, Step{"2/3", 2.f / 3}}) {
        WatchFor(coins);
        EXPECT_EQ(coins->adProgressText->text(), s.text);
        EXPECT_FLOAT_EQ(coins->adProgressBar->fillAmount(), s.fill);
        EXPECT_EQ(Cash(), 100) << "no bundle yet";
    }
    // The default of -1 tells a key that was not written apart from a stored zero.
    EXPECT_EQ(engine::PlayerPrefs::GetInt("coin:1500", -1), 2);
    // Narrows GameData() to what the paying ad reports. RewardedShows() still lists the three
    // shows afterwards, so clearing the trace does not reset it.
    trace.Clear();
    WatchFor(coins);
    EXPECT_EQ(RewardedShows(), (Names{"coin:1500", "coin:1500", "coin:1500"}));
    EXPECT_EQ(Cash(), 1600);
    EXPECT_EQ(ui->currencyText->text(), "1.6K");
    EXPECT_TRUE(Visible(UpgradeButton(0)->buyWithCashBtn)) << "the row follows the new balance";
    EXPECT_EQ(GameData(), Names{R"({"Shop":{"OnCoinsReward":"1500"}})"});
    // The finished bundle stores 0 and keeps its key; a removed key would read as -1.
    EXPECT_EQ(engine::PlayerPrefs::GetInt("coin:1500", -1), 0);
    EXPECT_EQ(UserEngagementKit::RewardClaimAnimation::Instance()->loop, 20) << "the burst of the bundle";
    EXPECT_EQ(coins->adProgressText->text(), "0/3");
    EXPECT_FLOAT_EQ(coins->adProgressBar->fillAmount(), 1) << "full for a second";
    // The label restarts at once while the bar lags behind: at 0.9 s it is still full, and at 0.9
    // + 1.2 = 2.1 s it has been emptied.
    RunFor(0.9);
    EXPECT_FLOAT_EQ(coins->adProgressBar->fillAmount(), 1);
    RunFor(1.2);
    EXPECT_FLOAT_EQ(coins->adProgressBar->fillAmount(), 0) << "then empty";

    // Progress persists: two ads towards the next bundle survive a new launch.
    WatchFor(coins);
    WatchFor(coins);
    // The stored 2 has to survive this step, and the bundle is fetched anew because its button is
    // rebuilt with the shop.
    NextLaunch();
    ASSERT_NE(OpenShop(6), nullptr);
    EXPECT_EQ(Bundle("coin:1500")->adProgressText->text(), "2/3");
}

// With an ad count of one, progress goes from 0 to complete within a single ad, so the label reads
// "0/1" again after each grant.
TEST_F(ShopTest, AnAdOfAOneAdBundleGrantsItAtOnceAndAnAdThatNeverPaysChangesNothing) {
    struct Case {
        const char* key;
        // Points at the static getter of the boost under test, so one loop body can check both
        // counters.
        int (*count)();
        const char* action;
    };
    for (const Case& c :
         {Case{"speedBoost:1", &UIManager::SpeedBoostCount, R"({"Shop":{"OnSpeedBoostReward":"1"}})"},
          Case{"freezeBoost:1", &UIManager::FreezeBoostCount, R"({"Shop":{"OnFreezeBoostReward":"1"}})"}}) {
        SCOPED_TRACE(c.key);
        NewProcess();
        ASSERT_NE(OpenShop(6), nullptr);
        ShopButton* bundle = Bundle(c.key);
        ASSERT_NE(bundle, nullptr);
        trace.Clear();
        // The player starts with one boost: the first ad makes it 2, the second 3.
        for (int n = 2; n <= 3; ++n) {
            WatchFor(bundle);
            EXPECT_EQ(c.count(), n);
            EXPECT_EQ(bundle->adProgressText->text(), "0/1");
        }
        EXPECT_EQ(GameData(), (Names{c.action, c.action}));
        // None ready: the ads manager's message, and no progress.
        journal.clear();
        // Clicked directly and not through WatchFor, so no ad is played. The button takes the
        // click, yet the count stays at 3 and the stored progress at 0.
        ASSERT_TRUE(bundle->rewardButton->Click());
        Frames(2);
        EXPECT_EQ(RewardedShows(), Names{});
        EXPECT_EQ(c.count(), 3);
        EXPECT_EQ(engine::PlayerPrefs::GetInt(bundle->Key(), -1), 0);
    }
}

TEST_F(ShopTest, FreezeBundlesComeFromDisplayLevelSixAndTheSectionsCloseUpAboveThem) {
    struct Case {
        int display;
        bool freeze;
        float boosterHeight;
    };
    for (const Case& c : {Case{5, false, Shop::kEarlyBoosterHeight}, Case{6, true, 760}}) {
        SCOPED_TRACE(c.display);
        NewProcess();
        // Display level 5 is also where the rating prompt asks for a review over the menu.
        ASSERT_NE(Menu(6, c.display, 100, false), nullptr);
        // Open() is called on the shop itself, so the prompt lying over the menu at display level
        // 5 does not matter.
        Shop* shop = Shop::Current();
        ASSERT_NE(shop, nullptr);
        shop->Open();
        Frames(1);
        // Both freeze entries stay in the list at either level; what changes is whether their
        // objects are active.
        ASSERT_EQ(shop->freezeBoosterBtns.size(), 2u);
        for (auto& entry : shop->freezeBoosterBtns) EXPECT_EQ(entry->gameObject().activeSelf(), c.freeze);
        EXPECT_FLOAT_EQ(shop->booster->size().y, c.boosterHeight);
        EXPECT_FLOAT_EQ(shop->booster->size().x, 1000) << "the width stays";
        // The coin section follows the boosters block with no gap.
        engine::Transform* coinsHeader = shop->scroller->content->transform().Find("CoinsHeader");
        ASSERT_NE(coinsHeader, nullptr);
        // Positions run downwards as falling y, so the bottom is the top minus the height. A lower
        // block therefore pulls the coin header up by the height it lost.
        const float boosterBottom = shop->booster->anchoredPosition().y - c.boosterHeight;
        EXPECT_FLOAT_EQ(engine::RectTransform::Of(coinsHeader->gameObject())->anchoredPosition().y,
                        boosterBottom - Shop::kSectionSpacing);
        EXPECT_EQ(Bundle("freezeBoost:3")->rewardButton->IsInteractable(), c.freeze);
    }
}

// The key is made of type and amount, so two bundles of 500 coins both count under "coin:500",
// whichever button was pressed.
TEST_F(ShopTest, TwoEqualBundlesShareOneStoredProgress) {
    ASSERT_NE(Menu(6, 6, 100, false), nullptr);
    ShopContent content;
    content.bundles = {{ShopButtonType::coin, 500, 3}, {ShopButtonType::coin, 500, 3}};
    Shop* twin = nullptr;
    {
        // A second shop is built beside the menu's own; the scope closes before the twin is
        // opened.
        engine::Runtime::BuildScope scope(*rt);
        engine::Canvas* canvas = engine::UI::CreateCanvas("TwinCanvas", 20);
        twin = BuildShop(canvas->transform(), content, {});
    }
    EXPECT_NE(Shop::Current(), twin) << "the scene's shop keeps the slot";
    twin->Open();
    Frames(1);
    std::vector<ShopButton*> pair;
    twin->gameObject().GetComponentsInChildren(pair);
    ASSERT_EQ(pair.size(), 2u);
    EXPECT_EQ(pair[0]->Key(), "coin:500");
    EXPECT_EQ(pair[1]->Key(), "coin:500");
    // The ads alternate between the buttons: one on the first, one on the second, then the third
    // on the first, which pays 100 + 500 = 600.
    WatchFor(pair[0]);
    WatchFor(pair[1]);
    EXPECT_EQ(engine::PlayerPrefs::GetInt("coin:500", -1), 2);
    EXPECT_EQ(pair[1]->adProgressText->text(), "2/3");
    WatchFor(pair[0]);
    EXPECT_EQ(Cash(), 600) << "the third ad on either pays the bundle";
    EXPECT_EQ(pair[1]->AdProgress(), 0);
}

TEST_F(ShopTest, ADroneChoiceReportsItsIdSetsItWhenInTheListAndClosesTheShop) {
    struct Case {
        int id;
        bool ad;
        int stored;   // "SelectedDroneIndex" afterwards, from 1
        int visible;  // the drone shown on the runner, -1 none
    };
    // id 3 is past the list of three drones.
    for (const Case& c : {Case{-1, false, -1, -1}, Case{2, true, 2, 2}, Case{3, true, 1, 1}}) {
        SCOPED_TRACE(c.id);
        NewProcess();
        // Stored before the shop opens, so a refused id can be seen to leave 1 in place while the
        // valid choices replace it with -1 or 2.
        engine::PlayerPrefs::SetInt(RunnerControllerManager::kSelectedDroneIndexKey, 1);
        Shop* shop = OpenShop(6);
        ASSERT_NE(shop, nullptr);
        RunnerControllerManager* controller = RunnerControllerManager::Instance();
        ASSERT_EQ(controller->allDrones.size(), 3u);
        // No button has id 3, so that case borrows the button of drone 2 and overwrites its id
        // below.
        ShopDroneButton* drone = Drone(c.id < 3 ? c.id : 2);
        ASSERT_NE(drone, nullptr);
        EXPECT_EQ(drone->droneNameText->text(), drone->droneName);
        drone->id = c.id;
        CountCloses(shop);
        trace.Clear();
        if (c.ad) {
            WatchAd([drone] { ASSERT_TRUE(drone->selectBtn->Click()); });
            EXPECT_EQ(RewardedShows(), Names{"Drone: " + std::to_string(c.id)});
        } else {
            ASSERT_TRUE(drone->selectBtn->Click());
            Frames(1);
            EXPECT_EQ(RewardedShows(), Names{}) << "no ad for no drone";
        }
        // The requested id is remembered and reported even when it is past the list; the stored
        // index and the visible drone are what stay unchanged.
        EXPECT_EQ(ShopDroneButton::DroneToUnlockID(), c.id);
        EXPECT_EQ(GameData(), Names{R"({"Shop":{"OnDroneReward":")" + std::to_string(c.id) + R"("}})"});
        // The fallback is -9 because -1 is itself a valid stored choice, meaning no drone.
        EXPECT_EQ(engine::PlayerPrefs::GetInt(RunnerControllerManager::kSelectedDroneIndexKey, -9), c.stored);
        for (int i = 0; i < 3; ++i) EXPECT_EQ(controller->allDrones[i]->activeSelf(), i == c.visible) << i;
        EXPECT_FALSE(shop->IsOpen());
        EXPECT_EQ(closes, 1);
    }
}

TEST_F(ShopTest, TheDroneButtonsMatchThePlayersDronesAndNoDrone) {
    ASSERT_NE(OpenShop(6), nullptr);
    std::vector<int> ids;
    // Probes one id past the last drone as well, so a surplus button with id 3 would show up in
    // the list.
    for (int id = -1; id < 4; ++id)
        if (Drone(id)) ids.push_back(id);
    EXPECT_EQ(ids, (std::vector<int>{-1, 0, 1, 2}));
    EXPECT_EQ(Drone(-1)->droneName, "NO DRONE");
    EXPECT_EQ(Drone(0)->droneName, "SCOUT");
}

TEST_F(ShopTest, TheCloseEventFollowsTheBackButtonWithItsReportAndADroneChoiceWithout) {
    Shop* shop = OpenShop(6);
    ASSERT_NE(shop, nullptr);
    CountCloses(shop);
    trace.Clear();
    ASSERT_TRUE(Tap(Shop::kBackHandler));
    EXPECT_FALSE(shop->IsOpen());
    EXPECT_EQ(closes, 1);
    EXPECT_EQ(GameData(), Names{R"({"Shop":"BtnClose"})"});
    EXPECT_TRUE(CanTap("OnPlayBtnClick")) << "back on the menu";

    ASSERT_TRUE(Tap("OnClickOpenShopBtn"));
    trace.Clear();
    // Choosing no drone needs no ad, so the shop closes within the click and no frame has to run.
    // The listener added at the start is still counting, which makes this close the second.
    ASSERT_TRUE(Drone(-1)->selectBtn->Click());
    EXPECT_EQ(closes, 2);
    EXPECT_EQ(GameData(), Names{R"({"Shop":{"OnDroneReward":"-1"}})"}) << "no close report";
}

TEST_F(ShopTest, OpeningAtASectionScrollsThereAfterItsDelay) {
    struct Case {
        ShopScrollTarget target;
        const char* handler;  // buttons that must be on screen once it has scrolled
        std::size_t buttons;
    };
    for (const Case& c : {Case{ShopScrollTarget::boosters, ShopButton::kHandler, 4},
                          Case{ShopScrollTarget::drones, ShopDroneButton::kHandler, 4}}) {
        SCOPED_TRACE(static_cast<int>(c.target));
        NewProcess();
        ASSERT_NE(Menu(6, 6, 100, false), nullptr);
        Shop* shop = Shop::Current();
        shop->OpenShopToContent(c.target);
        EXPECT_TRUE(shop->IsOpen());
        // The goal is taken from a neighbouring element: the drones header for the boosters, the
        // booster block for the drones.
        engine::RectTransform& reference =
            c.target == ShopScrollTarget::boosters ? *shop->dronesHeader : *shop->booster;
        const float goal = shop->GetNormalizedPosition(reference);
        const float start = shop->scroller->verticalNormalizedPosition();
        // Without a real distance to cover, the checks for waiting and for arriving would both
        // pass on a scroller that stands still.
        ASSERT_GT(std::abs(goal - start), 0.01f);
        RunFor(0.75);
        EXPECT_FLOAT_EQ(shop->scroller->verticalNormalizedPosition(), start) << "waits its delay";
        // That is 0.75 + 0.95 = 1.7 s after opening, by which time delay and scroll must both be
        // over.
        RunFor(0.95);
        EXPECT_NEAR(shop->scroller->verticalNormalizedPosition(), goal, 1e-3);
        // Every entry of the section is on screen and takes a tap.
        std::size_t reachable = 0;
        for (const auto& t : engine::UI::FindButtons(c.handler)) {
            // Coin bundles share their handler with the boosters and may be on screen too, so they
            // are left out by type; drone buttons have a handler of their own.
            const bool inSection =
                c.target == ShopScrollTarget::drones ||
                t.button->gameObject().GetComponentInParent<ShopButton>()->type != ShopButtonType::coin;
            reachable += inSection;
        }
        EXPECT_EQ(reachable, c.buttons);
    }
}

}  // namespace
