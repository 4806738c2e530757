#pragma once
#include <optional>
#include <string>
#include <vector>

#include "engine/animation.h"
#include "engine/audio.h"
#include "engine/random.h"
#include "engine/routine.h"
#include "engine/runtime.h"

namespace shiftrace::UserEngagementKit {

// A self-contained burst: every time its object is enabled its coins scatter, fly one by one to Target (which
// pops on each arrival), and 3 seconds later the object switches itself off.
class RewardBurstAnimation : public engine::Component {
  public:
    static constexpr float kCloseDelay = 3;

    engine::Ref<engine::Animation> popAnimation;  // played with its default clip on each arrival
    engine::Ref<engine::AudioSource> brustsound;
    engine::Ref<engine::AudioSource> PickSound;
    std::vector<engine::Ref<engine::GameObject>> Coins;
    engine::Ref<engine::GameObject> Target;
    std::optional<engine::Random> random;  // made at creation when none is set
    int burstRadius = 150;
    int iterator = 0;
    std::string icon;

    void BurstAnimation();
    engine::Vec3 GetRandom2DPositionInRadius(int radius);
    void TransferAnimation(engine::GameObject& item);
    void ResetChildObject(engine::GameObject& item);
    engine::Routine CloseCoinAnim(float Delay);

    void Awake() override;
    void OnEnable() override;
};

}  // namespace shiftrace::UserEngagementKit
