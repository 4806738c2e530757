// The shop and the menu's upgrade row through the driver, as QA runs them: scripts on the headless app with
// the simulated ad networks, whose full-screen ads close by themselves with their reward. A race stopped by
// an empty speed booster earns a bundle in the shop and goes on with it; an upgrade bought with coins makes
// its form faster on the track. Also the menu with its row and the shop as a player sees them.
#include <gtest/gtest.h>

#include <algorithm>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "app/driver.h"
#include "app/script.h"
#include "engine/player_prefs.h"
#include "engine/settings_store.h"
#include "engine/ui.h"
#include "game/progression/menu_upgrade_btn.h"
#include "game/progression/shop.h"
#include "game/progression/shop_button.h"
#include "game/progression/upgrade_manager2.h"
#include "game/race/runner_controller_manager.h"
#include "game/race/runner_data.h"
#include "game/ui/ui_manager.h"
#include "platform/device_profile.h"
#include "tests/support/run_binary.h"
#include "tests/support/running_app.h"
#include "tests/support/screenshot.h"

namespace {

using namespace shiftrace;
using shiftrace::testing::ReadAll;
using shiftrace::testing::TakeScreenshot;
using shiftrace::testing::TempDir;
using Names = std::vector<std::string>;
using Stored = std::vector<std::pair<std::string, int>>;

// A player past the privacy panel and consent, on level template 6.
Stored Progress(int display, int cash) {
    return {{"ZunderPrefs_PrivacyPolicy", 1},
            {"ZunderPrefs_HasUserConsent_UMP", 1},
            {"IniSystemsValues", 1},
            {"_Level", 6},
            {"DisplayLevelNumber", display},
            {"Cash_", cash},
            {UIManager::kCutFreezeSceneShownKey, 1}};
}

const char* kToTheMenu = "wait-for scene Gameplay 10\nwait-for button OnPlayBtnClick 10\nwait 0.5\n";

class ShopDriverTest : public ::testing::Test, protected shiftrace::testing::RunningApp {
  protected:
    ShopDriverTest() : RunningApp("shop.txt") {}
    using RunningApp::Run;  // not the test's own Run
    // `oldRules`: the remote value MenuUpgradesCase the server returns.
    void Launch(const Stored& stored, bool oldRules = true) {
        Preset(stored);
        platform::DeviceProfile profile;
        profile.firebase.remote["AdsSettings"] =
            oldRules ? R"({"MenuUpgradesCase": true})" : R"({"MenuUpgradesCase": false})";
        Start(profile);
    }
    // "<op> <placement>" of every rewarded ad shown and paid.
    Names RewardedAds() const {
        Names out;
        for (auto& r : Trace())
            if (r["kind"] == "ad" && r["format"] == "Rewarded" && (r["op"] == "show" || r["op"] == "reward"))
                out.push_back(r["op"].get<std::string>() + " " + r.value("placement", std::string()));
        return out;
    }
    static int Count(const Names& list, const std::string& item) {
        return static_cast<int>(std::count(list.begin(), list.end(), item));
    }
    static int StoredInt(const std::string& key) { return engine::PlayerPrefs::GetInt(key, -1); }
    static RunnerControllerManager* Player() { return RunnerControllerManager::Instance(); }

