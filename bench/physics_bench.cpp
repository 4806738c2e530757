// Cost of the terrain probe (a sphere overlap into a 10-entry buffer) against tracks of growing length, of a ray,
// of a physics step with one runner on such a track, and of building and tearing the track down.
#include <benchmark/benchmark.h>

#include <memory>

#include "engine/physics.h"
#include "engine/runtime.h"
#include "game/race/physics_layers.h"

using namespace engine;

namespace {

// A track of `volumes` terrain trigger volumes, 2 units long each and overlapping by half, over solid ground
// pieces of the same count: the probe sees two or three volumes and a ground piece wherever it is.
std::unique_ptr<Runtime> Track(int volumes) {
    auto rt = std::make_unique<Runtime>();
    shiftrace::GameLayers::Register();
    const int terrain = LayerMask::NameToLayer("Terrain");
    const int ground = LayerMask::NameToLayer("Ground");
    for (int i = 0; i < volumes; ++i) {
        GameObject* v = rt->CreateObject("volume");
        v->layer = terrain;
        v->tag = (i % 3 == 0) ? "Sand" : "Road";
        v->transform().localPosition = {0, 0.5f, i * 1.0f};
        v->AddComponent<BoxCollider>(Vec3{}, Vec3{2, 1, 2})->SetIsTrigger(true);
        GameObject* g = rt->CreateObject("ground");
        g->layer = ground;
        g->transform().localPosition = {0, -0.5f, i * 1.0f};
        g->AddComponent<BoxCollider>(Vec3{}, Vec3{2, 1, 1});
    }
    return rt;
}

void BM_OverlapSphereProbe(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    auto rt = Track(n);
    Collider* buffer[10];
    const int mask = LayerMask::GetMask("Terrain");
    float z = 0;
    int found = 0;
    for (auto _ : state) {
        found += Physics::OverlapSphereNonAlloc({0, 0.5f, z}, 0.1f, buffer, 10, mask, QueryTriggers::Collide);
        z += 0.37f;
        if (z >= n) z = 0;
    }
    benchmark::DoNotOptimize(found);
    state.SetComplexityN(n);
    state.counters["hits/query"] = static_cast<double>(found) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_OverlapSphereProbe)->Arg(10)->Arg(100)->Arg(1000)->Complexity();

void BM_RaycastAlongTrack(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    auto rt = Track(n);
    RaycastHit hit;
    const int mask = LayerMask::GetMask("Ground");
    float z = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(Physics::Raycast({0, 5, z}, {0, -1, 0}, hit, 10, mask));
        z += 0.37f;
        if (z >= n) z = 0;
    }
    state.SetComplexityN(n);
}
BENCHMARK(BM_RaycastAlongTrack)->Arg(10)->Arg(100)->Arg(1000)->Complexity();

// One frame of 0.02 s (one physics step) with a runner driven over the track: sync, step, trigger tracking.
void BM_StepWithRunner(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    auto rt = Track(n);
    GameObject* runner = rt->CreateObject("runner");
    runner->layer = LayerMask::NameToLayer("Runner");
    runner->transform().localPosition = {0, 0.3f, 0};
    auto* rb = runner->AddComponent<Rigidbody>();
    rb->SetFreezeRotation(true);
    runner->AddComponent<SphereCollider>(Vec3{}, 0.25f);
    for (auto _ : state) {
        rb->SetVelocity({0, rb->velocity().y, 4});
        rt->Frame(0.02);
        if (runner->transform().position().z > n - 2) runner->transform().localPosition = {0, 0.3f, 0};
    }
    state.SetComplexityN(n);
}
BENCHMARK(BM_StepWithRunner)->Arg(10)->Arg(100)->Arg(1000)->Complexity();

// Level load and unload: every collider registers and leaves again.
void BM_TrackBuildAndTeardown(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    for (auto _ : state) {
        auto rt = Track(n);
        rt->Frame(0.02);  // a level is played before it unloads
        rt.reset();
    }
    state.SetComplexityN(n);
}
BENCHMARK(BM_TrackBuildAndTeardown)->Arg(10)->Arg(100)->Arg(1000)->Complexity();

}  // namespace

BENCHMARK_MAIN();
