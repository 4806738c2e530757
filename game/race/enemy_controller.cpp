/*
 * Handles what an enemy does when the level's triggers call it: dying, or trading attacks with a
 * passing runner. Both attack handlers resolve the collider through RunnerModelOf and share
 * Attack; a collider that yields no model is ignored.
 */
#include "game/race/enemy_controller.h"

#include "game/race/runner_ai.h"
#include "game/race/runner_controller_manager.h"

namespace shiftrace {

RunnerData* EnemyController::RunnerModelOf(const engine::Collider& other) {
    const engine::GameObject& go = other.gameObject();
    // The player controller sits beside its runner; the runner body is what enters the volume.
    if (RunnerControllerManager* player = RunnerControllerManager::Instance()) {
        if (Runner* body = player->runner.Get()) {
            // Climbs from the collider's object to the root, so a collider on a child of the
            // runner body still counts as the player.
            for (const engine::GameObject* g = &go; g; g = g->parentObject())
                if (g == &body->gameObject()) return player->currentRunner.Get();
        }
    }
    if (RunnerAi* ai = go.GetComponentInParent<RunnerAi>()) return ai->currentRunner.Get();
    return nullptr;
}

void EnemyController::EnemyDeathAnimation(engine::Collider&) {
    if (engine::AudioSource* s = sfx.Get()) s->Play();
    // Switched off at once, so this volume cannot set off the death a second time.
    if (engine::Collider* c = death_trigger.Get()) c->SetEnabled(false);
    if (engine::Animator* a = animator.Get()) a->SetTrigger(DeathAnimationString);
    // The figure stays visible for kGfxHideDelay, leaving the death animation time to show.
    Invoke("DisableGfx", kGfxHideDelay, [this] { DisableGfx(); });
}

void EnemyController::Attack(RunnerData& model) {
    model.Attacking();
    if (engine::Animator* a = animator.Get()) a->SetTrigger(AttackAnimationString);
}

void EnemyController::PlayerAttackAnimation(engine::Collider& other) {
    if (RunnerData* model = RunnerModelOf(other)) Attack(*model);
}

void EnemyController::Flash_PlayerAttackAnimation(engine::Collider& other) {
    RunnerData* model = RunnerModelOf(other);
    if (model && model->TypeIs() == RunnerType::Flash) Attack(*model);
}

void EnemyController::DisableGfx() {
    if (engine::GameObject* g = gfx.Get()) g->SetActive(false);
}

}  // namespace shiftrace
