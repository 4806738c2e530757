#include <benchmark/benchmark.h>

#include <memory>

#include "engine/runtime.h"
#include "game/race/race_session.h"
#include "platform/automation.h"

using namespace shiftrace;

namespace {

// One frame of a running race (level template in the argument), the best form taken on every terrain.
void BM_RaceFrame(benchmark::State& state) {
    engine::Runtime rt;
    RaceSession session(rt);
    const int level = static_cast<int>(state.range(0));
    auto start = [&] {
        session.Open(level);
        platform::Automation().autopilot = true;
        session.Play();
        for (int i = 0; i < 300 && !session.controller()->runner->canMove; ++i) rt.Frame(1.0 / 60);
    };
    start();
    for (auto _ : state) {
        rt.Frame(1.0 / 60);
        if (session.controller()->isRaceOver) {
            state.PauseTiming();
            start();
            state.ResumeTiming();
        }
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_RaceFrame)->Arg(10)->Arg(23);

// A whole headless race from scene load to result, at 60 fps on the virtual clock.
void BM_WholeRace(benchmark::State& state) {
    const int level = static_cast<int>(state.range(0));
    for (auto _ : state) {
        engine::Runtime rt;
        RaceSession session(rt);
        session.Open(level);
        platform::Automation().autopilot = true;
        session.Play();
        const RaceSession::Outcome out = session.Run(240);
        if (!out.finished) state.SkipWithError("the race did not finish");
        benchmark::DoNotOptimize(out.seconds);
    }
}
BENCHMARK(BM_WholeRace)->Arg(1)->Arg(23)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
