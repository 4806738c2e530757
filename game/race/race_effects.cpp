/*
 * Turns a particle system the caller has already added into one of the race's effects, as plain
 * settings for its drawing, emission, motion and fade. Nothing is kept between calls, and a
 * setting not assigned here stays as the caller left it. Each function ends with Reserve, after
 * maxParticles has its value, so a new setting belongs above that call.
 */
#include "game/race/race_effects.h"

#include "engine/animation.h"

namespace shiftrace {

using engine::Vec3;

namespace RaceEffects {

void TransformationPuff(engine::ParticleSystem& p) {
    p.art = "Effects/Puff";
    p.maxParticles = 20;
    // The two bursts total 12 + 4 = 16, under the limit of 20.
    p.bursts = {{0.f, 12}, {0.08f, 4}};
    p.startLifetime = 0.34f;
    p.lifetimeSpread = 0.2f;
    p.startSpeed = 3.6f;
    p.speedSpread = 0.4f;
    p.drag = 6;
    p.emitBox = {0, 0.35f, 0.15f};
    p.startSize = 0.3f;
    p.endSize = 0.75f;
    p.sizeSpread = 0.3f;
    p.startRotationSpread = 180;
    p.angularSpeedSpread = 120;
    p.startColor = {1, 1, 1, 0.85f};
    p.endColor = {1, 1, 1, 0};
    p.worldSpace = false;  // the cloud goes along with the runner it hides
    p.Reserve();
}

void SpeedStreak(engine::ParticleSystem& p) {
    p.art = "Effects/Streak";
    p.maxParticles = 16;
    // 22 a second living 0.28 s keeps about 6 streaks alive, well within 16.
    p.emissionRate = 22;
    p.startLifetime = 0.28f;
    p.startSpeed = 2.5f;
    p.direction = {0, 0, -1};
    p.spreadAngle = 6;
    p.emitBox = {0, 0.55f, 0.1f};
    p.startSize = 0.9f;
    p.endSize = 0.4f;
    p.startColor = {1, 1, 1, 0.85f};
    p.endColor = {1, 1, 1, 0};
    p.Reserve();
}

void BoosterTrail(engine::ParticleSystem& p) {
    p.art = "Effects/Trail";
    p.maxParticles = 40;
    // About 55 x 0.5 = 28 sparks are alive at once; a higher rate or longer life needs a higher
    // limit than 40.
    p.emissionRate = 55;
    p.startLifetime = 0.5f;
    p.lifetimeSpread = 0.2f;
    p.startSpeed = 1.2f;
    p.direction = {0, 0.2f, -1};
    p.spreadAngle = 25;
    p.emitBox = {0, 0.25f, 0.05f};
    p.startSize = 0.55f;
    p.endSize = 0.1f;
    p.startColor = {0.75f, 1, 1, 1};
    p.endColor = {0.1f, 0.5f, 1, 0};
    p.Reserve();
}

// The spread becomes the emission box, so one recipe serves both a finish line and a whole view.
// Direction is left alone, while startSpeed is overwritten: a caller wanting another speed must
// set it after this call.
void Confetti(engine::ParticleSystem& p, Vec3 spread) {
    p.art = "Effects/Confetti";
    p.maxParticles = 150;
    p.bursts = {{0.f, 50}};
    // The opening 50 plus 50 a second over the 2 s lifetime can reach 50 + 100 = 150, exactly
    // maxParticles.
    p.emissionRate = 50;
    p.startLifetime = 2.f;
    p.lifetimeSpread = 0.25f;
    p.startSpeed = 6;
    p.speedSpread = 0.4f;
    p.spreadAngle = 45;
    p.gravity = {0, -6, 0};
    p.drag = 1.2f;
    p.emitBox = spread;
    p.startSize = 0.28f;
    p.endSize = 0.22f;
    p.startRotationSpread = 180;
    p.angularSpeedSpread = 360;
    p.palette = {{1.f, 0.3f, 0.45f, 1}, {1.f, 0.82f, 0.2f, 1}, {0.3f, 0.8f, 1.f, 1},
                 {0.45f, 0.9f, 0.4f, 1}, {0.75f, 0.45f, 1.f, 1}, {1.f, 0.55f, 0.15f, 1}};
    p.startColor = {1, 1, 1, 1};
    p.endColor = {1, 1, 1, 0};
    p.Reserve();
}

void CoinBurst(engine::ParticleSystem& p) {
    p.art = "Effects/CoinSpin";
    p.maxParticles = 24;
    // The second burst comes while the first coins still fly, so both count together: 14 + 8 = 22
    // of 24.
    p.bursts = {{0.f, 14}, {0.25f, 8}};
    p.startLifetime = 1.1f;
    p.lifetimeSpread = 0.15f;
    p.startSpeed = 6.5f;
    p.speedSpread = 0.3f;
    p.spreadAngle = 35;
    p.gravity = {0, -12, 0};
    p.startSize = 0.45f;
    p.endSize = 0.35f;
    p.angularSpeedSpread = 240;
    p.startColor = {1, 1, 1, 1};
    p.endColor = {1, 1, 1, 0.2f};
    p.Reserve();
}

void Splinters(engine::ParticleSystem& p) {
    p.art = "Effects/Splinter";
    p.maxParticles = 20;
    p.bursts = {{0.f, 16}};
    p.startLifetime = 0.9f;
    p.lifetimeSpread = 0.2f;
    p.startSpeed = 5.5f;
    p.speedSpread = 0.4f;
    // Up and towards +z, the opposite way along the track from the streaks and booster sparks,
    // before gravity pulls the pieces down.
    p.direction = {0, 1, 0.6f};
    p.spreadAngle = 70;
    p.gravity = {0, -14, 0};
    p.emitBox = {0, 0.7f, 0.3f};
    p.startSize = 0.45f;
    p.endSize = 0.35f;
    p.sizeSpread = 0.3f;
    p.startRotationSpread = 180;
    p.angularSpeedSpread = 420;
    p.startColor = {1, 1, 1, 1};
    p.endColor = {1, 1, 1, 0};
    p.Reserve();
}

}  // namespace RaceEffects

}  // namespace shiftrace
