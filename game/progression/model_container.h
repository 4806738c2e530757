#pragma once
#include <functional>
#include <vector>

#include "engine/animation.h"
#include "engine/runtime.h"
#include "engine/ui.h"
#include "game/progression/model_container_data.h"
#include "game/progression/model_display.h"
#include "game/progression/model_type.h"

namespace shiftrace {

// One hero's booth in the meta yard: shows the hero in the looks of its level with the level under it, plays
// its open, close and upgrade effects, and reports the walking character entering and leaving its volume.
class ModelContainer : public engine::Component {
  public:
    static constexpr const char* kContainerOpen = "ContainerOpen";
    static constexpr const char* kContainerClose = "ContainerClose";

    MetaEvent<ModelContainer&> OnEnter;  // the character's volume entered this one
    MetaEvent<> OnExit;                  // and left it
    ModelContainerDataSO* modelData = nullptr;
    engine::Ref<engine::GameObject> containerCameraPoint;  // where the view camera goes
    ModelDisplay containerDisplay;
    engine::Ref<engine::Text> levelText;
    engine::Ref<engine::Animation> containerAnimation;  // clips "ContainerOpen" and "ContainerClose"
    engine::Ref<engine::ParticleSystem> containerPfx;
    engine::Ref<engine::ParticleSystem> upgradePfx;
    engine::Ref<engine::ParticleSystem> levelUpPfx;
    std::vector<engine::Ref<engine::GameObject>> hideOnDisable;  // hidden while locked

    // The hero's upgrades call `onUpgrade` first and this container second; then the looks and the level.
    void Initialize(std::function<void(bool)> onUpgrade);
    void Lock();
    void SetLevelText();
    void SetModelSkin();
    // A preview of the next level's looks.
    void SetModelNextSkin();
    void OpenContainerAnimation();
    void CloseContainerAnimation();
    void OnUpgradeModel(bool leveledUp);
    ModelContainerDataSO* GetModelData() const { return modelData; }
    engine::Transform* GetCameraFocusPoint() const;

    // "LV. 3" for level 2.
    static std::string LevelText(int level);

    void OnTriggerEnter(engine::Collider& other) override;
    void OnTriggerExit(engine::Collider& other) override;

  private:
    void ApplyLooks(engine::Color body, const std::optional<engine::Color>& item);
};

}  // namespace shiftrace
