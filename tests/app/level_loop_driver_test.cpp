// The level loop through the driver, as QA runs it: scripts on the headless app with the simulated ad networks,
// from a first launch's privacy panel through the menu's Play, the race on autopilot, the reward box and the
// level-complete panel to the next level; the stored coins and the trace of analytics actions and ad requests.
// Also the screens of the loop as a player sees them.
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
#include "game/progression/rewards_scroller_script.h"
#include "game/ui/ui_manager.h"
#include "tests/support/run_binary.h"
#include "tests/support/running_app.h"
#include "tests/support/screenshot.h"

namespace {

using shiftrace::UIManager;
using shiftrace::testing::ReadAll;
using shiftrace::testing::TakeScreenshot;
using shiftrace::testing::TempDir;
using Names = std::vector<std::string>;

// A first launch up to the menu: the privacy panel accepted, the consent form left to answer by itself.
const char* kToTheMenu = R"(wait-for scene Splash 5
wait-for button Accept 15
tap Accept
wait-for scene Gameplay 30
autopilot on
wait-for button OnPlayBtnClick 10
)";
// Play, race on autopilot, take the reward box, and stop at the level-complete panel.
const char* kToLevelComplete = R"(tap OnPlayBtnClick
wait-for button OnBtnOkClicked 40
tap OnBtnOkClicked
wait-for button OnLevelCompelte_ClaimBtn 10
)";
// The next level's menu, once any full-screen ad over it has closed by itself.
const char* kToTheNextMenu = R"(wait-for scene Gameplay 20
wait-for button OnPlayBtnClick 20
)";

class LevelLoopDriverTest : public ::testing::Test, protected shiftrace::testing::RunningApp {
protected:
    LevelLoopDriverTest() : RunningApp("loop.txt") {}
    using RunningApp::Run;  // not the test's own Run
    void Launch(std::vector<std::pair<std::string, int>> stored = {}) {
        if (!stored.empty()) Preset(stored);
        Start();
    }
    // Every ad the game asked a network to show, and every reward: "<format> <op> <placement>".
    Names AdShows() const {
        Names out;
        for (auto& r : Trace())
            if (r["kind"] == "ad" && (r["op"] == "show" || r["op"] == "reward"))
                out.push_back(r["format"].get<std::string>() + " " + r["op"].get<std::string>() + " " +
                              r.value("placement", std::string()));
        return out;
    }
    static int Stored(const std::string& key) { return engine::PlayerPrefs::GetInt(key, -1); }

};

TEST_F(LevelLoopDriverTest, AFirstLaunchPlaysLevelOneAndDeclinesTheMultiplierToReachLevelTwoWith600Coins) {
    Launch();
    Run(kToTheMenu);
    Run(kToLevelComplete);
    Run("tap OnLevelCompelte_NoThanks\n");
    Run(kToTheNextMenu);
    EXPECT_EQ(Stored("Cash_"), 600);
    EXPECT_EQ(Stored("_Level"), 2);
    EXPECT_EQ(Stored("DisplayLevelNumber"), 2);
    ASSERT_NE(UIManager::Instance(), nullptr);
    EXPECT_EQ(UIManager::Instance()->levelText.front()->text(), "LEVEL 2");
    EXPECT_EQ(UIManager::Instance()->currencyText->text(), "600");

    EXPECT_EQ(Actions(), (Names{R"({"GameStart":""})", R"({"normal":{"1":{"Start":""}}})",
                                R"({"normal":{"1":{"Win":""}}})", R"({"normal":{"1":{"FillerScreen":"BtnOk"}}})",
                                R"({"normal":{"1":{"Interstitial":"OnNextBtnWinScreenInterstital"}}})",
                                R"({"normal":{"1":{"WinScreen":"NextBtn"}}})"}));
    EXPECT_EQ(AdShows(), Names{"Interstitial show LevelCompleteNoThanks"});
}

TEST_F(LevelLoopDriverTest, ClaimingWithARewardedAdStoresTheNeedlesTotalAsTheRacesCoins) {
    Launch();
    Run(kToTheMenu);
    Run(kToLevelComplete);
    Run("wait 0.7\ntap OnLevelCompelte_ClaimBtn\n");
    ASSERT_NE(UIManager::Instance(), nullptr);
    const int needle = UIManager::Instance()->rewardsScrollerScript->NewTotalValue;
    EXPECT_GE(needle, 1000);
    EXPECT_EQ(needle % 500, 0) << "the race's 500 times the needle's multiplier";
    Run("wait 3\n");  // the ad plays; the needle stays where the press left it
    EXPECT_EQ(UIManager::Instance()->rewardsScrollerScript->NewTotalValue, needle);
    EXPECT_TRUE(engine::UI::FindButtons("OnLevelCompelte_NoThanks").empty());
    Run(kToTheNextMenu);
    EXPECT_EQ(Stored("Cash_"), 100 + needle);
    EXPECT_EQ(Stored("_Level"), 2);

    Names actions = Actions();
    ASSERT_GE(actions.size(), 5u);
    EXPECT_EQ(Names(actions.begin() + 1, actions.end()),
              (Names{R"({"normal":{"1":{"Start":""}}})", R"({"normal":{"1":{"Win":""}}})",
                     R"({"normal":{"1":{"FillerScreen":"BtnOk"}}})",
                     R"({"normal":{"1":{"WinScreen":"RewardMultiplier"}}})"}));
    EXPECT_EQ(AdShows(), (Names{"Rewarded show OnPelmora_2x", "Rewarded reward OnPelmora_2x"}));
}

