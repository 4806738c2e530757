#pragma once
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/animation.h"
#include "engine/audio.h"
#include "engine/random.h"
#include "engine/routine.h"
#include "engine/runtime.h"
#include "engine/ui.h"

namespace shiftrace::UserEngagementKit {

// The scene's one reward animator: a burst throws out one icon per unit of the amount (at most the pool),
// flies them one by one to the coin counter and counts the earnings text up; a reduction flies five coins
// from the coin counter to an upgrade button. A second one made in the same scene destroys itself.
class RewardClaimAnimation : public engine::Component, public engine::SharedInstance<RewardClaimAnimation> {
  public:
    static constexpr const char* kMoveIn = "MoveIn";
    static constexpr const char* kMoveOut = "MoveOut";
    static constexpr int kIconsPerUpgradeButton = 5;

    engine::Ref<engine::Text> valueText;                  // the counting earnings text
    engine::Ref<engine::Image> rewardIcon;                // icon next to it
    engine::Ref<engine::RectTransform> target;            // where burst icons fly (the coin counter)
    engine::Ref<engine::Animation> earningBaseAnimation;  // the earnings box, clips "MoveIn" and "MoveOut"
    engine::Ref<engine::RectTransform> burst;             // start point of every icon
    int burstRadius = 220;
    std::vector<engine::Ref<engine::Image>>
        burstIcons;  // pool: a burst uses the first N, a reduction 5 per button
    engine::Ref<engine::AudioSource> BurstSound;
    engine::Ref<engine::AudioSource> PickSound;
    engine::Random random;
    int iterator = 0;  // icons sent to the target so far in the current burst
    int loop = 0;      // icons used in the current burst

    // `origin` is a world (screen) position, `icon` a sprite name.
    void BurstAnimation(int value, int initialValue, engine::Vec3 origin, std::string_view icon);
    // From the coin counter (`origin`) to upgrade button `index` (`destination`), icons index*5 .. index*5+4.
    void UpgradeCoinsReductionAnim(engine::Vec3 origin, engine::Vec3 destination, std::string_view icon,
                                   int index);
    // Counts valueText from `initial` to `initial + change` after `delay` scaled seconds, one step a frame.
    engine::Routine TextAnimation(int change, int initial, float delay);
    // (x, y, 0) with x and y whole numbers in [-radius, radius).
    engine::Vec3 GetRandomPointInRadius2D(int radius);

    // Completion callbacks of the motions.
    void TransferAnimation(engine::Image& item);
    // The icon and whether it is the burst's last.
    void ResetChildObject(std::pair<engine::Image*, bool> item);
    void ResetChildObject_UpgradeCoins(engine::Image& item);

    // The step of the count-up for a change: 1 below 100, 5 below 1000, else 50.
    static int CountStep(int change);

    void Awake() override;

  private:
    static constexpr engine::WaitEndOfFrame waitForFrame{};
};

// The animator's objects under `canvas` (a root canvas of the scene): the earnings box (icon and counting
// text) that slides in below the top edge, the burst point and a pool of `poolSize` coin icons (at least 20
// for a full burst, and five per upgrade button), and its sounds. `target` is the coin counter the icons fly
// to; it may be set later through the returned component.
RewardClaimAnimation* BuildRewardClaimAnimation(engine::Transform& canvas,
                                                engine::RectTransform* target = nullptr, int poolSize = 20);

}  // namespace shiftrace::UserEngagementKit
