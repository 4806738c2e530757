#include <benchmark/benchmark.h>

#include "engine/runtime.h"
#include "monetization/core/delayed_action_manager.h"
#include "monetization/core/thread_dispatcher.h"

using namespace Monetization::Runtime::Utilities;

namespace {

// Every frame pays this when no SDK callback is waiting: one acquire load, no lock.
void BM_IdleDispatcherTick(benchmark::State& state) {
    engine::Runtime rt;
    ITickable& tick = ThreadDispatcher::GetTickable();
    ThreadDispatcher::Enqueue([] {});
    tick.Tick();
    for (auto _ : state) tick.Tick();
}
BENCHMARK(BM_IdleDispatcherTick);

// A delayed-action list whose entries are all still waiting (retries, time-outs).
void BM_IdleDelayedActionTick(benchmark::State& state) {
    engine::Runtime rt;
    for (int i = 0; i < state.range(0); ++i) DelayedActionManager::Add([] {}, 1e6f, i % 2 ? "Retry" : "");
    ITickable& tick = DelayedActionManager::GetTickable();
    for (auto _ : state) tick.Tick();
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_IdleDelayedActionTick)->Arg(0)->Arg(8);

// One callback handed over and run: the lock, the queue and the call.
void BM_EnqueueAndTick(benchmark::State& state) {
    engine::Runtime rt;
    ITickable& tick = ThreadDispatcher::GetTickable();
    int n = 0;
    for (auto _ : state) {
        ThreadDispatcher::Enqueue([&n] { ++n; });
        tick.Tick();
    }
    benchmark::DoNotOptimize(n);
}
BENCHMARK(BM_EnqueueAndTick);

}  // namespace

BENCHMARK_MAIN();
