#include "game/feedback/audio_manager.h"
#include "game/race/race_content.h"

#include <fmt/format.h>

#include <cmath>
#include <utility>

#include "engine/animation.h"
#include "engine/audio.h"
#include "engine/physics.h"
#include "engine/render.h"
#include "engine/runtime.h"
#include "engine/ui.h"
#include "game/flow/level_manager.h"
#include "game/flow/scenes.h"
#include "game/race/drone_follow.h"
#include "game/race/physics_layers.h"
#include "game/race/road_block_remove_script.h"
#include "game/race/race_effects.h"
#include "game/race/runner_look.h"

namespace shiftrace {

namespace {

using engine::Color;
using engine::GameObject;
using engine::Vec2;
using engine::Vec3;

int Layer(std::string_view name) { return GameLayers::Named(name); }

Color FormColor(const RunnerDataScriptable* data) {
    return data ? data->displayColor.ToColor() : Color{0.6f, 0.6f, 0.6f, 1};
}

// The little fish a swimmer brings along, wagging its tail and bobbing on the swell. The drawing's view box
// is 100 x 60 with the tail joined to the body at (30, 30).
class FishSwim : public engine::Component {
public:
    engine::Ref<engine::ArtRenderer> art;

    void Setup() {
        engine::ArtRenderer* r = art.Get();
        if (!r) return;
        r->art = "Items/Fish";
        r->size = {0.6f, 0.36f};
        r->anchor = {0.5f, 0.5f};
        r->parts.clear();
        r->parts.reserve(3);
        const std::pair<const char*, Vec2> parts[] = {
            {"tail", {0.3f, 0.5f}}, {"fin", {0.55f, 0.8f}}, {"body", {0.5f, 0.5f}}};
        for (const auto& [element, pivot] : parts) {
            engine::ArtPart part;
            part.element = element;
            part.pivot = pivot;
            r->parts.push_back(std::move(part));
        }
    }

