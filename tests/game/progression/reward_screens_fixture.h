#pragma once
#include <gtest/gtest.h>

#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "engine/runtime.h"
#include "engine/ui.h"
#include "game/flow/game_data_handler.h"
#include "game/ui/ui_manager.h"
#include "monetization/services/analytics_manager.h"
#include "tests/support/trace_recorder.h"

namespace shiftrace::testing {

// A UI scene stand-in for the reward screens: the progress store, a portrait canvas and the game UI
// controller with only its level-complete panel, analytics recorded as AppMetrica receives it.
class RewardScreensTest : public TracedEngineTest {
  protected:
    void SetUp() override {
        TracedEngineTest::SetUp();
        Monetization::Runtime::Analytics::AnalyticsManager::Create();
        engine::UI::SetScreenSize({1080, 1920});
        engine::Runtime::BuildScope scope(*rt);
        data = rt->CreateObject("GameDataHandler")->AddComponent<GameDataHandler>();
        canvas = engine::UI::CreateCanvas("TestCanvas", 10);
        levelCompletePanel = engine::UI::CreateObject("LevelCompletePanel", &canvas->transform());
        engine::RectTransform::Of(*levelCompletePanel)->Stretch();
        levelCompletePanel->SetActive(false);
        ui = canvas->gameObject().AddComponent<UIManager>();
        ui->levelCompletePanel = levelCompletePanel;
    }

    // Clicks the one visible, reachable, interactable button bound to `handler`, as a tap would.
    void Tap(std::string_view handler) {
        auto targets = engine::UI::FindButtons(handler);
        ASSERT_EQ(targets.size(), 1u) << "buttons bound to " << handler;
        ASSERT_TRUE(targets[0].button->Click());
        Frames(1);
    }
    bool CanTap(std::string_view handler) { return !engine::UI::FindButtons(handler).empty(); }


    // The "GameData" parameters AppMetrica received, in order.
    std::vector<nlohmann::json> GameData() const {
        std::vector<nlohmann::json> out;
        for (const std::string& text : trace.AppMetricaJson("GameData")) out.push_back(nlohmann::json::parse(text));
        return out;
    }
    // "key=value" for every store write of the given keys, in order.
    std::vector<std::string> Stored(const std::vector<std::string>& keys) const {
        std::vector<std::string> out;
        for (const auto& r : trace.Of("store")) {
            const std::string key = r.value("key", "");
            for (const auto& k : keys)
                if (k == key) out.push_back(key + "=" + r["value"].dump());
        }
        return out;
    }
    std::vector<std::string> Audio(std::string_view clip) const {
        std::vector<std::string> out;
        for (const auto& r : trace.Of("audio"))
            if (r.value("clip", "") == clip) out.push_back(r.value("op", ""));
        return out;
    }

    GameDataHandler* data = nullptr;
    engine::Canvas* canvas = nullptr;
    engine::GameObject* levelCompletePanel = nullptr;
    UIManager* ui = nullptr;
};

}  // namespace shiftrace::testing
