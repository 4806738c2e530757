/*
 * Plays a coin burst as a chain of tweens whenever the object is enabled. BurstAnimation scatters
 * the coins, each finished scatter calls TransferAnimation to fly that coin to Target, and its
 * arrival calls ResetChildObject to hide it. A routine started alongside switches the whole object
 * off, which readies it for the next enable. The shared iterator spaces out the flights.
 */
#include "game/progression/reward_burst_animation.h"

#include "engine/tween_motion.h"

namespace shiftrace::UserEngagementKit {

namespace {
constexpr float kScatterSeconds = 0.5f;
constexpr float kFlySeconds = 0.25f;
constexpr float kFlyStagger = 0.05f;
}  // namespace

void RewardBurstAnimation::Awake() {
    // A generator set beforehand is kept, which makes the scatter repeatable.
    if (!random) random.emplace(runtime().random().Next());
}

void RewardBurstAnimation::OnEnable() { BurstAnimation(); }

// Picks from a square, not a circle, so corner points lie farther out than radius.
engine::Vec3 RewardBurstAnimation::GetRandom2DPositionInRadius(int radius) {
    if (!random) random.emplace(runtime().random().Next());
    const int x = random->Range(-radius, radius);
    const int y = random->Range(-radius, radius);
    return {static_cast<float>(x), static_cast<float>(y), 0};
}

void RewardBurstAnimation::BurstAnimation() {
    iterator = 0;
    if (engine::AudioSource* s = brustsound.Get()) s->Play();
    engine::Ref<RewardBurstAnimation> self(this);
    for (auto& coinRef : Coins) {
        engine::GameObject* coin = coinRef.Get();
        if (!coin) continue;
        coin->SetActive(true);
        // Back to the parent's origin, as the last burst left the coin at Target.
        coin->transform().localPosition = {0, 0, 0};
        engine::Motion::MoveTo(
            coin, engine::TweenArgs::Hash("position", GetRandom2DPositionInRadius(burstRadius), "time",
                                          kScatterSeconds, "islocal", true, "oncomplete", [self, coinRef] {
                                              if (self && coinRef) self->TransferAnimation(*coinRef);
                                          }));
    }
    // With n coins the last lands after about 0.5 + 0.05n + 0.25 seconds; 20 coins need 1.75, well
    // inside the 3 second delay.
    StartRoutine(CloseCoinAnim(kCloseDelay));
}

void RewardBurstAnimation::TransferAnimation(engine::GameObject& item) {
    // Counted before use, so the first coin waits 0.05 s and the tenth 0.5 s.
    iterator += 1;
    item.SetActive(true);
    // Without a Target the coin flies to where it already is, so the completion still runs and
    // hides it.
    const engine::Vec3 to = Target ? Target->transform().position() : item.transform().position();
    engine::Ref<RewardBurstAnimation> self(this);
    engine::Ref<engine::GameObject> ref(&item);
    engine::Motion::MoveTo(&item,
                           engine::TweenArgs::Hash("position", to, "time", kFlySeconds, "delay",
                                                   static_cast<float>(iterator) * kFlyStagger, "easetype",
                                                   engine::Ease::Linear, "oncomplete", [self, ref] {
                                                       if (self && ref) self->ResetChildObject(*ref);
                                                   }));
}

void RewardBurstAnimation::ResetChildObject(engine::GameObject& item) {
    engine::Motion::Stop(&item);
    item.SetActive(false);
    if (engine::AudioSource* s = PickSound.Get()) s->Play();
    if (engine::Animation* a = popAnimation.Get()) a->Play();
}

engine::Routine RewardBurstAnimation::CloseCoinAnim(float Delay) {
    co_await engine::WaitSeconds{Delay};
    gameObject().SetActive(false);
}

}  // namespace shiftrace::UserEngagementKit
