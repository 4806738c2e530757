/*
 * Runs the game's scene flow on simulated time: the wait in Splash, the loading of Gameplay with
 * UI, later scene requests, the choice of form set, the spawning of levels and the per-frame
 * progress feed. The base fixture hooks the trace writer and collects scene loads and analytics
 * events as short strings, which tests compare as whole lists. Started plays the start-up through
 * once and clears the scene list, so the derived fixtures begin with live managers and an open
 * Gameplay scene. Scene requests take effect in a frame, which is why a Frames call follows them
 * before anything is checked.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <fmt/format.h>
#include <memory>
#include <string>
#include <vector>

#include "engine/input.h"
#include "engine/player_prefs.h"
#include "engine/resources.h"
#include "game/flow/game_data_handler.h"
#include "game/flow/game_manager.h"
#include "game/flow/level_data.h"
#include "game/flow/level_manager.h"
#include "game/flow/mission_data_manager.h"
#include "game/flow/race_progress_ui.h"
#include "game/flow/scenes.h"
#include "game/flow/splash_count_loading_filler.h"
#include "game/race/runner_data.h"
#include "monetization/services/analytics_manager.h"
#include "tests/support/alloc_counter.h"
#include "tests/support/engine_fixture.h"

using namespace engine;
using namespace shiftrace;
using shiftrace::testing::EngineTest;

namespace {

using Names = std::vector<std::string>;

class FlowSceneTest : public EngineTest {
protected:
    // Also called in the middle of tests, after rt.reset(), to begin again with a fresh runtime.
    // That is why the lists are cleared here and the writer is installed anew, before any scene
    // can load.
    void SetUp() override {
        EngineTest::SetUp();
        scenes.clear();
        events.clear();
        rt->trace().SetWriter([this](std::string_view kind, TraceFields&& f) {
            // A load is noted as name and mode, such as "UI/additive", so one comparison covers
            // which scenes opened, how and in what order.
            if (kind == "scene") scenes.push_back(f["scene"].get<std::string>() + "/" + f["mode"].get<std::string>());
            if (kind == "analytics" && f["service"] == "AppMetrica")
                events.push_back(f["name"].get<std::string>() + (f.contains("json") ? " " + f["json"].get<std::string>() : ""));
        });
        RegisterGameScenes(*rt);
    }
    // The two stored flags the start-up waits for. Tests may set them before Launch or change them
    // while Splash is running.
    void Flags(bool privacyPolicy, bool consent) {
        PlayerPrefs::SetInt("ZunderPrefs_PrivacyPolicy", privacyPolicy ? 1 : 0);
        PlayerPrefs::SetInt("ZunderPrefs_HasUserConsent_UMP", consent ? 1 : 0);
    }
    void Launch() {
        // The request is applied straight away, so Splash is open before the first frame and
        // before any time has passed.
        rt->LoadScene(0);
        rt->ApplyPendingLoads();
    }
    Names Loaded() const {
        Names out;
        // Leaves out the persistent scene, which holds the managers and stays loaded throughout.
        for (auto& s : rt->Scenes())
            if (!s->persistent()) out.push_back(s->name);
        return out;
    }
    double Now() const { return rt->time().time; }
    // Runs until Gameplay is open (or `limit` seconds); returns the scaled time it opened at, or -1.
    double RunUntilGameplay(double limit) {
        // The limit counts from now, but the result is a time on the runtime's clock, so callers
        // compare it with a start time plus a delay. At least one frame runs for a positive limit,
        // even if Gameplay is already open.
        const double end = Now() + limit;
        while (Now() < end) {
            Frames(1);
            if (rt->IsSceneLoaded("Gameplay")) return Now();
        }
        return -1;
    }
    // A game whose start-up is already behind it (the three managers exist, Gameplay + UI are open).
    GameManager* Started() {
        // The flags come before the launch, so the start-up doesn't stall. The scene list is
        // emptied at the end, leaving only what the test itself loads; events are kept.
        Flags(true, true);
        Launch();
        EXPECT_GT(RunUntilGameplay(10), 0);
        scenes.clear();
        return GameManager::instance();
    }
    Names scenes;
    Names events;
};

constexpr double kFrame = 1.0 / 60.0;

// Each wait ends on the first frame at or past its end, so a few frames of lag add up, never an early end.
void ExpectJustAfter(double at, double due) {
    // The lower bound allows for rounding in the summed frame times. The upper one allows four
    // frames, about 0.067 s, for the waits that each end on a whole frame.
    EXPECT_GE(at, due - 1e-6);
    EXPECT_LE(at, due + 4 * kFrame);
}

TEST_F(FlowSceneTest, StartUpWaitsForEverWithoutBothFlags) {
    // Covers the three combinations with at least one flag missing. One flag alone must hold the
    // start-up back just like none.
    for (auto [privacy, consent] : {std::pair{false, false}, {true, false}, {false, true}}) {
        SCOPED_TRACE(::testing::Message() << "privacy " << privacy << " consent " << consent);
        rt.reset();
        SetUp();
        Flags(privacy, consent);
        Launch();
        // Five simulated minutes without Gameplay: the helper returns -1, and Splash is still the
        // one scene open.
        EXPECT_LT(RunUntilGameplay(300), 0);
        EXPECT_EQ(Loaded(), Names{"Splash"});
        EXPECT_EQ(scenes, Names{"Splash/single"});
    }
}

TEST_F(FlowSceneTest, StartUpTakesStartDelayPlusThreeSecondsOnceBothFlagsAreSet) {
    for (float startDelay : {1.f, 2.5f, 0.f}) {
        SCOPED_TRACE(startDelay);
        rt.reset();
        SetUp();
        // The builder runs while Splash is being built and changes the delay on the object already
        // there, so it has to be added before Launch.
        AddSceneBuilder(Scenes::Splash, [startDelay](Runtime& r) {
            r.FindObjectOfType<SplashCountLoadingFiller>()->startDelay = startDelay;
        });
        Flags(true, true);
        Launch();
        // The runtime is new, so its clock starts at zero and the result is the whole duration: a
        // delay of 2.5 must end between 5.5 and about 5.57 seconds.
        ExpectJustAfter(RunUntilGameplay(20), startDelay + 3.0);
        EXPECT_EQ(Loaded(), (Names{"Gameplay", "UI"}));
        EXPECT_EQ(scenes, (Names{"Splash/single", "Gameplay/single", "UI/additive"}));
    }
}

TEST_F(FlowSceneTest, StartUpGoesOnThreeSecondsAfterTheLaterFlagAndSendsGameStartOnce) {
    Monetization::Runtime::Analytics::AnalyticsManager::Create();
    Flags(false, true);
    Launch();
    // Far longer than a normal start-up, so time spent waiting for the flag must not count towards
    // the three seconds that follow it.
    RunFor(10);
    EXPECT_EQ(Loaded(), Names{"Splash"});
    Flags(true, true);  // the user accepts the policy
    const double accepted = Now();
    // At 2.5 s after the acceptance the event is out but Gameplay is not yet open, which places
    // GameStart inside the three-second wait.
    RunFor(2.0 + 0.5);
    EXPECT_EQ(events, Names{"GameData {\"GameStart\":\"\"}"});
    EXPECT_FALSE(rt->IsSceneLoaded("Gameplay"));
    ExpectJustAfter(RunUntilGameplay(5), accepted + 3.0);
    RunFor(5);
    EXPECT_EQ(events.size(), 1u);
}

TEST_F(FlowSceneTest, StartUpManagersSurviveEverySceneChangeAndSetUpInputAndFog) {
    // Turned off first, so that the enabled fog found below can only be the work of the start-up.
    SceneFog::Current().enabled = false;
    GameManager* manager = Started();
    ASSERT_NE(manager, nullptr);
    GameDataHandler* data = GameDataHandler::instance();
    MissionDataManager* missions = MissionDataManager::instance();
    ASSERT_NE(data, nullptr);
    ASSERT_NE(missions, nullptr);
    // Configured from the game's assets: every template's form set, the starting balance.
    ASSERT_EQ(missions->AllMissionsSet.size(), static_cast<std::size_t>(GameDataHandler::TOTAL_LEVELS));
    EXPECT_EQ(manager->CurrentMission, missions->AllMissionsSet[0]);
    MissionDataScriptable seventh;
    ASSERT_TRUE(rt->resources().LoadInto("Missions/Mission07", seventh));
    // Sets are stored from index 0 and templates are numbered from 1, so Mission07 is found at
    // index 6.
    EXPECT_EQ(missions->AllMissionsSet[6]->animalsToUse, seventh.animalsToUse);
    const nlohmann::json* game = rt->resources().Load("Game/GameDataHandler");
    ASSERT_NE(game, nullptr);
    EXPECT_EQ(data->GetCashValue(), game->at("StartingCash").get<int>());
    EXPECT_FALSE(Input::multiTouchEnabled());
    EXPECT_TRUE(SceneFog::Current().enabled);
    manager->DisableFog();
    EXPECT_FALSE(SceneFog::Current().enabled);

    // Splash is among the scenes on purpose: it is the one that creates the managers, and loading
    // it again must leave the existing ones in charge.
    for (Scenes next : {Scenes::Meta, Scenes::Gameplay, Scenes::Splash, Scenes::Gameplay}) {
        manager->LoadNextScene_Mission(next);
        Frames(1);
        EXPECT_EQ(GameManager::instance(), manager);
        EXPECT_EQ(GameDataHandler::instance(), data);
        EXPECT_EQ(MissionDataManager::instance(), missions);
    }
    // The start-up scene loaded again makes no second set of managers.
    std::vector<GameManager*> all;
    rt->FindObjectsOfType(all);
    EXPECT_EQ(all.size(), 1u);
}

// In test mode the scene to open comes from testScene, while the request still decides whether UI
// is added.
struct RequestCase {
    const char* name;
    bool testMode;
    Scenes testScene;
    Scenes request;
    Names loads;  // the scene records of the request
};

class FlowSceneRequestTest : public FlowSceneTest, public ::testing::WithParamInterface<RequestCase> {};

TEST_P(FlowSceneRequestTest, LoadsTheRequestedSceneAndUIWithGameplayRequests) {
    const RequestCase& c = GetParam();
    GameManager* manager = Started();
    manager->IsInTestMode = c.testMode;
    manager->TestSceneToLoad = c.testScene;
    manager->LoadNextScene_Mission(c.request);
    // The request is remembered as it was made, even when test mode opens another scene.
    EXPECT_EQ(manager->NextSceneToLoad, c.request);
    Frames(1);
    EXPECT_EQ(scenes, c.loads);
}

// The two mixed test-mode cases show that split: a request for Meta opens Gameplay without UI, and
// a request for Gameplay opens Meta with UI on top.
INSTANTIATE_TEST_SUITE_P(
    Requests, FlowSceneRequestTest,
    ::testing::Values(
        RequestCase{"MetaAlone", false, Scenes::Gameplay, Scenes::Meta, {"Meta/single"}},
        RequestCase{"GameplayBringsUI", false, Scenes::Gameplay, Scenes::Gameplay, {"Gameplay/single", "UI/additive"}},
        RequestCase{"TestModeDefaultLoadsGameplay", true, Scenes::Gameplay, Scenes::Meta, {"Gameplay/single"}},
        RequestCase{"TestModeMetaStillAddsUI", true, Scenes::Meta, Scenes::Gameplay, {"Meta/single", "UI/additive"}},
        RequestCase{"TestModeMetaForMeta", true, Scenes::Meta, Scenes::Meta, {"Meta/single"}}),
    [](const auto& p) { return std::string(p.param.name); });

class FlowMissionTest : public FlowSceneTest {
protected:
    void SetUp() override {
        FlowSceneTest::SetUp();
        manager = Started();
        missions = MissionDataManager::instance();
        data = GameDataHandler::instance();
        // One recognisable set per template: template n has n entries.
        missions->AllMissionsSet.clear();
        // The size of a set gives away its template, so a test can tell which one was picked from
        // animalsToUse.size() alone.
        for (int n = 1; n <= GameDataHandler::TOTAL_LEVELS; ++n) {
            auto set = std::make_shared<MissionDataScriptable>();
            set->animalsToUse.assign(static_cast<std::size_t>(n), RunnerType::Flash);
            missions->AllMissionsSet.push_back(set);
        }
    }
    GameManager* manager = nullptr;
    MissionDataManager* missions = nullptr;
    GameDataHandler* data = nullptr;
};

TEST_F(FlowMissionTest, EveryRequestPicksTheFormSetOfTheTemplateAboutToBePlayed) {
    data->SetCurrentLevel(7);
    manager->LoadNextScene_Mission(Scenes::Meta);  // also for Meta: it decides the next race's forms
    // Level 7 is index 6, and its set holds seven entries.
    EXPECT_EQ(missions->CurrentMissionIs, 6);
    EXPECT_EQ(missions->GetCurrentLevelMissionData(), missions->AllMissionsSet[6]);
    EXPECT_EQ(manager->CurrentMission, missions->AllMissionsSet[6]);
    ASSERT_NE(manager->CurrentMission, nullptr);
    EXPECT_EQ(manager->CurrentMission->animalsToUse.size(), 7u);

    // Random-level mode: the set follows the held draw.
    data->SetCurrentLevel(30);
    manager->LoadNextScene_Mission(Scenes::Gameplay);
    // Asked after the request, this returns the draw the request has already made and held. Were
    // the draw not held, the number here could differ from the set that was chosen.
    const int drawn = data->GetCurrentLevel();
    EXPECT_EQ(missions->CurrentMissionIs, drawn - 1);
    EXPECT_EQ(manager->CurrentMission->animalsToUse.size(), static_cast<std::size_t>(drawn));
}

TEST_F(FlowMissionTest, ATemplateWithoutFormSetKeepsThePreviousOne) {
    data->SetCurrentLevel(4);
    manager->LoadNextScene_Mission(Scenes::Gameplay);
    auto previous = manager->CurrentMission;
    // Leaves the sets of templates 1 to 5, so index 8 for level 9 lies past the end. The index
    // still moves to 8, but the manager keeps the set of level 4.
    missions->AllMissionsSet.resize(5);
    data->SetCurrentLevel(9);
    manager->LoadNextScene_Mission(Scenes::Gameplay);
    EXPECT_EQ(missions->CurrentMissionIs, 8);
    EXPECT_EQ(manager->CurrentMission, previous);

    // Before the first request there is none at all.
    rt.reset();
    // Calls the base set-up and not this fixture's own, which would run the whole start-up and so
    // make a first request. The fixture's pointers belong to the dropped runtime, so the checks
    // below go through instance().
    FlowSceneTest::SetUp();
    Launch();
    EXPECT_EQ(MissionDataManager::instance()->CurrentMissionIs, -1);
    EXPECT_EQ(MissionDataManager::instance()->GetCurrentLevelMissionData(), nullptr);
}

TEST_F(FlowSceneTest, SpawnLevelBuildsTheTemplateOfTheNumberAndFindsItsFinishLine) {
    Names built;
    // Templates are registered under two-digit paths, such as "Levels/Level07", and note their
    // number when built. The other two numbers are there to catch a spawn that picks the wrong
    // one.
    for (int n : {1, 7, 29})
        rt->resources().RegisterTemplate(fmt::format("Levels/Level{:02}", n), [&built, n](Runtime& r, Transform* parent,
                                                                                      const nlohmann::json*) {
            built.push_back("Level" + std::to_string(n));
            GameObject* root = r.CreateObject("Level", parent);
            root->transform().localPosition = {0, 0, 5};
            GameObject* finish = r.CreateObject("FinishLine", &root->transform());
            finish->transform().localPosition = {0, 0, 95.f + static_cast<float>(n)};
            root->AddComponent<LevelData>()->finishLine = &finish->transform();
            return root;
        });
    Started();
    LevelManager* level = LevelManager::Instance();
    ASSERT_NE(level, nullptr);
    EXPECT_EQ(level->GetFinishLine(), nullptr);
    // The argument is an index from 0, so 6 builds Level07. Its finish line lies at 95 + 7 = 102
    // within the level, and the level's root at 5 makes that 107 in the world.
    level->SpawnLevel(6);
    EXPECT_EQ(built, Names{"Level7"});
    ASSERT_NE(level->GetFinishLine(), nullptr);
    EXPECT_FLOAT_EQ(level->GetFinishLine()->position().z, 107.f);
    ASSERT_NE(level->activeLevel.Get(), nullptr);

    // No template at the path: nothing is spawned and the race finds no finish line rather than crashing.
    level->SpawnLevel(40);
    // The earlier level is no longer the active one either, so a failed spawn can't leave its
    // finish line in use.
    EXPECT_EQ(level->activeLevel.Get(), nullptr);
    EXPECT_EQ(level->GetFinishLine(), nullptr);
}

// Records what the progress feed hands to the game UI.
class ProgressRecorder : public Component, public RaceProgressUI {
public:
    // Registers itself as it wakes, so adding the component is enough for the feed to find it.
    void Awake() override { RaceProgressUI::Register(*this, *this); }
    void SetupLevelUI(int levelNumber, float pathLength) override {
        setupLevel = levelNumber;
        setupLength = pathLength;
        ++setups;
    }
    void PlayerProgress(int id, float zPos) override {
        // Ids outside the three slots still count as calls but are not stored, which keeps the
        // write inside the array. A slot left at -1 was never reported.
        if (id >= 0 && id < 3) last[id] = zPos;
        ++calls;
    }
    int setupLevel = 0, setups = 0, calls = 0;
    float setupLength = 0;
    float last[3] = {-1, -1, -1};
};

class FlowProgressFeedTest : public FlowSceneTest {
protected:
    // The opponents start at different depths, 2 and 1, so swapped ids would show. The display
    // number 12 differs from the level counter, so the test can tell which of the two reaches the
    // UI.
    void SetUp() override {
        FlowSceneTest::SetUp();
        manager = Started();
        GameDataHandler::instance()->SetDisplayLevelNumber(12);
        ui = rt->CreateObject("GameUI")->AddComponent<ProgressRecorder>();
        finish = Make("Finish", {0, 0, 100});
        player = Make("Player", {3, 4, 0});
        ai1 = Make("Ai1", {1, 0, 2});
        ai2 = Make("Ai2", {-1, 0, 1});
    }
    Transform* Make(const char* name, Vec3 at) {
        GameObject* go = rt->CreateObject(name);
        go->transform().localPosition = at;
        return &go->transform();
    }
    GameManager* manager = nullptr;
    ProgressRecorder* ui = nullptr;
    Transform *finish = nullptr, *player = nullptr, *ai1 = nullptr, *ai2 = nullptr;
};

TEST_F(FlowProgressFeedTest, SetUpMeasuresTheTrackAndFeedsEveryRunnerEachFrameUntilTheRaceEnds) {
    std::vector<Transform*> ais{ai1, ai2};
    manager->RunnerPlayersSetup(finish, player, ais);
    // The length is the straight distance in all three axes from the player at (3, 4, 0) to the
    // finish at (0, 0, 100), about 100.12, and not just the 100 along the track.
    EXPECT_FLOAT_EQ(manager->TotalGroundLength, std::sqrt(9.f + 16.f + 10000.f));
    EXPECT_EQ(ui->setups, 1);
    EXPECT_EQ(ui->setupLevel, 12);
    EXPECT_FLOAT_EQ(ui->setupLength, manager->TotalGroundLength);
    EXPECT_TRUE(manager->IsInRunnerMode);

    Frames(1);
    // The player is id 0 and the opponents follow in list order. What is sent is the position
    // along z, not a share of the track.
    EXPECT_FLOAT_EQ(ui->last[0], 0);
    EXPECT_FLOAT_EQ(ui->last[1], 2);
    EXPECT_FLOAT_EQ(ui->last[2], 1);
    player->localPosition = {player->localPosition.x, player->localPosition.y, 40};
    ai2->localPosition = {ai2->localPosition.x, ai2->localPosition.y, 55};
    {
        // The counter covers just these 30 frames: the feed runs every frame of the race and must
        // not allocate memory. Moving the runners stays outside the block.
        shiftrace::testing::AllocationCounter allocations;
        Frames(30);
        EXPECT_EQ(allocations.Count(), 0u);
    }
    EXPECT_FLOAT_EQ(ui->last[0], 40);
    EXPECT_FLOAT_EQ(ui->last[2], 55);

    manager->IsInRunnerMode = false;  // the UI's race-finished handler
    // Taken after the flag is cleared. The move to 60 must then go unreported, so the count stands
    // still and the last value remains 40.
    const int calls = ui->calls;
    player->localPosition = {player->localPosition.x, player->localPosition.y, 60};
    Frames(5);
    EXPECT_EQ(ui->calls, calls);
    EXPECT_FLOAT_EQ(ui->last[0], 40);
}

TEST_F(FlowProgressFeedTest, MissingOpponentsUIOrDestroyedRunnersAreSkipped) {
    std::vector<Transform*> one{ai1};
    manager->RunnerPlayersSetup(finish, player, one);
    Frames(1);
    // One frame gives one call per runner. Slot 2 keeps its -1, as there is no second opponent.
    EXPECT_EQ(ui->calls, 2);  // the player and the one opponent
    EXPECT_FLOAT_EQ(ui->last[2], -1);

    rt->Destroy(&ai1->gameObject());
    Frames(1);  // removed at the end of this frame
    // The count is taken after the frame in which the opponent is removed, since that frame may
    // still report it. The next one must add exactly one call, for the player.
    const int calls = ui->calls;
    Frames(1);
    EXPECT_EQ(ui->calls, calls + 1);

    // The scene with the UI and the runners reloads mid-race: the feed idles until the next set-up.
    manager->LoadNextScene_Mission(Scenes::Gameplay);
    Frames(3);
    // The registered UI went with its scene, and so did the runners, yet runner mode is still on.
    // The feed therefore has to cope with both being gone.
    EXPECT_EQ(RaceProgressUI::Current(), nullptr);
    EXPECT_TRUE(manager->IsInRunnerMode);
    auto* fresh = rt->CreateObject("GameUI")->AddComponent<ProgressRecorder>();
    Frames(2);
    // A new UI alone doesn't restart the feed, because there are no live runners to report until
    // RunnerPlayersSetup is called again.
    EXPECT_EQ(fresh->calls, 0);
}

TEST_F(FlowSceneTest, BuildersRunAfterTheFlowsObjectsInTheOrderTheyWereAdded) {
    Names order;
    // Looks for the LevelManager from inside the builder, which proves that the flow's own objects
    // are there before added builders run.
    AddSceneBuilder(Scenes::Gameplay, [&order](Runtime& r) {
        order.push_back(std::string("first:") + (r.FindObjectOfType<LevelManager>() ? "level" : "none"));
    });
    AddSceneBuilder(Scenes::Gameplay, [&order](Runtime&) { order.push_back("second"); });
    AddSceneBuilder(Scenes::UI, [&order](Runtime&) { order.push_back("ui"); });
    AddSceneBuilder(Scenes::Meta, [&order](Runtime&) { order.push_back("meta"); });
    GameManager* manager = Started();
    // Start-up opens Gameplay and then UI, so their builders have run in that order, and the one
    // for Meta has not run yet.
    EXPECT_EQ(order, (Names{"first:level", "second", "ui"}));
    manager->LoadNextScene_Mission(Scenes::Meta);
    Frames(1);
    EXPECT_EQ(order.back(), "meta");
    EXPECT_EQ(SceneName(Scenes::Meta), "Meta");
    // The enum, the scene's name and its registered number must agree, as scenes can be requested
    // by any of them.
    EXPECT_EQ(rt->SceneName(3), "Meta");
}

}  // namespace