TEST_F(LevelLoopDriverTest, ARewardedAdClosedEarlyPaysNothingMoreAndNoThanksLeadsOn) {
    Launch();
    Run(kToTheMenu);
    Run(kToLevelComplete);
    Run("tap OnLevelCompelte_ClaimBtn\nwait 1\n");
    EXPECT_TRUE(engine::UI::FindButtons("OnLevelCompelte_NoThanks", false).empty())
        << "No thanks takes no press while the claim's ad is up";
    Run("tap AdClose\nwait-for button OnLevelCompelte_NoThanks 3\n");
    EXPECT_TRUE(engine::UI::FindButtons("OnLevelCompelte_ClaimBtn").empty()) << "the claim is spent";
    Run("tap OnLevelCompelte_NoThanks\n");
    Run(kToTheNextMenu);
    EXPECT_EQ(Stored("Cash_"), 600);
    EXPECT_EQ(Stored("_Level"), 2);
    Names actions = Actions();
    EXPECT_EQ(std::count(actions.begin(), actions.end(), R"({"normal":{"1":{"WinScreen":"RewardMultiplier"}}})"), 0);
    EXPECT_EQ(actions.back(), R"({"normal":{"1":{"WinScreen":"NextBtn"}}})");
    const Names shows = AdShows();
    ASSERT_FALSE(shows.empty());
    EXPECT_EQ(shows.front(), "Rewarded show OnPelmora_2x");
    EXPECT_EQ(std::count(shows.begin(), shows.end(), "Rewarded reward OnPelmora_2x"), 0);
}

// ---- the loop's screens ----

// A point of the widget's rectangle a share in from its left edge, at mid height (clear of centred labels).
engine::Vec2 LeftPart(const engine::UIRect& r, float share = 0.12f) {
    return {r.xMin + r.width() * share, r.yMin + r.height() * 0.5f};
}

bool Shows(const shiftrace::testing::ScreenPixels& shot, std::string_view handler) {
    auto found = engine::UI::FindButtons(handler);
    if (found.empty()) return false;
    engine::Button* b = found.front().button;
    const auto* image = b->gameObject().GetComponent<engine::Image>();
    const engine::UIRect r = engine::RectTransform::Of(b->gameObject())->WorldRect();
    const engine::Rgba8 seen = shot.AtScreen(LeftPart(r));
    const bool near = shiftrace::testing::Near(seen, engine::ToRgba8(image->color), 12);
    if (!near) ADD_FAILURE() << handler << ": " << shiftrace::testing::Describe(seen);
    return near;
}

TEST_F(LevelLoopDriverTest, MenuRaceRewardBoxAndLevelCompleteAreDrawnWithTheirButtons) {
    // A player on level 6 who has seen the freeze introduction: both booster buttons show in the race.
    Launch({{"ZunderPrefs_PrivacyPolicy", 1},
            {"ZunderPrefs_HasUserConsent_UMP", 1},
            {"IniSystemsValues", 1},
            {"_Level", 6},
            {"DisplayLevelNumber", 6},
            {"Cash_", 1250},
            {UIManager::kCutFreezeSceneShownKey, 1}});
    Run("wait-for scene Gameplay 10\nautopilot on\nwait-for button OnPlayBtnClick 10\nwait 0.5\n");
    const auto menu = TakeScreenshot(*launch, "loop_menu");
    EXPECT_TRUE(Shows(menu, "OnPlayBtnClick"));
    EXPECT_EQ(UIManager::Instance()->currencyText->text(), "1.3K");
    EXPECT_LT(menu.DominantShare(), 0.7);

    Run("tap OnPlayBtnClick\nwait-for button OnClickFreezeBtn 10\nwait 2\n");
    const auto race = TakeScreenshot(*launch, "loop_race_progress_and_boosters");
    EXPECT_TRUE(Shows(race, "OnClickSpeedBoostBtn"));
    EXPECT_TRUE(Shows(race, "OnClickFreezeBtn"));
    EXPECT_TRUE(Shows(race, "OnResetBtnClick"));
    // The player's marker is drawn on the bar, moved off its start.
    UIManager* ui = UIManager::Instance();
    const engine::UIRect marker = ui->playerIcons[0]->WorldRect();
    EXPECT_GT(marker.xMin, ui->ProgressBar->WorldRect().xMin + 2);
    EXPECT_TRUE(shiftrace::testing::Near(race.AtCentre(marker), engine::Rgba8{51, 255, 77, 255}, 12))
        << shiftrace::testing::Describe(race.AtCentre(marker));

    Run("wait-for button OnBtnOkClicked 60\n");
    const auto box = TakeScreenshot(*launch, "loop_reward_box");
    EXPECT_TRUE(Shows(box, "OnBtnOkClicked"));
    Run("tap OnBtnOkClicked\nwait-for button OnLevelCompelte_ClaimBtn 10\nwait 0.3\n");
    const auto complete = TakeScreenshot(*launch, "loop_level_complete_needle");
    EXPECT_TRUE(Shows(complete, "OnLevelCompelte_ClaimBtn"));
    EXPECT_TRUE(Shows(complete, "OnLevelCompelte_NoThanks"));
}

}  // namespace
