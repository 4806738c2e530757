// Frame time of the software renderer on a busy race screen: hundreds of terrain pieces and figures, effects,
// a full HUD with filled bars, texts, buttons, a faded panel, a scroll list and a toast, at the phone's
// full resolution (what the window composes every frame and `screenshot` writes).
#include <benchmark/benchmark.h>

#include <string>

#include "app/screen.h"
#include "engine/animation.h"
#include "engine/render.h"
#include "engine/runtime.h"
#include "engine/ui.h"
#include "platform/phone.h"
#include "tests/support/ui_widgets.h"

using namespace engine;

namespace {

using shiftrace::testing::PlacedImage;
using shiftrace::testing::PlacedWidget;

Text* Label(Transform& parent, float x, float y, float w, float h, const std::string& s, int size) {
    auto* t = PlacedWidget(parent, x, y, w, h)->AddComponent<Text>();
    t->fontSize = size;
    t->color = {1, 1, 1, 1};
    t->SetText(s);
    return t;
}

void BuildBusyScreen(Runtime& rt, int shapes) {
    GameObject* rig = rt.CreateObject("CameraRig");
    rig->transform().SetPosition({0, 2, 20});
    rig->AddComponent<Camera>()->orthographicSize = 6;
    for (int i = 0; i < shapes; ++i) {
        GameObject* go = rt.CreateObject("Piece");
        const float fi = static_cast<float>(i);
        go->transform().SetPosition({static_cast<float>(i % 3), static_cast<float>(i % 9) - 3, fi * 0.12f});
        go->transform().SetEulerAngles({fi * 7, 0, 0});
        auto* s = go->AddComponent<ShapeRenderer>();
        s->shape = static_cast<Shape>(i % 3);
        s->size = {1, 1 + static_cast<float>(i % 4) * 0.5f, 1 + static_cast<float>(i % 5)};
        s->color = {0.2f + 0.07f * static_cast<float>(i % 10), 0.5f, 0.9f - 0.06f * static_cast<float>(i % 12), 1};
        if (i % 20 == 0) {  // runners
            s->label = "F";
            s->outlineWidth = 3;
        }
        if (i % 50 == 0) go->AddComponent<ParticleSystem>();
    }
    Canvas* hud = UI::CreateCanvas("Hud");
    Transform& h = hud->transform();
    Image* progress = PlacedImage(h, 540, 1800, 900, 40, {0.1f, 0.1f, 0.1f, 0.6f});
    (void)progress;
    Image* bar = PlacedImage(h, 540, 1800, 880, 30, {0.2f, 0.9f, 0.3f, 1});
    bar->type = ImageType::Filled;
    bar->fillMethod = FillMethod::Horizontal;
    bar->SetFillAmount(0.6f);
    Image* boost = PlacedImage(h, 900, 400, 160, 160, {1, 0.8f, 0.1f, 1});
    boost->type = ImageType::Filled;
    boost->fillMethod = FillMethod::Radial360;
    boost->SetFillAmount(0.7f);
    boost->gameObject().AddComponent<Button>();
    Label(h, 540, 1700, 800, 80, "Level <color=#ffcc00>12</color>", 56);
    Label(h, 200, 1860, 300, 60, "<color=yellow>1,250</color> coins", 40);
    for (int i = 0; i < 4; ++i) {  // the form buttons
        Image* b = PlacedImage(h, 180 + 240.f * static_cast<float>(i), 150, 200, 200, {0.9f, 0.3f + 0.15f * static_cast<float>(i), 0.2f, 1});
        auto* button = b->gameObject().AddComponent<Button>();
        button->interactable = i != 3;
        Label(b->transform(), 180 + 240.f * static_cast<float>(i), 150, 200, 200, std::string(1, static_cast<char>('A' + i)), 90);
    }
    // A faded panel with a clipped scrolling list.
    Canvas* panel = UI::CreateCanvas("Shop", 5);
    GameObject* fade = PlacedWidget(panel->transform(), 540, 1000, 900, 900);
    fade->AddComponent<CanvasGroup>()->alpha = 0.85f;
    PlacedImage(fade->transform(), 540, 1000, 900, 900, {0.1f, 0.12f, 0.2f, 1});
    GameObject* view = PlacedWidget(fade->transform(), 540, 950, 800, 700);
    view->AddComponent<RectMask2D>();
    for (int i = 0; i < 12; ++i) {
        Image* row = PlacedImage(view->transform(), 540, 1250 - 120.f * static_cast<float>(i), 780, 100, {0.25f, 0.3f, 0.5f, 1});
        Label(row->transform(), 540, 1250 - 120.f * static_cast<float>(i), 700, 100, "Drone " + std::to_string(i + 1) + "  <color=#00ff00>500</color>", 44);
    }
    platform::Phone::Current().ShowToast("Reward earned", false);
}

void BM_ComposeBusyFrame(benchmark::State& state) {
    Runtime rt;
    UI::SetScreenSize({1080, 1920});
    BuildBusyScreen(rt, static_cast<int>(state.range(0)));
    for (int i = 0; i < 5; ++i) rt.Frame(1.0 / 60);
    auto& composer = shiftrace::app::Screen();
    composer.Compose();
    for (auto _ : state) benchmark::DoNotOptimize(composer.Compose().bytes());
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ComposeBusyFrame)->Arg(300)->Arg(800)->Unit(benchmark::kMillisecond);

// The world only (no UI): the cost of the shapes themselves.
void BM_ComposeShapesOnly(benchmark::State& state) {
    Runtime rt;
    UI::SetScreenSize({1080, 1920});
    GameObject* rig = rt.CreateObject("CameraRig");
    rig->transform().SetPosition({0, 2, 20});
    rig->AddComponent<Camera>()->orthographicSize = 6;
    for (int i = 0; i < state.range(0); ++i) {
        GameObject* go = rt.CreateObject("Piece");
        go->transform().SetPosition({0, static_cast<float>(i % 9) - 3, static_cast<float>(i) * 0.12f});
        auto* s = go->AddComponent<ShapeRenderer>();
        s->shape = static_cast<Shape>(i % 3);
    }
    auto& composer = shiftrace::app::Screen();
    composer.Compose();
    for (auto _ : state) benchmark::DoNotOptimize(composer.Compose().bytes());
}
BENCHMARK(BM_ComposeShapesOnly)->Arg(300)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
