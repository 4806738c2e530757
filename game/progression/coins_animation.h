#pragma once
#include <optional>
#include <string_view>
#include <vector>

#include "engine/audio.h"
#include "engine/random.h"
#include "engine/routine.h"
#include "engine/runtime.h"
#include "engine/ui.h"

namespace shiftrace {

// Coin icons flying between two screen points of the meta screens, when coins are spent or won: five icons,
// one after another, each gone with a pick sound as it arrives.
class CoinsAnimation : public engine::Component, public engine::SharedInstance<CoinsAnimation> {
  public:
    static constexpr int kIconsPerTransfer = 5;
    static constexpr float kFlySeconds = 0.25f;
    static constexpr float kStagger = 0.05f;

    engine::Ref<engine::RectTransform> burst;  // the icons' start point
    int burstRadius = 100;
    std::vector<engine::Ref<engine::Image>> burstIcons;  // at least five
    engine::Ref<engine::AudioSource> BurstSound;
    engine::Ref<engine::AudioSource> PickSound;
    std::optional<engine::Random> random;  // made when first active if none is set
    static constexpr engine::WaitEndOfFrame waitForEndOfFrame{};

    // `origin` and `destination` are world (screen) positions, `icon` a sprite name.
    void Transfer(engine::Vec3 origin, engine::Vec3 destination, std::string_view icon);

    void Awake() override;
    void Start() override;

  private:
    void Arrived(engine::Image& icon);
};

}  // namespace shiftrace
