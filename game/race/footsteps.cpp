/*
 * Plays one foot's sound per call; an unset source stays silent.
 */
#include "game/race/footsteps.h"

namespace shiftrace {

void Footsteps::OnFootstep(int index) {
    engine::AudioSource* foot = index == 0 ? rightFoot.Get() : leftFoot.Get();
    if (foot) foot->Play();
}

}  // namespace shiftrace
