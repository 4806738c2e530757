/*
 * Runs whole races with the computer opponents and checks what comes of them: whether they reach
 * the finish, how the player's place and prize follow from who finished earlier, and whether a
 * steady frame allocates memory. Each test opens a level through the shared fixture and keeps the
 * player at the start line while the opponents run, or for a set part of the race. The longer
 * races hand the session a callback that observes the opponents, steers the player and decides
 * whether to go on. Difficulty is chosen through the display level, apart from the level template
 * that is played.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "game/flow/game_data_handler.h"
#include "engine/physics.h"
#include "game/race/obstacle_content.h"
#include "game/race/race_content.h"
#include "game/race/race_session.h"
#include "platform/automation.h"
#include "tests/support/alloc_counter.h"
#include "tests/support/engine_fixture.h"
#include "tests/support/race_fixture.h"
#include "tests/support/artefacts.h"

using namespace shiftrace;
using shiftrace::testing::EngineTest;

namespace {

using G = RunnerGroundType;
using R = RunnerType;

// The race harness, whose gameplay scene holds the opponents.
class RaceAiLevelsTest : public shiftrace::testing::RaceSessionTest {
protected:
    // Opens a level with the difficulty of a display level and presses Play.
    void Open(int level, int displayLevel) {
        // Goes before the level is opened, so that the opponents are set up under this difficulty.
        GameDataHandler::instance()->SetDisplayLevelNumber(displayLevel);
        ASSERT_TRUE(session->Open(level));
        // The tests read ais[0] and expect places from 1 to 3, which holds only with exactly two
        // opponents.
        ASSERT_EQ(Opponents().size(), 2u);
        session->Play();
    }
};

// Every level at every difficulty: both opponents reach the finish (the player stays at the start line).
// Writes the finishing times to race_ai_level_times.csv.
TEST_F(RaceAiLevelsTest, OpponentsFinishEveryLevelAtEveryDifficulty) {
    struct Difficulty {
        const char* name;
        int displayLevel;
    } difficulties[] = {{"easy", 1}, {"medium", 4}, {"hard", 7}};
    std::ofstream csv(shiftrace::testing::ArtefactDir() / "race_ai_level_times.csv");
    csv << "level,difficulty,first_delay,first_seconds,second_delay,second_seconds\n";
    constexpr double kDt = 0.02;
    for (int level = 1; level <= kTotalLevelTemplates; ++level) {
        for (const Difficulty& d : difficulties) {
            SCOPED_TRACE(fmt::format("Level{:02d} {}", level, d.name));
            Open(level, d.displayLevel);
            const std::vector<RunnerAi*> ais = Opponents();
            std::vector<double> finished(ais.size(), -1), lastProgress(ais.size(), 0);
            // Starts far below the track, so the first sample after the start counts as progress
            // and stamps lastProgress with the current time. Measured from its initial 0, the
            // stall check could fire at once when the clock is already past 30 s.
            std::vector<float> lastZ(ais.size(), -1e9f);
            double startedAt = -1;
            std::vector<bool> stalled(ais.size(), false);
            session->Run(400, kDt, [&] {
                const double now = rt->time().time;
                // Held again whenever it may move, so the player never finishes and every opponent
                // counts as ahead.
                if (c()->runner->canMove) c()->StopPlayer();
                // The callback sees the state after a step, so the start is put at the beginning
                // of that step: movement first seen at 2.02 s gives a start of 2.00 s.
                if (startedAt < 0 && ais[0]->runner->canMove) startedAt = now - kDt;
                if (startedAt < 0) return true;
                bool running = false;
                for (std::size_t i = 0; i < ais.size(); ++i) {
                    if (finished[i] < 0 && ais[i]->raceFinished) finished[i] = now - startedAt;
                    const float z = ais[i]->transform().position().z;
                    // Compared with the last accepted position, not the previous frame, so jitter
                    // is ignored while slow progress adds up: from 5.00, a z of 5.06 changes
                    // nothing but 5.12 is accepted.
                    if (z > lastZ[i] + 0.1f) {
                        lastZ[i] = z;
                        lastProgress[i] = now;
                    }
                    // Thirty seconds without progress marks an opponent as stuck, which spares the
                    // test the rest of the 400 s limit.
                    if (finished[i] < 0 && now - lastProgress[i] > 30) stalled[i] = true;
                    running = running || (finished[i] < 0 && !stalled[i]);
                }
                return running;
            });
            csv << level << "," << d.name;
            int finishers = 0;
            for (std::size_t i = 0; i < ais.size(); ++i) {
                csv << "," << ais[i]->thinkDelay << ",";
                if (finished[i] >= 0) {
                    ++finishers;
                    csv << fmt::format("{:.2f}", finished[i]);
                    continue;
                }
                const std::string where =
                    fmt::format("{} at z {:.1f} on {}", RunnerTypeName(ais[i]->CurrentRunnerType()),
                                ais[i]->transform().position().z, GroundTypeName(ais[i]->currentGroundType));
                // A non-fatal failure, so the remaining levels still run and the table gets a row
                // for each; the reason takes the place of the seconds.
                ADD_FAILURE() << "opponent " << i << " stopped: " << where;
                csv << "stuck (" << where << ")";
            }
            csv << "\n";
            EXPECT_EQ(c()->AiReachedBeforePlayer, finishers) << "every finisher came before the player";
            EXPECT_FALSE(c()->isRaceOver);
        }
    }
}

// The player's position is the number of opponents already in the finish volume plus one, and pays by it.
TEST_F(RaceAiLevelsTest, PlayerPositionCountsTheOpponentsAlreadyFinished) {
    struct Case {
        int holdUntilFinished;  // the player waits at the start until this many opponents have finished
        bool freezeTheRest;     // then keeps the others frozen (the freeze booster, again whenever it thaws)
        int position;
        int prize;
    } cases[] = {
        {0, false, 1, 500},
        {1, true, 2, 400},
        {2, false, 3, 300},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(fmt::format("hold until {} finished", k.holdUntilFinished));
        platform::Automation().autopilot = true;
        Open(6, 1);
        const int cash0 = GameDataHandler::instance()->GetCashValue();
        bool started = false, released = false;
        // Stays -1 until the player finishes, then keeps the count of that moment, so later
        // arrivals cannot change it.
        int aheadAtFinish = -1;
        const RaceSession::Outcome out = session->Run(400, 1.0 / 60.0, [&] {
            int finished = 0;
            for (RunnerAi* ai : Opponents()) finished += ai->raceFinished ? 1 : 0;
            if (c()->FinishedRace && aheadAtFinish < 0) aheadAtFinish = finished;
            // Traced for the second case: one opponent finishes, the other is frozen and the
            // player let go. A thaw before the player arrives would let the other pass and make
            // the place 3 instead of 2.
            if (released && k.freezeTheRest && !c()->FinishedRace)
                for (RunnerAi* ai : Opponents())
                    if (!ai->raceFinished && !ai->freezeActive) ai->Freeze();
            // Latched, because holding the player may clear canMove while the release is still to
            // come.
            started = started || c()->runner->canMove;
            if (started && !released) {
                if (finished < k.holdUntilFinished) {
                    c()->StopPlayer();
                } else {
                    released = true;
                    if (k.freezeTheRest) RunnerAiManager::Instance()->FreezeAI();
                    c()->ResumeRunner();
                }
            }
            return true;
        });
        // Switched off before the assertions, since a fatal one would leave the test with the
        // autopilot still on.
        platform::Automation().autopilot = false;
        ASSERT_TRUE(out.finished);
        EXPECT_EQ(c()->MyPosition, aheadAtFinish + 1);
        EXPECT_EQ(c()->MyPosition, k.position);
        EXPECT_EQ(c()->TotalEarning, k.prize);
        EXPECT_EQ(GameDataHandler::instance()->GetCashValue() - cash0, k.prize);
        ASSERT_FALSE(ui->finished.empty());
        EXPECT_EQ(ui->finished.back(), k.position);
    }
}

// Both opponents settled in their best form on a long stretch of water: the frames of the whole race stack
// (three runners' motion and probes, the level, the managers) allocate nothing.
TEST_F(RaceAiLevelsTest, RaceFrameWithOpponentsAllocatesNothingAfterWarmUp) {
    Open(26, 7);
    const std::vector<RunnerAi*> ais = Opponents();
    // A pending decision counts as unsettled, because a change of form would fall inside the
    // measured window.
    auto settled = [&] {
        for (RunnerAi* ai : ais)
            if (ai->currentGroundType != G::Water || ai->CurrentRunnerType() != R::Aquaman || ai->IsDecisionPending())
                return false;
        return true;
    };
    for (int i = 0; i < 600 && !settled(); ++i) {
        Frames(1);
        if (c()->runner->canMove) c()->StopPlayer();  // the player waits; its probe and controller still run
    }
    ASSERT_TRUE(settled());
    Frames(15);  // the transformation ends
    std::vector<float> z0;
    for (RunnerAi* ai : ais) z0.push_back(ai->transform().position().z);
    std::size_t count = 0;
    {
        // The scope holds only the frames and the reading of the count; z0 is filled earlier so
        // that its own growth is not counted.
        shiftrace::testing::AllocationCounter counter;
        Frames(60);
        count = counter.Count();
    }
    ASSERT_TRUE(settled()) << "the window must stay on the water";
    // Shows that the opponents really ran during the window; standing still could also allocate
    // nothing.
    for (std::size_t i = 0; i < ais.size(); ++i) EXPECT_GT(ais[i]->transform().position().z, z0[i] + 3);
    EXPECT_EQ(count, 0u);
}

}  // namespace