    void LateUpdate() override {
        engine::ArtRenderer* r = art.Get();
        if (!r || r->parts.size() < 3) return;
        time_ += engine::Time::deltaTime();
        const float wag = std::sin(time_ * 11.f);
        r->parts[0].rotation = 22 * wag;
        r->parts[1].rotation = -6 * wag;
        r->center = {0, 0.05f * std::sin(time_ * 4.f), 0};
        r->rotation = 6 * std::sin(time_ * 4.f + 1.f);
    }

private:
    float time_ = 0;
};

RunnerData* BuildModel(engine::Runtime& rt, GameObject* body, RunnerType type, Runner* runner) {
    const RunnerDataScriptable* data = RunnerDataLibrary::Current().Get(type);
    GameObject* m = RaceChild(rt, body, fmt::format("Model_{}", RunnerTypeName(type)), {});
    // The capsule keeps the hero's level colour; the character drawing is what shows.
    engine::ShapeRenderer* skin =
        RacePaint(m, engine::Shape::Capsule, {RunnerBody::Radius * 2, RunnerBody::Height, RunnerBody::Radius * 2},
              FormColor(data), 5, {0, RunnerBody::Height / 2, 0});
    skin->label = data && !data->label.empty() ? data->label : std::string(RunnerTypeName(type).substr(0, 1));
    skin->outlineWidth = 2;
    skin->visible = false;
    auto* animator = m->AddComponent<engine::Animator>();
    ConfigureRunnerAnimator(*animator);
    auto* model = m->AddComponent<RunnerData>();
    model->DataToUse = data;
    model->modelData = FindHeroRecord(type);
    model->CharacterAnimator = animator;
    model->skin = skin;
    auto* drawing = m->AddComponent<engine::ArtRenderer>();
    drawing->sortingOrder = 5;
    auto* look = m->AddComponent<RunnerLook>();
    look->type = type;
    look->art = drawing;
    look->animator = animator;
    look->runner = runner;
    look->Setup();

    GameObject* fx = RaceChild(rt, m, "SpeedPfx", {0, 0.7f, -0.6f});
    RaceEffects::SpeedStreak(*fx->AddComponent<engine::ParticleSystem>(1.f, true, true));
    fx->SetActive(false);
    model->runnerPFX = fx;
    GameObject* sfx = RaceChild(rt, m, "SpeedSfx", {});
    auto* speedSound = sfx->AddComponent<engine::AudioSource>();
    speedSound->loop = true;
    RouteToSfx(*speedSound);
    sfx->SetActive(false);
    model->runnerSFX = sfx;

    // Swimming switches the fish on: a little fish swimming along ahead of the swimmer's head, under the
    // surface even of the shallowest water.
    GameObject* fish = RaceChild(rt, m, "Fish", {0, 0.5f, 1.7f});
    RacePaint(fish, engine::Shape::Sphere, {0.3f, 0.2f, 0.4f}, {1, 0.55f, 0.1f, 1}, 6)->visible = false;
    auto* fishArt = fish->AddComponent<engine::ArtRenderer>();
    fishArt->sortingOrder = 6;
    auto* fishSwim = fish->AddComponent<FishSwim>();
    fishSwim->art = fishArt;
    fishSwim->Setup();
    fish->SetActive(false);
    GameObject* stick = RaceChild(rt, m, "Stick", {0, 0.9f, 0.3f});
    RacePaint(stick, engine::Shape::Box, {0.05f, 0.05f, 0.9f}, {0.5f, 0.35f, 0.2f, 1}, 6)->visible = false;
    stick->SetActive(false);
    model->ekMachli = fish;
    model->danda = stick;

    if (type == RunnerType::Batman) {
        // The glide flaps are drawn by the look; the cape's blend weight still counts the opening.
        GameObject* cape = RaceChild(rt, m, "Cape", {0, 1.0f, -0.3f});
        RacePaint(cape, engine::Shape::Box, {0.6f, 0.8f, 0.1f}, {0.1f, 0.1f, 0.12f, 1}, 4)->visible = false;
        model->chadar = cape->AddComponent<engine::BlendShapes>(std::vector<std::string>{"Open"});
    }
    m->SetActive(false);
    return model;
}

engine::RectTransform* Rect(GameObject* go, Vec2 anchor, Vec2 size, Vec2 position) {
    auto* r = engine::RectTransform::Of(*go);
    r->SetAnchors(anchor, anchor);
    r->SetSizeDelta(size);
    r->SetAnchoredPosition(position);
    return r;
}

GameObject* IconImage(GameObject* parent, std::string name, RunnerType type, Vec2 size) {
    const RunnerDataScriptable* data = RunnerDataLibrary::Current().Get(type);
    GameObject* icon = engine::UI::CreateObject(std::move(name), &parent->transform());
    Rect(icon, {0.5f, 0.5f}, size, {});
    auto* image = icon->AddComponent<engine::Image>();
    image->color = FormColor(data);
    image->raycastTarget = false;
    // Dark type on a pale form colour, white on the rest.
    const Color face = image->color;
    const Color ink = 0.3f * face.r + 0.59f * face.g + 0.11f * face.b > 0.72f ? Color{0.15f, 0.2f, 0.3f, 1}
                                                                             : Color{1, 1, 1, 1};
    // The form's character above its name, in the drawing's own proportions (3 wide to 4 high).
    GameObject* portrait = engine::UI::CreateObject("Portrait", &icon->transform());
    const float tall = size.y * 0.7f;
    Rect(portrait, {0.5f, 0.5f}, {tall * 0.75f, tall}, {0, size.y * 0.1f});
    auto* picture = portrait->AddComponent<engine::Image>();
    picture->sprite = fmt::format("Forms/{}", RunnerTypeName(type));
    picture->raycastTarget = false;
    // The form's own name along the bottom of its icon.
    GameObject* caption = engine::UI::CreateObject("Name", &icon->transform());
    Rect(caption, {0.5f, 0}, {size.x, size.y * 0.26f}, {0, size.y * 0.13f});
    auto* shown = caption->AddComponent<engine::Text>();
    shown->SetText(data ? data->ShownName() : std::string());
    shown->fontSize = static_cast<int>(size.y * 0.17f);
    shown->color = ink;
    shown->raycastTarget = false;
    return icon;
}

SelectionButtonData* BuildFormButton(GameObject* row, int index, float x) {
    GameObject* b = engine::UI::CreateObject(fmt::format("FormButton{}", index), &row->transform());
    Rect(b, {0.5f, 0.5f}, {220, 220}, {x, 0});
    auto* image = b->AddComponent<engine::Image>();
    image->color = {1, 1, 1, 1};
    auto* button = b->AddComponent<engine::Button>();
    auto* data = b->AddComponent<SelectionButtonData>();
    data->mainParent = b;
    data->Button = button;
    data->MainBaseImage = image;
    image->sprite = data->NotSelectedSprite;
    for (RunnerType type : kHeroRunnerTypes) {
        GameObject* icon = IconImage(b, fmt::format("Icon_{}", RunnerTypeName(type)), type, {180, 180});
        icon->SetActive(false);
        data->runnerIcons.emplace_back(icon);
    }
    GameObject* frame = engine::UI::CreateObject("Randomizer", &b->transform());
    Rect(frame, {0.5f, 0.5f}, {200, 200}, {});
    frame->AddComponent<engine::Image>()->color = {0.1f, 0.1f, 0.1f, 1};
    frame->AddComponent<engine::RectMask2D>();
    GameObject* strip = engine::UI::CreateObject("Strip", &frame->transform());
    Rect(strip, {0.5f, 0.5f}, {180, 180}, {});
    for (RunnerType type : kHeroRunnerTypes) IconImage(strip, fmt::format("Slot_{}", RunnerTypeName(type)), type, {180, 180});
    frame->SetActive(false);
    data->randomizerBase = frame;
    data->RandomSliderContent = strip;
    GameObject* hint = engine::UI::CreateObject("Tutorial", &b->transform());
    Rect(hint, {0.5f, 1.f}, {200, 90}, {0, 70});
    hint->AddComponent<engine::Image>()->color = {1, 0.85f, 0.1f, 1};
    GameObject* tap = engine::UI::CreateObject("Text", &hint->transform());
    engine::RectTransform::Of(*tap)->Stretch();
    tap->AddComponent<engine::Text>()->SetText("TAP!");
    hint->SetActive(false);
    data->TutorialBase = hint;
    b->SetActive(false);
    return data;
}

// The library hands out pointers into a growing list; loading every form before keeping any pointer keeps
// them stable.
void LoadAllForms() {
    for (RunnerType type : kAllRunnerTypes) RunnerDataLibrary::Current().Get(type);
}

constexpr Color kSkyTop{0.32f, 0.60f, 0.95f, 1};
constexpr Color kSkyHorizon{0.80f, 0.93f, 1.0f, 1};

// One layer behind the track, repeated across the screen. A layer at parallax p shows its offset from the
// camera shrunk by 1 - p, so it is placed that much farther out to stand `below` units under the view's
// centre (negative: above) when the race starts.
struct BackdropLayer {
    const char* name;
    const char* art;
    Vec2 size;
    float parallax;
    float below;
    int order;
};
constexpr float kBushesBelow = 2.7f, kMeadowHeight = 20.f;
constexpr BackdropLayer kBackdrop[] = {
    {"Clouds", "Backgrounds/Clouds", {14, 4.2f}, 0.97f, -2.5f, -30},
    {"FarHills", "Backgrounds/FarHills", {12, 6}, 0.9f, 3.4f, -20},
    {"NearBushes", "Backgrounds/NearBushes", {8, 2}, 0.7f, kBushesBelow, -10},
    // Its ground, hanging below it: a camera risen with a climber still sees green, not sky, under the bushes.
    {"Meadow", "Backgrounds/Meadow", {8, kMeadowHeight}, 0.7f, kBushesBelow + kMeadowHeight - 0.05f, -11},
};

void BuildBackdrop(engine::Runtime& rt, Vec3 camera) {
    GameObject* root = rt.CreateObject("Backdrop");
    for (const BackdropLayer& l : kBackdrop) {
        GameObject* go = rt.CreateObject(l.name, &root->transform());
        const float out = 1.f / (1.f - l.parallax);
        go->transform().SetPosition({camera.x, camera.y - l.below * out, camera.z});
        auto* a = go->AddComponent<engine::ArtRenderer>();
        a->art = l.art;
        a->size = l.size;
        a->parallax = l.parallax;
        a->tileX = true;
        a->sortingOrder = l.order;
    }
}

constexpr int kFormButtons = 4;
constexpr int kDrones = 3;
// The body colour of each drone's drawing.
constexpr Color kDroneColours[kDrones] = {
    {0.23f, 0.56f, 0.94f, 1}, {0.18f, 0.77f, 0.48f, 1}, {1.f, 0.48f, 0.16f, 1}};

}  // namespace

GameObject* RaceChild(engine::Runtime& rt, GameObject* parent, std::string name, Vec3 local) {
    GameObject* go = rt.CreateObject(std::move(name), &parent->transform());
    go->transform().localPosition = local;
    return go;
}

engine::ShapeRenderer* RacePaint(GameObject* go, engine::Shape shape, Vec3 size, Color color, int order, Vec3 center) {
    auto* r = go->AddComponent<engine::ShapeRenderer>();
    r->shape = shape;
    r->size = size;
    r->color = color;
    r->center = center;
    r->sortingOrder = order;
    return r;
}


RunnerRig BuildRunnerRig(engine::Runtime& rt, std::string name, Vec3 position, engine::Transform* parent) {
    LoadAllForms();
    RunnerRig rig;
    GameObject* body = rt.CreateObject(std::move(name), parent);
    body->layer = Layer("Runner");
    body->transform().SetPosition(position);
    auto* rb = body->AddComponent<engine::Rigidbody>();
    rb->SetFreezeRotation(true);
    // The runner's own step is its whole fall model (sink, fall, climb, stand still); the world's gravity on
    // top would slide a frozen climber down its wall.
    rb->SetUseGravity(false);
    // A round foot rolls over the seams between track pieces where a taller shape's corners catch.
    auto* foot = body->AddComponent<engine::SphereCollider>(Vec3{0, RunnerBody::FootRadius, 0}, RunnerBody::FootRadius);
    foot->SetFriction(0);
    auto* runner = body->AddComponent<Runner>();
    runner->runnerMover = rb;
    runner->groundCheckLayers = 1 << GameLayers::Ground;
    runner->groundCheck = RaceChild(rt, body, "GroundCheck", {0, 0.02f, 0});
    GameObject* probe = RaceChild(rt, body, "TerrainProbe", {0, RunnerBody::ProbeHeight, 0});
    auto* checker = probe->AddComponent<RunnerGroundTriggerChecker>();
    checker->GroundPatchCheckLayers = 1 << GameLayers::Terrain;
    GameObject* models = RaceChild(rt, body, "Models", {});
    for (RunnerType type : kAllRunnerTypes) rig.models.push_back(BuildModel(rt, models, type, runner));
    rig.root = body;
    rig.runner = runner;
    rig.checker = checker;
    return rig;
}

RunnerControllerManager* BuildPlayerRace(engine::Runtime& rt) {
    LoadAllForms();
    GameObject* host = rt.CreateObject("RunnerControllerManager");
    auto* c = host->AddComponent<RunnerControllerManager>();
    c->levelManager = LevelManager::Instance();

    RunnerRig rig = BuildRunnerRig(rt, "PlayerRunner", {0, 0, 0});
    rig.root->tag = "Player";
    GameObject* body = rig.root;
    c->runner = rig.runner;
    for (RunnerData* m : rig.models) c->allRunners.emplace_back(m);

    GameObject* icon = RaceChild(rt, body, "PlayerIcon", {0, 2.2f, 0});
    RacePaint(icon, engine::Shape::Sphere, {0.35f, 0.35f, 0.35f}, {0.2f, 1, 0.3f, 1}, 8)->visible = false;
    auto* marker = icon->AddComponent<engine::ArtRenderer>();
    marker->art = "Effects/YouMarker";
    marker->size = {0.55f, 0.55f};
    marker->sortingOrder = 8;
    icon->SetActive(false);
    c->playerIcon = icon;

    GameObject* shift = RaceChild(rt, body, "ShapeShift", {0, 0.7f, 0});
    // Only the puff's particles show (in this colour); a standing sphere would veil the figure all race.
    RacePaint(shift, engine::Shape::Sphere, {1.6f, 1.6f, 1.6f}, {1, 1, 1, 0.6f}, 7)->visible = false;
    auto* shiftAnim = shift->AddComponent<engine::Animator>();
    shiftAnim->AddTrigger("Change");
    shiftAnim->AddState("Idle");
    shiftAnim->AddState("Puff", 0.15f, false);
    shiftAnim->AddAnyStateTransition("Puff").If("Change");
    shiftAnim->AddTransition("Puff", "Idle").AfterExitTime(1);
    shiftAnim->SetEnabled(false);
    c->shapeShiftAnimator = shiftAnim;
    c->shapeShiftPFX = shift->AddComponent<engine::ParticleSystem>(0.15f, false, false);
    RaceEffects::TransformationPuff(*c->shapeShiftPFX);

    // Left standing at the finish line when the player crosses it: confetti shot up over the line.
    GameObject* finishConfetti = RaceChild(rt, body, "WinConffette_FinishLine", {0, 0.5f, 0});
    RaceEffects::Confetti(*finishConfetti->AddComponent<engine::ParticleSystem>(1.2f, false, true), {0.2f, 0.3f, 1.5f});
    finishConfetti->SetActive(false);
    c->WinConffette_FinishLine = finishConfetti;

    // Shown while boosted: a glowing trail of sparks left behind the runner.
    GameObject* boost = RaceChild(rt, body, "SpeedBoostPfx", {0, 0.7f, -0.5f});
    RaceEffects::BoosterTrail(*boost->AddComponent<engine::ParticleSystem>(1.f, true, true));
    boost->SetActive(false);
    c->speedBoostPfx = boost;
    GameObject* trail = RaceChild(rt, body, "Trail", {0, 0.2f, 0});
    RacePaint(trail, engine::Shape::Box, {0.2f, 0.2f, 1.5f}, {0.3f, 0.8f, 1, 0.6f}, 4, {0, 0, -0.75f})->visible = false;
    c->trail = trail;

    for (int i = 0; i < kDrones; ++i) {
        // Over the runner's head, a little ahead: trailing at a run it still flies inside the view, which
        // shows little room behind the runner.
        GameObject* drone = RaceChild(rt, body, fmt::format("Drone{}", i), {0, 3.2f, 0.5f});
        // The drawing is what flies; the shape only carries its colour, which the shop tints its card with.
        RacePaint(drone, engine::Shape::Box, {0.6f, 0.2f, 0.6f}, kDroneColours[i], 6)->visible = false;
        auto* drawing = drone->AddComponent<engine::ArtRenderer>();
        drawing->sortingOrder = 6;
        auto* look = drone->AddComponent<DroneLook>();
        look->art = drawing;
        look->Setup(i);
        drone->SetActive(false);
        c->allDrones.emplace_back(drone);
    }

    // The rig follows the runner as its child until the finish detaches it. A portrait screen shows about
    // 3.9 units either side at this size, so the runner sits a fifth in from the left with the track ahead.
    GameObject* holder = RaceChild(rt, body, "RunnerCameraHolder", {0, 2.0f, 2.2f});
    GameObject* camObj = RaceChild(rt, holder, "RunnerCamera", {});
    auto* cam = camObj->AddComponent<engine::Camera>();
    cam->view = engine::CameraView::Side;
    cam->orthographicSize = 7;
    cam->depth = 1;
    cam->backgroundTopColor = kSkyTop;
    cam->backgroundColor = kSkyHorizon;
    BuildBackdrop(rt, holder->transform().position());
    c->runnerCameraHolder = holder;
    c->runnerCamera = cam;
    // The finish seen by the camera: confetti falling over the whole view and coins bursting up.
    GameObject* confetti = RaceChild(rt, holder, "WinConffette", {0, 2, 0});
    engine::ParticleSystem* rain = confetti->AddComponent<engine::ParticleSystem>(2.5f, false, true);
    RaceEffects::Confetti(*rain, {0.5f, 1.5f, 4.f});
    rain->direction = {0, 1, 0.2f};
    rain->startSpeed = 3;
    GameObject* coins = RaceChild(rt, confetti, "CoinBurst", {0, -3.5f, -1.f});
    RaceEffects::CoinBurst(*coins->AddComponent<engine::ParticleSystem>(0.3f, false, true));
    confetti->SetActive(false);
    c->WinConffette = confetti;

    engine::Canvas* canvas = engine::UI::CreateCanvas("RaceCanvas", 5);
    GameObject* row = engine::UI::CreateObject("SelectionBtnsBase", &canvas->transform());
    Rect(row, {0.5f, 0}, {1000, 260}, {0, 180});
    c->selectionBtnsBase = row;
    for (int i = 0; i < kFormButtons; ++i)
        c->selectionBtns.emplace_back(BuildFormButton(row, i, (static_cast<float>(i) - 1.5f) * 240.f));

    return c;
}

void ConfigureRaceWorld() {
    GameLayers::Register();
    RegisterRoadBlockProp();
    // Runners race side by side; they never push each other.
    engine::Physics::IgnoreLayerCollision(GameLayers::Runner, GameLayers::Runner, true);
}

void RegisterRaceContent(engine::Runtime&) {
    ConfigureRaceWorld();
    AddSceneBuilder(Scenes::Gameplay, [](engine::Runtime& r) { BuildPlayerRace(r); });
}

}  // namespace shiftrace
