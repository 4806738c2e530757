/*
 * The first Pick silences the collider, plays the sound, hides the key and vibrates; isPicked
 * makes later calls do nothing.
 */
#include "game/race/key_pickup.h"

namespace shiftrace {

void KeyPickup::Pick() {
    if (isPicked) return;
    isPicked = true;
    if (engine::Collider* c = m_collider.Get()) c->SetEnabled(false);
    if (engine::AudioSource* s = sfx.Get()) s->Play();
    if (engine::GameObject* g = gfx.Get()) g->SetActive(false);
    if (RaceKeyVibration* v = RaceKeyVibration::Current()) v->VibrateOnKeyPickup();
}

}  // namespace shiftrace
