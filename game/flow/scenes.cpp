#include "game/flow/scenes.h"

#include <array>
#include <fmt/format.h>
#include <memory>
#include <vector>

#include "engine/resources.h"
#include "engine/ui.h"
#include "game/flow/game_data_handler.h"
#include "game/flow/game_manager.h"
#include "game/flow/level_manager.h"
#include "game/flow/mission_data_manager.h"
#include "game/flow/splash_count_loading_filler.h"
#include "game/flow/forms.h"

namespace shiftrace {

namespace {

constexpr std::array<Scenes, 4> kScenes = {Scenes::Splash, Scenes::UI, Scenes::Gameplay, Scenes::Meta};

struct SceneBuilders {
    std::array<std::vector<SceneBuilder>, kScenes.size()> byScene;
};

SceneBuilders& Builders() { return engine::Runtime::Current().Static<SceneBuilders>(); }

// Entry i is template i + 1; the list stops before the first form set that cannot be read, so every entry
// still belongs to its own template (later templates keep the previous set).
std::vector<std::shared_ptr<const MissionDataScriptable>> LoadMissions(engine::Runtime& rt) {
    std::vector<std::shared_ptr<const MissionDataScriptable>> missions;
    for (int n = 1; n <= GameDataHandler::TOTAL_LEVELS; ++n) {
        auto mission = std::make_shared<MissionDataScriptable>();
        if (auto result = rt.resources().LoadInto(MissionDataPath(n), *mission); !result) {
            engine::Debug::LogError(fmt::format("Form sets stop before template {}: {}", n, result.error));
            break;
        }
        missions.push_back(std::move(mission));
    }
    return missions;
}

// The three managers are made once; a later load of the start-up scene finds them alive.
void BuildSplash(engine::Runtime& rt) {
    if (!GameDataHandler::instance()) {
        auto* data = rt.CreateObject("GameDataHandler")->AddComponent<GameDataHandler>();
        // Read before the handler wakes: the first run pays StartingCash out.
        if (auto result = rt.resources().LoadInto("Game/GameDataHandler", *data); !result)
            engine::Debug::LogError(fmt::format("Game/GameDataHandler: {}", result.error));
    }
    if (!GameManager::instance()) rt.CreateObject("GameManager")->AddComponent<GameManager>();
    if (!MissionDataManager::instance())
        rt.CreateObject("MissionDataManager")->AddComponent<MissionDataManager>()->AllMissionsSet = LoadMissions(rt);

    engine::Canvas* canvas = engine::UI::CreateCanvas("SplashCanvas");
    engine::GameObject* title = engine::UI::CreateObject("Title", &canvas->transform());
    auto* rect = engine::RectTransform::Of(*title);
    rect->SetSizeDelta({1000, 200});
    auto* text = title->AddComponent<engine::Text>();
    text->fontSize = 96;
    text->SetText("<color=#FFB000>shift</color>race");
    canvas->gameObject().AddComponent<SplashCountLoadingFiller>();
}

void BuildGameplay(engine::Runtime& rt) { rt.CreateObject("LevelManager")->AddComponent<LevelManager>(); }

void BuildFlowPart(Scenes scene, engine::Runtime& rt) {
    switch (scene) {
        case Scenes::Splash: BuildSplash(rt); break;
        case Scenes::Gameplay: BuildGameplay(rt); break;
        case Scenes::UI:
        case Scenes::Meta: break;
    }
}

void BuildScene(Scenes scene, engine::Runtime& rt) {
    BuildFlowPart(scene, rt);
    auto& list = Builders().byScene[static_cast<std::size_t>(scene)];
    // A builder may add builders (they run from the next load on), which can move the list: call copies.
    const std::size_t count = list.size();
    for (std::size_t i = 0; i < count; ++i)
        if (SceneBuilder builder = list[i]) builder(rt);
}

}  // namespace

std::string_view SceneName(Scenes scene) {
    switch (scene) {
        case Scenes::Splash: return "Splash";
        case Scenes::UI: return "UI";
        case Scenes::Gameplay: return "Gameplay";
        case Scenes::Meta: return "Meta";
    }
    return "";
}

void AddSceneBuilder(Scenes scene, SceneBuilder builder) {
    const auto index = static_cast<std::size_t>(scene);
    if (index >= kScenes.size()) {
        engine::Debug::LogError(fmt::format("No scene with build index {} for a builder", static_cast<int>(scene)));
        return;
    }
    Builders().byScene[index].push_back(std::move(builder));
}

bool HasSceneBuilders(Scenes scene) {
    const auto index = static_cast<std::size_t>(scene);
    return index < kScenes.size() && !Builders().byScene[index].empty();
}

void RegisterGameScenes(engine::Runtime& rt) {
    for (Scenes scene : kScenes)
        rt.RegisterScene(static_cast<int>(scene), std::string(SceneName(scene)),
                         [scene](engine::Runtime& r, engine::Scene&) { BuildScene(scene, r); });
}

}  // namespace shiftrace
