/*
 * Keeps a booth's hero, level label, animations and particles in step with its data asset, and
 * turns the character's trigger contacts into enter and exit events. Initialize has to run before
 * upgrades can reach the booth, since it subscribes to the asset's event. From then on a purchase
 * made through the asset comes back here as OnUpgradeModel, which redraws from the stored level.
 * Object references are checked before use, so a booth with unassigned parts skips those effects.
 */
#include "game/progression/model_container.h"

#include <fmt/format.h>

#include "engine/physics.h"
#include "game/progression/player_controller.h"

namespace shiftrace {

namespace {

void Play(const engine::Ref<engine::ParticleSystem>& fx) {
    if (engine::ParticleSystem* p = fx.Get()) p->Play();
}

bool IsCharacter(const engine::Collider& other) {
    return other.gameObject().GetComponent<PlayerController>() != nullptr;
}

}  // namespace

std::string ModelContainer::LevelText(int level) { return fmt::format("LV. {}", level + 1); }

void ModelContainer::Initialize(std::function<void(bool)> onUpgrade) {
    if (!modelData) return;
    // Reset comes before Add because the asset outlives the scene; handlers from an earlier load
    // would otherwise still be called. It also puts the caller's handler ahead of the booth's.
    modelData->OnUpgrade.Reset(std::move(onUpgrade));
    engine::Ref<ModelContainer> self(this);
    modelData->OnUpgrade.Add([self](bool leveledUp) {
        if (ModelContainer* c = self.Get()) c->OnUpgradeModel(leveledUp);
    });
    SetModelSkin();
    SetLevelText();
}

void ModelContainer::Lock() {
    if (engine::GameObject* m = containerDisplay.model.Get()) m->SetActive(false);
    for (const auto& go : hideOnDisable)
        if (engine::GameObject* g = go.Get()) g->SetActive(false);
}

void ModelContainer::SetLevelText() {
    engine::Text* text = levelText.Get();
    if (text && modelData) text->SetText(LevelText(modelData->UpgradeLevel()));
}

void ModelContainer::ApplyLooks(engine::Color body, const std::optional<engine::Color>& item) {
    if (engine::ShapeRenderer* s = containerDisplay.skin.Get()) s->color = body;
    // A level without its own item material leaves the item as it is.
    if (engine::ShapeRenderer* extra = containerDisplay.additionalSkin.Get(); extra && item)
        extra->color = *item;
}

void ModelContainer::SetModelSkin() {
    if (!modelData) return;
    // The base item decides whether item colours are looked up, so a step's item colour has no
    // effect on a hero without one.
    ApplyLooks(modelData->GetCurrentLevelSkin(),
               modelData->HasUniqueItem() ? modelData->GetCurrentLevelUniqueItemMaterial() : std::nullopt);
}

// Stores nothing, so SetModelSkin undoes the preview. At the maximum level the getters fall back
// to the current looks.
void ModelContainer::SetModelNextSkin() {
    if (!modelData) return;
    ApplyLooks(modelData->GetNextLevelSkin(),
               modelData->HasUniqueItem() ? modelData->GetNextLevelUniqueItemMaterial() : std::nullopt);
}

void ModelContainer::OpenContainerAnimation() {
    if (engine::Animation* a = containerAnimation.Get()) a->Play(kContainerOpen);
    Play(containerPfx);
}

void ModelContainer::CloseContainerAnimation() {
    if (engine::Animation* a = containerAnimation.Get()) a->Play(kContainerClose);
    if (engine::ParticleSystem* p = containerPfx.Get()) p->Stop();
}

void ModelContainer::OnUpgradeModel(bool leveledUp) {
    // A purchase that only adds progress leaves the level, and with it label and skin, unchanged.
    if (!leveledUp) {
        Play(upgradePfx);
        return;
    }
    SetLevelText();
    SetModelSkin();
    Play(levelUpPfx);
}

engine::Transform* ModelContainer::GetCameraFocusPoint() const {
    engine::GameObject* point = containerCameraPoint.Get();
    return point ? &point->transform() : nullptr;
}

void ModelContainer::OnTriggerEnter(engine::Collider& other) {
    if (IsCharacter(other)) OnEnter(*this);
}

void ModelContainer::OnTriggerExit(engine::Collider& other) {
    if (IsCharacter(other)) OnExit();
}

}  // namespace shiftrace
