#pragma once
#include <string_view>

#include "engine/animation.h"
#include "engine/audio.h"
#include "engine/object.h"
#include "engine/physics.h"
#include "game/race/runner_data.h"

namespace shiftrace {

// An enemy figure beside the track. The level wires its reactions to trigger volumes; nothing in the race
// calls it.
class EnemyController : public engine::Component {
public:
    static constexpr std::string_view DeathAnimationString = "Death";
    static constexpr std::string_view AttackAnimationString = "Attack";
    static constexpr float kGfxHideDelay = 3;

    engine::Ref<engine::GameObject> gfx;
    engine::Ref<engine::AudioSource> sfx;
    engine::Ref<engine::Collider> death_trigger;
    engine::Ref<engine::Animator> animator;

    void EnemyDeathAnimation(engine::Collider& other);
    // The passing runner (the player's or an opponent's) attacks and the enemy answers; anything else passes.
    void PlayerAttackAnimation(engine::Collider& other);
    // The same, for a runner in the Flash form only.
    void Flash_PlayerAttackAnimation(engine::Collider& other);
    void DisableGfx();

    // The active form model of the race runner that owns `other`, or null when it is neither the player's runner
    // nor an opponent's.
    static RunnerData* RunnerModelOf(const engine::Collider& other);

private:
    void Attack(RunnerData& model);
};

}  // namespace shiftrace
