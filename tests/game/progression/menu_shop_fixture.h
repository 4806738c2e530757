#pragma once
// The level loop with the menu's real upgrade row and the real shop, the feedback managers (haptics) and fake
// ad networks, on the real frame loop.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "engine/player_prefs.h"
#include "engine/ui.h"
#include "game/feedback/feedback_content.h"
#include "game/flow/game_manager.h"
#include "game/progression/menu_upgrade_btn.h"
#include "game/progression/shop.h"
#include "game/progression/upgrade_manager2.h"
#include "game/race/runner_controller_manager.h"
#include "game/race/runner_data.h"
#include "platform/automation.h"
#include "tests/game/ui/game_ui_fixture.h"
#include "tests/support/run_binary.h"

namespace shiftrace::testing {

class MenuShopTest : public GameUiTest {
  protected:
    void SetUp() override {
        GameUiTest::SetUp();
        // A fresh process starts on a fresh phone unless it is the next launch on the same one.
        if (!nextLaunch_) std::filesystem::remove(dir / "settings.sqlite");
        nextLaunch_ = false;
        rt->OpenStore(dir / "settings.sqlite");
        RegisterFeedbackContent(*rt);
    }
    // The next launch on the same phone: what the game stored stays.
    void NextLaunch() {
        nextLaunch_ = true;
        NewProcess();
    }

    // The current rules (false) or the old ones (true, the default).
    static void OldRules(bool old) {
        SetRemote(old ? R"({"MenuUpgradesCase": true})" : R"({"MenuUpgradesCase": false})");
    }
    // Launches to the menu of a level with ads ready to start; the freeze introduction is behind the player.
    UIManager* Menu(int level, int display, int cash, bool old) {
        OldRules(old);
        Progress(level, display, cash);
        engine::PlayerPrefs::SetInt(UIManager::kCutFreezeSceneShownKey, 1);
        UIManager* ui = Open();
        StartAds();
        return ui;
    }

    static UpgradeManager2* Row() { return dynamic_cast<UpgradeManager2*>(UiMenuUpgrades::Current()); }
    static MenuUpgradeBtn* UpgradeButton(int i) {
        return Row()->allUpgradeBtns[static_cast<std::size_t>(i)].Get();
    }
    static std::vector<RunnerType> LevelForms() {
        return GameManager::instance()->CurrentMission->animalsToUse;
    }
    static bool Visible(const engine::Ref<engine::Button>& b) {
        return b && b->gameObject().activeInHierarchy();
    }

    // A tap on a widget: press, click, release; whether it clicked.
    static bool Press(engine::Button* b) {
        b->onPointerDown.Invoke();
        const bool clicked = b->Click();
        b->onPointerUp.Invoke();
        return clicked;
    }

    // The rewarded ads the game asked the fake networks to show, by placement.
    std::vector<std::string> RewardedShows() const {
        std::vector<std::string> out;
        for (const std::string& line : journal)
            if (line.rfind("max rewarded show ", 0) == 0) out.push_back(line.substr(18));
        return out;
    }
    // The next rewarded ad: ready, shown for `press`, its reward earned.
    void WatchAd(const std::function<void()>& press) {
        max.rewarded->ready = true;
        press();
        Frames(1);
        max.rewarded->Earn();
        Frames(2);
    }
    std::vector<std::string> Haptics() const {
        std::vector<std::string> out;
        for (const auto& r : trace.Of("haptic")) out.push_back(r.value("type", ""));
        return out;
    }

    // Play, then run until the runner may move (after the form buttons' reveal).
    bool StartRace() {
        if (!Tap("OnPlayBtnClick")) return false;
        return RunUntil(
            [] {
                RunnerControllerManager* c = RunnerControllerManager::Instance();
                return c && c->runner->canMove;
            },
            10);
    }
    static bool TapForm(int index) {
        std::string error;
        const bool ok = platform::Automation().tapForm && platform::Automation().tapForm(index, &error);
        EXPECT_TRUE(ok) << error;
        return ok;
    }
    // Runs on past the road the runner is on to the start of the next one.
    bool RunToNextRoad(double seconds) {
        const auto road = [] {
            return RunnerControllerManager::Instance()->currentGroundType == RunnerGroundType::Road;
        };
        return RunUntil([road] { return !road(); }, seconds) && RunUntil(road, seconds);
    }
    // The player's speed along the track over `seconds` of game time, as a multiple of its form's road speed;
    // 0 when the stretch was not all road under one form.
    double RoadSpeedFactor(double seconds) {
        RunnerControllerManager* c = RunnerControllerManager::Instance();
        const RunnerType form = c->GetCurrentRunnerType();
        const auto onRoad = [c, form] {
            return c->currentGroundType == RunnerGroundType::Road && c->GetCurrentRunnerType() == form &&
                   c->runner->canMove;
        };
        if (!onRoad()) return 0;
        const double t0 = rt->time().time;
        const float z0 = c->runner->transform().position().z;
        RunFor(seconds);
        if (!onRoad()) return 0;
        const double speed = (c->runner->transform().position().z - z0) / (rt->time().time - t0);
        return speed / RunnerDataLibrary::Current().Get(form)->MoveSpeed.Road;
    }

    TempDir dir;

  private:
    bool nextLaunch_ = false;
};

}  // namespace shiftrace::testing
