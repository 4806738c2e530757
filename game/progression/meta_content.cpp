/*
 * Builds the walkable hero yard in code: the character and its cameras, walls, pickups, one booth
 * per hero record found, and the screens drawn over them. BuildMetaScene runs the builders in a
 * fixed order and stores what they return in the MetaManager, which is the handler of the buttons.
 * The view is from straight above, so standing things fake their height by stretching towards
 * larger z, and YardDrawOrder decides what covers what. The small components at the top do their
 * work in LateUpdate, reading positions, input or the state of other objects and writing the
 * result to a transform, camera or renderer.
 */
#include "game/progression/meta_content.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <string>

#include "engine/animation.h"
#include "engine/audio.h"
#include "engine/input.h"
#include "engine/physics.h"
#include "engine/tween.h"
#include "game/feedback/audio_manager.h"
#include "game/flow/scenes.h"
#include "game/progression/coins_animation.h"
#include "game/progression/collectable.h"
#include "game/progression/reward_clip_pose.h"
#include "game/progression/transparent_wall.h"
#include "game/progression/wall_detector.h"
#include "game/race/physics_layers.h"
#include "game/race/runner_data.h"
#include "game/race/runner_look.h"
#include "game/ui/ui_builders.h"

namespace shiftrace {

using engine::Color;
using engine::GameObject;
using engine::Vec2;
using engine::Vec3;
using namespace UiBuild;

// ---- layout ----

engine::Vec3 MetaYard::BoothPosition(int index) {
    // Even indices stand in the left column and odd ones in the right, two to a row. The integer
    // division comes before the cast: index 5 gives row 2 on the right, at kFirstRowZ + 2 *
    // kRowSpacing.
    const float x = index % 2 == 0 ? -kBoothColumnX : kBoothColumnX;
    return {x, 0, kFirstRowZ + kRowSpacing * static_cast<float>(index / 2)};
}

// Larger z is farther up the screen, so it gets a lower order and is drawn first. Depth goes in
// steps of 0.05 units, four orders apart, which leaves bias 0 to 3 for layers of one object: z
// 0.85 with bias 2 gives -17 * 4 + 2 = -66. A bias of 4 or more would reach into the next nearer
// step.
int YardDrawOrder(float baseZ, int bias) { return -static_cast<int>(std::lround(baseZ * 20)) * 4 + bias; }

// ---- scene components ----

void YardFollow::LateUpdate() {
    // With the target gone the object stays at its last position.
    const GameObject* t = target.Get();
    if (!t) return;
    const Vec3 p = t->transform().position();
    // offset.y is used as an absolute height, while x and z are added to the target's position.
    // HeightZoom reads that height, so the target's own y must not change it.
    transform().SetPosition({p.x + offset.x, offset.y, p.z + offset.z});
}

// The view is orthographic, so height alone would change nothing on screen; this turns it into
// zoom. It overwrites orthographicSize each late update, so a size set elsewhere on such a camera
// does not last. The floor of 0.5 keeps the size positive when the camera is at or below the
// ground.
void HeightZoom::LateUpdate() {
    if (auto* camera = gameObject().GetComponent<engine::Camera>())
        camera->orthographicSize = std::max(0.5f, transform().position().y * sizePerHeight);
}

// Gives the parts of a moving object fresh orders from its current z. The count runs on from
// renderers into drawings, so for the player the torso gets bias 0, the eyes 1 and the figure 2.
// Dead references use up no bias.
void YardDepth::LateUpdate() {
    const int order = YardDrawOrder(transform().position().z);
    int bias = 0;
    for (const auto& r : renderers)
        if (engine::ShapeRenderer* s = r.Get()) s->sortingOrder = order + bias++;
    for (const auto& d : drawings)
        if (engine::ArtRenderer* a = d.Get()) a->sortingOrder = order + bias++;
}

// Animates the figure from one phase angle that advances with the animator's speed value. At speed
// 0 the phase stands still and each movement is multiplied by 0, so the parts return to their rest
// pose.
void YardWalkPose::LateUpdate() {
    engine::ArtRenderer* art = drawing.Get();
    // Parts 0 to 5 are indexed below without further checks, so a drawing with fewer is left
    // alone.
    if (!art || art->parts.size() < 6) return;
    const engine::Animator* a = animator.Get();
    const float speed = a ? engine::Clamp01(a->GetFloat(PlayerController::kSpeedParameter)) : 0;
    constexpr float kTau = 6.2831853f;
    // One full turn of the phase is one left and one right step; at speed 0.5 it takes twice as
    // long. The fmod keeps the angle small, so float precision does not fade over a long walk.
    phase_ = std::fmod(phase_ + engine::Time::deltaTime() * kStepsPerSecond * kTau * speed, kTau);
    const float swing = std::sin(phase_) * speed;
    // Facing follows the input, not the movement. Between -0.1 and 0.1 the last facing is kept, so
    // the figure does not flip back when the stick is let go.
    const float h = engine::Input::GetAxis("Horizontal");
    if (h < -0.1f || h > 0.1f) art->flipX = h < 0;
    // Parts in the order the character is built with: legs, arms, body, head.
    art->parts[0].offset = {0, 0.03f * std::max(0.f, swing)};
    // The two legs use opposite halves of the sine, so one is on the ground while the other lifts,
    // by at most 0.03 units.
    art->parts[1].offset = {0, 0.03f * std::max(0.f, -swing)};
    // Arms turn in opposite directions, up to 28 either way at full speed.
    art->parts[2].rotation = 28 * swing;
    art->parts[3].rotation = -28 * swing;
    // The absolute value makes the body rise twice in each cycle, once per step. The head rises
    // 1.4 times as far, at most 0.0168 against 0.012.
    const float bob = 0.012f * std::abs(std::sin(phase_)) * speed;
    art->parts[4].offset = {0, bob};
    art->parts[5].offset = {0, bob * 1.4f};
}

// Stretches the object along z, which is up on the screen, between 1 and 1 + depth. 1 - cos runs
// from 0 to 2 and is halved, so phase 0 starts at the natural size. x and y are set back to 1, so
// any other scaling belongs on a parent.
void IdleBreath::LateUpdate() {
    constexpr float kTau = 6.2831853f;
    phase = std::fmod(phase + engine::Time::deltaTime() * perSecond * kTau, kTau);
    transform().localScale = {1, 1, 1 + depth * 0.5f * (1 - std::cos(phase))};
}

// Puts a canvas object over a point of the world as the main camera shows it. The camera must
// already have its position for the frame, which is why BuildMetaScene creates the cameras before
// the labels. Without an anchor or a camera the label stays where it was.
void WorldLabel::LateUpdate() {
    const GameObject* a = anchor.Get();
    const engine::Camera* camera = engine::Camera::Main();
    if (!a || !camera) return;
    const Vec2 at = camera->WorldToScreenPoint(a->transform().position(), engine::UI::ScreenSize());
    transform().SetPosition({at.x, at.y, 0});
}

// Shows its renderers while the watched object is inactive or gone. It has to sit outside the
// watched object, because a component on an inactive object would get no late update to show the
// sign.
void LockedSign::LateUpdate() {
    const GameObject* w = watched.Get();
    const bool locked = !w || !w->activeSelf();
    for (const auto& r : renderers)
        if (engine::ShapeRenderer* s = r.Get()) s->visible = locked;
}

// Only displays the axes and takes no input itself. The knob moves by axis times reach, so an axis
// of 0.5 puts it half of reach from the centre.
void JoystickView::LateUpdate() {
    if (engine::RectTransform* k = knob.Get())
        k->SetAnchoredPosition(
            {engine::Input::GetAxis("Horizontal") * reach, engine::Input::GetAxis("Vertical") * reach});
}

// Copies the alpha and leaves the rest of the target's colour alone, so a wall's cap fades with
// its face yet stays darker.
void MatchAlpha::LateUpdate() {
    const engine::ShapeRenderer* from = source.Get();
    if (engine::ShapeRenderer* to = target.Get(); to && from) to->color.a = from->color.a;
}

namespace {

namespace Y = MetaYard;

// ---- palette: our own colours, nothing borrowed ----
constexpr Color kGrass{0.42f, 0.68f, 0.36f, 1};
constexpr Color kGrassDark{0.3f, 0.52f, 0.27f, 1};
constexpr Color kPath{0.86f, 0.78f, 0.58f, 1};
constexpr Color kWall{0.8f, 0.5f, 0.36f, 1};
// Same red, green and blue as kWall, so a covering wall changes in alpha alone.
constexpr Color kWallSeeThrough{0.8f, 0.5f, 0.36f, 0.28f};
constexpr Color kWallCap{0.58f, 0.33f, 0.24f, 1};
// How much of the top end of a wall's face the darker cap covers, or the cap's width on a wall
// along z.
constexpr float kCapDepth = 0.4f;
constexpr Color kPlinth{0.93f, 0.9f, 0.84f, 1};
constexpr Color kPad{1, 0.86f, 0.3f, 0.55f};
constexpr Color kPlayerBody{0.12f, 0.58f, 0.86f, 1};
constexpr Color kPlayerVisor{0.95f, 0.97f, 1, 1};
constexpr Color kShadow{0, 0, 0, 0.22f};
constexpr Color kLock{0.55f, 0.56f, 0.6f, 1};
constexpr Color kInk{0.1f, 0.1f, 0.12f, 1};
constexpr Color kGold{1, 0.8f, 0.15f, 1};
constexpr Color kGreen{0.2f, 0.72f, 0.3f, 1};
constexpr Color kCard{0.08f, 0.1f, 0.2f, 0.9f};
// Back panel colours, picked by row in BuildBooth and used again from the start after five rows.
constexpr std::array<Color, 5> kBoothColours{{{0.55f, 0.75f, 0.95f, 1},
                                              {0.95f, 0.7f, 0.55f, 1},
                                              {0.7f, 0.9f, 0.65f, 1},
                                              {0.9f, 0.65f, 0.85f, 1},
                                              {0.95f, 0.88f, 0.5f, 1}}};

// Ground patches add small numbers to this, up to 51 here. Standing things come near it only at
// about z = 374, far from which the yard must stay.
constexpr int kGroundOrder = -30000;  // below every standing thing
// The yard character's drawing: its height on screen in world units, width per height, and where its feet
// stand in the drawing (a fraction of its height, above the shadow's centre). Its chest sits over the
// capsule's middle, so the body colour shows where the capsule would.
constexpr float kKidDrawn = 1.6f, kKidAspect = 100.f / 160.f, kKidFeet = 0.04f;
constexpr float kBoothWidth = 2.4f, kPlinthDepth = 1.6f, kBackHeight = 2.25f, kPadDepth = 2.2f;
// A hero stands as tall as it races, and no smaller than kHeroLeastHeight. Its halo, a ring in its level's
// colour around a pale disc, frames it from the feet to the top of the head.
constexpr float kHeroLeastHeight = 1.3f;
// With these values the halo reaches from 0.1 to 1.6 above the feet: centre 0.85, radius 0.75.
constexpr float kHaloDiameter = 1.5f, kHaloRing = 0.14f, kHaloRise = 0.85f;
constexpr Color kHaloInside{0.98f, 0.96f, 0.9f, 1};
// The staff of a hero's extra item stands in front of it.
constexpr float kItemX = 0.55f, kItemHeight = 1.05f;
constexpr Color kStaff{0.55f, 0.4f, 0.26f, 1};
// The hero stands in the middle of its plinth, low enough that, raised in the close-up, it stays below its
// level sign; the close-up looks at a point just past its feet.
constexpr float kHeroFeetZ = 0.85f, kViewPointZ = 0.9f;

// A new object under `parent` (a root when null) at a local position.
GameObject* Child(engine::Runtime& rt, GameObject* parent, std::string name, Vec3 local) {
    GameObject* go = rt.CreateObject(std::move(name), parent ? &parent->transform() : nullptr);
    go->transform().localPosition = local;
    return go;
}

// Adds a renderer to an object and hands it back, so that callers can set an outline or hide it.
// `center` shifts the shape away from the object's position, which lets an object stand at its
// foot while its shape lies above.
engine::ShapeRenderer* Paint(GameObject* go, engine::Shape shape, Vec3 size, Color color, int order,
                             Vec3 center = {}) {
    auto* r = go->AddComponent<engine::ShapeRenderer>();
    r->shape = shape;
    r->size = size;
    r->color = color;
    r->sortingOrder = order;
    r->center = center;
    return r;
}

// A flat patch of ground from (x0, z0) to (x1, z1).
void Ground(engine::Runtime& rt, GameObject* parent, const char* name, float x0, float z0, float x1, float z1,
            Color color, int order) {
    // The corners must be given smallest first, since the size is x1 - x0 by z1 - z0. Patches with
    // a higher `order` lie over those with a lower one.
    GameObject* go = Child(rt, parent, name, {(x0 + x1) / 2, 0, (z0 + z1) / 2});
    Paint(go, engine::Shape::Box, {x1 - x0, 0.02f, z1 - z0}, color, kGroundOrder + order);
}

// An upright part drawn leaning up the screen: its foot at the object's position, `height` units tall.
engine::ShapeRenderer* Upright(GameObject* go, engine::Shape shape, float width, float depth, float height,
                               Color color, int order) {
    // Seen from above, a height has no length on screen, so the box is stretched north by height *
    // kLean. Shifting the centre by half of that keeps the south edge in place: depth 0.3 with a
    // drawn height of 1 covers z from -0.15 to 1.15.
    const float drawn = height * Y::kLean;
    return Paint(go, shape, {width, 0.1f, depth + drawn}, color, order, {0, height, drawn / 2});
}

// A wall along x (from x0 to x1 at z) or along z (from z0 to z1 at x), see-through when it covers the
// character.
void Wall(engine::Runtime& rt, GameObject* parent, const std::string& name, Vec3 from, Vec3 to) {
    // The longer span decides the direction, so the two ends may be given in either order.
    const bool alongX = std::abs(to.x - from.x) > std::abs(to.z - from.z);
    const Vec3 centre = (from + to) * 0.5f;
    const float length = alongX ? std::abs(to.x - from.x) : std::abs(to.z - from.z);
    // Walls along z are longer by one thickness, half at each end, so they fill the corners where
    // they meet the walls along x.
    const Vec3 size = alongX ? Vec3{length, Y::kWallHeight, Y::kWallThickness}
                             : Vec3{Y::kWallThickness, Y::kWallHeight, length + Y::kWallThickness};
    GameObject* go = Child(rt, parent, name, {centre.x, 0, centre.z});
    go->layer = GameLayers::Wall;
    // The collider keeps the wall's true footprint and height; the stretched face below is only a
    // picture and blocks nothing.
    go->AddComponent<engine::BoxCollider>(Vec3{0, Y::kWallHeight / 2, 0}, size);
    // The face starts at the wall's south side and leans up the screen by the wall's height; a darker cap
    // marks its top.
    const float drawn = Y::kWallHeight * Y::kLean;
    // The order comes from the south edge, so a character south of the wall is drawn over it and
    // one north of it is drawn behind. For a wall along z that edge is its south end, so it covers
    // whatever stands beside it farther north.
    const int order = YardDrawOrder(centre.z - size.z / 2);
    auto* face = Paint(go, engine::Shape::Box, {size.x, 0.1f, size.z + drawn}, kWall, order,
                       {0, Y::kWallHeight, drawn / 2});
    // A wall along the screen's height shows its top all the way.
    const float capY = Y::kWallHeight + 0.1f;
    // On a wall along x the cap ends flush with the face's north edge, at size.z / 2 + drawn. On a
    // wall along z it is centred on the face and runs its whole length.
    GameObject* top = Child(
        rt, go, "Cap", alongX ? Vec3{0, capY, size.z / 2 + drawn - kCapDepth / 2} : Vec3{0, capY, drawn / 2});
    const Vec3 capSize = alongX ? Vec3{size.x, 0.1f, kCapDepth} : Vec3{kCapDepth, 0.1f, size.z + drawn};
    // One order above the face, still within the wall's own step of four, so the cap cannot slip
    // behind it.
    auto* cap = Paint(top, engine::Shape::Box, capSize, kWallCap, order + 1);
    // TransparentWall is given the face alone; MatchAlpha then carries the face's fading over to
    // the cap.
    auto* wall = go->AddComponent<TransparentWall>();
    wall->_renderer = face;
    wall->transparentMaterials = {kWallSeeThrough};
    auto* follow = top->AddComponent<MatchAlpha>();
    follow->source = face;
    follow->target = cap;
}

// Adds a source of its own for each sound and routes it to the effects channel. Calling it several
// times on one object gives separate sources, each with its own clip.
engine::AudioSource* Sound(GameObject* go, engine::AudioClipPtr clip) {
    auto* s = go->AddComponent<engine::AudioSource>();
    s->clip = std::move(clip);
    RouteToSfx(*s);
    return s;
}

// A particle effect in one colour (only its specks show).
engine::ParticleSystem* Effect(engine::Runtime& rt, GameObject* parent, const char* name, Vec3 local,
                               float seconds, bool loops, Color color, float scale) {
    GameObject* go = Child(rt, parent, name, local);
    go->transform().localScale = {scale, scale, scale};
    // The colour is handed over only through this hidden renderer, so the renderer must stay
    // although it draws nothing.
    Paint(go, engine::Shape::Sphere, {0.2f, 0.2f, 0.2f}, color, 0)->visible = false;
    auto* fx = go->AddComponent<engine::ParticleSystem>(seconds, loops, false);
    fx->startLifetime = 0.3f;
    return fx;
}

// ---- the character and its cameras ----

struct Character {
    // Carries what BuildCharacter made to BuildMetaScene. The pointers do not own anything; the
    // objects belong to the runtime.
    PlayerController* player = nullptr;
    engine::Camera* follow = nullptr;
    engine::Camera* focus = nullptr;
    engine::Camera* upgrade = nullptr;
};

// Builds the player, then a camera rig that follows it, then a separate camera for the upgrade
// view. The cameras have depths 0, 1 and 2; the last two start disabled, so the follow camera
// shows first.
Character BuildCharacter(engine::Runtime& rt) {
    Character out;
    GameObject* root = Child(rt, nullptr, "Player", Y::kSpawn);
    root->tag = "Player";
    // Centre at height 1 with a height of 2 puts the capsule's foot at y 0, level with the root's
    // position.
    auto* cc = root->AddComponent<engine::CharacterController>(Vec3{0, 1, 0}, 0.4f, 2.f);
    auto* player = root->AddComponent<PlayerController>();
    player->cc = cc;
    auto* animator = root->AddComponent<engine::Animator>();
    animator->AddFloat(PlayerController::kSpeedParameter);
    animator->AddState("Idle");
    animator->AddState("Walk");
    // Both transitions use the same limit with strict comparisons, so a speed of exactly 0.05
    // keeps the present state.
    animator->AddTransition("Idle", "Walk")
        .When(PlayerController::kSpeedParameter, engine::AnimatorConditionMode::Greater, 0.05f);
    animator->AddTransition("Walk", "Idle")
        .When(PlayerController::kSpeedParameter, engine::AnimatorConditionMode::Less, 0.05f);
    player->animator = animator;

    // The turning part: a shadow at the feet and a pointer ahead of them.
    GameObject* model = Child(rt, root, "Model", {});
    // Shadow and pointer hang under the model, which is the part that turns. The body and figure
    // hang under the root instead, so turning never tilts the upright drawing.
    Paint(model, engine::Shape::Sphere, {0.9f, 0.02f, 0.9f}, kShadow, kGroundOrder + 50);
    GameObject* pointer = Child(rt, model, "Pointer", {0, 0, 0.62f});
    Paint(pointer, engine::Shape::Box, {0.26f, 0.02f, 0.26f}, {1, 1, 1, 0.85f}, kGroundOrder + 51);
    // Turning the square by 45 degrees makes it point ahead with a corner.
    pointer->transform().SetLocalEulerAngles({0, 45, 0});
    player->model = model;

    // The upright body, drawn leaning up the screen like the walls.
    GameObject* body = Child(rt, root, "Body", {});
    const float bodyDrawn = 1.7f * Y::kLean;
    // Replaces the empty position given to Child, since the body must be centred on half of its
    // drawn height.
    body->transform().localPosition = {0, 1.2f, bodyDrawn / 2};
    // Lays the capsule's long axis along z, so that its length runs up the screen.
    body->transform().SetLocalEulerAngles({90, 0, 0});
    auto* torso = Paint(body, engine::Shape::Capsule, {0.75f, bodyDrawn, 0.75f}, kPlayerBody, 0);
    torso->outlineWidth = 2;
    torso->outlineColor = kInk;
    GameObject* visor = Child(rt, root, "Visor", {0, 2.2f, bodyDrawn - 0.32f});
    auto* eyes = Paint(visor, engine::Shape::Box, {0.5f, 0.05f, 0.16f}, kPlayerVisor, 0);
    // What the player sees is the drawing; the capsule stays as the body the walls fade over, drawn by it.
    torso->visible = false;
    // Hidden like the torso, yet both stay in the depth list below and so keep orders that fit the
    // player's position.
    eyes->visible = false;
    GameObject* figure = Child(rt, root, "Figure", {});
    auto* art = figure->AddComponent<engine::ArtRenderer>();
    art->art = "Items/YardKid";
    // 1.6 high at a ratio of 100 to 160 gives a figure 1 unit wide.
    art->size = {kKidDrawn * kKidAspect, kKidDrawn};
    art->anchor = {0.5f, kKidFeet};
    // YardWalkPose finds these parts by position, so their order must stay as it is: legs at 0 and
    // 1, arms at 2 and 3, body at 4, head at 5. The pairs of numbers are fractions of the drawing.
    art->parts = {{"LegLeft", {0.4f, 0.3f}},  {"LegRight", {0.6f, 0.3f}}, {"ArmLeft", {0.21f, 0.53f}},
                  {"ArmRight", {0.79f, 0.53f}}, {"Body", {0.5f, 0.3f}},   {"Head", {0.5f, 0.45f}}};
    auto* pose = figure->AddComponent<YardWalkPose>();
    pose->drawing = art;
    pose->animator = animator;
    auto* depth = root->AddComponent<YardDepth>();
    depth->renderers = {torso, eyes};
    depth->drawings = {art};

    // Follow camera rig: the view camera sits at its origin, the wall detector on the camera side.
    GameObject* rig =
        Child(rt, nullptr, "FollowCamera", {Y::kSpawn.x, Y::kCameraHeight, Y::kSpawn.z + Y::kCameraLead});
    // The rig was created at the place this component works out for a player at the spawn point,
    // so the view does not jump on the first frame.
    auto* follow = rig->AddComponent<YardFollow>();
    follow->target = root;
    follow->offset = {0, Y::kCameraHeight, Y::kCameraLead};
    auto* camera = rig->AddComponent<engine::Camera>();
    camera->view = engine::CameraView::Top;
    camera->orthographicSize = Y::kCameraSize;
    camera->backgroundColor = kGrassDark;
    camera->depth = 0;
    rig->AddComponent<HeightZoom>();
    player->followCamera = camera;

    // As a child of the rig the detector travels with the camera and keeps its offset to the
    // player.
    GameObject* detectorObject = Child(rt, rig, "WallDetector", Y::kDetectorOffset);
    auto* detector = detectorObject->AddComponent<WallDetector>();
    // The mask wants a bit, not the layer's number, hence the shift.
    detector->wallLayerMask = 1 << GameLayers::Wall;
    player->wallDetector = detector;

    // Sits at the rig's own position, so when it is enabled it begins with the view of the follow
    // camera. Its higher depth puts it above that view.
    GameObject* focusObject = Child(rt, rig, "ContainerFocusCamera", {});
    auto* focus = focusObject->AddComponent<engine::Camera>();
    focus->view = engine::CameraView::Top;
    focus->orthographicSize = Y::kCameraSize;
    focus->backgroundColor = kGrassDark;
    focus->depth = 1;
    focus->SetEnabled(false);
    focusObject->AddComponent<HeightZoom>();

    // A root object, so it does not move with the rig. It has no HeightZoom and keeps the size set
    // here whatever its height.
    GameObject* upgradeObject = Child(rt, nullptr, "UpgradeCamera", {0, Y::kFocusHeight, 0});
    auto* upgrade = upgradeObject->AddComponent<engine::Camera>();
    upgrade->view = engine::CameraView::Top;
    upgrade->orthographicSize = Y::kUpgradeCameraSize;
    upgrade->backgroundColor = {0.16f, 0.18f, 0.3f, 1};
    upgrade->depth = 2;
    upgrade->SetEnabled(false);

    out.player = player;
    out.follow = camera;
    out.focus = focus;
    out.upgrade = upgrade;
    return out;
}

// ---- the yard ----

void BuildGrounds(engine::Runtime& rt, GameObject* yard) {
    // The grass goes 0.6 past the walls, and 4 units past the north one, whose face leans that way
    // and would otherwise reach beyond the ground.
    const float w = Y::kHalfWidth + 0.6f;
    Ground(rt, yard, "Grass", -w, Y::kSouth - 0.6f, w, Y::kNorth + 4, kGrass, 0);
    Ground(rt, yard, "Path", -Y::kGateHalfWidth, Y::kSouth, Y::kGateHalfWidth, Y::kNorth, kPath, 1);
    // Shares order 1 with the path it crosses; both have the same colour, so it does not matter
    // which is drawn on top.
    Ground(rt, yard, "Square", -Y::kHalfWidth, -6.5f, Y::kHalfWidth, -2.5f, kPath, 1);
}

void BuildWalls(engine::Runtime& rt, GameObject* yard) {
    // Four outer walls close the yard. The garden wall is built in two pieces that leave an
    // opening of twice kGateHalfWidth, as wide as the path that runs through it.
    const float w = Y::kHalfWidth;
    Wall(rt, yard, "WallSouth", {-w, 0, Y::kSouth}, {w, 0, Y::kSouth});
    Wall(rt, yard, "WallNorth", {-w, 0, Y::kNorth}, {w, 0, Y::kNorth});
    Wall(rt, yard, "WallWest", {-w, 0, Y::kSouth}, {-w, 0, Y::kNorth});
    Wall(rt, yard, "WallEast", {w, 0, Y::kSouth}, {w, 0, Y::kNorth});
    Wall(rt, yard, "GardenWallWest", {-w, 0, Y::kGardenWallZ}, {-Y::kGateHalfWidth, 0, Y::kGardenWallZ});
    Wall(rt, yard, "GardenWallEast", {Y::kGateHalfWidth, 0, Y::kGardenWallZ}, {w, 0, Y::kGardenWallZ});
}

// Plants along the walls: drawings only, nothing to walk into. Each stands in the yard's depth order.
void BuildProps(engine::Runtime& rt, GameObject* yard) {
    struct Prop {
        const char* art;
        Vec3 at;
        Vec2 size;
    };
    // Plants stand 1.1 units inside the side walls, mirrored left and right.
    const float x = Y::kHalfWidth - 1.1f;
    const std::array<Prop, 8> props{{{"Items/Flowers", {-x, 0, -7.3f}, {1.2f, 0.72f}},
                                     {"Items/Flowers", {x, 0, -7.3f}, {1.2f, 0.72f}},
                                     {"Items/Bush", {-x, 0, -3.4f}, {1.1f, 0.77f}},
                                     {"Items/Bush", {x, 0, -3.4f}, {1.1f, 0.77f}},
                                     {"Items/Tree", {-x, 0, 0.6f}, {1.3f, 1.7f}},
                                     {"Items/Tree", {x, 0, 0.6f}, {1.3f, 1.7f}},
                                     {"Items/Bush", {-x, 0, Y::kNorth - 1.2f}, {1.1f, 0.77f}},
                                     {"Items/Bush", {x, 0, Y::kNorth - 1.2f}, {1.1f, 0.77f}}}};
    int n = 0;
    for (const Prop& p : props) {
        GameObject* go = Child(rt, yard, fmt::format("Prop{}", n++), p.at);
        auto* art = go->AddComponent<engine::ArtRenderer>();
        art->art = p.art;
        art->size = p.size;
        art->anchor = {0.5f, 0.05f};
        // Props do not move, so their order is worked out once here and needs no YardDepth.
        art->sortingOrder = YardDrawOrder(p.at.z);
    }
}

void BuildPickups(engine::Runtime& rt, GameObject* yard) {
    // The first gem lies off to the right; the other five are on the middle line, 6 units apart.
    const std::array<Vec3, 6> spots{
        {{3.6f, 0, -5}, {0, 0, 6}, {0, 0, 12}, {0, 0, 18}, {0, 0, 24}, {0, 0, 30}}};
    // One clip is made and shared by the sources of the six gems.
    auto clip = engine::AudioClip::Tone("MetaPickup", 1480, 0.08f, engine::ToneSegment::Wave::Sine, 0.25f);
    int n = 0;
    for (const Vec3& at : spots) {
        GameObject* go = Child(rt, yard, fmt::format("Gem{}", n++), at);
        go->layer = GameLayers::Pickup;
        // Centre 0.5 and radius 0.45 cover heights from 0.05 to 0.95, well within the player's
        // capsule. As a trigger it does not stop the walk.
        auto* trigger = go->AddComponent<engine::SphereCollider>(Vec3{0, 0.5f, 0}, 0.45f);
        trigger->SetIsTrigger(true);
        auto* pickup = go->AddComponent<Collectable>();
        // The drawing is a child of its own, so it can be hidden while the sound and sparkle on
        // and under the gem object go on.
        GameObject* gfx = Child(rt, go, "Gfx", {});
        auto* gem = gfx->AddComponent<engine::ArtRenderer>();
        gem->art = "Items/Gem";
        gem->size = {0.75f, 0.75f};
        gem->anchor = {0.5f, 0.05f};
        gem->sortingOrder = YardDrawOrder(at.z);
        pickup->gfx = gfx;
        pickup->sfx = Sound(go, clip);
        pickup->pfx = Effect(rt, go, "Sparkle", {0, 0.6f, 0.3f}, 0.3f, false, {0.85f, 0.75f, 1, 1}, 0.5f);
        pickup->_collider = trigger;
    }
}

// The level sign's label, over the booth's sign board in whatever camera shows it.
engine::Text* LevelSign(engine::Transform& labels, GameObject* anchor, int index) {
    // The text belongs to the label canvas, not to the booth, so hiding a booth object does not
    // hide it; BuildBooth lists it in hideOnDisable for that reason.
    engine::Text* text = engine::UI::CreateText(labels, "LV. 1", {}, {200, 70}, 44, kInk);
    text->gameObject().name = fmt::format("LevelText{}", index);
    text->gameObject().AddComponent<WorldLabel>()->anchor = anchor;
    return text;
}

// Makes the open and close clips. They hold only a name and a length; the pose function turns the
// running clip's time into the hero's scale.
engine::Animation* BoothClips(GameObject& hero) {
    auto* clips = hero.AddComponent<engine::Animation>();
    clips->playAutomatically = false;
    constexpr float kOpen = 0.45f, kClose = 0.3f, kRaised = 1.3f;
    clips->AddClip(ModelContainer::kContainerClose, kClose);
    clips->AddClip(ModelContainer::kContainerOpen, kOpen);
    GameObject* go = &hero;
    // Opening grows from 1 to 1.3 and overshoots a little on the way, as OutBack does. Closing
    // starts from 1.3 whatever the present scale is, so it fits only after an opening: at 0.15 of
    // 0.3 seconds it is 1.3 - 0.3 * 0.75 = 1.075.
    AddRewardClipPose(hero, *clips, [go](std::string_view name, float t) {
        float s = 1;
        if (name == ModelContainer::kContainerOpen)
            s = 1 + (kRaised - 1) * engine::EaseValue(engine::Ease::OutBack, engine::Clamp01(t / kOpen));
        else
            s = kRaised -
                (kRaised - 1) * engine::EaseValue(engine::Ease::OutQuad, engine::Clamp01(t / kClose));
        go->transform().localScale = {s, s, s};
    });
    return clips;
}

// Builds one booth from a hero's record as two objects under the yard: the pad with the
// ModelContainer, and the stand with plinth, panel, hero and padlock. The label goes to the label
// canvas. The record is passed on by address, so it must outlive the booth.
ModelContainer* BuildBooth(engine::Runtime& rt, GameObject* yard, engine::Transform& labels, int index,
                           ModelContainerDataSO& data) {
    const Vec3 at = Y::BoothPosition(index);
    // Both booths of a row share a colour: indices 10 and 11 are row 5 and take colour 0 again.
    const Color colour = kBoothColours[static_cast<std::size_t>(index / 2) % kBoothColours.size()];
    // The booth is its pad: walking onto it is entering the booth.
    GameObject* booth = Child(rt, yard, fmt::format("Booth{}_{}", index, ModelTypeName(data.Type())),
                              {at.x, 0, at.z - kPadDepth / 2 - 0.2f});
    // The pad reaches from 2.4 to 0.2 units south of the booth position. The small gap keeps it
    // clear of the plinth, and the height of 2 matches the player's capsule.
    auto* pad = booth->AddComponent<engine::BoxCollider>(Vec3{0, 1, 0}, Vec3{kBoothWidth, 2, kPadDepth});
    pad->SetIsTrigger(true);
    auto* container = booth->AddComponent<ModelContainer>();
    container->modelData = &data;

    GameObject* padGlow = Child(rt, booth, "PadGlow", {});
    Paint(padGlow, engine::Shape::Box, {kBoothWidth - 0.2f, 0.02f, kPadDepth - 0.2f}, kPad,
          kGroundOrder + 20);

    // A sibling of the pad rather than its child; the parts below are placed relative to the booth
    // position itself.
    GameObject* stand = Child(rt, yard, fmt::format("Stand{}", index), at);
    // Plinth and back panel stop the character; only the pad lets it in.
    GameObject* plinth = Child(rt, stand, "Plinth", {0, 0, kPlinthDepth / 2});
    plinth->AddComponent<engine::BoxCollider>(Vec3{0, 0.4f, 0}, Vec3{kBoothWidth, 0.8f, kPlinthDepth});
    Paint(plinth, engine::Shape::Box, {kBoothWidth, 0.02f, kPlinthDepth}, kPlinth, kGroundOrder + 30)
        ->outlineWidth = 2;
    GameObject* back = Child(rt, stand, "BackPanel", {0, 0, kPlinthDepth});
    // The collider starts at the plinth's north edge and goes 0.3 deep, so there is no gap to slip
    // through between them.
    back->AddComponent<engine::BoxCollider>(Vec3{0, kBackHeight / 2, 0.15f},
                                            Vec3{kBoothWidth + 0.2f, kBackHeight, 0.3f});
    // Its foot lies 0.75 north of the hero's feet, which is 15 depth steps, so the panel stays
    // behind the hero and its halo.
    auto* panel = Upright(back, engine::Shape::Box, kBoothWidth + 0.2f, 0.3f, kBackHeight, colour,
                          YardDrawOrder(at.z + kPlinthDepth));
    panel->outlineWidth = 2;
    panel->outlineColor = kInk;
    // Has no renderer; it only marks the point near the panel's drawn top that the level label
    // follows.
    GameObject* sign = Child(rt, back, "Sign", {0, kBackHeight, kBackHeight * Y::kLean - 0.25f});

    // The hero: the form's own drawing, idling as it does at a race's start, in front of a halo in its
    // level's colour, facing the middle path; a hero with an extra item holds it up on a staff before it.
    const RunnerType form = RunnerTypeOf(data.Type()).value_or(RunnerType::_Miles);
    // Draw orders need the z in the world, while the hero's own position below is relative to the
    // stand.
    const float feetZ = at.z + kHeroFeetZ;
    const bool facesLeft = at.x > 0;
    // Halo, figure, item and effects hang under this object, so the clips scale them together and
    // hiding it hides them all, which in turn brings up the padlock.
    GameObject* hero = Child(rt, stand, "Hero", {0, 0.8f, kHeroFeetZ});
    GameObject* halo = Child(rt, hero, "Halo", {0, 0, kHaloRise});
    // Layers of the hero share one depth step through their bias: halo 0, its inside and the
    // footing 1, figure 2, item 3. There is no room for a fifth layer.
    auto* skin = Paint(halo, engine::Shape::Sphere, {kHaloDiameter, 0.02f, kHaloDiameter},
                       data.skin.ToColor(), YardDrawOrder(feetZ, 0));
    skin->outlineWidth = 3;
    skin->outlineColor = kInk;
    // The ring's width comes off on both sides: 1.5 - 2 * 0.14 leaves a disc 1.22 across.
    const float inside = kHaloDiameter - 2 * kHaloRing;
    Paint(Child(rt, halo, "Inside", {}), engine::Shape::Sphere, {inside, 0.02f, inside}, kHaloInside,
          YardDrawOrder(feetZ, 1));
    GameObject* footing = Child(rt, hero, "Footing", {});
    // Turns the capsule on its side, so it lies along x as a shadow under the feet.
    footing->transform().SetLocalEulerAngles({0, 0, 90});
    Paint(footing, engine::Shape::Capsule, {0.22f, 0.75f, 0.22f}, kShadow, YardDrawOrder(feetZ, 1));
    GameObject* figure = Child(rt, hero, "Figure", {});
    auto* drawing = figure->AddComponent<engine::ArtRenderer>();
    auto* look = figure->AddComponent<RunnerLook>();
    look->type = form;
    look->art = drawing;
    // Must follow the type and drawing set above and come before the resize, which divides by the
    // drawing's height. A form 1 unit high is multiplied by 1.3 in both directions; one of 1.6
    // would give 0.81 and keeps factor 1.
    look->Setup();
    // The smallest form is grown enough to fill its halo; the rest stand as tall as they race.
    drawing->size = drawing->size * std::max(1.f, kHeroLeastHeight / drawing->size.y);
    // Booths on the right face left and the others face right, so both columns look towards the
    // path.
    drawing->flipX = facesLeft;
    drawing->sortingOrder = YardDrawOrder(feetZ, 2);
    // Each booth starts 1.3 further into the cycle than the one before, so the heroes do not
    // breathe in step. It scales the figure while the clips scale the hero above it, so neither
    // overwrites the other.
    figure->AddComponent<IdleBreath>()->phase = 1.3f * static_cast<float>(index);
    container->containerDisplay.model = hero;
    container->containerDisplay.skin = skin;
    // The item's colour is read through uniqueItemMaterial, so this check must come first. Without
    // an item, additionalSkin stays unset.
    if (data.HasUniqueItem()) {
        GameObject* item = Child(rt, hero, "Item", {facesLeft ? -kItemX : kItemX, 0, 0});
        // The staff's centre is raised by half its length, so its foot stands at the item's
        // position.
        auto* staff = Paint(item, engine::Shape::Box, {0.08f, 0.05f, kItemHeight}, kStaff,
                            YardDrawOrder(feetZ, 3), {0, 0, kItemHeight / 2});
        staff->outlineWidth = 2;
        staff->outlineColor = kInk;
        GameObject* orb = Child(rt, item, "Orb", {0, 0, kItemHeight + 0.08f});
        auto* extra = Paint(orb, engine::Shape::Sphere, {0.34f, 0.05f, 0.34f},
                            data.uniqueItemMaterial->ToColor(), YardDrawOrder(feetZ, 3));
        extra->outlineWidth = 2;
        extra->outlineColor = kInk;
        container->containerDisplay.additionalSkin = extra;
    }
    container->containerAnimation = BoothClips(*hero);
    // This effect loops and runs until it is stopped; the upgrade and level-up effects play
    // through once per start.
    container->containerPfx = Effect(rt, hero, "ContainerPfx", {0, 1, 0.8f}, 1.2f, true, kGold, 0.45f);
    container->upgradePfx =
        Effect(rt, hero, "UpgradePfx", {0, 1, 0.8f}, 0.35f, false, {0.6f, 1, 0.6f, 1}, 0.4f);
    container->levelUpPfx =
        Effect(rt, hero, "LevelUpPfx", {0, 1, 0.8f}, 0.8f, false, {1, 0.95f, 0.4f, 1}, 0.8f);

    // A padlock shows in a booth that is still locked.
    GameObject* lock = Child(rt, stand, "Lock", {0, 1, kHeroFeetZ});
    // The body lies over the lower half of this disc, which is centred on the body's top edge at
    // 0.5, so an arch remains visible above.
    auto* shackle = Paint(lock, engine::Shape::Sphere, {0.55f, 0.1f, 0.55f}, kLock,
                          YardDrawOrder(at.z + kHeroFeetZ, 1), {0, 0, 0.5f});
    auto* lockBody = Paint(lock, engine::Shape::Box, {0.8f, 0.1f, 0.6f}, kLock,
                           YardDrawOrder(at.z + kHeroFeetZ, 2), {0, 0.1f, 0.2f});
    lockBody->outlineWidth = 2;
    lockBody->outlineColor = kInk;
    auto* lockSign = lock->AddComponent<LockedSign>();
    // The padlock hangs under the stand, beside the hero, and so stays active while the hero is
    // not.
    lockSign->watched = hero;
    lockSign->renderers = {shackle, lockBody};

    container->levelText = LevelSign(labels, sign, index);
    // The label lives in another canvas and would stay on screen if only the booth were switched
    // off.
    container->hideOnDisable = {padGlow, &container->levelText->gameObject()};

    // The height matters as well as the place: a camera with HeightZoom that is put here takes its
    // zoom from it.
    GameObject* point = Child(rt, stand, "CameraPoint", {0, Y::kFocusHeight, kViewPointZ});
    point->transform().SetLocalEulerAngles({60, 0, 0});
    container->containerCameraPoint = point;
    return container;
}

// ---- the screens ----

constexpr float kCardWalkingY = 730, kCardViewingY = 560;

// The meta yard's buttons, bound to the meta manager's handlers; callers keep the object.
GameObject* HandlerButton(engine::Transform& parent, std::string label, const char* handler, Vec2 anchor,
                          Vec2 size, Vec2 position, Color color, int fontSize, engine::Ref<MetaManager> meta,
                          void (MetaManager::*method)()) {
    // The qualifier is needed: the plain name would find this function instead of the shared
    // builder.
    return &UiBuild::HandlerButton(parent, std::move(label), handler, anchor, size, position, color, fontSize, meta,
                                   method)
                ->gameObject();
}

// A toast that rises a little, fades and removes itself.
ObjectTemplate ToastTemplate(Color background) {
    // Returns a recipe, not an object: each call builds a new toast under the given parent. The
    // colour is copied into it, so the recipe can outlive this function.
    return [background](engine::Transform* parent) {
        GameObject* go = engine::UI::CreateObject("Toast", parent);
        Place(*go, kCentre, {860, 120}, {});
        auto* image = go->AddComponent<engine::Image>();
        image->color = background;
        image->sprite = "Panel";
        // Together with the canvas group's setting below, this lets taps pass through to the
        // buttons under the toast.
        image->raycastTarget = false;
        auto* group = go->AddComponent<engine::CanvasGroup>();
        group->blocksRaycasts = false;
        auto* toast = go->AddComponent<Toast>();
        toast->message = Label(go->transform(), "Message", "", kCentre, {840, 110}, {}, 52);
        constexpr float kShown = 1.6f;
        auto* clip = go->AddComponent<engine::Animation>();
        clip->playAutomatically = true;
        engine::Ref<Toast> self(toast);
        // The event at the clip's end is what removes the toast. The reference is checked because
        // the toast may be gone by then.
        clip->AddClip("Toast", kShown).AddEvent(kShown, [self] {
            if (Toast* t = self.Get()) t->SelfDestruct();
        });
        engine::RectTransform* rect = engine::RectTransform::Of(*go);
        engine::Ref<engine::CanvasGroup> fade(group);
        // Rises 60 units, quickly at first: 45 of them by half time. Alpha is clamped to 1 until
        // 1.2 seconds, is 0.5 at 1.4 and reaches 0 at 1.6, just as the removal event comes.
        AddRewardClipPose(*go, *clip, [rect, fade](std::string_view, float t) {
            rect->SetAnchoredPosition(
                {0, 60 * engine::EaseValue(engine::Ease::OutQuad, engine::Clamp01(t / kShown))});
            if (engine::CanvasGroup* g = fade.Get()) g->alpha = engine::Clamp01((kShown - t) / 0.4f);
        });
        return go;
    };
}

engine::Animation* InfoCardClips(GameObject& card) {
    auto* clips = card.AddComponent<engine::Animation>();
    clips->playAutomatically = false;
    constexpr float kSlide = 0.35f;
    clips->AddClip(MetaManager::kInfoBaseOut, kSlide);
    clips->AddClip(MetaManager::kInfoBaseIn, kSlide);
    engine::RectTransform* rect = engine::RectTransform::Of(card);
    // The two clips run the same path in opposite directions, and any name other than kInfoBaseIn
    // counts as out. Halfway through the way in, k is 0.75 and the card is at 730 - 127.5 = 602.5.
    // Each clip starts from its own end, so playing one from the wrong end makes the card jump.
    AddRewardClipPose(card, *clips, [rect](std::string_view name, float t) {
        const float k = engine::EaseValue(engine::Ease::OutQuad, engine::Clamp01(t / kSlide));
        const bool in = name == MetaManager::kInfoBaseIn;
        const float from = in ? kCardWalkingY : kCardViewingY, to = in ? kCardViewingY : kCardWalkingY;
        rect->SetAnchoredPosition({0, engine::Lerp(from, to, k)});
    });
    return clips;
}

// Builds the hero card and stores its parts in the manager, with the texts left blank. The card's
// parts are its children, so they slide with it.
void BuildInfoPanel(MetaManager& meta, engine::Transform& canvas) {
    engine::Ref<MetaManager> ref(&meta);
    GameObject* panel = Group(canvas, "InfoPanel");
    meta.infoPanel = panel;
    meta.infoPanelCanvasGroup = panel->AddComponent<engine::CanvasGroup>();
    engine::Image* card =
        Box(panel->transform(), "InfoPanelBase", kBottom, {1000, 440}, {0, kCardWalkingY}, kCard);
    // The card was placed at kCardWalkingY, the height from which the way in starts and at which
    // the way out ends.
    meta.infoPanelBase = InfoCardClips(card->gameObject());
    engine::Transform& c = card->transform();

    engine::Image* portrait = Box(c, "DisplayImage", kCentre, {270, 340}, {-335, 0}, kWhite, "HeroPortrait");
    meta.displayImage = portrait;
    // The hero as it races, in the drawing's own proportions (3 wide to 4 high), on a pale oval as in its
    // booth: the card around it wears the level's colour.
    Box(portrait->transform(), "Backdrop", kCentre, {226, 300}, {0, 0}, kHaloInside, "Round");
    meta.displayFigure = Box(portrait->transform(), "Figure", kCentre, {210, 280}, {0, 0}, kWhite, "");

    meta.displayName = Label(c, "DisplayName", "", kCentre, {620, 80}, {150, 160}, 60, kGold);
    meta.currentLevel = Label(c, "CurrentLevel", "", kCentre, {620, 60}, {150, 95}, 46);
    // The back is 600 by 44 and the fill 592 by 36, which leaves an edge of 4 units all round.
    Box(c, "ProgressBack", kCentre, {600, 44}, {150, 40}, {0.2f, 0.24f, 0.36f, 1});
    engine::Image* fill = engine::UI::CreateImage(c, "ProgressFill", kGreen, {592, 36});
    Place(fill->gameObject(), kCentre, {592, 36}, {150, 40});
    // The bar's progress comes from the image's fill amount, not from its width, so its ends and
    // place stay fixed.
    fill->type = engine::ImageType::Filled;
    fill->fillMethod = engine::FillMethod::Horizontal;
    fill->fillOrigin = 0;
    fill->raycastTarget = false;
    meta.progressImage = fill;
    meta.currentSpeed = Label(c, "CurrentSpeed", "", kCentre, {620, 60}, {150, -20}, 44);
    meta.nextLevelSpeed =
        Label(c, "NextLevelSpeed", "", kCentre, {620, 56}, {150, -80}, 38, {0.85f, 0.9f, 1, 1});
    meta.infoPanelViewBtn =
        HandlerButton(c, "VIEW", "OnClickViewContainerBtn", kCentre, {280, 100}, {300, -160},
                      {0.3f, 0.55f, 0.95f, 1}, 48, ref, &MetaManager::OnClickViewContainerBtn);
    panel->SetActive(false);
}

void BuildUpgradePanel(MetaManager& meta, engine::Transform& canvas) {
    engine::Ref<MetaManager> ref(&meta);
    GameObject* panel = Group(canvas, "UpgradePanel");
    meta.upgradePanel = panel;
    // Anchored at the bottom with its centre at half of its height of 860, so it stands exactly on
    // the screen's lower edge.
    engine::Image* sheet =
        Box(panel->transform(), "Sheet", kBottom, {1080, 860}, {0, 430}, {0.1f, 0.13f, 0.27f, 0.98f});
    engine::Transform& s = sheet->transform();
    engine::Image* header = Box(s, "Header", kCentre, {960, 140}, {0, 340}, {0.95f, 0.55f, 0.12f, 1}, "Header");
    Label(header->transform(), "Title", "UPGRADE NOW", kCentre, {900, 120}, {0, 4}, 76);
    Box(s, "UpgradeIcon", kCentre, {120, 120}, {-400, 140}, kWhite, "UpgradeLevel")->preserveAspect = true;
    Label(s, "Caption", "Watch an ad to reach the next level:", kCentre, {980, 60}, {0, 240}, 42,
          {0.85f, 0.9f, 1, 1});
    meta.upgradeDescription = Label(s, "UpgradeDescription", "", kCentre, {900, 110}, {0, 140}, 88);
    GameObject* watch = HandlerButton(s, "WATCH AD", "OnClickRewardedUpgradeBtn", kCentre, {620, 170}, {0, -40},
                                      kGreen, 64, ref, &MetaManager::OnClickRewardedUpgradeBtn);
    IconBeforeLabel(*watch->GetComponent<engine::Button>(), "Ad", {96, 64});
    HandlerButton(s, "No thanks", "OnClickUpgradePanelNoThanksBtn", kCentre, {420, 110}, {0, -240},
                  {0.32f, 0.34f, 0.42f, 1}, 44, ref, &MetaManager::OnClickUpgradePanelNoThanksBtn);
    // Hidden once complete; the references stored in the manager still reach the inactive panel
    // and its parts.
    panel->SetActive(false);
}

void BuildMenuPanel(MetaManager& meta, engine::Transform& canvas) {
    engine::Ref<MetaManager> ref(&meta);
    GameObject* menu = Group(canvas, "MenuPanel");
    meta.menuPanel = menu;
    engine::Transform& m = menu->transform();

    // Between the home button and the coin counter.
    Label(m, "Title", "HERO YARD", kTop, {420, 100}, {-40, -95}, 56);
    engine::Image* coins =
        Box(m, "CoinCounter", kTopRight, {330, 110}, {-195, -95}, {0.08f, 0.1f, 0.2f, 0.85f}, "CounterPill");
    meta.currencyIcon = Box(coins->transform(), "CurrencyIcon", kCentre, {96, 96}, {-115, 2}, kGold, "Coin");
    meta.currencyIcon->preserveAspect = true;
    // The pointer kept here is the label that Bold passes back, so later changes of the count
    // reach the same text.
    meta.currencyCount = Bold(Label(coins->transform(), "CurrencyCount", "0", kCentre, {220, 90}, {40, 0}, 60));
    // Sits right below the counter: centres 130 apart with heights of 110 leave a gap of 20.
    meta.coinsAdBtn =
        HandlerButton(m, "+500", "OnClickWatchAdForFreeCoinsBtn", kTopRight, {330, 110}, {-195, -225},
                      {0.96f, 0.55f, 0.12f, 1}, 50, ref, &MetaManager::OnClickWatchAdForFreeCoinsBtn);
    IconBeforeLabel(*meta.coinsAdBtn->GetComponent<engine::Button>(), "Ad", {78, 52});
    meta.homeBtn = HandlerButton(m, "HOME", "OnClickHomeBtn", kTopLeft, {240, 110}, {150, -95},
                                 {0.3f, 0.34f, 0.48f, 1}, 46, ref, &MetaManager::OnClickHomeBtn);
    IconBeforeLabel(*meta.homeBtn->GetComponent<engine::Button>(), "Home", {52, 52}, kWhite, 10);

    engine::Image* bannerBox = Box(m, "TutorialItems", kTop, {960, 90}, {0, -340}, kGold, "Ribbon");
    GameObject* banner = &bannerBox->gameObject();
    Label(banner->transform(), "Text", "Walk onto a booth to meet its hero", kCentre, {940, 80}, {}, 44,
          kInk);
    banner->SetActive(false);
    meta.tutorialItems = banner;

    // The joystick: the window steers by dragging here (or anywhere off the buttons); scripts set its axes.
    GameObject* stick = engine::UI::CreateObject("Joystick", &m);
    // Covers heights 120 to 460 above the lower edge; the hint below starts at 465, just clear of
    // it.
    Place(*stick, kBottom, {340, 340}, {0, 290});
    Box(stick->transform(), "Base", kCentre, {340, 340}, {}, {1, 1, 1, 0.28f}, "JoystickBase");
    engine::Image* knob =
        Box(stick->transform(), "Knob", kCentre, {140, 140}, {}, {1, 1, 1, 0.8f}, "JoystickKnob");
    stick->AddComponent<JoystickView>()->knob = engine::RectTransform::Of(knob->gameObject());
    // The manager gets the whole joystick, so base and knob are shown and hidden together.
    meta.inputCanvas = stick;

    engine::Image* hint = Box(m, "Tutorial", kBottom, {560, 90}, {0, 510}, {0, 0, 0, 0.55f}, "CounterPill");
    Label(hint->transform(), "Text", "DRAG TO WALK", kCentre, {540, 80}, {}, 48);
    hint->gameObject().SetActive(false);
    meta.tutorial = &hint->gameObject();

    GameObject* race = HandlerButton(m, "RACE!", "OnClickRaceBtn", kBottomRight, {300, 160}, {-180, 150},
                                     kGreen, 64, ref, &MetaManager::OnClickRaceBtn);
    // Hidden from the start, as are the hint, the banner and the two view buttons; the manager
    // holds the references needed to show them.
    race->SetActive(false);
    meta.raceBtn = race;

    // The view's buttons stay with the menu, not the info panel: walking out of the booth hides the panel
    // but must leave the way back.
    meta.infoPanelBackBtn =
        HandlerButton(m, "BACK", "OnClickCloseContainerViewBtn", kBottom, {380, 150}, {-270, 170},
                      {0.3f, 0.34f, 0.48f, 1}, 56, ref, &MetaManager::OnClickCloseContainerViewBtn);
    IconBeforeLabel(*meta.infoPanelBackBtn->GetComponent<engine::Button>(), "Back", {60, 60});
    // Spans -60 to 440 across, next to the back button's -460 to -80, so the two can show together
    // without touching.
    meta.infoPanelUpgradeBtn =
        HandlerButton(m, "UPGRADE", "OnClickUpgradeModelBtn", kBottom, {500, 150}, {190, 170}, kGreen, 60,
                      ref, &MetaManager::OnClickUpgradeModelBtn);
    meta.infoPanelBackBtn->SetActive(false);
    meta.infoPanelUpgradeBtn->SetActive(false);
}

CoinsAnimation* BuildCoinsAnimation(engine::Transform& canvas) {
    GameObject* root = Group(canvas, "CoinsAnimation");
    auto* coins = root->AddComponent<CoinsAnimation>();
    GameObject* burst = engine::UI::CreateObject("Burst", &root->transform());
    coins->burst = Place(*burst, kCentre, {10, 10}, {});
    // The icons are made once, inactive, and kept in burstIcons, so there are as many as one
    // transfer uses and none has to be created during play.
    for (int i = 0; i < CoinsAnimation::kIconsPerTransfer; ++i) {
        engine::Image* icon =
            Box(burst->transform(), fmt::format("Coin{}", i), kCentre, {72, 72}, {}, kGold, "Coin");
        icon->gameObject().SetActive(false);
        coins->burstIcons.emplace_back(icon);
    }
    coins->BurstSound = Sound(root, engine::AudioClip::Sweep("MetaCoinsBurst", 500, 900, 0.15f, 0.2f));
    coins->PickSound = Sound(
        root, engine::AudioClip::Tone("MetaCoinPick", 1900, 0.04f, engine::ToneSegment::Wave::Sine, 0.2f));
    return coins;
}

}  // namespace

// Puts the whole scene together and returns its manager. The manager is created before the booths
// and screens because they are stored in its fields or bind their buttons to it.
MetaManager* BuildMetaScene(engine::Runtime& rt) {
    // The yard lies on x and z with y as height, so the physics plane is set before the first
    // collider is made.
    if (engine::Scene* scene = rt.ActiveScene())
        engine::Physics::SetScenePlane(*scene, engine::PhysicsPlane::XZ);
    // Walls, gems and the detector's mask use these layers, so they are registered before any of
    // them is built.
    GameLayers::Register();

    // The character and its cameras first: their late updates place the cameras before labels follow them.
    const Character character = BuildCharacter(rt);
    GameObject* yard = Child(rt, nullptr, "Yard", {});
    BuildGrounds(rt, yard);
    BuildWalls(rt, yard);
    BuildPickups(rt, yard);
    BuildProps(rt, yard);

    // Level labels are on a canvas of lower order than the menus, so panels cover them.
    engine::Canvas* labels = engine::UI::CreateCanvas("MetaWorldLabels", 5);
    engine::Canvas* canvas = engine::UI::CreateCanvas("MetaCanvas", 10);
    GameObject* host = rt.CreateObject("MetaManager");
    auto* meta = host->AddComponent<MetaManager>();

    int index = 0;
    for (ModelType type : kAllModelTypes) {
        // The content check at launch makes sure every hero reads; a test content tree may lack some.
        if (ModelContainerDataSO* data = ModelContainerDataLibrary::Current().Get(type))
            meta->allContainers.emplace_back(BuildBooth(rt, yard, labels->transform(), index, *data));
        // Counts heroes without a record too, so the rest keep their places, names and colours: if
        // index 1 is missing, the right side of the first row stays empty and index 2 still opens
        // the second row.
        ++index;
    }
    meta->playerController = character.player;
    meta->containerFocusCamera = character.focus;
    meta->upgradeCamera = character.upgrade;

    BuildMenuPanel(*meta, canvas->transform());
    BuildInfoPanel(*meta, canvas->transform());
    BuildUpgradePanel(*meta, canvas->transform());
    // The result is not kept here; the component lives on under the canvas.
    BuildCoinsAnimation(canvas->transform());
    // Toasts are placed at the centre of this object, so moving it moves the spot where they
    // appear, 330 above the middle of the screen.
    GameObject* toasts = engine::UI::CreateObject("ToastParent", &canvas->transform());
    Place(*toasts, kCentre, {10, 10}, {0, 330});
    meta->toastParent = toasts;
    // Red for a refusal or notice and green for a purchase; apart from the colour the two recipes
    // are the same.
    meta->toastDialouge = ToastTemplate({0.75f, 0.16f, 0.2f, 0.95f});
    meta->toastPurchase = ToastTemplate({0.16f, 0.6f, 0.3f, 0.95f});

    // Each sound gets its own source on the manager's object, so one can start while another still
    // plays.
    meta->upgradeSfx = Sound(
        host, engine::AudioClip::Tone("MetaUpgrade", 660, 0.12f, engine::ToneSegment::Wave::Triangle, 0.3f));
    meta->levelUpSfx = Sound(host, engine::AudioClip::Sweep("MetaLevelUp", 520, 1560, 0.5f, 0.35f));
    meta->containerSfx = Sound(host, engine::AudioClip::Sweep("MetaContainer", 300, 720, 0.3f, 0.3f));
    return meta;
}

// Builds nothing yet: the scene builder runs when the meta scene is loaded, so this has to be
// called before that. It also installs HeroRecordForForm as the way for other code to look up the
// hero record of a form.
void RegisterMetaContent(engine::Runtime&) {
    AddSceneBuilder(Scenes::Meta, [](engine::Runtime& rt) { BuildMetaScene(rt); });
    SetHeroRecordLookup(&HeroRecordForForm);
}

}  // namespace shiftrace
