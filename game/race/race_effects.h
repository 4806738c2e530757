#pragma once
#include "engine/math.h"

namespace engine {
class ParticleSystem;
}  // namespace engine

namespace shiftrace {

// The race's particle looks, one per effect, so every runner and test shares the same settings.
namespace RaceEffects {
void TransformationPuff(engine::ParticleSystem& p);
void SpeedStreak(engine::ParticleSystem& p);
void BoosterTrail(engine::ParticleSystem& p);
void Confetti(engine::ParticleSystem& p, engine::Vec3 spread);
void CoinBurst(engine::ParticleSystem& p);
void Splinters(engine::ParticleSystem& p);
}  // namespace RaceEffects

}  // namespace shiftrace
