/*
 * Flies a short row of icons from one point to another. Transfer moves the burst point, resets
 * each icon and starts its tween; Arrived then plays the pick sound and hides the icon, which
 * leaves it ready for the next transfer.
 */
#include "game/progression/coins_animation.h"

#include <algorithm>
#include <string>

#include "engine/tween.h"

namespace shiftrace {

void CoinsAnimation::Awake() { ClaimInstance(); }

void CoinsAnimation::Start() {
    if (!random) random.emplace();
}

void CoinsAnimation::Transfer(engine::Vec3 origin, engine::Vec3 destination, std::string_view icon) {
    if (engine::RectTransform* b = burst.Get()) b->transform().SetPosition(origin);
    engine::Ref<CoinsAnimation> self(this);
    // A shorter icon list simply gives a smaller burst.
    const std::size_t count = std::min<std::size_t>(kIconsPerTransfer, burstIcons.size());
    for (std::size_t i = 0; i < count; ++i) {
        engine::Image* item = burstIcons[i].Get();
        if (!item) continue;
        item->sprite = std::string(icon);
        engine::Transform& t = item->transform();
        // An icon still flying from the last transfer starts over from here.
        engine::Tween::KillTarget(t);
        item->gameObject().SetActive(true);
        t.localPosition = {0, 0, 0};
        engine::Ref<engine::Image> ref(item);
        // Icon i waits i * 0.05 s, so the fifth leaves at 0.2 s and lands at 0.45 s.
        engine::Tween::Move(t, destination, kFlySeconds)
            .SetDelay(static_cast<float>(i) * kStagger)
            .SetEase(engine::Ease::Linear)
            .OnComplete([self, ref] {
                // The screen or the icon may be destroyed during the flight, so both are checked.
                if (self && ref) self->Arrived(*ref);
            });
    }
}

void CoinsAnimation::Arrived(engine::Image& icon) {
    engine::Tween::KillTarget(icon.transform());
    if (engine::AudioSource* s = PickSound.Get()) s->Play();
    icon.gameObject().SetActive(false);
}

}  // namespace shiftrace
