// The boosters on the real loop: stored counts, the buttons' display levels, one booster per press, the shop
// pause, the freeze once per race and its slow-motion introduction.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "engine/player_prefs.h"
#include "game/progression/shop.h"
#include "tests/game/ui/game_ui_fixture.h"

namespace {

using namespace shiftrace;
using shiftrace::testing::FakeShop;
using shiftrace::testing::GameUiTest;
using Names = std::vector<std::string>;

// Each test goes through Race to reach a running race, then presses buttons and compares three
// views of the result: the stored counts, the live UI and race objects, and the trace of what was
// reported. Stored values that should shape the race have to be set before Race is called.
class BoostersTest : public GameUiTest {
protected:
    // Play, then run until the race has started (after the form buttons' reveal).
    UIManager* Race(int level, int display) {
        // Progress is stored before the launch because Open loads the menu of the stored level. A
        // failed launch, tap or start gives null, which the tests assert on.
        Progress(level, display);
        UIManager* ui = Open();
        if (!ui || !Tap("OnPlayBtnClick")) return nullptr;
        const bool started = RunUntil(
            [] {
                RunnerControllerManager* c = RunnerControllerManager::Instance();
                return c && c->runner->canMove;
            },
            10);
        return started ? ui : nullptr;
    }
    static std::vector<RunnerAi*> Opponents() {
        std::vector<RunnerAi*> out;
        for (auto& ai : RunnerAiManager::Instance()->activeAiList) out.push_back(ai.Get());
        return out;
    }
    // Counts the reports that contain the text, not the times it occurs in them. Tests pass either
    // a whole JSON message or just a key. Reports add up over a test, which is why the same press
    // is expected to give 1, then 2, then 3.
    int Count(const std::string& action) const {
        int n = 0;
        for (const std::string& json : GameData()) n += json.find(action) != std::string::npos;
        return n;
    }
    double Scale() const { return rt->time().timeScale; }
    // The time-scale records since the trace was last cleared.
    std::vector<double> TimeScales() const {
        std::vector<double> out;
        for (const auto& r : trace.Of("timescale")) out.push_back(r["value"].get<double>());
        return out;
    }
};

TEST_F(BoostersTest, ANewPlayerOwnsOneOfEachAndTheButtonsComeWithTheirDisplayLevels) {
    struct Case {
        int display;
        bool speed, freeze, tryIcon;
    };
    // The level stays at 15 while the display level changes, so the differences come from the
    // display level alone: no booster button at 1, speed at 2, both at 5.
    for (const Case& c : {Case{1, false, false, true}, Case{2, true, false, true}, Case{5, true, true, false}}) {
        SCOPED_TRACE(c.display);
        NewProcess();
        // Set after the new process starts and before the race. Without it the race at display
        // level 5 would open with the freeze introduction, which hides the speed button this test
        // expects.
        engine::PlayerPrefs::SetInt(UIManager::kCutFreezeSceneShownKey, 1);
        UIManager* ui = Race(15, c.display);
        ASSERT_NE(ui, nullptr);
        RunFor(1);
        EXPECT_EQ(UIManager::SpeedBoostCount(), 1);
        EXPECT_EQ(UIManager::FreezeBoostCount(), 1);
        EXPECT_EQ(ui->speedBoostCountText->text(), "1");
        EXPECT_EQ(ui->freezeBoostCountText->text(), "1");
        EXPECT_EQ(CanTap("OnClickSpeedBoostBtn"), c.speed);
        EXPECT_EQ(CanTap("OnClickFreezeBtn"), c.freeze);
        EXPECT_EQ(ui->tryBoostIcon->activeSelf(), c.tryIcon);
    }
}

TEST_F(BoostersTest, OnePressUsesOneSpeedBoosterAndTheButtonReturnsWhenTheBoostEnds) {
    UIManager* ui = Race(15, 2);
    ASSERT_NE(ui, nullptr);
    ASSERT_TRUE(WaitToTap("OnClickSpeedBoostBtn", 2));
    RunnerControllerManager* c = RunnerControllerManager::Instance();
    // The button is fetched while it can be tapped, since FindButtons no longer returns it once it
    // hides. Holding the pointer lets the test press it again while it is hiding.
    engine::Button* button = engine::UI::FindButtons("OnClickSpeedBoostBtn").front().button;

    engine::Transform& camera = c->runnerCamera->transform();
    const engine::Vec3 rest = camera.localPosition;

    ASSERT_TRUE(button->Click());
    EXPECT_FALSE(button->Click()) << "no second press while the button hides";
    // Calling the handler directly goes past the button's own refusal. The count stays at 0 and
    // the report stays single, so the handler has to turn down a repeat press itself.
    ui->OnClickSpeedBoostBtn();
    EXPECT_EQ(UIManager::SpeedBoostCount(), 0);
    // The default of -1 tells a stored zero from a count that was never saved.
    EXPECT_EQ(engine::PlayerPrefs::GetInt(UIManager::kSpeedBoostCountKey, -1), 0);
    EXPECT_EQ(Count(R"({"normal":{"15":{"BtnSpeedBooster":""}}})"), 1);
    EXPECT_TRUE(c->speedBoostActive);
    EXPECT_EQ(ui->speedBoostCountText->text(), "0");
    EXPECT_FALSE(ui->tryBoostIcon->activeSelf()) << "nothing left to try";
    RunFor(0.5);
    EXPECT_FALSE(CanTap("OnClickSpeedBoostBtn"));
    EXPECT_FLOAT_EQ(ui->speedBoostBar->transform().localScale.y, 1) << "the bar shows the boost";
    // Eight seconds into the boost the bar should be about half full. With a linear drain over 15
    // seconds it would read 7/15, or 0.47, which is inside the tolerance. The next run brings the
    // total to 15.5 seconds, when the boost must be over.
    RunFor(7.5);
    EXPECT_NEAR(ui->speedBoostFillImage->fillAmount(), 0.5f, 0.05f);
    const engine::Vec3 shaken = camera.localPosition - rest;
    EXPECT_GT(std::abs(shaken.x) + std::abs(shaken.y) + std::abs(shaken.z), 0) << "the camera shakes";
    // The bound holds for each axis on its own; the extra 1e-4 allows for rounding when the rest
    // position is subtracted.
    EXPECT_LE(std::max({std::abs(shaken.x), std::abs(shaken.y), std::abs(shaken.z)}), 0.1f + 1e-4f);

    RunFor(7.5);
    EXPECT_FALSE(c->speedBoostActive);
    EXPECT_FLOAT_EQ(ui->speedBoostBar->transform().localScale.y, 0);
    EXPECT_TRUE(CanTap("OnClickSpeedBoostBtn")) << "shown again when the boost ends";
    EXPECT_EQ(camera.localPosition, rest) << "the shake ends at rest";

    // With none left a press is still reported; in a scene without a shop to earn more in, the race goes on.
    ASSERT_NE(Shop::Current(), nullptr);
    // The shop is removed to reach the branch where an empty booster has nowhere to send the
    // player. The frame that follows lets the removal take effect before the press.
    engine::Destroy(&Shop::Current()->gameObject());
    Frames(1);
    ASSERT_TRUE(Tap("OnClickSpeedBoostBtn"));
    EXPECT_EQ(Count("BtnSpeedBooster"), 2);
    EXPECT_EQ(UIManager::SpeedBoostCount(), 0);
    EXPECT_FALSE(c->speedBoostActive);
    EXPECT_TRUE(c->runner->canMove);

    // With a shop: the race pauses while it is open, and resumes when it closes.
    FakeShop* shop = AddShop();
    ASSERT_TRUE(Tap("OnClickSpeedBoostBtn"));
    EXPECT_EQ(shop->targets, std::vector<ShopScrollTarget>{ShopScrollTarget::boosters});
    EXPECT_FALSE(c->runner->canMove);
    EXPECT_FALSE(c->runnerCamera->enabled());
    for (RunnerAi* ai : Opponents()) EXPECT_FALSE(ai->runner->canMove);
    // The count is raised while the shop is still open, so the text and the try icon have to
    // update at once and not wait for the close.
    ui->AddSpeedBoostCount(2);  // earned in the shop
    EXPECT_EQ(ui->speedBoostCountText->text(), "2");
    EXPECT_TRUE(ui->tryBoostIcon->activeSelf());
    shop->Close();
    EXPECT_TRUE(c->runner->canMove);
    EXPECT_TRUE(c->runnerCamera->enabled());
    for (RunnerAi* ai : Opponents()) EXPECT_TRUE(ai->runner->canMove);
    // A handler left behind would run again at a later close and resume a race that this press
    // never paused.
    EXPECT_EQ(shop->onClose.ListenerCount(), 0u) << "the close handler is cleared";
    EXPECT_EQ(Count("BtnSpeedBooster"), 3);
}

TEST_F(BoostersTest, TheFreezeIsOncePerRaceAndFrozenOpponentsStayFrozenWhenTheShopCloses) {
    engine::PlayerPrefs::SetInt(UIManager::kCutFreezeSceneShownKey, 1);
    // With no speed boosters stored, pressing that button opens the shop, which gives this test a
    // pause to close during the freeze. The shop is added before the race because its object
    // survives the scene loads.
    engine::PlayerPrefs::SetInt(UIManager::kSpeedBoostCountKey, 0);
    FakeShop* shop = AddShop();
    UIManager* ui = Race(15, 6);
    ASSERT_NE(ui, nullptr);
    ASSERT_TRUE(WaitToTap("OnClickFreezeBtn", 2));
    RunFor(1);
    engine::Button* freeze = engine::UI::FindButtons("OnClickFreezeBtn").front().button;

    // A double tap on the last freeze: the first freezes, the second never reaches the button (it would open
    // the shop, whose close would thaw the opponents).
    ASSERT_TRUE(freeze->Click());
    EXPECT_FALSE(freeze->Click());
    ui->OnClickFreezeBtn();
    EXPECT_EQ(UIManager::FreezeBoostCount(), 0);
    EXPECT_EQ(Count(R"({"normal":{"15":{"BtnFreezeBooster":""}}})"), 1);
    EXPECT_EQ(shop->opened, 0);
    // Fixes the number of opponents first, so the loops over them can't pass on an empty list.
    ASSERT_EQ(Opponents().size(), 2u);
    for (RunnerAi* ai : Opponents()) {
        EXPECT_TRUE(ai->freezeActive);
        EXPECT_FALSE(ai->runner->canMove);
    }

    // The shop from the empty speed booster pauses the race; closing it thaws no one.
    ASSERT_TRUE(Tap("OnClickSpeedBoostBtn"));
    EXPECT_EQ(shop->opened, 1);
    RunFor(1);
    shop->Close();
    RunnerControllerManager* c = RunnerControllerManager::Instance();
    // The player moves again while the opponents don't: closing the shop has to lift its own pause
    // without undoing the freeze, although both show as canMove being false.
    EXPECT_TRUE(c->runner->canMove);
    for (RunnerAi* ai : Opponents()) {
        EXPECT_TRUE(ai->freezeActive);
        EXPECT_FALSE(ai->runner->canMove) << "still frozen";
    }
    // With the second spent in the shop this makes 16 seconds since the freeze, by which time it
    // has to have run out.
    RunFor(15);
    for (RunnerAi* ai : Opponents()) EXPECT_TRUE(ai->runner->canMove) << "thawed by their own time";
    EXPECT_FALSE(CanTap("OnClickFreezeBtn")) << "not shown again in this race";
    // Even a direct request to show the button is refused once the freeze has been used in this
    // race.
    ui->ShowFreezeBtn();
    EXPECT_FALSE(CanTap("OnClickFreezeBtn"));
}

// The first race from display level 5 plays the freeze introduction in slow motion; however it ends, every
// pending step ends with it and normal speed comes back for good.
TEST_F(BoostersTest, TheFreezeIntroductionEndsWithAllItsStepsAndNeverLeavesSlowMotionBehind) {
    // The four ways out: wait for the timeout, tap while time is slow, tap after the button
    // appears but before time slows, or restart the level.
    enum class End { LeftAlone, TapInSlowMotion, TapBetweenSteps, Restart };
    for (End end : {End::LeftAlone, End::TapInSlowMotion, End::TapBetweenSteps, End::Restart}) {
        SCOPED_TRACE(static_cast<int>(end));
        // Every ending but the restart marks the introduction as shown, so each pass needs a fresh
        // process for it to play again.
        NewProcess();
        UIManager* ui = Race(15, 5);
        ASSERT_NE(ui, nullptr);
        RunnerControllerManager* c = RunnerControllerManager::Instance();
        EXPECT_TRUE(ui->IsFreezeIntroRunning());
        EXPECT_FALSE(c->selectionBtnsBase->activeSelf()) << "the form buttons make way";
        EXPECT_FALSE(ui->speedBoostBtn->gameObject().activeSelf());
        EXPECT_FALSE(CanTap("OnClickFreezeBtn"));
        ASSERT_TRUE(WaitToTap("OnClickFreezeBtn", 3));
        EXPECT_EQ(Scale(), 1) << "the button comes first";

        if (end == End::TapBetweenSteps) {
            // Cleared before the tap so that any later change of speed is recorded. The expected
            // list is empty: time was never slowed, so not even a return to 1 may appear.
            trace.Clear();
            ASSERT_TRUE(Tap("OnClickFreezeBtn"));
            RunFor(15);
            EXPECT_EQ(TimeScales(), std::vector<double>{}) << "the slow step that was due never comes";
        } else {
            ASSERT_TRUE(RunUntil([this] { return Scale() < 1; }, 2));
            EXPECT_DOUBLE_EQ(Scale(), UIManager::kFreezeIntroTimeScale);
            EXPECT_TRUE(ui->freezeBtnTutorial->activeSelf());
            // Measured on unscaled time, because game time itself runs slowly during this step.
            const double slowFrom = rt->time().unscaledTime;
            // Clearing here drops the record of the slowdown, so the lists checked below should
            // hold just the one return to normal speed.
            trace.Clear();
            switch (end) {
                case End::LeftAlone:
                    ASSERT_TRUE(RunUntil([this] { return Scale() == 1; }, 15));
                    EXPECT_NEAR(rt->time().unscaledTime - slowFrom, 10, 0.1);
                    EXPECT_EQ(UIManager::FreezeBoostCount(), 1) << "left alone, nothing is spent";
                    EXPECT_TRUE(CanTap("OnClickFreezeBtn"));
                    break;
                case End::TapInSlowMotion:
                    RunFor(3);
                    ASSERT_TRUE(Tap("OnClickFreezeBtn"));
                    EXPECT_EQ(Scale(), 1);
                    EXPECT_FALSE(CanTap("OnClickFreezeBtn"));
                    for (RunnerAi* ai : Opponents()) EXPECT_TRUE(ai->freezeActive);
                    break;
                case End::Restart: {
                    ASSERT_TRUE(Tap("OnResetBtnClick"));
                    // The old manager is passed so that the wait ends at the new scene's manager
                    // and not at the one being replaced.
                    UIManager* fresh = WaitForMenu(ui);
                    ASSERT_NE(fresh, nullptr);
                    EXPECT_EQ(Scale(), 1) << "the next scene runs at normal speed";
                    EXPECT_FALSE(UIManager::IsCutFreezeSceneShown()) << "the introduction comes again";
                    RunFor(12);
                    EXPECT_EQ(TimeScales(), std::vector<double>{1});
                    // Goes on to the next ending and skips the closing checks, which use the UI
                    // and controller of the scene that the restart replaced.
                    continue;
                }
                default: break;
            }
            // Twelve seconds outlasts the ten-second introduction, so a step left pending would
            // fire in this time and add a second record.
            RunFor(12);
            EXPECT_EQ(TimeScales(), std::vector<double>{1}) << "back to normal speed once, for good";
        }
        EXPECT_FALSE(ui->IsFreezeIntroRunning());
        EXPECT_TRUE(UIManager::IsCutFreezeSceneShown());
        EXPECT_FALSE(ui->freezeBtnTutorial->activeSelf());
        EXPECT_TRUE(c->selectionBtnsBase->activeSelf());
        EXPECT_TRUE(ui->speedBoostBtn->gameObject().activeSelf());
        EXPECT_TRUE(CanTap("OnClickSpeedBoostBtn"));
    }
}

}  // namespace
