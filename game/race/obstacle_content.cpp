/*
 * Attaches behaviour to the race's props and builds the AI opponents, the key display and the
 * drones' follow setup. RegisterAiContent is the entry: it registers the opponent template and the
 * prop builders at once, and leaves a scene builder that runs BuildAiRace for the gameplay scene.
 * The prop builders expect an object whose renderers, colliders and named children already exist,
 * and connect its trigger volumes to handlers on the component they add. Those handlers hold an
 * engine::Ref and test it before use. BuildOpponent assembles a runner body with its puff and ice
 * effects and hands them to RunnerAi.
 */
#include "game/feedback/game_sounds.h"
#include "game/feedback/audio_manager.h"
#include "game/race/obstacle_content.h"

#include <fmt/format.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "engine/animation.h"
#include "engine/audio.h"
#include "engine/physics.h"
#include "engine/render.h"
#include "engine/resources.h"
#include "engine/ui.h"
#include "game/flow/scenes.h"
#include "game/race/drone_follow.h"
#include "game/race/enemy_controller.h"
#include "game/race/event_trigger_3d.h"
#include "game/race/key_pick_screen_anim_helper.h"
#include "game/race/key_pickup.h"
#include "game/race/level_props.h"
#include "game/race/race_content.h"
#include "game/race/race_effects.h"
#include "game/race/runner_controller_manager.h"
#include "game/race/water_displacement.h"

namespace shiftrace {

namespace {

using engine::Color;
using engine::GameObject;
using engine::Vec2;
using engine::Vec3;

// Gives null both when the child is absent and when it has no collider; TriggerOn accepts that
// null, so a prop lacking a volume merely gets no handler for it.
engine::Collider* ColliderOf(GameObject& prop, std::string_view child) {
    engine::Transform* t = prop.transform().Find(child);
    return t ? t->gameObject().GetComponent<engine::Collider>() : nullptr;
}

// An array in the prop replaces the fallback entirely, and its non-string entries are dropped:
// ["Player", 3] gives just "Player", and an empty array gives no tags rather than the fallback. A
// value that isn't an array counts as absent.
std::vector<std::string> TagsOf(const nlohmann::json& prop, std::vector<std::string> fallback) {
    auto it = prop.find("tagsToCompare");
    if (it == prop.end() || !it->is_array()) return fallback;
    std::vector<std::string> tags;
    for (const nlohmann::json& t : *it)
        if (t.is_string()) tags.push_back(t.get<std::string>());
    return tags;
}

// Puts the event trigger on the collider's own object, which may be a child of the prop, and
// returns it so the caller can add handlers.
EventTrigger3D* TriggerOn(engine::Collider* volume, std::vector<std::string> tags) {
    if (!volume) return nullptr;
    auto* trigger = volume->gameObject().AddComponent<EventTrigger3D>();
    trigger->tagsToCompare = std::move(tags);
    return trigger;
}

// Idle -> Attack -> Idle on "Attack"; "Death" from anywhere, and it stays dead.
void ConfigureEnemyAnimator(engine::Animator& a) {
    a.AddTrigger(std::string(EnemyController::AttackAnimationString));
    a.AddTrigger(std::string(EnemyController::DeathAnimationString));
    a.AddState("Idle");
    a.AddState("Attack", 0.8f, false);
    a.AddState("Death", 1.f, false);
    a.AddTransition("Idle", "Attack").If(EnemyController::AttackAnimationString);
    a.AddTransition("Attack", "Idle").AfterExitTime(1);
    a.AddAnyStateTransition("Death").If(EnemyController::DeathAnimationString);
}

// Two volumes drive one EnemyController: entering AttackTrigger leads to the attack, entering
// DeathTrigger to the death. Both get the same tags, while flashOnly picks a different attack
// method and adds a form check before the death.
void BuildEnemy(GameObject& go, const nlohmann::json& prop) {
    auto* enemy = go.AddComponent<EnemyController>();
    if (engine::Transform* gfx = go.transform().Find("Gfx")) enemy->gfx = &gfx->gameObject();
    enemy->sfx = go.AddComponent<engine::AudioSource>();
    RouteToSfx(*enemy->sfx);
    auto* animator = go.AddComponent<engine::Animator>();
    ConfigureEnemyAnimator(*animator);
    enemy->animator = animator;
    engine::Collider* death = ColliderOf(go, "DeathTrigger");
    enemy->death_trigger = death;

    // A flashOnly that is present but not a boolean throws here. LevelPropRegistry::Build catches
    // it, and the enemy then keeps the components added above but has no trigger handlers.
    const bool flashOnly = prop.value("flashOnly", false);
    const std::vector<std::string> tags = TagsOf(prop, {"Player", std::string(kAiRunnerTag)});
    engine::Ref<EnemyController> self(enemy);
    if (EventTrigger3D* attack = TriggerOn(ColliderOf(go, "AttackTrigger"), tags)) {
        attack->OnEnter.emplace_back([self, flashOnly](engine::Collider& other) {
            if (!self) return;
            if (flashOnly) self->Flash_PlayerAttackAnimation(other);
            else self->PlayerAttackAnimation(other);
        });
    }
    if (EventTrigger3D* dies = TriggerOn(death, tags)) {
        dies->OnEnter.emplace_back([self, flashOnly](engine::Collider& other) {
            if (!self) return;
            // An enemy only the Flash form fights stays standing for everyone else.
            if (flashOnly) {
                // The form is looked up at the moment of contact, from the collider that entered;
                // one without a runner model is treated like any form other than Flash.
                RunnerData* model = EnemyController::RunnerModelOf(other);
                if (!model || model->TypeIs() != RunnerType::Flash) return;
            }
            self->EnemyDeathAnimation(other);
        });
    }
}

// The trigger volume is the collider on the prop itself, not on a child. The default tag list
// leaves out kAiRunnerTag, so opponents take keys only where the level's tagsToCompare names them.
void BuildKey(GameObject& go, const nlohmann::json& prop) {
    auto* key = go.AddComponent<KeyPickup>();
    if (engine::Transform* gfx = go.transform().Find("Gfx")) key->gfx = &gfx->gameObject();
    key->sfx = go.AddComponent<engine::AudioSource>();
    key->sfx->clip = GameSounds::KeyPickup();
    RouteToSfx(*key->sfx);
    key->m_collider = go.GetComponent<engine::Collider>();
    engine::Ref<KeyPickup> self(key);
    if (EventTrigger3D* trigger = TriggerOn(key->m_collider.Get(), TagsOf(prop, {"Player"}))) {
        trigger->OnEnter.emplace_back([self](engine::Collider&) {
            // Without the isPicked test, a second entry into the same key would advance the widget
            // again and show a key too many.
            if (!self || self->isPicked) return;
            self->Pick();
            // The widget's own state says how many keys it shows; the next icon is the new key.
            if (auto* widget = self->runtime().FindObjectOfType<KeyPickScreenAnimHelper>(true)) {
                widget->Startup(widget->KeytoShow + 1);
                widget->ShowKey();
            }
        });
    }
}

void BuildWaterSurface(GameObject& go, const nlohmann::json& prop) {
    auto* water = go.AddComponent<PelmoraBonus::WaterDisplacement>();
    water->m_renderer = go.GetComponent<engine::ShapeRenderer>();
    // The component's own scrollSpeed serves as the default, so a level that omits the field
    // leaves it unchanged.
    water->scrollSpeed = prop.value("scrollSpeed", water->scrollSpeed);
}

// Drones ride on the player's runner as children; they follow an anchor there instead, so they trail the runner.
class DroneRig : public engine::Component {
public:
    float maxSpeed = 40;
    float smoothTime = 0.15f;  // lags about a unit behind its place at a run