    // Plays on until the runner may move.
    void ToTheStart() {
        for (int i = 0; i < 100 && !(Player() && Player()->runner->canMove); ++i) Run("wait 0.1\n");
        ASSERT_TRUE(Player() && Player()->runner->canMove);
    }
    // The runner's speed along the road over `seconds`, as a multiple of its form's road speed; 0 when the
    // stretch was not all road under one form.
    double RoadSpeedFactor(double seconds) {
        RunnerControllerManager* c = Player();
        const RunnerType form = c->GetCurrentRunnerType();
        auto onRoad = [c, form] {
            return c->currentGroundType == RunnerGroundType::Road && c->GetCurrentRunnerType() == form;
        };
        if (!onRoad()) return 0;
        const double t0 = launch->runtime().time().time;
        const float z0 = c->runner->transform().position().z;
        Run("wait " + std::to_string(seconds) + "\n");
        if (!onRoad()) return 0;
        const double speed =
            (c->runner->transform().position().z - z0) / (launch->runtime().time().time - t0);
        return speed / RunnerDataLibrary::Current().Get(form)->MoveSpeed.Road;
    }

};

TEST_F(ShopDriverTest, ARaceStoppedByAnEmptySpeedBoosterEarnsABundleInTheShopAndGoesOnWithIt) {
    Stored stored = Progress(3, 100);
    stored.emplace_back(UIManager::kSpeedBoostCountKey, 0);
    Launch(stored);
    Run(kToTheMenu);
    Run("tap OnPlayBtnClick\nwait-for button OnClickSpeedBoostBtn 10\nwait 1\ntap OnClickSpeedBoostBtn\n"
        "wait-for button OnClickAdBtn 5\n");
    UIManager* ui = UIManager::Instance();
    ASSERT_TRUE(ui->IsPausedForShop());
    ASSERT_TRUE(Shop::Current()->IsOpen());
    EXPECT_FALSE(Player()->runner->canMove) << "the race waits";
    const float z = Player()->runner->transform().position().z;

    // The speed row: one booster for one ad, then three for two ads (the second button of the row).
    const auto watch = engine::UI::FindButtons(ShopButton::kHandler);
    ASSERT_GE(watch.size(), 2u);
    ShopButton* bundle = watch[1].button->gameObject().GetComponentInParent<ShopButton>();
    ASSERT_EQ(bundle->Key(), "speedBoost:3");
    Run("tap OnClickAdBtn 1\nwait-for button AdClose 10\nwait-for button OnClickAdBtn 15\nwait 0.5\n");
    EXPECT_EQ(bundle->adProgressText->text(), "1/2");
    EXPECT_EQ(UIManager::SpeedBoostCount(), 0);
    Run("tap OnClickAdBtn 1\nwait-for button AdClose 10\nwait-for button OnClickAdBtn 15\nwait 0.5\n");
    EXPECT_EQ(UIManager::SpeedBoostCount(), 3);
    EXPECT_EQ(ui->speedBoostCountText->text(), "3");
    EXPECT_EQ(bundle->adProgressText->text(), "0/2");
    EXPECT_EQ(StoredInt("speedBoost:3"), 0);
    EXPECT_EQ(RewardedAds(), (Names{"show speedBoost:3", "reward speedBoost:3", "show speedBoost:3",
                                    "reward speedBoost:3"}));
    EXPECT_FLOAT_EQ(Player()->runner->transform().position().z, z) << "still waiting after two ads";

    Run("tap OnClickBackBtn\nwait 0.5\n");
    EXPECT_FALSE(Shop::Current()->IsOpen());
    EXPECT_FALSE(ui->IsPausedForShop());
    EXPECT_TRUE(Player()->runner->canMove);
    EXPECT_GT(Player()->runner->transform().position().z, z) << "the race goes on";
    Run("wait-for button OnClickSpeedBoostBtn 5\ntap OnClickSpeedBoostBtn\nwait 0.5\n");
    EXPECT_TRUE(Player()->speedBoostActive) << "the new booster in use";
    EXPECT_EQ(UIManager::SpeedBoostCount(), 2);

    const Names actions = Actions();
    EXPECT_EQ(Count(actions, R"({"normal":{"6":{"BtnSpeedBooster":""}}})"), 2);
    EXPECT_EQ(Count(actions, R"({"Shop":{"OnSpeedBoostReward":"3"}})"), 1);
    EXPECT_EQ(Count(actions, R"({"Shop":"BtnClose"})"), 1);
}

TEST_F(ShopDriverTest, AnUpgradeBoughtWithCoinsOnTheMenuMakesItsFormFasterOnTheTrack) {
    Launch(Progress(6, 1000), false);
    Run(kToTheMenu);
    auto* row = dynamic_cast<UpgradeManager2*>(UiMenuUpgrades::Current());
    ASSERT_NE(row, nullptr);
    ASSERT_FALSE(row->useOldUpgradeSystem) << "the server's rules";
    ASSERT_EQ(row->allUpgradeBtns[0]->runnerType, RunnerType::Batman);
    Run("tap OnClickBuyWithCashBtn 0\nwait 1.5\n");
    EXPECT_EQ(StoredInt("Cash_"), 600);
    EXPECT_EQ(UIManager::Instance()->currencyText->text(), "600");
    EXPECT_FALSE(row->allUpgradeBtns[0]->gameObject().activeInHierarchy()) << "the bought button is gone";
    EXPECT_EQ(engine::UI::FindButtons(MenuUpgradeBtn::kCashHandler).size(), 2u);
    EXPECT_EQ(Count(Actions(), R"({"MainMenu":{"OnBtnUpgrade_Cash":"Batman"}})"), 1);

    Run("tap OnPlayBtnClick\n");
    ToTheStart();
    Run("tap form 0\nwait 0.25\n");
    EXPECT_NEAR(RoadSpeedFactor(0.4), 1.1, 0.01) << "the bought form";
    // The start's road is short: the other form is measured on the next one.
    Run("tap form 2\n");
    auto road = [] { return Player()->currentGroundType == RunnerGroundType::Road; };
    for (int i = 0; i < 200 && road(); ++i) Run("wait 0.05\n");
    for (int i = 0; i < 400 && !road(); ++i) Run("wait 0.05\n");
    ASSERT_TRUE(road());
    Run("wait 0.1\n");
    EXPECT_NEAR(RoadSpeedFactor(0.4), 1.0, 0.01) << "a form not bought";
}

// ---- the screens ----

engine::Vec2 LeftPart(const engine::UIRect& r, float share = 0.12f) {
    return {r.xMin + r.width() * share, r.yMin + r.height() * 0.5f};
}

// The button is drawn in its own colour where it stands.
void ExpectDrawn(const shiftrace::testing::ScreenPixels& shot, engine::Button& b) {
    const auto* image = b.gameObject().GetComponent<engine::Image>();
    // Right of the label, clear of the coin or ad tag on the left.
    const engine::Rgba8 seen =
        shot.AtScreen(LeftPart(engine::RectTransform::Of(b.gameObject())->WorldRect(), 0.92f));
    EXPECT_TRUE(shiftrace::testing::Near(seen, engine::ToRgba8(image->color), 12))
        << b.gameObject().name << ": " << shiftrace::testing::Describe(seen);
}

TEST_F(ShopDriverTest, TheMenuShowsItsUpgradeRowAndTheShopItsBundlesAndDrones) {
    Launch(Progress(6, 1000), false);
    Run(kToTheMenu);
    auto* row = dynamic_cast<UpgradeManager2*>(UiMenuUpgrades::Current());
    ASSERT_NE(row, nullptr);
    const auto menu = TakeScreenshot(*launch, "shop_menu_upgrade_row");
    const auto cash = engine::UI::FindButtons(MenuUpgradeBtn::kCashHandler);
    ASSERT_EQ(cash.size(), 3u) << "one per form of the level";
    for (const auto& t : cash) ExpectDrawn(menu, *t.button);
    for (auto& b : row->allUpgradeBtns) {
        if (!b->gameObject().activeInHierarchy()) continue;
        // Each card shows its form's icon in the form's colour.
        for (auto& u : b->allRunnerUpgrades) {
            if (!u.runnerIcon->gameObject().activeSelf()) continue;
            const engine::UIRect r = engine::RectTransform::Of(u.runnerIcon->gameObject())->WorldRect();
            const engine::Rgba8 seen = menu.AtScreen(LeftPart(r, 0.15f));
            EXPECT_TRUE(shiftrace::testing::Near(seen, engine::ToRgba8(u.runnerIcon->color), 12))
                << u.name << ": " << shiftrace::testing::Describe(seen);
        }
    }
    EXPECT_LT(menu.DominantShare(), 0.7);

    // Two bought leave 200 coins: the third card offers its ad, the bought ones have gone.
    Run("tap OnClickBuyWithCashBtn 0\nwait 0.1\ntap OnClickBuyWithCashBtn 1\nwait 1.5\n");
    const auto spent = TakeScreenshot(*launch, "shop_menu_upgrade_row_ad");
    const auto ads = engine::UI::FindButtons(MenuUpgradeBtn::kAdHandler);
    ASSERT_EQ(ads.size(), 1u);
    EXPECT_TRUE(engine::UI::FindButtons(MenuUpgradeBtn::kCashHandler).empty());
    ExpectDrawn(spent, *ads[0].button);

    Run("tap OnClickOpenShopBtn\nwait 0.5\n");
    const auto shop = TakeScreenshot(*launch, "shop_panel");
    const auto watch = engine::UI::FindButtons(ShopButton::kHandler);
    EXPECT_GE(watch.size(), 4u) << "the speed and freeze bundles at least";
    for (const auto& t : watch) ExpectDrawn(shop, *t.button);
    EXPECT_FALSE(engine::UI::FindButtons(Shop::kBackHandler).empty());
    EXPECT_LT(shop.DominantShare(), 0.8);

    Run("wait 0.5\n");
    Shop::Current()->OpenShopToContent(ShopScrollTarget::drones);
    Run("wait 2\n");
    const auto drones = TakeScreenshot(*launch, "shop_panel_drones");
    const auto select = engine::UI::FindButtons("OnClickSelectDroneBtn");
    EXPECT_EQ(select.size(), 4u) << "no drone and the player's three";
    for (const auto& t : select) ExpectDrawn(drones, *t.button);
}

}  // namespace
