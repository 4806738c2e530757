/*
 * Breaks a wooden road block once and attaches that behaviour to level props. Remove plays the
 * effects, opens the way by switching off both colliders and schedules two later steps, one that
 * throws the parts outwards and one that hides them. The registered builder finds the colliders,
 * the parts and the blast point among the prop's components and named children, and reads the
 * tuning from its JSON.
 */
#include "game/feedback/game_sounds.h"
#include "game/race/road_block_remove_script.h"

#include <nlohmann/json.hpp>

#include "engine/runtime.h"
#include "game/race/level_props.h"
#include "game/race/race_effects.h"
#include "game/race/race_services.h"

namespace shiftrace {

void RoadBlockRemoveScript::Remove() {
    // The flag is set before any callback runs, so a repeated report of the same block, or a call
    // from an OnBreak handler, does nothing.
    if (isRemoved_) return;
    isRemoved_ = true;
    if (auto* p = pfx.Get()) p->Play();
    if (auto* s = sfx.Get()) s->Play();
    if (auto* t = m_trigger.Get()) t->SetEnabled(false);
    if (auto* c = m_collider.Get()) c->SetEnabled(false);
    // Both delays count from this call, not from each other: with the defaults the parts are
    // thrown at 1 s and hidden at 2.5 s, which leaves 1.5 s of flight. A partsDisableDelay below
    // destroyFXDelay would hide them before they are thrown.
    Invoke("DestroyFXDelayed", destroyFXDelay, [this] { DestroyFXDelayed(); });
    Invoke("DisableParts", partsDisableDelay, [this] { DisableParts(); });
    if (RaceVibration* v = RaceVibration::Current()) v->VibrateOnBreakingObstacles();
    for (auto& fn : OnBreak)
        if (fn) fn();
}

void RoadBlockRemoveScript::DestroyFXDelayed() {
    const engine::Vec3 centre = explosionPoint ? explosionPoint->transform().position() : transform().position();
    for (auto& ref : breakawayParts) {
        engine::Rigidbody* part = ref.Get();
        if (!part) continue;
        // A kinematic body does not respond to forces, so it has to be released before the
        // explosion is applied.
        part->SetKinematic(false);
        if (auto* col = part->gameObject().GetComponent<engine::Collider>()) col->SetEnabled(true);
        part->AddExplosionForce(explosionForce, centre, explosionRadius, upwardModifier, engine::ForceMode::Impulse);
    }
}

void RoadBlockRemoveScript::DisableParts() {
    // The parts are deactivated rather than destroyed, so the references in the list stay usable.
    for (auto& ref : breakawayParts)
        if (engine::Rigidbody* part = ref.Get()) part->gameObject().SetActive(false);
}

void RegisterRoadBlockProp() {
    RegisterPropBuilder(std::string(PropKinds::RoadBlock), [](engine::GameObject& go, const nlohmann::json& prop) {
        auto* block = go.AddComponent<RoadBlockRemoveScript>();
        block->m_trigger = go.GetComponent<engine::Collider>();
        // A prop without this child leaves the reference empty, and Remove then skips it.
        if (engine::Transform* solid = go.transform().Find("Block"))
            block->m_collider = solid->gameObject().GetComponent<engine::Collider>();
        if (engine::Transform* point = go.transform().Find("ExplosionPoint")) block->explosionPoint = &point->gameObject();
        if (engine::Transform* parts = go.transform().Find("Parts"))
            for (std::size_t i = 0; i < parts->childCount(); ++i)
                if (auto* rb = parts->GetChild(i).gameObject().GetComponent<engine::Rigidbody>())
                    block->breakawayParts.emplace_back(rb);
        // A missing key keeps the component's default: a prop that sets only explosionForce still
        // gets a radius of 0.5.
        block->explosionForce = prop.value("explosionForce", block->explosionForce);
        block->upwardModifier = prop.value("upwardModifier", block->upwardModifier);
        block->explosionRadius = prop.value("explosionRadius", block->explosionRadius);
        block->destroyFXDelay = prop.value("destroyFXDelay", block->destroyFXDelay);
        block->partsDisableDelay = prop.value("partsDisableDelay", block->partsDisableDelay);
        auto* crack = go.AddComponent<engine::AudioSource>();
        crack->clip = GameSounds::Break();
        RouteToSfx(*crack);
        block->sfx = crack;
        // Splinters burst from the crates as they give way.
        auto* splinters = go.AddComponent<engine::ParticleSystem>(0.1f, false, false);
        RaceEffects::Splinters(*splinters);
        block->pfx = splinters;
    });
}

}  // namespace shiftrace