    // Swaps each parented drone for an anchor at the same place and lets the drone chase that
    // anchor. Drones that are gone, have no parent or already have a DroneFollow are skipped, so a
    // drone is never set up twice.
    void Start() override {
        RunnerControllerManager* player = RunnerControllerManager::Instance();
        if (!player) return;
        for (std::size_t i = 0; i < player->allDrones.size(); ++i) {
            GameObject* drone = player->allDrones[i].Get();
            if (!drone || !drone->parentObject() || drone->GetComponent<DroneFollow>()) continue;
            GameObject* anchor = runtime().CreateObject(fmt::format("DroneAnchor{}", i), &drone->parentObject()->transform());
            // The local position must be copied before the drone is detached: without a parent,
            // its local position would no longer be relative to the runner.
            anchor->transform().localPosition = drone->transform().localPosition;
            drone->transform().SetParent(nullptr, true);
            auto* follow = drone->AddComponent<DroneFollow>();
            follow->target = anchor;
            follow->maxSpeed = maxSpeed;
            follow->smoothTime = smoothTime;
        }
    }
};

// Shards fly off the ice as it breaks: the break state of the ice's animator starts the burst.
class IceShatter : public engine::Component {
public:
    engine::Ref<engine::Animator> animator;
    engine::Ref<engine::ParticleSystem> shards;

