/*
 * Plays the pickup's effects, hides its model, turns its collider off and then reports its
 * position, skipping parts that are not set.
 */
#include "game/progression/collectable.h"

namespace shiftrace {

void Collectable::Collect() {
    if (engine::ParticleSystem* p = pfx.Get()) p->Play();
    if (engine::AudioSource* s = sfx.Get()) s->Play();
    if (engine::GameObject* g = gfx.Get()) g->SetActive(false);
    if (engine::Collider* c = _collider.Get()) c->SetEnabled(false);
    if (!OnCollect.empty()) OnCollect(transform().position());
}

}  // namespace shiftrace
