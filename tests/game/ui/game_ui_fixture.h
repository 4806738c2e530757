#pragma once
// The game's own scenes (race, opponents, UI) on a fresh process past its start-up, with fake ad networks, so
// the level loop runs on the real frame loop as a player meets it.
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "engine/player_prefs.h"
#include "engine/ui.h"
#include "game/flow/game_data_handler.h"
#include "game/flow/game_manager.h"
#include "game/flow/scenes.h"
#include "game/progression/rewards_scroller_script.h"
#include "game/race/level_builder.h"
#include "game/race/obstacle_content.h"
#include "game/race/race_content.h"
#include "game/race/runner_ai.h"
#include "game/race/runner_controller_manager.h"
#include "game/ui/ui_content.h"
#include "game/ui/ui_manager.h"
#include "game/ui/ui_services.h"
#include "monetization/services/analytics_manager.h"
#include "monetization/services/remote_config_manager.h"
#include "platform/automation.h"
#include "platform/device.h"
#include "tests/monetization/ads/fake_ad_network.h"
#include "tests/support/trace_recorder.h"

namespace shiftrace::testing {

// A shop that only opens and closes, registered on an object that survives scene loads.
class FakeShop : public engine::Component, public UiShop {
public:
    void Open() override { ++opened; }
    void OpenShopToContent(ShopScrollTarget target) override {
        ++opened;
        targets.push_back(target);
    }
    engine::UIEvent& OnShopClose() override { return onClose; }
    void Close() { onClose.Invoke(); }
    int opened = 0;
    std::vector<ShopScrollTarget> targets;
    engine::UIEvent onClose;
};

class GameUiTest : public TracedEngineTest {
protected:
    void SetUp() override {
        TracedEngineTest::SetUp();
        Monetization::Runtime::Analytics::AnalyticsManager::Create();
        RegisterGameScenes(*rt);
        RegisterLevelTemplates(*rt);
        RegisterRaceContent(*rt);
        RegisterAiContent(*rt);
        RegisterGameUiContent(*rt);
    }
    void TearDown() override {
        platform::Automation().autopilot = false;
        platform::Device().sdk.Shutdown();
        EngineTest::TearDown();
    }

    // A fresh process with fresh fake networks (the next launch).
    void NewProcess() {
        platform::Device().sdk.Shutdown();
        journal.clear();
        max = {};
        admob = {};
        rt.reset();
        SetUp();
    }

    // Progress as earlier launches left it; call before Open.
    static void Progress(int level, int display, int cash = 100) {
        engine::PlayerPrefs::SetInt("IniSystemsValues", 1);
        engine::PlayerPrefs::SetInt("_Level", level);
        engine::PlayerPrefs::SetInt("DisplayLevelNumber", display);
        engine::PlayerPrefs::SetInt("Cash_", cash);
    }
    static void SetRemote(const std::string& json) {
        using Monetization::Runtime::RemoteConfig::RemoteConfigManager;
        RemoteConfigManager::AddOrUpdateValue(RemoteConfigManager::REMOTE_KEY, json);
        RemoteConfigManager::CreateAndUpdateConfig();
    }

    // Launches past the start-up screen to the menu of the stored level.
    UIManager* Open() {
        engine::PlayerPrefs::SetInt("ZunderPrefs_PrivacyPolicy", 1);
        engine::PlayerPrefs::SetInt("ZunderPrefs_HasUserConsent_UMP", 1);
        rt->LoadScene(static_cast<int>(Scenes::Splash));
        rt->ApplyPendingLoads();
        return WaitForMenu();
    }
    // Runs until a (new) gameplay scene with its UI is up and set up.
    UIManager* WaitForMenu(UIManager* previous = nullptr) {
        // A checked reference: the next scene's manager may reuse the old one's address.
        const engine::Ref<UIManager> old(previous);
        for (int i = 0; i < 60 * 20; ++i) {
            Frames(1);
            UIManager* ui = UIManager::Instance();
            if (ui && ui != old.Get() && RunnerControllerManager::Instance() && ui->pathLength > 0) {
                Frames(1);
                return ui;
            }
        }
        ADD_FAILURE() << "no menu";
        return nullptr;
    }

    // The fake networks built and started; the interstitial pause then runs for 10 s.
    void StartAds() {
        ads::UseFakeNetworks(max, admob, journal);
        Monetization::Runtime::Ads::AdsManager::Initialize();
        RunFor(2.1);
        max.service->ReportReady();
        admob.service->ReportReady();
        Frames(2);
    }

    // Buttons a tap could reach now.
    static bool CanTap(std::string_view handler) { return !engine::UI::FindButtons(handler).empty(); }
    static bool Tap(std::string_view handler) {
        auto found = engine::UI::FindButtons(handler);
        return !found.empty() && found.front().button->Click();
    }
    bool WaitToTap(std::string_view handler, double seconds = 30) {
        return RunUntil([handler] { return CanTap(handler); }, seconds);
    }

    // Play on autopilot and race to the result.
    bool RaceToTheEnd() {
        platform::Automation().autopilot = true;
        if (!Tap("OnPlayBtnClick")) return false;
        return RunUntil(
            [] {
                RunnerControllerManager* c = RunnerControllerManager::Instance();
                return c && c->isRaceOver;
            },
            90);
    }
    // On through the reward box screen to the level-complete panel.
    bool ToLevelComplete() {
        if (!RaceToTheEnd() || !WaitToTap("OnBtnOkClicked", 20) || !Tap("OnBtnOkClicked")) return false;
        return WaitToTap("OnLevelCompelte_ClaimBtn", 5);
    }

    // The "GameData" actions sent so far, as AppMetrica got them.
    std::vector<std::string> GameData() const { return trace.AppMetricaJson("GameData"); }
    std::vector<std::string> SceneLoads() const {
        std::vector<std::string> out;
        for (const auto& r : trace.Of("scene")) out.push_back(r["scene"].get<std::string>());
        return out;
    }
    static int Cash() { return engine::PlayerPrefs::GetInt("Cash_", -1); }

    // A shop in the gameplay scene's place, alive across loads.
    FakeShop* AddShop() {
        auto* go = rt->CreateObject("FakeShop");
        rt->DontDestroyOnLoad(go);
        auto* shop = go->AddComponent<FakeShop>();
        UiShop::Register(*shop, *shop);
        return shop;
    }

    ads::Journal journal;
    ads::FakeNetwork max, admob;
};

}  // namespace shiftrace::testing