    // Plays the burst only on the frame where the break state is first seen, since Update sees
    // that state for many frames in a row. A missing or inactive animator counts as not breaking,
    // which also readies the next burst.
    void Update() override {
        static const int breakState = engine::Animator::StringToHash("Break");
        const engine::Animator* a = animator.Get();
        const bool breaking = a && a->isActiveAndEnabled() && a->CurrentStateHash() == breakState;
        if (breaking && !wasBreaking_)
            if (engine::ParticleSystem* p = shards.Get()) p->Play();
        wasBreaking_ = breaking;
    }

private:
    bool wasBreaking_ = false;
};

// The one burst of 14 fills maxParticles exactly, so raising the burst means raising both. The end
// colour differs from the start only in alpha, so shards fade out instead of vanishing. Reserve
// comes last, once maxParticles is set.
void IceShards(engine::ParticleSystem& p) {
    p.art = "Effects/IceShard";
    p.maxParticles = 14;
    p.bursts = {{0.f, 14}};
    p.startLifetime = 0.7f;
    p.lifetimeSpread = 0.25f;
    p.startSpeed = 4.5f;
    p.speedSpread = 0.4f;
    p.direction = {0, 1, 0};
    p.spreadAngle = 70;
    p.gravity = {0, -14, 0};
    p.emitBox = {0, 0.8f, 0.45f};
    p.startSize = 0.32f;
    p.endSize = 0.2f;
    p.sizeSpread = 0.35f;
    p.startRotationSpread = 180;
    p.angularSpeedSpread = 400;
    p.startColor = {1, 1, 1, 1};
    p.endColor = {1, 1, 1, 0};
    p.Reserve();
}

// Builds the three key icons and leaves both them and their parent switched off. Their order in
// KeyObjects runs from left to right.
KeyPickScreenAnimHelper* BuildKeyWidget(engine::Runtime&) {
    engine::Canvas* canvas = engine::UI::CreateCanvas("KeyCanvas", 6);
    GameObject* widget = engine::UI::CreateObject("KeyPickScreen", &canvas->transform());
    auto* rect = engine::RectTransform::Of(*widget);
    rect->SetAnchors({1, 1}, {1, 1});
    rect->SetSizeDelta({300, 100});
    rect->SetAnchoredPosition({-180, -240});
    auto* helper = widget->AddComponent<KeyPickScreenAnimHelper>();
    for (int i = 0; i < 3; ++i) {
        GameObject* icon = engine::UI::CreateObject(fmt::format("Key{}", i), &widget->transform());
        auto* r = engine::RectTransform::Of(*icon);
        r->SetSizeDelta({80, 80});
        // Centres the row on the widget: i = 0, 1, 2 gives x = -95, 0, 95. Icons 80 wide leave
        // gaps of 15 and span 270 of the widget's 300.
        r->SetAnchoredPosition({static_cast<float>(i - 1) * 95.f, 0});
        auto* image = icon->AddComponent<engine::Image>();
        image->sprite = "Key";
        image->color = {1.f, 0.78f, 0.18f, 1};  // gold, so a key reads on sky and clouds alike
        image->raycastTarget = false;
        icon->SetActive(false);
        helper->KeyObjects.emplace_back(icon);
    }
    widget->SetActive(false);
    return helper;
}

}  // namespace

// Builds a whole opponent under the given parent and returns its RunnerAi. The puff and ice
// objects are children of the body, so they move with it.
RunnerAi* BuildOpponent(engine::Runtime& rt, engine::Transform* parent) {
    RunnerRig rig = BuildRunnerRig(rt, "RunnerAi", {0, 0, 0}, parent);
    GameObject* body = rig.root;
    body->tag = std::string(kAiRunnerTag);
    auto* ai = body->AddComponent<RunnerAi>();
    ai->runner = rig.runner;
    rig.checker->runnerAiScript = ai;
    for (RunnerData* m : rig.models) {
        ai->allRunners.emplace_back(m);
        // The first _Miles model found is kept; later ones still join allRunners but don't replace
        // it.
        if (!ai->miles && m->TypeIs() == RunnerType::_Miles) ai->miles = m;
    }

    // A burst that plays whenever the object is switched on; the shape only gives the specks their colour.
    GameObject* puff = RaceChild(rt, body, "ChangePuff", {0, 0.7f, 0});
    RacePaint(puff, engine::Shape::Sphere, {1.6f, 1.6f, 1.6f}, {1, 1, 1, 0.6f}, 7);
    puff->GetComponent<engine::ShapeRenderer>()->visible = false;
    // The particle system and the Puff state both take RunnerAi::kSetupDelay, so changing that
    // constant keeps the two in step.
    RaceEffects::TransformationPuff(*puff->AddComponent<engine::ParticleSystem>(RunnerAi::kSetupDelay, false, true));
    auto* puffAnim = puff->AddComponent<engine::Animator>();
    puffAnim->AddTrigger("Change");
    puffAnim->AddState("Idle");
    puffAnim->AddState("Puff", RunnerAi::kSetupDelay, false);
    puffAnim->AddAnyStateTransition("Puff").If("Change");
    puffAnim->AddTransition("Puff", "Idle").AfterExitTime(1);
    puffAnim->SetEnabled(false);
    puff->SetActive(false);
    ai->ChangePuffObject = puff;
    ai->ChangeAnimator = puffAnim;

    // A frozen opponent stands in a block of ice, big enough for the tallest form. It sorts with the figures,
    // just nearer the camera than its own: over its opponent, but behind a player running in a nearer lane.
    GameObject* ice = RaceChild(rt, body, "FreezeIce", {0, RunnerBody::Height / 2, 0});
    RacePaint(ice, engine::Shape::Box, {1.1f, RunnerBody::Height + 0.4f, 1.1f}, {0.7f, 0.9f, 1.0f, 0.55f}, 8)
        ->visible = false;
    auto* block = ice->AddComponent<engine::ArtRenderer>();
    block->art = "Effects/IceBlock";
    // The height follows from the width at a ratio of 190 to 120, about 2.06 for 1.3; change both
    // 1.3 values together or the picture is stretched.
    block->size = {1.3f, 1.3f * 190.f / 120.f};
    block->anchor = {0.5f, 0};
    // The ice object sits half a body height up, so this offset cancels that and puts the
    // picture's foot 0.05 below the body's origin.
    block->center = {0.3f, -RunnerBody::Height / 2 - 0.05f, 0};
    block->sortingOrder = 5;
    ice->SetActive(false);
    ai->freezePfx = ice;
    // The break effect has its own object beside FreezeIce, not under it, so switching the ice
    // block off doesn't cut the shards short.
    GameObject* iceBreak = RaceChild(rt, body, "IceBreak", {0, RunnerBody::Height / 2, 0});
    auto* breakAnim = iceBreak->AddComponent<engine::Animator>();
    breakAnim->AddTrigger("BreakIce_Kill");
    breakAnim->AddState("Idle");
    breakAnim->AddState("Break", 0.5f, false);
    breakAnim->AddAnyStateTransition("Break").If("BreakIce_Kill");
    breakAnim->AddTransition("Break", "Idle").AfterExitTime(1);
    ai->freezeAnimator = breakAnim;
    auto* shards = iceBreak->AddComponent<engine::ParticleSystem>(0.1f, false, false);
    IceShards(*shards);
    auto* shatter = iceBreak->AddComponent<IceShatter>();
    shatter->animator = breakAnim;
    shatter->shards = shards;
    return ai;
}

// Makes opponents available under RunnerAiManager::kDefaultTemplate. The JSON argument is ignored:
// opponents built this way are all alike.
void RegisterOpponentTemplate(engine::Runtime& rt) {
    rt.resources().RegisterTemplate(std::string(RunnerAiManager::kDefaultTemplate),
                                    [](engine::Runtime& r, engine::Transform* parent, const nlohmann::json*) {
                                        return &BuildOpponent(r, parent)->gameObject();
                                    });
}

// Creates one spawn point per entry of kAiSlots and pairs it with that slot's think delay, so
// adding a slot adds an opponent entry. No opponent body is built here.
RunnerAiManager* BuildAiRace(engine::Runtime& rt) {
    GameObject* host = rt.CreateObject("RunnerAiManager");
    auto* manager = host->AddComponent<RunnerAiManager>();
    for (std::size_t i = 0; i < kAiSlots.size(); ++i) {
        GameObject* spawn = RaceChild(rt, host, fmt::format("AiSpawn{}", i), {});
        spawn->transform().SetPosition(kAiSlots[i].spawn);
        manager->aiRunners.push_back({spawn, kAiSlots[i].thinkDelay});
    }
    // DroneRig finds the player's runner in its own Start rather than here, so the runner needn't
    // exist yet while the scene is being built.
    host->AddComponent<DroneRig>();
    BuildKeyWidget(rt);
    return manager;
}

// Registers into the current runtime's registry, so a runtime must be current by then. Calling it
// again just replaces the same three builders.
void RegisterObstacleProps() {
    RegisterPropBuilder(std::string(PropKinds::Enemy), BuildEnemy);
    RegisterPropBuilder(std::string(PropKinds::KeyPickup), BuildKey);
    RegisterPropBuilder(std::string(PropKinds::WaterSurface), BuildWaterSurface);
}

void RegisterAiContent(engine::Runtime& rt) {
    RegisterOpponentTemplate(rt);
    RegisterObstacleProps();
    AddSceneBuilder(Scenes::Gameplay, [](engine::Runtime& r) { BuildAiRace(r); });
}

}  // namespace shiftrace
