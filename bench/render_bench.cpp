// Frame time of the renderer at the phone's full resolution (what `screenshot` writes; the window draws the
// same list at its own, smaller size): composing the display list and drawing it with cairo.
//  - a busy race frame: a sky gradient, two parallax layers, hundreds of terrain pieces (some art-tiled, one
//    sliding like water), runners drawn by parts that move every frame, particle specks and sparks, the HUD
//    with filled bars, texts and buttons, and a toast;
//  - a full menu frame: panels, buttons with depth, icons from art, a clipped scroll list of rows with
//    texts and amounts.
// Drawings come from the test fixture's art folder, so the figures do not move with the game's content.
#include <benchmark/benchmark.h>

#include <cmath>
#include <string>
#include <vector>

#include "app/screen.h"
#include "engine/animation.h"
#include "engine/render.h"
#include "engine/runtime.h"
#include "engine/ui.h"
#include "game/race/race_session.h"
#include "platform/automation.h"
#include "platform/phone.h"
#include "tests/support/ui_widgets.h"

using namespace engine;

namespace {

using shiftrace::testing::PlacedImage;
using shiftrace::testing::PlacedWidget;

const char* const kArt = SHIFTRACE_CONTENT_DIR "/../tests/support/art";

Text* Label(Transform& parent, float x, float y, float w, float h, const std::string& s, int size) {
    auto* t = PlacedWidget(parent, x, y, w, h)->AddComponent<Text>();
    t->fontSize = size;
    t->color = {1, 1, 1, 1};
    t->SetText(s);
    return t;
}

Button* ThemedButton(Transform& parent, float x, float y, float w, float h, Color c,
                     const std::string& label) {
    Image* b = PlacedImage(parent, x, y, w, h, c);
    b->sprite = "Button";
    auto* button = b->gameObject().AddComponent<Button>();
    Label(b->transform(), x, y, w, h, label, static_cast<int>(h * 0.4f));
    return button;
}

std::vector<ArtRenderer*> BuildRace(Runtime& rt, int shapes) {
    GameObject* rig = rt.CreateObject("CameraRig");
    rig->transform().SetPosition({0, 2, 20});
    auto* cam = rig->AddComponent<Camera>();
    cam->orthographicSize = 6;
    cam->backgroundTopColor = {0.35f, 0.6f, 0.95f, 1};
    for (int layer = 0; layer < 2; ++layer) {
        auto* hills = rt.CreateObject("Hills")->AddComponent<ArtRenderer>();
        hills->transform().SetPosition({0, 0.5f - static_cast<float>(layer), 20});
        hills->art = "Hills";
        hills->size = {8, 4};
        hills->parallax = layer == 0 ? 0.8f : 0.5f;
        hills->tileX = true;
        hills->sortingOrder = -10 + layer;
    }
    // Track pieces as the levels have them: blocks of terrain (some with their surface drawn, one sliding
    // like water), coins, and figures with a letter and an outline, about sixty of them on screen at once.
    for (int i = 0; i < shapes; ++i) {
        GameObject* go = rt.CreateObject("Piece");
        const float fi = static_cast<float>(i);
        go->transform().SetPosition({static_cast<float>(i % 3), static_cast<float>(i % 9) - 3, fi * 0.12f});
        if (i % 4 != 0) go->transform().SetEulerAngles({fi * 7, 0, 0});
        auto* s = go->AddComponent<ShapeRenderer>();
        s->shape = static_cast<Shape>(i % 3);
        switch (s->shape) {
            case Shape::Box:
                s->size = {1, 0.5f + static_cast<float>(i % 4) * 0.4f, 1 + static_cast<float>(i % 5) * 0.6f};
                break;
            case Shape::Sphere:
                s->size = {0.5f, 0.5f, 0.5f};
                break;
            case Shape::Capsule:
                s->size = {0.8f, 1.8f, 0.8f};
                break;
        }
        s->color = {0.2f + 0.07f * static_cast<float>(i % 10), 0.5f,
                    0.9f - 0.06f * static_cast<float>(i % 12), 1};
        if (i % 4 == 0 && s->shape == Shape::Box) {
            s->art = "Tile";
            s->artTile = {1, 1};
            if (i % 16 == 0) s->artScroll = {0.7f, 0};
        }
        if (i % 20 == 0) {
            s->label = "F";
            s->outlineWidth = 3;
        }
        if (i % 50 == 0) {
            auto* ps = go->AddComponent<ParticleSystem>();
            ps->emissionRate = 30;
            ps->startLifetime = 1;
            ps->maxParticles = 40;
            ps->startSpeed = 2;
            if (i % 100 == 0) ps->art = "Spark";
        }
    }
    std::vector<ArtRenderer*> runners;
    for (int i = 0; i < 6; ++i) {
        auto* r = rt.CreateObject("Runner")->AddComponent<ArtRenderer>();
        r->transform().SetPosition({0, -1, 16 + 1.5f * static_cast<float>(i)});
        r->art = "Runner";
        r->size = {1, 2};
        r->sortingOrder = 5;
        for (const char* part : {"legs", "body", "arm", "head"}) r->parts.push_back({part});
        runners.push_back(r);
    }
    Canvas* hud = UI::CreateCanvas("Hud");
    Transform& h = hud->transform();
    PlacedImage(h, 540, 1800, 900, 40, {0.1f, 0.1f, 0.1f, 0.6f});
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
        Button* b = ThemedButton(h, 180 + 240.f * static_cast<float>(i), 150, 200, 200,
                                 {0.9f, 0.3f + 0.15f * static_cast<float>(i), 0.2f, 1},
                                 std::string(1, static_cast<char>('A' + i)));
        b->interactable = i != 3;
    }
    platform::Phone::Current().ShowToast("Reward earned", false);
    return runners;
}

