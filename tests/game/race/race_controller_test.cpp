/*
 * Checks the player's side of a race: the button reveal before the start, tutorial hints, changes
 * of form, the payout at the finish, and boosts, pauses and road blocks. Most tests open a level
 * through the session fixture, act through the controller or the automation's tap hook, and read
 * the result from the scene objects and from the fake UI and vibration. Some state outlives a
 * level, such as the last level set up, the chosen drone and the cash, so the order of openings
 * inside a test matters. The last test goes through the game's own scene loading instead and
 * checks that a reload leaves a working controller.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/player_prefs.h"
#include "engine/random.h"
#include "engine/runtime.h"
#include "engine/ui.h"
#include "game/flow/game_data_handler.h"
#include "game/flow/level_manager.h"
#include "game/flow/game_manager.h"
#include "game/flow/scenes.h"
#include "game/race/level_builder.h"
#include "game/race/race_content.h"
#include "game/race/race_session.h"
#include "game/race/road_block_remove_script.h"
#include "platform/automation.h"
#include "tests/support/engine_fixture.h"
#include "tests/support/race_fixture.h"

using namespace shiftrace;
using shiftrace::testing::EngineTest;

namespace {

using G = RunnerGroundType;
using R = RunnerType;

using shiftrace::testing::FakeUi;
using shiftrace::testing::FakeVibration;

// An opponent as its terrain checker sees it.
class StubAi : public RunnerAiLink {
public:
    // Both reactions are empty because the tests read only raceFinished, which comes from the base
    // class.
    void ChangeGroundType(RunnerGroundType) override {}
    void TryDestroyRoadBlock(RoadBlockRemoveScript&) override {}
};

// Adds lookups that turn scene state into button indices, so a test can compare a whole row at
// once and notice a button that is lit by mistake.
class RaceControllerTest : public shiftrace::testing::RaceSessionTest {
protected:
    // Which buttons show their reveal frame.
    std::vector<int> Revealing() {
        // Indices come out in ascending order, so the expected lists must be written that way too.
        std::vector<int> out;
        for (std::size_t i = 0; i < c()->selectionBtns.size(); ++i)
            if (c()->selectionBtns[i]->randomizerBase->activeSelf()) out.push_back(static_cast<int>(i));
        return out;
    }
    std::vector<int> Hinted() {
        std::vector<int> out;
        for (std::size_t i = 0; i < c()->selectionBtns.size(); ++i)
            if (c()->selectionBtns[i]->TutorialBase->activeSelf()) out.push_back(static_cast<int>(i));
        return out;
    }
    RunnerData* Model(R type) {
        // Gives null when the controller has no model of this form; callers use the result
        // unchecked, so they ask only for forms that exist.
        for (auto& m : c()->allRunners)
            if (m->TypeIs() == type) return m.Get();
        return nullptr;
    }
    int ButtonOf(R type) {
        // Hidden buttons are skipped, since one outside the level's set could still carry a form.
        // The result is -1 when no visible button offers it.
        for (std::size_t i = 0; i < c()->selectionBtns.size(); ++i)
            if (c()->selectionBtns[i]->gameObject().activeSelf() && c()->selectionBtns[i]->runnerType == type)
                return static_cast<int>(i);
        return -1;
    }
    bool Tap(int index) {
        std::string error;
        // The hook is tested before the call because it may be unset; a missing hook and a refused
        // tap both give false, and the error text is dropped.
        return platform::Automation().tapForm && platform::Automation().tapForm(index, &error);
    }
    // Opens a level and presses Play; returns once the reveals are over and the runner may move.
    void StartLevel(int level) {
        ASSERT_TRUE(session->Open(level));
        session->Play();
        // Bounded to 400 frames, so a reveal that never ends fails the assertion below instead of
        // hanging the test.
        for (int i = 0; i < 400 && !c()->runner->canMove; ++i) Frames(1);
        ASSERT_TRUE(c()->runner->canMove);
    }
};

TEST_F(RaceControllerTest, RevealRunsOnceForEachHigherLevel) {
    // The steps form one sequence, each depending on the level number stored by the one before.
    // After level 5, opening 3 reveals nothing but still stores 3, so level 6 is then compared
    // with 3. Reordering the rows changes the expected results.
    struct Step {
        int level;
        std::vector<int> revealing;
        const char* why;
    } steps[] = {
        {1, {1}, "the first level reveals the second button only"},
        {1, {}, "a restart never repeats it"},
        {2, {0, 1, 2}, "a higher level reveals every button of its set"},
        {2, {}, "restart"},
        {5, {0, 1, 2}, "skipping ahead"},
        {3, {}, "a lower template number (random levels) shows none"},
        {6, {0, 1, 2}, "higher than the last one set up"},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.why);
        ASSERT_TRUE(session->Open(s.level));
        EXPECT_EQ(Revealing(), s.revealing);
        // The count of running reveals and the flag must agree with the frames on show, because
        // the start waits for the reveals to end.
        EXPECT_EQ(c()->randomizingBtns, static_cast<int>(s.revealing.size()));
        EXPECT_EQ(c()->isRandomizing, !s.revealing.empty());
        EXPECT_EQ(engine::PlayerPrefs::GetInt(RunnerControllerManager::kRandomShowIndexKey, 0), s.level);
        // The button row beyond the set stays hidden; the set's buttons show their forms' icons unless revealing.
        for (std::size_t i = 0; i < c()->selectionBtns.size(); ++i) {
            SelectionButtonData* b = c()->selectionBtns[i].Get();
            // Each level tested here uses the first three buttons, even level 1, which reveals
            // only one of them.
            const bool inSet = i < 3;
            EXPECT_EQ(b->gameObject().activeSelf(), inSet) << i;
            if (!inSet) continue;
            const bool revealing = b->randomizerBase->activeSelf();
            // Icon and reveal frame exclude each other, so a button never shows its form while its
            // reveal is pending.
            EXPECT_EQ(b->runnerIcons[SelectionButtonData::GetIndex(b->runnerType)]->activeSelf(), !revealing) << i;
        }
    }
}

TEST_F(RaceControllerTest, RevealHoldsTheStartUntilItsShuffleHasShown) {
    // Level 2 reveals all three buttons on a first visit, which the loops over 0 to 2 below rely
    // on.
    ASSERT_TRUE(session->Open(2));
    SelectionButtonData* b = c()->selectionBtns[0].Get();
    auto strip = [&](int i) { return &c()->selectionBtns[static_cast<std::size_t>(i)]->RandomSliderContent->transform(); };
    auto names = [&](int i) {
        std::vector<std::string> out;
        for (std::size_t k = 0; k < strip(i)->childCount(); ++k) out.push_back(strip(i)->GetChild(k).gameObject().name);
        return out;
    };
    const std::vector<std::string> before = names(0);
    // Longer than the 2 s display time, so a reveal timed from the opening of the level would
    // already be over here.
    RunFor(3);
    EXPECT_EQ(names(0), before) << "the strip waits for Play";
    EXPECT_TRUE(b->randomizerBase->activeSelf());

    // Each reveal moves the icon at position k to a uniformly drawn position, k = 0..n-1, buttons in order.
    std::vector<std::vector<std::string>> expected;
    // A second generator with the same seed predicts the draws of the runtime's own. It is shared
    // by the three buttons because the reveals draw from one stream; a further draw in between
    // would shift all later positions.
    engine::Random draw(77);
    for (int i = 0; i < 3; ++i) {
        std::vector<std::string> v = names(i);
        const int n = static_cast<int>(v.size());
        for (int k = 0; k < n; ++k) {
            const std::string moved = v[static_cast<std::size_t>(k)];
            // Taking the icon out first leaves n-1 entries, so positions 0 to n-1 are all valid
            // for the insertion. With A, B, C, k = 0 and a draw of 2, the strip becomes B, C, A;
            // the next step then moves C, as it works on the changed order.
            v.erase(v.begin() + k);
            v.insert(v.begin() + draw.Range(0, n), moved);
        }
        expected.push_back(v);
    }
    // Seeded immediately before Play, so that the first numbers drawn belong to the shuffle.
    rt->random().Seed(77);
    session->Play();
    Frames(2);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(names(i), expected[static_cast<std::size_t>(i)]) << "button " << i;
    // Guards the comparison above: if the draws happened to restore the old order, a missing
    // shuffle would pass unnoticed.
    EXPECT_NE(names(0), before);
    EXPECT_FALSE(c()->runner->canMove);
    EXPECT_EQ(ui->speedBtn, 0);

    // Together with the two frames above this stays just short of 2 s, and the next 0.2 s crosses
    // it, so the pair brackets the display time.
    RunFor(1.9);
    EXPECT_FALSE(c()->runner->canMove) << "the display time is 2 s";
    RunFor(0.2);
    EXPECT_TRUE(c()->runner->canMove);
    EXPECT_EQ(c()->randomizingBtns, 0);
    EXPECT_TRUE(Revealing().empty());
    EXPECT_TRUE(b->runnerIcons[SelectionButtonData::GetIndex(b->runnerType)]->activeSelf());
    EXPECT_EQ(ui->speedBtn, 1);
    EXPECT_EQ(ui->freezeBtn, 1);
}

TEST_F(RaceControllerTest, TutorialHintFollowsTheTerrainInTheFirstTwoLevels) {
    for (int level : {1, 2}) {
        SCOPED_TRACE(level);
        ASSERT_TRUE(session->Open(level));
        EXPECT_TRUE(c()->IsTutorial);
        EXPECT_TRUE(Hinted().empty()) << "no hint while the reveal is set up";
        session->Play();
        // Outlasts the 2 s reveal, during which no hint is shown.
        RunFor(2.2);
        c()->PauseRunner();  // the terrain is fed by hand from here
        EXPECT_EQ(Hinted(), std::vector<int>{1}) << "_Miles on road";
        // The order of the rows matters: Sand keeps the previous hint, so it comes after Water and
        // expects button 2 again.
        struct Case {
            G ground;
            std::vector<int> hinted;
        } cases[] = {
            {G::Water, {2}},          {G::RockClimbWall, {0}}, {G::UpwardsSlope, {1}}, {G::Water, {2}},
            {G::Sand, {2}},  // no hint for this terrain: left as it was
            {G::DownwardsSlope, {1}}, {G::HeliBridge, {1}},  {G::Road, {1}},
        };
        for (const Case& k : cases) {
            c()->ChangeGroundType(k.ground);
            EXPECT_EQ(Hinted(), k.hinted) << GroundTypeName(k.ground);
        }
        // Taking the form that is best on the terrain clears every hint once the switch is done.
        c()->ChangeGroundType(G::Water);
        ASSERT_TRUE(Tap(ButtonOf(R::Aquaman)));
        // The hint survives the tap itself; it goes only when the transformation has finished,
        // which the 0.2 s below covers.
        EXPECT_EQ(Hinted(), std::vector<int>{2});
        RunFor(0.2);
        EXPECT_TRUE(Hinted().empty());
        // Clearing is not final: on a terrain where Aquaman is not the best form, the hint returns
        // for the button that is.
        c()->ChangeGroundType(G::RockClimbWall);
        EXPECT_EQ(Hinted(), std::vector<int>{0});
    }
    ASSERT_TRUE(session->Open(3));
    EXPECT_FALSE(c()->IsTutorial);
    session->Play();
    RunFor(2.2);
    // The terrain that lit button 2 in the first two levels, so an empty result here comes from
    // the level and not from the ground.
    c()->ChangeGroundType(G::Water);
    EXPECT_TRUE(Hinted().empty());
}

TEST_F(RaceControllerTest, SwitchTakesEffectAtOnceAndShowsTheNewModelAfterTheTransformation) {
    StartLevel(3);
    c()->PauseRunner();
    RunnerData* miles = Model(R::_Miles);
    RunnerData* thing = Model(R::Thing);
    ASSERT_TRUE(miles->gameObject().activeSelf());
    // Later pulses are counted from this value, since the set-up at the start has already added
    // one.
    const int shiftsAtStart = vibration->shifts;
    EXPECT_EQ(shiftsAtStart, 1) << "the starting set-up pulses too";

    const int b = ButtonOf(R::Thing);
    ASSERT_TRUE(Tap(b));
    EXPECT_EQ(c()->runner->currentRunner.Get(), thing) << "speeds change from the next step";
    EXPECT_EQ(c()->GetCurrentRunnerType(), R::Thing);
    EXPECT_TRUE(c()->shapeShiftPFX->isPlaying());
    EXPECT_TRUE(c()->shapeShiftAnimator->enabled());
    EXPECT_EQ(vibration->shifts, shiftsAtStart + 1);
    EXPECT_TRUE(c()->selectionBtns[static_cast<std::size_t>(b)]->IsSelected());
    // The two waits bracket the exchange of models: the old one is still shown after 0.13 s and
    // the new one after 0.17 s, while the form itself has counted as changed since the tap.
    RunFor(0.13);
    EXPECT_TRUE(miles->gameObject().activeSelf()) << "the old model stays during the transformation";
    EXPECT_FALSE(thing->gameObject().activeSelf());
    RunFor(0.04);
    EXPECT_FALSE(miles->gameObject().activeSelf());
    EXPECT_TRUE(thing->gameObject().activeSelf());
    EXPECT_NEAR(c()->playerIcon->transform().localPosition.y, thing->DataToUse->iconHeight, 1e-5f);

    // The active form's button: only the selection mark moves.
    RunFor(0.5);
    ASSERT_FALSE(c()->shapeShiftPFX->isPlaying());
    const int other = ButtonOf(R::Flash);
    // Passes the form already in use with another button, which a tap cannot do. No effect, pulse
    // or change of model may follow.
    c()->SetupRunner(R::Thing, false, c()->selectionBtns[static_cast<std::size_t>(other)].Get());
    EXPECT_TRUE(c()->selectionBtns[static_cast<std::size_t>(other)]->IsSelected());
    EXPECT_FALSE(c()->selectionBtns[static_cast<std::size_t>(b)]->IsSelected());
    EXPECT_FALSE(c()->shapeShiftPFX->isPlaying());
    EXPECT_EQ(vibration->shifts, shiftsAtStart + 1);
    EXPECT_TRUE(thing->gameObject().activeSelf());

    // Switching away and straight back inside the transformation leaves the model that is active visible.
    ASSERT_TRUE(Tap(ButtonOf(R::Flash)));
    // Well inside the transformation, so the exchange to Flash is still pending when Thing is
    // chosen again. If that exchange still ran to its end, it would hide the model now in use.
    RunFor(0.05);
    ASSERT_TRUE(Tap(b));
    RunFor(0.3);
    EXPECT_TRUE(thing->gameObject().activeSelf());
    EXPECT_FALSE(Model(R::Flash)->gameObject().activeSelf());

    std::string error;
    // An index past the row is refused, and the message has to name it.
    EXPECT_FALSE(platform::Automation().tapForm(9, &error));
    EXPECT_NE(error.find("9"), std::string::npos);
}

TEST_F(RaceControllerTest, FinishPositionPayoutAndLevelAdvance) {
    struct Case {
        int ahead;
        int position;
        int prize;
    } cases[] = {{0, 1, 500}, {1, 2, 400}, {2, 3, 300}, {3, 4, 500}};
    GameDataHandler* data = GameDataHandler::instance();
    for (const Case& k : cases) {
        SCOPED_TRACE(k.ahead);
        ASSERT_TRUE(session->Open(3));
        // Cash collected on the way is added to the prize: second place gives 25 + 400 = 425 in
        // total.
        c()->AddCashValue = 25;
        engine::Transform* finish = LevelManager::Instance()->GetFinishLine();
        ASSERT_NE(finish, nullptr);
        // Opponents already standing in the finish volume are ahead of the player.
        for (int i = 0; i < k.ahead; ++i) {
            engine::Runtime::BuildScope scope(*rt);
            auto* go = rt->CreateObject("Opponent");
            // Places them 1, 2 and 3 units past the finish line's origin. They stand there before
            // Play, so they are counted before the player can arrive.
            go->transform().SetPosition(finish->position() + engine::Vec3{0, 0.8f, 1.f + i});
            auto* checker = go->AddComponent<RunnerGroundTriggerChecker>();
            // The checker looks only at the Terrain layer and reports to the opponent linked
            // below; without both, raceFinished would not be set.
            checker->GroundPatchCheckLayers = engine::LayerMask::GetMask("Terrain");
            checker->runnerAiScript = go->AddComponent<StubAi>();
        }
        // Taken anew for each case, because cash, display level and the list of reported finishes
        // carry over from one race to the next.
        const int cash = data->GetCashValue();
        const int display = data->DisplayLevelNumber();
        const std::size_t reported = ui->finished.size();
        platform::Automation().autopilot = true;
        session->Play();
        RaceSession::Outcome out = session->Run(60);
        ASSERT_TRUE(out.finished);
        EXPECT_EQ(c()->AiReachedBeforePlayer, k.ahead);
        EXPECT_EQ(c()->MyPosition, k.position);
        EXPECT_EQ(c()->TotalEarning, 25 + k.prize);
        // The earnings are already in the balance at the finish, before any claim is made.
        EXPECT_EQ(data->GetCashValue(), cash + 25 + k.prize);
        EXPECT_EQ(data->GetCurrentLevel(), 4) << "every finished race advances";
        EXPECT_EQ(data->DisplayLevelNumber(), display + 1);
        ASSERT_EQ(ui->finished.size(), reported + 1);
        EXPECT_EQ(ui->finished.back(), k.position);
        EXPECT_FALSE(c()->selectionBtnsBase->activeSelf());
        EXPECT_TRUE(c()->WinConffette->activeSelf());

        // An opponent arriving after the player does not count; the result is computed once.
        StubAi* late = nullptr;
        {
            engine::Runtime::BuildScope scope(*rt);
            auto* go = rt->CreateObject("Late");
            go->transform().SetPosition(finish->position() + engine::Vec3{0, 0.8f, 0.5f});
            auto* checker = go->AddComponent<RunnerGroundTriggerChecker>();
            checker->GroundPatchCheckLayers = engine::LayerMask::GetMask("Terrain");
            late = go->AddComponent<StubAi>();
            checker->runnerAiScript = late;
        }
        Frames(3);
        // Shows that the late opponent really reached the finish, so the unchanged count below
        // means it was ignored and not merely undetected.
        EXPECT_TRUE(late->raceFinished);
        EXPECT_EQ(c()->AiReachedBeforePlayer, k.ahead);
        EXPECT_EQ(data->GetCashValue(), cash + 25 + k.prize);
        // The camera stays at the finish while the runner runs on.
        const engine::Vec3 cam = c()->runnerCameraHolder->transform().position();
        RunFor(1);
        // The holder has to leave its parent, or it would be carried along by the runner.
        EXPECT_EQ(c()->runnerCameraHolder->transform().parent(), nullptr);
        EXPECT_EQ(c()->runnerCameraHolder->transform().position().z, cam.z);
        EXPECT_GT(c()->runner->transform().position().z, cam.z);

        // The level-complete claim replaces the race's earnings by the multiplied total.
        c()->AddNewValue(3 * c()->TotalEarning);
        EXPECT_EQ(data->GetCashValue(), cash + 3 * (25 + k.prize));
        // Finishing moved the level on to 4; going back to 3 gives the next case the same starting
        // point.
        data->SetCurrentLevel(3);
    }
    // The fake UI counts over the whole test: once for each of the four races.
    EXPECT_EQ(ui->progressOff, 4);
}

TEST_F(RaceControllerTest, DroneChoiceIgnoresNumbersPastTheHangarAndMinusOneClearsIt) {
    ASSERT_TRUE(session->Open(3));
    auto shown = [&] {
        std::vector<int> on;
        for (std::size_t i = 0; i < c()->allDrones.size(); ++i)
            if (c()->allDrones[i]->activeSelf()) on.push_back(static_cast<int>(i));
        return on;
    };
    EXPECT_TRUE(shown().empty());
    c()->SetDrone(1);
    EXPECT_EQ(shown(), std::vector<int>{1});
    // The size is one past the last valid index, the smallest number that has to be ignored; drone
    // 1 stays shown and stored.
    c()->SetDrone(static_cast<int>(c()->allDrones.size()));
    EXPECT_EQ(shown(), std::vector<int>{1});
    // The fallback value differs from the expected one, here and at the end of the test, so a key
    // that was never written fails the check.
    EXPECT_EQ(engine::PlayerPrefs::GetInt(RunnerControllerManager::kSelectedDroneIndexKey, -1), 1);
    ASSERT_TRUE(session->Open(3));
    EXPECT_EQ(shown(), std::vector<int>{1}) << "kept for the next race";
    c()->SetDrone(-1);
    EXPECT_TRUE(shown().empty()) << "no drone";
    EXPECT_EQ(engine::PlayerPrefs::GetInt(RunnerControllerManager::kSelectedDroneIndexKey, 0), -1);
}

TEST_F(RaceControllerTest, SpeedBoostRunsItsTimeThenEnds) {
    StartLevel(3);
    c()->AddSpeedBoost();
    EXPECT_TRUE(c()->runner->boosterEnabled);
    EXPECT_TRUE(c()->speedBoostPfx->activeSelf());
    // A fill of 0.5 after 7.5 s means a boost of 15 s. The further 8 s bring the time to 15.5 s,
    // just past its end.
    RunFor(7.5);
    EXPECT_NEAR(ui->lastFill, 0.5f, 0.02f);
    // The player keeps running during the boost and may reach the finish first, so either state is
    // accepted.
    EXPECT_TRUE(c()->speedBoostActive || c()->FinishedRace);
    RunFor(8);
    EXPECT_FALSE(c()->speedBoostActive);
    EXPECT_FALSE(c()->runner->boosterEnabled);
    EXPECT_FALSE(c()->speedBoostPfx->activeSelf());
    EXPECT_GE(ui->lastFill, 1.f);
}

TEST_F(RaceControllerTest, PauseStopsTheRunnerAndItsAnimation) {
    StartLevel(3);
    RunFor(0.5);
    c()->PauseRunner();
    // Lets the stop take hold before the position is sampled, because the check below demands
    // exactly the same z.
    Frames(2);
    const float z = c()->runner->transform().position().z;
    RunFor(1);
    EXPECT_EQ(c()->runner->transform().position().z, z);
    EXPECT_FALSE(c()->currentRunner->CharacterAnimator->enabled());
    c()->ResumeRunner();
    RunFor(0.5);
    // Asks for more than one unit within half a second, so a small drift does not pass for
    // running.
    EXPECT_GT(c()->runner->transform().position().z, z + 1);
    EXPECT_TRUE(c()->currentRunner->CharacterAnimator->enabled());
}

TEST_F(RaceControllerTest, OnlyStrongFormsSmashAWoodenBlockOnce) {
    StartLevel(3);
    c()->PauseRunner();
    struct Case {
        R form;
        bool smashes;
    } cases[] = {{R::Flash, false}, {R::Spiderman, false}, {R::Thing, true}, {R::_Miles, false}};
    for (const Case& k : cases) {
        SCOPED_TRACE(RunnerTypeName(k.form));
        RoadBlockRemoveScript* block = nullptr;
        {
            // A fresh block for each form, since a smashed one stays removed and would spoil the
            // next case.
            engine::Runtime::BuildScope scope(*rt);
            block = rt->CreateObject("Block")->AddComponent<RoadBlockRemoveScript>();
        }
        Frames(1);
        c()->SetupRunner(k.form, true, nullptr);
        Frames(1);
        // Read after the change of form, so that only the attempt on the block can alter the
        // difference.
        const int breaks = vibration->breaks;
        // Calls the controller directly, so the result depends on the form alone and not on the
        // paused runner touching the block.
        c()->TryDestroyRoadBlock(*block);
        EXPECT_EQ(block->IsRemoved(), k.smashes);
        EXPECT_EQ(vibration->breaks, breaks + (k.smashes ? 1 : 0));
        // The animator needs a frame to enter the attack state.
        Frames(1);
        EXPECT_EQ(c()->currentRunner->CharacterAnimator->IsInState("Attack"), k.smashes);
        // The second attempt adds nothing in either case: a strong form finds the block gone, and
        // a weak one still cannot break it.
        c()->TryDestroyRoadBlock(*block);
        EXPECT_EQ(vibration->breaks, breaks + (k.smashes ? 1 : 0)) << "a smashed block is gone for good";
    }
}

// The race as the game's own scene flow loads it.
class RaceSceneFlowTest : public EngineTest {};

TEST_F(RaceSceneFlowTest, GameplaySceneBuildsThePlayersRace) {
    // Scenes, level templates and race content have to be registered before the first load, which
    // looks them up.
    RegisterGameScenes(*rt);
    RegisterLevelTemplates(*rt);
    RegisterRaceContent(*rt);
    // The splash scene comes first because it brings up the GameManager, which then loads the
    // race.
    rt->LoadScene(static_cast<int>(Scenes::Splash));
    rt->ApplyPendingLoads();
    Frames(1);
    ASSERT_NE(GameManager::instance(), nullptr);
    GameManager::instance()->LoadNextScene_Mission(Scenes::Gameplay);
    Frames(3);
    RunnerControllerManager* c = RunnerControllerManager::Instance();
    ASSERT_NE(c, nullptr);
    ASSERT_NE(LevelManager::Instance(), nullptr);
    EXPECT_TRUE(LevelManager::Instance()->activeLevel) << "the level template was spawned";
    EXPECT_EQ(c->GetCurrentRunnerType(), R::_Miles);
    ASSERT_TRUE(GameManager::instance()->CurrentMission);
    EXPECT_EQ(c->levelRunnerType, GameManager::instance()->CurrentMission->animalsToUse);
    // The flow must hand the runner of this very scene to the manager, not a leftover or a copy.
    EXPECT_EQ(GameManager::instance()->players[0].Get(), &c->runner->gameObject());
    EXPECT_GT(GameManager::instance()->TotalGroundLength, 10.f);
    EXPECT_EQ(engine::Camera::Main(), c->runnerCamera.Get());
    // The buttons answer taps as the automation sees them.
    EXPECT_FALSE(engine::UI::FindButtons("SetupRunner").empty());
    c->StartRunner();
    // Waits out the reveal of a first visit, so that the tap meets buttons that are ready.
    RunFor(2.5);
    std::string error;
    ASSERT_TRUE(platform::Automation().tapForm(0, &error)) << error;
    EXPECT_EQ(c->GetCurrentRunnerType(), c->levelRunnerType[0]);
    // Copied, because the controller that owns the list is destroyed by the reload below.
    const std::vector<R> forms = c->levelRunnerType;
    // A reload replaces the controller; the hook follows the new one.
    engine::Ref<RunnerControllerManager> old(c);
    GameManager::instance()->LoadNextScene_Mission(Scenes::Gameplay);
    Frames(3);
    EXPECT_FALSE(old);
    ASSERT_NE(RunnerControllerManager::Instance(), nullptr);
    EXPECT_EQ(RunnerControllerManager::Instance()->GetCurrentRunnerType(), R::_Miles);
    // Removing the old controller must not take away the hook that the new one has set.
    ASSERT_TRUE(platform::Automation().tapForm);
    RunnerControllerManager::Instance()->StartRunner();
    // Half a second is enough this time, since a restart of the same level has no reveal to wait
    // for.
    RunFor(0.5);
    ASSERT_TRUE(platform::Automation().tapForm(1, &error)) << error;
    EXPECT_EQ(RunnerControllerManager::Instance()->GetCurrentRunnerType(), forms[1]);
}

}  // namespace
