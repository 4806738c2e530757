/*
 * Runs whole races of the game's levels and checks that every level can be finished, that keeping
 * one form costs time or gets the runner stuck, that equal races give equal positions, and that a
 * stretch of race frames allocates nothing. Race drives a session through Open, Play and Run in
 * that order and watches the runner from the callback passed to Run. The level test compares three
 * such races per level and writes a CSV row for each. The autopilot switch lives outside the
 * session, so it has to be set for each race and does not go away with it.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "game/race/race_session.h"
#include "game/race/runner_ai.h"
#include "platform/automation.h"
#include "tests/support/alloc_counter.h"
#include "tests/support/artefacts.h"
#include "tests/support/engine_fixture.h"

using namespace shiftrace;
using shiftrace::testing::EngineTest;

namespace {

using G = RunnerGroundType;
using R = RunnerType;

class RaceLevelsTest : public EngineTest {
protected:
    // The checks read z and stoppedOn only for a race that did not finish, to tell where the
    // runner got stuck and on which terrain.
    struct Run {
        bool finished = false;
        double seconds = 0;
        G stoppedOn = G::Road;
        float z = 0;
    };
    // One race of a level: the best form on every terrain (autopilot), or one form kept from the start.
    Run Race(RaceSession& session, int level, bool autopilot, R keep, double limit) {
        EXPECT_TRUE(session.Open(level)) << level;
        platform::Automation().autopilot = autopilot;
        session.Play();
        RunnerControllerManager* c = session.controller();
        // A race begins in _Miles, so keeping that form needs no tap. Autopilot races pass _Miles
        // too, which keeps this code from tapping a button while the autopilot chooses.
        bool tapped = keep == R::_Miles;
        // The very low start value makes the first moving frame count as progress, so lastProgress
        // is set before the stall check reads it.
        float lastZ = -1e9f;
        double lastProgress = 0, startedAt = -1;
        RaceSession::Outcome out = session.Run(limit, 1.0 / 60.0, [&] {
            // Frames before the runner may move are skipped, so the wait at the start is neither
            // race time nor a stall.
            if (!c->runner->canMove) return true;
            if (startedAt < 0) startedAt = rt->time().time;
            if (!tapped) {
                SelectionButtonData* b = c->GetSelectionButton(keep);
                EXPECT_NE(b, nullptr);
                if (b) b->Button->Click();
                tapped = true;
            }
            const float z = c->runner->transform().position().z;
            const double now = rt->time().time;
            // lastZ moves only after a gain of more than 0.1, so slow creeping adds up: at 0.05
            // per second the mark is passed after about 2 s and the race goes on. Shaking on the
            // spot or sliding back lets the 5 s run out.
            if (z > lastZ + 0.1f) {
                lastZ = z;
                lastProgress = now;
            }
            return now - lastProgress < 5;  // stalled for 5 s: stopped for good
        });
        // Race leaves the switch off whichever value it was given, so the next race does not
        // inherit it.
        platform::Automation().autopilot = false;
        // A stopped run counts until its last progress.
        return {out.finished, out.finished ? out.seconds : lastProgress - startedAt, out.ground, out.z};
    }
};

TEST_F(RaceLevelsTest, BestFormFinishesEveryLevelAndAKeptFormLosesTimeOrIsStopped) {
    RaceSession session(*rt);
    auto& library = RunnerDataLibrary::Current();
    std::ofstream csv(shiftrace::testing::ArtefactDir() / "race_level_times.csv");
    // Seconds from the start to the finish, or to the last progress of a runner that was stopped.
    csv << "level,best_seconds,miles_result,miles_seconds,miles_stopped_on,kept_form,kept_result,kept_seconds,"
           "kept_stopped_on\n";
    // Fills three CSV columns. A finished race leaves the third one empty, as in
    // "finished,31.20,", so that the columns after it stay in line with the header.
    auto describe = [](const Run& r) {
        return fmt::format("{},{:.2f},{}", r.finished ? "finished" : "stopped", r.seconds,
                           r.finished ? "" : std::string(GroundTypeName(r.stoppedOn)));
    };
    for (int level = 1; level <= kTotalLevelTemplates; ++level) {
        SCOPED_TRACE(fmt::format("Level{:02d}", level));
        const Run best = Race(session, level, true, R::_Miles, 240);
        EXPECT_TRUE(best.finished) << "stopped at z " << best.z << " on " << GroundTypeName(best.stoppedOn);
        ASSERT_NE(session.controller(), nullptr);
        // Copied, because the next call of Race opens the level again and the list belongs to the
        // controller of this race.
        const std::vector<R> forms = session.controller()->levelRunnerType;
        ASSERT_FALSE(forms.empty());
        // Leaves room for a form that is much slower but still gets through: a best time of 30 s
        // allows 30 * 4 + 20 = 140 s.
        const double limit = best.seconds * 4 + 20;

        const Run miles = Race(session, level, false, R::_Miles, limit);
        const R keptForm = forms.front();
        const Run kept = Race(session, level, false, keptForm, limit);
        struct Check {
            R form;
            const Run& run;
        } checks[] = {{R::_Miles, miles}, {keptForm, kept}};
        for (const Check& k : checks) {
            SCOPED_TRACE(RunnerTypeName(k.form));
            // Finishing and getting stuck are both accepted, but each has its condition: a finish
            // must take strictly longer than the best race, and a stop must be on terrain the form
            // cannot pass.
            if (k.run.finished) {
                EXPECT_GT(k.run.seconds, best.seconds) << "a kept form must not beat the best forms";
            } else {
                // Stopped only where the form cannot cross the terrain.
                const RunnerDataScriptable* data = library.Get(k.form);
                ASSERT_NE(data, nullptr);
                EXPECT_FALSE(data->CanPass(k.run.stoppedOn))
                    << "stopped at z " << k.run.z << " on " << GroundTypeName(k.run.stoppedOn);
            }
        }
        csv << level << "," << fmt::format("{:.2f}", best.seconds) << "," << describe(miles) << ","
            << RunnerTypeName(keptForm) << "," << describe(kept) << "\n";
    }
}

// Hash of every runner's position after every physics step of a whole race.
std::uint64_t RaceHash(int level, double fps) {
    // Each call has its own runtime and session, so a second call with the same arguments starts
    // from the same state as the first.
    engine::Runtime rt;
    RaceSession session(rt);
    std::uint64_t h = 1469598103934665603ull;
    rt.AddPhysicsStepHook([&h, &rt](double) {
        std::vector<Runner*> runners;
        rt.FindObjectsOfType(runners);
        for (Runner* r : runners) {
            const engine::Vec3 p = r->transform().position();
            for (float f : {p.x, p.y, p.z}) {
                // The raw bits of each float are hashed, so even a difference in the last binary
                // digit changes the result. No tolerance is applied.
                std::uint32_t bits;
                std::memcpy(&bits, &f, sizeof bits);
                // The multiplication after each xor makes the order count: the same positions met
                // in another order, or one physics step more, give another hash.
                h = (h ^ bits) * 1099511628211ull;
            }
        }
    });
    // Zero stands for a race that did not open or did not finish. The test rejects it first,
    // otherwise two failed races would compare as equal.
    if (!session.Open(level)) return 0;
    platform::Automation().autopilot = true;
    session.Play();
    const RaceSession::Outcome out = session.Run(240, 1.0 / fps);
    return out.finished ? h : 0;
}

TEST(RaceDeterminismTest, SameRaceSameFpsSamePositionsEveryStep) {
    // Hashes are compared only between two races at the same frame rate. Nothing here asks for
    // equal positions at 30 and 144 fps.
    for (double fps : {60.0, 30.0, 144.0}) {
        for (int level : {6, 16}) {
            const std::uint64_t first = RaceHash(level, fps);
            EXPECT_NE(first, 0u) << "level " << level << " at " << fps << " fps did not finish";
            EXPECT_EQ(RaceHash(level, fps), first) << "level " << level << " at " << fps << " fps";
        }
    }
}

TEST_F(RaceLevelsTest, RaceFrameAllocatesNothingAfterWarmUp) {
    RaceSession session(*rt);
    // Level 10: road, then a log (slow for _Miles), then road again. The warm-up takes the runner into the
    // log, so the physics has met a body inside two volumes once, and lasts until every opponent has thought
    // and changed form once; the window then crosses the log's end, a terrain change with its report,
    // tutorial check and new speed, and the opponents cross it too: each re-thinks and changes form again.
    ASSERT_TRUE(session.Open(10));
    session.Play();
    RunnerControllerManager* c = session.controller();
    ASSERT_NE(RunnerAiManager::Instance(), nullptr);
    const std::vector<engine::Ref<RunnerAi>> opponents = RunnerAiManager::Instance()->activeAiList;
    ASSERT_FALSE(opponents.empty());
    std::vector<R> forms;
    for (const auto& ai : opponents) forms.push_back(ai->CurrentRunnerType());
    // True only while every opponent wears a form other than the one noted in forms. One that
    // changed and went back does not count.
    auto allChanged = [&] {
        for (std::size_t k = 0; k < opponents.size(); ++k)
            if (opponents[k]->CurrentRunnerType() == forms[k]) return false;
        return true;
    };
    // The 2000 frames only keep a race that never gets there from looping forever; the two asserts
    // below then report it.
    for (int i = 0; i < 2000 && (c->runner->transform().position().z < 4.6f || !allChanged()); ++i) Frames(1);
    ASSERT_EQ(c->currentGroundType, G::LogToGoUnder);
    ASSERT_TRUE(allChanged());
    // The warm-up forms become the new baseline, so changes counts only what happens inside the
    // window.
    for (std::size_t k = 0; k < opponents.size(); ++k) forms[k] = opponents[k]->CurrentRunnerType();
    // Sized before the counter exists, as its own allocation would otherwise be counted.
    std::vector<bool> pending(opponents.size(), false);
    int thoughts = 0, changes = 0;
    std::size_t count = 0;
    {
        shiftrace::testing::AllocationCounter counter;
        for (int i = 0; i < 900 && c->runner->transform().position().z < 13; ++i) {
            Frames(1);
            for (std::size_t k = 0; k < opponents.size(); ++k) {
                const bool now = opponents[k]->IsDecisionPending();
                // Counts the frame in which a decision becomes pending, not each frame it stays
                // so: a decision pending for 20 frames adds 1.
                thoughts += now && !pending[k];
                pending[k] = now;
                changes += opponents[k]->CurrentRunnerType() != forms[k];
                forms[k] = opponents[k]->CurrentRunnerType();
            }
        }
        // Read before the checks below, so that whatever they allocate stays out of the count.
        count = counter.Count();
    }
    EXPECT_GE(c->runner->transform().position().z, 13.f) << "the window reached the road after the log";
    EXPECT_EQ(c->currentGroundType, G::Road);
    EXPECT_GE(thoughts, static_cast<int>(opponents.size())) << "every opponent re-thought in the window";
    EXPECT_GE(changes, static_cast<int>(opponents.size())) << "and changed form";
    EXPECT_EQ(count, 0u);
}

}  // namespace
