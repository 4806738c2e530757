/*
 * Times a 1/60 s runtime frame under two idle loads: many objects with one empty component each,
 * and one component holding many suspended routines.
 */
#include <benchmark/benchmark.h>

#include <memory>

#include "engine/runtime.h"

using namespace engine;

namespace {

class Nothing : public Component {};

// At 1/60 s a frame, 1e9 s outlasts the run, so the routine count stays constant.
Routine WaitForever() { co_await WaitSeconds{1e9}; }

void BM_FrameIdleComponents(benchmark::State& state) {
    Runtime rt;
    for (int i = 0; i < state.range(0); ++i) rt.CreateObject("o")->AddComponent<Nothing>();
    rt.Frame(1.0 / 60);
    for (auto _ : state) rt.Frame(1.0 / 60);
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_FrameIdleComponents)->Arg(1000);

void BM_FrameWaitingRoutines(benchmark::State& state) {
    Runtime rt;
    auto* c = rt.CreateObject("o")->AddComponent<Nothing>();
    for (int i = 0; i < state.range(0); ++i) c->StartRoutine(WaitForever());
    // Untimed, so first-frame work stays out of the measurement.
    rt.Frame(1.0 / 60);
    for (auto _ : state) rt.Frame(1.0 / 60);
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_FrameWaitingRoutines)->Arg(100);

}  // namespace

BENCHMARK_MAIN();