void BuildMenu() {
    Canvas* menu = UI::CreateCanvas("Menu");
    Transform& m = menu->transform();
    PlacedImage(m, 540, 960, 1080, 1920, {0.08f, 0.1f, 0.2f, 1});
    Image* header = PlacedImage(m, 540, 1800, 1040, 180, {0.2f, 0.3f, 0.6f, 1});
    header->sprite = "Panel";
    Label(m, 540, 1800, 800, 120, "SHOP", 90);
    Image* coins = PlacedImage(m, 900, 1800, 240, 90, {0.1f, 0.1f, 0.15f, 1});
    coins->sprite = "Panel";
    Image* coinIcon = PlacedImage(m, 820, 1800, 70, 70, {1, 0.85f, 0.2f, 1});
    coinIcon->sprite = "Badge";
    Label(m, 940, 1800, 140, 80, "12.5K", 44);
    Image* panel = PlacedImage(m, 540, 960, 980, 1300, {0.93f, 0.95f, 1, 1});
    panel->sprite = "Panel";
    GameObject* view = PlacedWidget(m, 540, 900, 900, 1100);
    view->AddComponent<RectMask2D>();
    for (int i = 0; i < 10; ++i) {
        const float y = 1350 - 150.f * static_cast<float>(i);
        Image* row = PlacedImage(view->transform(), 540, y, 880, 130, {0.3f, 0.4f, 0.7f, 1});
        row->sprite = i == 2 ? "RowSelected" : "Row";
        Image* icon = PlacedImage(row->transform(), 170, y, 90, 90, {1, 1, 1, 1});
        icon->sprite = "Badge";
        Label(row->transform(), 430, y, 400, 80, "Drone " + std::to_string(i + 1), 44);
        Image* price = PlacedImage(row->transform(), 820, y, 90, 60, {1, 0.85f, 0.2f, 1});
        price->sprite = "Badge";
        ThemedButton(row->transform(), 880, y, 160, 90, {0.2f, 0.75f, 0.3f, 1},
                     std::to_string(500 * (i + 1)));
    }
    ThemedButton(m, 300, 180, 400, 160, {0.95f, 0.55f, 0.1f, 1}, "PLAY");
    ThemedButton(m, 780, 180, 400, 160, {0.3f, 0.5f, 0.95f, 1}, "Yard");
    Image* settings = PlacedImage(m, 90, 1800, 120, 120, {0.3f, 0.3f, 0.4f, 1});
    settings->sprite = "Button";
    settings->gameObject().AddComponent<Button>();
    Label(m, 540, 60, 1000, 60, "Tap a drone to see what it earns while you race", 36);
}

void Start(Runtime& rt) {
    UI::SetScreenSize({1080, 1920});
    shiftrace::app::Screen().painter().SetArtRoot(kArt);
    for (int i = 0; i < 5; ++i) rt.Frame(1.0 / 60);
}

void BM_RaceFrame(benchmark::State& state) {
    Runtime rt;
    std::vector<ArtRenderer*> runners = BuildRace(rt, static_cast<int>(state.range(0)));
    Start(rt);
    auto& screen = shiftrace::app::Screen();
    screen.Render(1080, 1920);
    float t = 0;
    for (auto _ : state) {
        t += 1.f / 60;
        // The run cycle moves every part every frame.
        for (ArtRenderer* r : runners) {
            r->parts[0].rotation = 20 * std::sin(t * 9);
            r->parts[2].rotation = -40 * std::sin(t * 9);
            r->parts[3].offset = {0, 0.02f * std::sin(t * 18)};
        }
        benchmark::DoNotOptimize(screen.Render(1080, 1920).data);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_RaceFrame)->Arg(300)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

void BM_MenuFrame(benchmark::State& state) {
    Runtime rt;
    BuildMenu();
    Start(rt);
    auto& screen = shiftrace::app::Screen();
    screen.Render(1080, 1920);
    for (auto _ : state) benchmark::DoNotOptimize(screen.Render(1080, 1920).data);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_MenuFrame)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

// The game's own race as a player sees it, drawn from the game's art: level 8 (bridges, a helicopter, logs,
// three runners with their trails) a few seconds in, one frame of play between pictures.
void BM_GameRaceFrame(benchmark::State& state) {
    Runtime rt;
    shiftrace::RaceSession session(rt);
    if (!session.Open(8)) {
        state.SkipWithError("level 8 did not open");
        return;
    }
    ::platform::Automation().autopilot = true;
    session.Play();
    session.Run(6.0);
    UI::SetScreenSize({1080, 1920});
    auto& screen = shiftrace::app::Screen();
    screen.Render(1080, 1920);
    for (auto _ : state) {
        rt.Frame(1.0 / 60);
        benchmark::DoNotOptimize(screen.Render(1080, 1920).data);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_GameRaceFrame)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

// The list alone: what the composer costs before any pixel is drawn.
void BM_ComposeRaceList(benchmark::State& state) {
    Runtime rt;
    BuildRace(rt, 300);
    Start(rt);
    auto& screen = shiftrace::app::Screen();
    screen.Compose();
    for (auto _ : state) benchmark::DoNotOptimize(screen.Compose().commands().data());
}
BENCHMARK(BM_ComposeRaceList)->Unit(benchmark::kMillisecond);

// The window's own size: the same race list drawn at 540 x 960.
void BM_RaceFrameHalfSize(benchmark::State& state) {
    Runtime rt;
    BuildRace(rt, 300);
    Start(rt);
    auto& screen = shiftrace::app::Screen();
    screen.Render(540, 960);
    for (auto _ : state) benchmark::DoNotOptimize(screen.Render(540, 960).data);
}
BENCHMARK(BM_RaceFrameHalfSize)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
