#pragma once
// The meta scene as the game builds it, on a fresh process past its start-up (the progress store and the
// scene flow alive, analytics recorded as AppMetrica gets it, fake ad networks on request), walked on the
// real frame loop.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "engine/input.h"
#include "engine/player_prefs.h"
#include "engine/ui.h"
#include "game/feedback/effects.h"
#include "game/flow/game_data_handler.h"
#include "game/flow/game_manager.h"
#include "game/flow/scenes.h"
#include "game/progression/meta_content.h"
#include "game/progression/meta_manager.h"
#include "monetization/ads/ads_manager.h"
#include "monetization/services/analytics_manager.h"
#include "platform/device.h"
#include "tests/monetization/ads/fake_ad_network.h"
#include "tests/support/trace_recorder.h"

namespace shiftrace::testing {

class MetaTest : public TracedEngineTest {
  protected:
    void SetUp() override {
        TracedEngineTest::SetUp();
        Monetization::Runtime::Analytics::AnalyticsManager::Create();
        engine::UI::SetScreenSize({1080, 1920});
        RegisterGameScenes(*rt);
        RegisterMetaContent(*rt);
    }
    void TearDown() override {
        engine::Input::SetJoystick(0, 0);
        platform::Device().sdk.Shutdown();
        TracedEngineTest::TearDown();
    }

    // A fresh process with fresh fake networks (the next launch: the store starts empty too).
    void NewProcess() {
        platform::Device().sdk.Shutdown();
        journal.clear();
        max = {};
        admob = {};
        meta = nullptr;
        rt.reset();
        SetUp();
    }

    // Progress as earlier launches left it: the boxes filled, the balance, each hero's level and progress.
    static void Progress(int boxes, int cash) {
        engine::PlayerPrefs::SetInt("IniSystemsValues", 1);
        engine::PlayerPrefs::SetInt("_Level", 4);
        engine::PlayerPrefs::SetInt("DisplayLevelNumber", 4);
        engine::PlayerPrefs::SetInt("Cash_", cash);
        engine::PlayerPrefs::SetInt(MetaManager::kRewardsListValueKey, boxes);
    }
    static void Hero(std::string_view name, int level, int progress = 0) {
        engine::PlayerPrefs::SetInt(std::string(name) + "UpgradeLevel", level);
        engine::PlayerPrefs::SetInt(std::string(name) + "UpgradeProgress", progress);
    }

    // The persistent managers of the start-up scene, then the meta scene loaded as the game loads it.
    MetaManager* Open() {
        if (!GameDataHandler::instance()) {
            engine::Runtime::BuildScope scope(*rt);
            rt->CreateObject("GameDataHandler")->AddComponent<GameDataHandler>();
            rt->CreateObject("GameManager")->AddComponent<GameManager>();
        }
        GameManager::instance()->LoadNextScene_Mission(Scenes::Meta);
        Frames(2);  // loaded at the end of the first, started in the second
        meta = rt->FindObjectOfType<MetaManager>();
        EXPECT_NE(meta, nullptr);
        return meta;
    }

    // The fake networks built and started (the interstitial pause then runs for 10 s).
    void StartAds() {
        ads::UseFakeNetworks(max, admob, journal);
        Monetization::Runtime::Ads::AdsManager::Initialize();
        RunFor(2.1);
        max.service->ReportReady();
        admob.service->ReportReady();
        Frames(2);
    }

    PlayerController& Player() const { return *meta->playerController; }
    engine::Vec3 PlayerAt() const { return meta->playerController->transform().position(); }
    ModelContainer& Booth(int i) const { return *meta->allContainers[static_cast<std::size_t>(i)]; }
    // The middle of booth i's pad, where the character stands in it.
    engine::Vec3 PadCentre(int i) const { return Booth(i).transform().position(); }
    // The character put down somewhere (as the joystick would take it there), a few physics steps to settle.
    void PutCharacter(engine::Vec3 at) {
        meta->playerController->transform().SetPosition(at);
        Frames(3);
    }
    void EnterBooth(int i) { PutCharacter(PadCentre(i)); }
    void LeaveBooth(int i) { PutCharacter(PadCentre(i) + engine::Vec3{i % 2 == 0 ? 2.5f : -2.5f, 0, 0}); }
    // The joystick held for a while, then let go.
    void Walk(float h, float v, double seconds) {
        engine::Input::SetJoystick(h, v);
        RunFor(seconds);
        engine::Input::SetJoystick(0, 0);
        Frames(1);
    }

    // Buttons a tap could reach now.
    static bool CanTap(std::string_view handler) { return !engine::UI::FindButtons(handler).empty(); }
    // Clicks the first such button as a tap would, then a frame.
    bool Tap(std::string_view handler) {
        auto found = engine::UI::FindButtons(handler);
        const bool clicked = !found.empty() && found.front().button->Click();
        Frames(1);
        return clicked;
    }

    // The "GameData" actions sent so far, as AppMetrica got them.
    std::vector<nlohmann::json> GameData() const {
        std::vector<nlohmann::json> out;
        for (const std::string& text : trace.AppMetricaJson("GameData")) out.push_back(nlohmann::json::parse(text));
        return out;
    }
    // {"meta": {"<visit>": what}}, as a meta level report reads.
    static nlohmann::json Reported(int visit, nlohmann::json what) {
        return nlohmann::json{{"meta", {{std::to_string(visit), std::move(what)}}}};
    }
    // How often a clip was started.
    int Played(std::string_view clip) const {
        int n = 0;
        for (const auto& r : trace.Of("audio"))
            if (r.value("clip", "") == clip && r.value("op", "") != "stop") ++n;
        return n;
    }
    // The messages of the toasts on screen now.
    std::vector<std::string> Toasts() const {
        std::vector<Toast*> toasts;
        rt->FindObjectsOfType(toasts);
        std::vector<std::string> out;
        for (Toast* t : toasts)
            if (!t->gameObject().IsDestroying()) out.push_back(t->message->text());
        return out;
    }
    static int Cash() { return engine::PlayerPrefs::GetInt("Cash_", -1); }
    static bool Shown(const engine::Ref<engine::GameObject>& go) { return go && go->activeInHierarchy(); }

    MetaManager* meta = nullptr;
    ads::Journal journal;
    ads::FakeNetwork max, admob;
};

}  // namespace shiftrace::testing
