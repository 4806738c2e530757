/*
 * Exercises computer-driven opponents frame by frame: when they decide to change form, which form
 * they pick for a terrain, and how freezing, pausing and finishing interrupt that. One fixture
 * builds a single opponent on a flat strip, feeds it terrain by calling ChangeGroundType directly,
 * and logs each change of form with its real time so that delays can be measured. A second fixture
 * builds the manager with its spawn slots and checks shuffling, spawning and the calls it passes
 * on to its opponents. In both, setup must come before the start call, and frames must then run
 * before a decision can show.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "engine/physics.h"
#include "engine/resources.h"
#include "engine/runtime.h"
#include "game/race/obstacle_content.h"
#include "game/race/road_block_remove_script.h"
#include "game/race/runner_ai.h"
#include "tests/support/engine_fixture.h"

using namespace shiftrace;
using shiftrace::testing::EngineTest;

namespace {

using G = RunnerGroundType;
using R = RunnerType;

// One opponent built from its template, standing alone (no track: its own checker never reports).
class RaceAiDecisionTest : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        engine::Runtime::BuildScope scope(*rt);
        // Flat ground so the runner runs instead of falling.
        engine::GameObject* ground = rt->CreateObject("Ground");
        // The layer is looked up by name. The box is centred at y -0.5 with height 1, so its top
        // lies at y 0. Along z it is 2100 long around 1000, from -50 to 2050, which leaves room
        // for the longest runs here.
        ground->layer = engine::LayerMask::NameToLayer("Ground");
        ground->transform().SetPosition({0, -0.5f, 1000});
        ground->AddComponent<engine::BoxCollider>(engine::Vec3{}, engine::Vec3{6, 1, 2100})->SetFriction(0);
        ai = BuildOpponent(*rt);
    }
    // Returns null when the opponent has no model of that form. Callers dereference the result
    // directly, so ask only for forms the template carries.
    RunnerData* Model(R type) const {
        for (auto& m : ai->allRunners)
            if (m->TypeIs() == type) return m.Get();
        return nullptr;
    }
    struct Switch {
        // Taken after the frame in which the change showed, so it can trail the exact moment by up
        // to one frame. Timing checks therefore allow kFrame.
        double at;  // real time
        R to;
    };
    // Frames for `seconds` of real time, noting every change of the active form.
    void Watch(double seconds) {
        // The 1e-9 absorbs rounding in the summed frame times. Without it, a wait of a whole
        // number of frames could run one frame too many, and the single-frame steps in the freeze
        // test would no longer be single.
        const double end = rt->time().unscaledTime + seconds - 1e-9;
        while (rt->time().unscaledTime < end) {
            // The form is compared around each single frame. Stepping several frames at once would
            // merge quick changes and blur their times.
            const R before = ai->CurrentRunnerType();
            Frames(1);
            if (ai->CurrentRunnerType() != before) switches.push_back({rt->time().unscaledTime, ai->CurrentRunnerType()});
        }
    }
    double Now() const { return rt->time().unscaledTime; }
    // Starts the run with one second of thought and waits for the first decision (Flash, best on road).
    void StartOnRoad(std::vector<R> forms = {R::Spiderman, R::Flash, R::Aquaman}) {
        ai->SetupAi(1.0f, forms);
        ai->StartAiRunner();
        Watch(1.1);
        // A failed ASSERT leaves only this helper, not the calling test. The 1.1 s wait puts the
        // check just past the 1 s delay.
        ASSERT_EQ(ai->CurrentRunnerType(), R::Flash);
        // Drops the opening change to Flash, so tests count only the switches they cause
        // themselves.
        switches.clear();
    }

    RunnerAi* ai = nullptr;
    std::vector<Switch> switches;
    static constexpr double kFrame = 1.0 / 60.0;
};

// Only SetupAi runs here, so no decision may be pending yet. levelRunnerDatas must keep the order
// of the list passed in, because that order settles which form wins when several suit a terrain.
TEST_F(RaceAiDecisionTest, StartsInItsMilesModelWithOnlyThatModelShown) {
    ai->SetupAi(1.0f, std::vector<R>{R::Aquaman, R::Flash});
    EXPECT_EQ(ai->CurrentRunnerType(), R::_Miles);
    EXPECT_EQ(ai->runner->currentRunner.Get(), Model(R::_Miles));
    for (auto& m : ai->allRunners) EXPECT_EQ(m->gameObject().activeSelf(), m->TypeIs() == R::_Miles) << RunnerTypeName(m->TypeIs());
    ASSERT_EQ(ai->levelRunnerDatas.size(), 2u);
    EXPECT_EQ(ai->levelRunnerDatas[0].Get(), Model(R::Aquaman));
    EXPECT_EQ(ai->levelRunnerDatas[1].Get(), Model(R::Flash));
    EXPECT_FALSE(ai->runner->canMove) << "standing until the race starts";
    EXPECT_FALSE(ai->IsDecisionPending());
}

// Terrain changes alternate between water (Aquaman best) and a climbing wall (Spiderman best) at a fixed
// interval; the last one is water. A decision lands one think delay after the terrain stops changing.
TEST_F(RaceAiDecisionTest, ThinkDelayRestartsOnEveryTerrainChange) {
    struct Case {
        double interval;
        int changes;
        bool switchesBetween;  // intervals longer than the delay let each change be decided
    } cases[] = {
        {0.5, 6, false},
        {0.95, 4, false},
        {0.2, 10, false},
        {1.2, 3, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(fmt::format("every {} s", c.interval));
        StartOnRoad();
        double last = 0;
        for (int i = 0; i < c.changes; ++i) {
            // Counts back from the last change so that it is always water. With 6 changes, i = 5
            // gives 0 and water, i = 4 gives 1 and the wall, and i = 0 gives 5 and the wall.
            const bool water = (c.changes - 1 - i) % 2 == 0;
            last = Now();
            ai->ChangeGroundType(water ? G::Water : G::RockClimbWall);
            // No wait after the last change: the checks below measure the delay from that moment.
            if (i + 1 < c.changes) Watch(c.interval);
        }
        if (!c.switchesBetween) EXPECT_TRUE(switches.empty()) << "switched while the terrain kept changing";
        else EXPECT_EQ(switches.size(), static_cast<std::size_t>(c.changes - 1));
        switches.clear();
        // The waits of 0.95 s and 0.1 s bracket the 1 s delay: nothing by 0.95 s, exactly one
        // switch by 1.05 s.
        Watch(0.95);
        EXPECT_TRUE(switches.empty()) << "decided before a whole delay had passed";
        Watch(0.1);
        ASSERT_EQ(switches.size(), 1u);
        EXPECT_EQ(switches[0].to, R::Aquaman);
        EXPECT_NEAR(switches[0].at - last, 1.0, kFrame + 1e-6);
        switches.clear();
        ai->ChangeGroundType(G::Road);  // back to the start for the next case
        Watch(1.2);
    }
}

TEST_F(RaceAiDecisionTest, ThinkDelayRunsInRealTimeWhileTheTransformationRunsInGameTime) {
    StartOnRoad();
    // Slowed only after StartOnRoad, whose own waits are over by then. Watch counts unscaled time,
    // so its durations stay real seconds.
    rt->SetTimeScale(0.1);
    const double t0 = Now();
    ai->ChangeGroundType(G::Water);
    Watch(0.95);
    EXPECT_TRUE(switches.empty());
    Watch(0.1);
    ASSERT_EQ(switches.size(), 1u) << "a delay in game time would take ten seconds here";
    EXPECT_NEAR(switches[0].at - t0, 1.0, kFrame + 1e-6);
    // The 0.15 s transformation is game time: 1.5 s of real time at a tenth of the speed.
    Watch(1.3);
    EXPECT_TRUE(Model(R::Flash)->gameObject().activeSelf()) << "the old model stays until the transformation ends";
    EXPECT_FALSE(Model(R::Aquaman)->gameObject().activeSelf());
    // The switch lands about 1.0 s after the water report and the transformation ends about 2.5 s
    // after it. The previous wait stopped near 2.35 s, and this one reaches about 2.65 s, so the
    // two checks sit on either side of the end.
    Watch(0.3);
    EXPECT_FALSE(Model(R::Flash)->gameObject().activeSelf());
    EXPECT_TRUE(Model(R::Aquaman)->gameObject().activeSelf());
}

TEST_F(RaceAiDecisionTest, FreezeHoldsTheRunnerForFifteenSecondsThenBreaksTheIceAndRethinks) {
    StartOnRoad();
    const double frozeAt = Now();
    ai->Freeze();
    EXPECT_TRUE(ai->freezeActive);
    EXPECT_FALSE(ai->runner->canMove);
    EXPECT_TRUE(ai->freezePfx->activeSelf());
    for (auto& m : ai->allRunners) EXPECT_FALSE(m->CharacterAnimator->enabled());
    const float z0 = ai->transform().position().z;

    // The report starts no decision, but the terrain is still remembered: it is the only water
    // report in this test, and the opponent picks Aquaman after the thaw.
    ai->ChangeGroundType(G::Water);  // terrain reports while frozen decide nothing
    EXPECT_FALSE(ai->IsDecisionPending());
    Watch(14.9);
    EXPECT_TRUE(switches.empty());
    EXPECT_TRUE(ai->freezeActive);
    EXPECT_FLOAT_EQ(ai->transform().position().z, z0) << "a frozen opponent does not advance";

    // Steps one frame at a time from 14.9 s to catch the thaw to within a frame. The limit of 12
    // frames, 0.2 s, ends the loop near 15.1 s if the ice never breaks.
    for (int i = 0; i < 12 && ai->freezeActive; ++i) Watch(kFrame);
    ASSERT_FALSE(ai->freezeActive);
    const double thawed = Now();
    EXPECT_NEAR(thawed - frozeAt, 15.0, kFrame + 1e-6);
    EXPECT_FALSE(ai->freezePfx->activeSelf());
    EXPECT_TRUE(ai->runner->canMove);
    // The Break state is read only after one more frame has run. The wait that follows still
    // covers the full second of thought counted from the thaw.
    Frames(1);
    EXPECT_EQ(ai->freezeAnimator->CurrentStateName(), "Break");
    for (auto& m : ai->allRunners) EXPECT_TRUE(m->CharacterAnimator->enabled());
    Watch(1.1);
    ASSERT_EQ(switches.size(), 1u) << "the opponent re-decides after the thaw";
    EXPECT_EQ(switches[0].to, R::Aquaman);
    EXPECT_NEAR(switches[0].at - thawed, 1.0, kFrame + 1e-6);
    EXPECT_GT(ai->transform().position().z, z0);
}

TEST_F(RaceAiDecisionTest, DecisionWaitingWhenTheFreezeStartsNeverLands) {
    StartOnRoad();
    ai->ChangeGroundType(G::Water);
    Watch(0.5);
    ai->Freeze();
    // The water decision was due 0.5 s into this wait. The freeze is still far from its end, so a
    // switch here could only come from a decision that survived Freeze.
    Watch(1.0);
    EXPECT_TRUE(switches.empty());
    EXPECT_EQ(ai->CurrentRunnerType(), R::Flash);
}

TEST_F(RaceAiDecisionTest, ResumingDuringAFreezeReleasesTheRunnerButTheIceKeepsItsTimer) {
    StartOnRoad();
    ai->Freeze();
    Watch(5);
    ai->PauseRunner();  // the shop opens...
    Watch(1);
    ai->ResumeRunner();  // ...and closes
    EXPECT_TRUE(ai->runner->canMove);
    EXPECT_TRUE(ai->freezeActive);
    EXPECT_TRUE(ai->freezePfx->activeSelf());
    EXPECT_FALSE(ai->IsDecisionPending()) << "still frozen: no decision";
    const float z0 = ai->transform().position().z;
    // The freeze is 6 s old after the 5 s run and the 1 s pause. This wait takes it to 14.9 s and
    // the next to 15.1 s, so the ice must end on its original schedule, with paused time counted.
    Watch(8.9);
    EXPECT_TRUE(ai->freezeActive);
    EXPECT_GT(ai->transform().position().z, z0 + 10) << "released by the resume";
    Watch(0.2);
    EXPECT_FALSE(ai->freezeActive);
    EXPECT_FALSE(ai->freezePfx->activeSelf());
}

TEST_F(RaceAiDecisionTest, PauseStopsRunnerAndAnimationsResumeRestartsTheDecision) {
    StartOnRoad();
    ai->ChangeGroundType(G::Water);
    Watch(0.5);
    ai->PauseRunner();
    EXPECT_FALSE(ai->runner->canMove);
    for (auto& m : ai->allRunners) EXPECT_FALSE(m->CharacterAnimator->enabled());
    // Pausing does not cancel a waiting decision, unlike freezing. It was due 1 s after the water
    // report, which falls 0.5 s into this pause.
    Watch(2);
    ai->ResumeRunner();
    EXPECT_TRUE(ai->runner->canMove);
    for (auto& m : ai->allRunners) EXPECT_TRUE(m->CharacterAnimator->enabled());
    // Not frozen: the decision pending before the pause landed during it; the resume thinks once more.
    ASSERT_EQ(switches.size(), 1u);
    EXPECT_EQ(switches[0].to, R::Aquaman);
    EXPECT_TRUE(ai->IsDecisionPending());
}

TEST_F(RaceAiDecisionTest, FinishedOpponentIsNeverSwitchedAgain) {
    StartOnRoad();
    ai->ChangeGroundType(G::Water);
    Watch(0.5);
    // Set while a decision is still waiting. The test then tries three ways to a switch: the
    // waiting decision, a new terrain report and a resume.
    ai->raceFinished = true;  // what the checker sets in the finish volume
    Watch(1);
    ai->ChangeGroundType(G::RockClimbWall);
    ai->ResumeRunner();
    Watch(2);
    EXPECT_TRUE(switches.empty());
    EXPECT_EQ(ai->CurrentRunnerType(), R::Flash);
}

// For every level's form set and every terrain: the first best form of the set, else a random form that can
// cross the terrain -- every passable one in turn, never an impassable one; with none passable, no change.
TEST_F(RaceAiDecisionTest, PickOnEveryLevelsSetIsTheFirstBestFormElseARandomPassableOne) {
    auto& library = RunnerDataLibrary::Current();
    for (int level = 1; level <= kTotalLevelTemplates; ++level) {
        MissionDataScriptable mission;
        ASSERT_TRUE(rt->resources().LoadInto(MissionDataPath(level), mission).ok) << level;
        std::vector<const RunnerDataScriptable*> forms;
        for (R type : mission.animalsToUse) forms.push_back(library.Get(type));
        // The 0.02 s delay elapses within two frames, so each 0.05 s wait below, three frames, is
        // long enough for one decision.
        ai->SetupAi(0.02f, mission.animalsToUse);
        ai->StartAiRunner();
        for (G ground : kAllGroundTypes) {
            SCOPED_TRACE(fmt::format("Level{:02d} on {}", level, GroundTypeName(ground)));
            // _Miles stands for "no best form found" in this search. Only the first match replaces
            // it, so the order of the mission's list matters.
            R best = R::_Miles;
            std::set<R> passable;
            for (const RunnerDataScriptable* f : forms) {
                ASSERT_NE(f, nullptr);
                if (best == R::_Miles && f->IsBestFor(ground)) best = f->TypeIs;
                if (f->CanPass(ground)) passable.insert(f->TypeIs);
            }
            if (best != R::_Miles) {
                ai->ChangeGroundType(ground);
                Watch(0.05);
                EXPECT_EQ(ai->CurrentRunnerType(), best);
                continue;
            }
            if (passable.empty()) {
                // A terrain this level never has: nothing to pick, the opponent keeps its form.
                const R before = ai->CurrentRunnerType();
                ai->ChangeGroundType(ground);
                Watch(0.05);
                EXPECT_EQ(ai->CurrentRunnerType(), before);
                continue;
            }
            std::set<R> picked;
            // Reporting the same terrain again still triggers a fresh decision, so each pass is a
            // new random draw. The draws must cover the whole passable set; if three forms were
            // equally likely, 40 draws would miss one less than once in a million runs.
            for (int draw = 0; draw < 40; ++draw) {
                ai->ChangeGroundType(ground);
                Watch(0.05);
                const R now = ai->CurrentRunnerType();
                EXPECT_TRUE(passable.count(now)) << RunnerTypeName(now) << " cannot cross it";
                picked.insert(now);
            }
            EXPECT_EQ(picked, passable);
        }
        // Lets the last decision finish on road before the next level's SetupAi replaces the form
        // set.
        ai->ChangeGroundType(G::Road);
        Watch(0.1);
    }
}

TEST_F(RaceAiDecisionTest, OnlyThingAndThanosSmashARoadBlock) {
    engine::GameObject* go = rt->CreateObject("Block");
    auto* block = go->AddComponent<RoadBlockRemoveScript>();
    // The block is shared by all the forms and stays removed once smashed. Thing must therefore
    // come last: a form after it that cannot smash would find IsRemoved already true and fail the
    // check.
    for (R form : {R::Flash, R::Spiderman, R::Thing}) {
        SCOPED_TRACE(RunnerTypeName(form));
        ai->SetupRunnerController(Model(form), true);
        ai->TryDestroyRoadBlock(*block);
        EXPECT_EQ(block->IsRemoved(), form == R::Thing);
        EXPECT_EQ(Model(form)->CharacterAnimator->CurrentStateName() == "Attack", form == R::Thing);
    }
    ai->SetupRunnerController(Model(R::Thanos), true);
    ai->TryDestroyRoadBlock(*block);  // already removed: no second smash
    EXPECT_NE(Model(R::Thanos)->CharacterAnimator->CurrentStateName(), "Attack");
}

class RaceAiManagerTest : public EngineTest {
protected:
    RunnerAiManager* Manager(const std::vector<AiLevelSetting>& delays) {
        // The slots must be added while this scope is open. The manager shuffles them as part of
        // its creation, and by the time this function returns the order has already changed.
        engine::Runtime::BuildScope scope(*rt);
        RegisterOpponentTemplate(*rt);
        auto* host = rt->CreateObject("RunnerAiManager");
        auto* m = host->AddComponent<RunnerAiManager>();
        for (std::size_t i = 0; i < delays.size(); ++i) {
            auto* spawn = rt->CreateObject(fmt::format("Spawn{}", i));
            // Each slot gets its own x and z, slot 0 at (-1, 0, 0) and slot 1 at (0, 0, 2), so a
            // spawn at the wrong slot shows up in the position checks.
            spawn->transform().SetPosition({static_cast<float>(i) - 1, 0, static_cast<float>(i) * 2});
            m->aiRunners.push_back({spawn, delays[i]});
        }
        return m;
    }
};

TEST_F(RaceAiManagerTest, ShuffleMovesEverySlot) {
    for (std::uint64_t seed = 1; seed <= 20; ++seed) {
        for (int n : {2, 3, 5}) {
            std::vector<RunnerAiData> slots(static_cast<std::size_t>(n));
            // The easy delay serves as a tag holding the slot's original index. After the shuffle,
            // no slot may still hold its own number. A single slot could not meet this, so the
            // sizes start at 2.
            for (int i = 0; i < n; ++i) slots[static_cast<std::size_t>(i)].thinkDelay.easy = static_cast<float>(i);
            engine::Random random(seed);
            RunnerAiManager::ShuffleSlots(slots, random);
            for (int i = 0; i < n; ++i)
                EXPECT_NE(slots[static_cast<std::size_t>(i)].thinkDelay.easy, static_cast<float>(i))
                    << "slot " << i << " of " << n << " stayed, seed " << seed;
        }
    }
}

TEST_F(RaceAiManagerTest, SpawnsOneOpponentPerSlotWithTheDifficultysDelay) {
    RunnerAiManager* m = Manager({{1.5f, 1.0f, 0.5f}, {1.2f, 0.8f, 0.3f}});
    EXPECT_EQ(RaceOpponents::Current(), m);
    EXPECT_EQ(RunnerAiManager::Instance(), m);
    // Two slots are always swapped at creation.
    ASSERT_EQ(m->aiRunners.size(), 2u);
    EXPECT_FLOAT_EQ(m->aiRunners[0].thinkDelay.easy, 1.2f);
    // The spawn point travels with its delays: the slot that moved to the front brought both 1.2
    // and Spawn1.
    EXPECT_EQ(m->aiRunners[0].spawnPoint->name, "Spawn1");

    struct Case {
        AiLevel level;
        float first, second;
    } cases[] = {
        {AiLevel::easy, 1.2f, 1.5f},
        {AiLevel::medium, 0.8f, 1.0f},
        {AiLevel::hard, 0.3f, 0.5f},
        {static_cast<AiLevel>(7), 1.2f, 1.5f},
    };
    // Expected delays follow the shuffled order, so the first opponent gets 1.2, 0.8 or 0.3. The
    // value 7 matches no named level and must fall back to the easy delays.
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.level));
        for (auto& old : m->activeAiList) engine::Destroy(&old->gameObject());
        // The list is emptied by hand along with the destroyed opponents, so the size check of 2
        // counts only this spawn.
        m->activeAiList.clear();
        const std::vector<R> forms{R::Flash, R::Aquaman};
        std::vector<engine::Transform*> runners = m->SpawnAi(c.level, forms);
        ASSERT_EQ(runners.size(), 2u);
        ASSERT_EQ(m->activeAiList.size(), 2u);
        for (std::size_t i = 0; i < 2; ++i) {
            RunnerAi* ai = m->activeAiList[i].Get();
            EXPECT_EQ(runners[i], &ai->transform());
            EXPECT_EQ(ai->thinkDelay, i == 0 ? c.first : c.second);
            const engine::Vec3 at = ai->transform().position(), spawn = m->aiRunners[i].spawnPoint->transform().position();
            EXPECT_FLOAT_EQ(at.x, spawn.x);
            EXPECT_FLOAT_EQ(at.z, spawn.z);
            EXPECT_EQ(ai->levelRunnerDatas.size(), forms.size());
            EXPECT_EQ(ai->CurrentRunnerType(), R::_Miles);
        }
        Frames(1);
    }
}

TEST_F(RaceAiManagerTest, StartFreezePauseAndResumeReachEveryOpponent) {
    RunnerAiManager* m = Manager({{0.2f, 0.2f, 0.2f}, {0.3f, 0.3f, 0.3f}});
    m->SpawnAi(AiLevel::easy, std::vector<R>{R::Flash});
    m->StartAiRun();
    for (auto& ai : m->activeAiList) EXPECT_TRUE(ai->runner->canMove);
    // Longer than both delays, 0.2 s and 0.3 s, so both opponents have decided. Flash is the only
    // form offered.
    RunFor(0.5);
    for (auto& ai : m->activeAiList) EXPECT_EQ(ai->CurrentRunnerType(), R::Flash);
    m->PauseRunner();
    for (auto& ai : m->activeAiList) EXPECT_FALSE(ai->runner->canMove);
    m->ResumeRunner();
    for (auto& ai : m->activeAiList) EXPECT_TRUE(ai->runner->canMove);
    m->FreezeAI();
    for (auto& ai : m->activeAiList) {
        EXPECT_TRUE(ai->freezeActive);
        EXPECT_FALSE(ai->runner->canMove);
    }
}

TEST_F(RaceAiManagerTest, MissingTemplateSpawnsNothingAndSaysSo) {
    RunnerAiManager* m = Manager({{1, 1, 1}, {1, 1, 1}});
    // Changed after the manager was created and before SpawnAi, which works because the template
    // name is read at spawn time.
    m->opponentTemplate = "Race/NoSuchOpponent";
    EXPECT_TRUE(m->SpawnAi(AiLevel::easy, std::vector<R>{R::Flash}).empty());
    EXPECT_TRUE(m->activeAiList.empty());
    m->StartAiRun();  // nothing to start, nothing breaks
}

}  // namespace
