/*
 * Builds the coin animator and runs its chained tweens. BurstAnimation scatters pooled icons, a
 * finished scatter calls TransferAnimation to send the icon to the target, and its arrival calls
 * ResetChildObject, which hides it and, for the last one, slides the earnings box out.
 * TextAnimation counts the text up alongside as a routine. UpgradeCoinsReductionAnim skips the
 * scatter and ends in a reset of its own that leaves the box alone. Both paths share the burst
 * point, the icon pool and iterator, which each of them sets back to 0 at its start.
 */
#include "game/feedback/audio_manager.h"
#include "game/progression/reward_claim_animation.h"

#include <fmt/format.h>

#include <algorithm>
#include <string>

#include "engine/tween_motion.h"
#include "game/progression/reward_clip_pose.h"

namespace shiftrace::UserEngagementKit {

namespace {

constexpr float kScatterSeconds = 0.5f;
constexpr float kFlySeconds = 0.25f;
constexpr float kFlyStagger = 0.05f;
// The first icon lands after 0.5 scatter + 0.05 stagger + 0.25 flight = 0.8 s, so the count starts
// as the first coin arrives.
constexpr float kTextDelay = 0.8f;
constexpr float kSlideSeconds = 0.3f;
// The earnings box rests this far below the top edge and hides this far above it.
constexpr float kEarningsShownY = -250;
constexpr float kEarningsHiddenY = 120;
// Left of centre, so the box stands beside a coin counter in the top right corner rather than over it.
constexpr float kEarningsX = -120;
const engine::Color kCoinColour{1, 0.78f, 0.12f, 1};

}  // namespace

void RewardClaimAnimation::Awake() {
    // The duplicate's whole object goes, not just this component, and the return skips seeding for
    // it.
    if (!ClaimInstance()) {
        engine::Destroy(&gameObject());
        return;
    }
    random.Seed(runtime().random().Next());
}

// Coarser steps keep large counts short, at one step a frame: 99 takes 99 frames, 999 takes 199
// steps of 5, and 1000 takes 20 steps of 50.
int RewardClaimAnimation::CountStep(int change) {
    if (change < 100) return 1;
    if (change < 1000) return 5;
    return 50;
}

// The points fill a square, so with radius 220 a corner lies about 311 away from the burst point.
engine::Vec3 RewardClaimAnimation::GetRandomPointInRadius2D(int radius) {
    const int x = random.Range(-radius, radius);
    const int y = random.Range(-radius, radius);
    return {static_cast<float>(x), static_cast<float>(y), 0};
}

// Starts the icons, the box and the text together; all that follows runs from tween completions
// and the routine. initialValue must be the balance before the payment, since the count adds value
// to it.
void RewardClaimAnimation::BurstAnimation(int value, int initialValue, engine::Vec3 origin,
                                          std::string_view icon) {
    // Shows the old balance while the box slides in, before the count begins.
    if (engine::Text* t = valueText.Get()) t->SetText(std::to_string(initialValue));
    iterator = 0;
    if (engine::Image* i = rewardIcon.Get()) i->sprite = std::string(icon);
    if (engine::AudioSource* s = BurstSound.Get()) s->Play();
    // An amount of 7 throws 7 icons, while 500 with a pool of 20 throws 20. TransferAnimation
    // compares iterator with this number to find the last icon.
    loop = std::min(value, static_cast<int>(burstIcons.size()));
    if (engine::RectTransform* b = burst.Get()) b->transform().SetPosition(origin);

    // The callbacks hold handles and test them when they fire, because the animator or the icon
    // may be destroyed while a tween is running.
    engine::Ref<RewardClaimAnimation> self(this);
    for (int i = 0; i < loop; ++i) {
        engine::Image* item = burstIcons[static_cast<std::size_t>(i)].Get();
        if (!item) continue;
        item->sprite = std::string(icon);
        engine::GameObject& go = item->gameObject();
        go.SetActive(true);
        // Puts the icon back on the burst point, since its previous flight ended elsewhere.
        go.transform().localPosition = {0, 0, 0};
        engine::Ref<engine::Image> ref(item);
        auto transfer = [self, ref] {
            if (self && ref) self->TransferAnimation(*ref);
        };
        // A lone icon grows in place instead of being thrown to one side. Both branches take the
        // same time and end in the same transfer.
        if (loop == 1) {
            engine::Motion::ScaleFrom(&go, engine::TweenArgs::Hash("scale", engine::Vec3{0, 0, 0}, "time",
                                                                   kScatterSeconds, "oncomplete", transfer));
        } else {
            // The random point is an offset from the burst point, hence the local move; the later
            // flight to the target uses world positions.
            engine::Motion::MoveTo(
                &go, engine::TweenArgs::Hash("position", GetRandomPointInRadius2D(burstRadius), "time",
                                             kScatterSeconds, "islocal", true, "oncomplete", transfer));
        }
    }
    if (engine::Animation* a = earningBaseAnimation.Get()) a->Play(kMoveIn);
    StartRoutine(TextAnimation(value, initialValue, kTextDelay));
}

// Called once per icon when its scatter ends. The count goes up before it is used, so the first
// icon waits 0.05 s and the twentieth 1 s, which makes them leave in single file.
void RewardClaimAnimation::TransferAnimation(engine::Image& item) {
    iterator += 1;
    engine::GameObject& go = item.gameObject();
    go.SetActive(true);
    // The target's position is read once, here, so a target that moves later is not followed. With
    // no target the icon stays in place, and its completion still hides it.
    const engine::Vec3 to = target ? target->transform().position() : go.transform().position();
    // Whether this icon is the last is fixed now, when its flight starts.
    const bool last = iterator == loop;
    engine::Ref<RewardClaimAnimation> self(this);
    engine::Ref<engine::Image> ref(&item);
    engine::Motion::MoveTo(&go,
                           engine::TweenArgs::Hash("position", to, "time", kFlySeconds, "delay",
                                                   static_cast<float>(iterator) * kFlyStagger, "easetype",
                                                   engine::Ease::Linear, "oncomplete", [self, ref, last] {
                                                       if (self && ref)
                                                           self->ResetChildObject({ref.Get(), last});
                                                   }));
}

// The end of an icon's flight. Switching it off returns it to the pool, where the next burst finds
// it by index.
void RewardClaimAnimation::ResetChildObject(std::pair<engine::Image*, bool> item) {
    if (!item.first) return;
    engine::GameObject& go = item.first->gameObject();
    engine::Motion::Stop(&go);
    if (engine::AudioSource* s = PickSound.Get()) s->Play();
    // The punch works on the box's scale, while the slide clips set its position, so the two can
    // overlap.
    if (engine::Animation* a = earningBaseAnimation.Get())
        engine::Motion::PunchScale(
            &a->gameObject(), engine::TweenArgs::Hash("amount", engine::Vec3{0.1f, 0.1f, 0}, "time", 0.2f));
    go.SetActive(false);
    // The box leaves only after the last icon has landed; earlier arrivals just make it pulse.
    if (item.second)
        if (engine::Animation* a = earningBaseAnimation.Get()) a->Play(kMoveOut);
}

// Splits the change into whole steps plus a remainder so that the count ends exactly on initial +
// change. For 1234 from 100: step 50, remainder 34, 24 steps, so 134 + 24 * 50 = 1334. A change of
// 0 or less takes no step and leaves the text as it is.
engine::Routine RewardClaimAnimation::TextAnimation(int change, int initial, float delay) {
    const int step = CountStep(change);
    const int remainder = step > 1 ? change % step : 0;
    const int steps = step > 1 ? change / step : change;
    co_await engine::WaitSeconds{delay};
    // Folded into the first visible step, so the example's first shown number is 184.
    initial += remainder;
    for (int i = 0; i < steps; ++i) {
        co_await waitForFrame;
        initial += step;
        if (engine::Text* t = valueText.Get()) t->SetText(std::to_string(initial));
    }
}

// Flies one button's own group of icons straight from origin to destination, both world positions.
// Separate groups let the coins of two buttons be in the air at once without sharing an icon.
void RewardClaimAnimation::UpgradeCoinsReductionAnim(engine::Vec3 origin, engine::Vec3 destination,
                                                     std::string_view icon, int index) {
    if (engine::RectTransform* b = burst.Get()) b->transform().SetPosition(origin);
    iterator = 0;
    if (engine::Image* i = rewardIcon.Get()) i->sprite = std::string(icon);
    // Must come before the cast below, which would turn a negative index into a huge unsigned one.
    if (index < 0) return;
    engine::Ref<RewardClaimAnimation> self(this);
    const std::size_t first = static_cast<std::size_t>(index) * kIconsPerUpgradeButton;
    // Button 2 uses icons 10 to 14. A pool of 20 serves buttons 0 to 3; for button 4 the loop ends
    // at once and nothing flies.
    for (std::size_t k = first; k < first + kIconsPerUpgradeButton && k < burstIcons.size(); ++k) {
        engine::Image* item = burstIcons[k].Get();
        if (!item) continue;
        item->sprite = std::string(icon);
        engine::GameObject& go = item->gameObject();
        go.SetActive(true);
        go.transform().localPosition = {0, 0, 0};
        // The five coins start 0.05 to 0.25 s after the call, and the last lands at about 0.5 s.
        iterator += 1;
        engine::Ref<engine::Image> ref(item);
        engine::Motion::MoveTo(&go,
                               engine::TweenArgs::Hash("position", destination, "time", kFlySeconds, "delay",
                                                       static_cast<float>(iterator) * kFlyStagger, "easetype",
                                                       engine::Ease::Linear, "oncomplete", [self, ref] {
                                                           if (self && ref)
                                                               self->ResetChildObject_UpgradeCoins(*ref);
                                                       }));
    }
}

// No punch and no MoveOut here, because this path never slid the earnings box in.
void RewardClaimAnimation::ResetChildObject_UpgradeCoins(engine::Image& item) {
    engine::Motion::Stop(&item.gameObject());
    if (engine::AudioSource* s = PickSound.Get()) s->Play();
    item.gameObject().SetActive(false);
}

// Creates the objects and wires them into the component's fields, which its methods read. The
// returned component belongs to the new object under the canvas, so the caller does not delete it.
RewardClaimAnimation* BuildRewardClaimAnimation(engine::Transform& canvas, engine::RectTransform* target,
                                                int poolSize) {
    using engine::UI;
    engine::GameObject* root = UI::CreateObject("RewardClaimAnimation", &canvas);
    engine::RectTransform::Of(*root)->Stretch();
    auto* anim = root->AddComponent<RewardClaimAnimation>();
    anim->target = target;

    // The earnings box: hidden above the top edge, slides down to show the count.
    engine::GameObject* box = UI::CreateObject("EarningBase", &root->transform());
    auto* boxRect = engine::RectTransform::Of(*box);
    boxRect->SetAnchors({0.5f, 1}, {0.5f, 1});
    boxRect->SetSizeDelta({460, 130});
    boxRect->SetAnchoredPosition({kEarningsX, kEarningsHiddenY});
    auto* boxImage = box->AddComponent<engine::Image>();
    boxImage->sprite = "EarningsBox";
    boxImage->color = {0.1f, 0.1f, 0.16f, 0.92f};
    // Purely decorative, like the icons below, so it must not catch clicks meant for the controls
    // under it.
    boxImage->raycastTarget = false;
    engine::Image* icon = UI::CreateImage(box->transform(), "RewardIcon", kCoinColour, {80, 80});
    icon->sprite = "Coin";
    icon->raycastTarget = false;
    engine::RectTransform::Of(icon->gameObject())->SetAnchoredPosition({-150, 0});
    anim->rewardIcon = icon;
    anim->valueText = UI::CreateText(box->transform(), "0", {50, 0}, {300, 110}, 68, {1, 1, 1, 1});
    anim->valueText->gameObject().name = "ValueText";

    auto* slide = box->AddComponent<engine::Animation>();
    // Otherwise the box could slide in as soon as it is built, before there is a reward.
    slide->playAutomatically = false;
    // The clips carry only a name and a length; the pose function below does the actual moving.
    slide->AddClip(RewardClaimAnimation::kMoveIn, kSlideSeconds);
    slide->AddClip(RewardClaimAnimation::kMoveOut, kSlideSeconds);
    anim->earningBaseAnimation = slide;
    engine::Ref<engine::RectTransform> boxRef(boxRect);
    // k is 0 for hidden and 1 for shown. MoveOut runs it backwards: halfway, at 0.15 s, the
    // quadratic ease gives 0.25, so k is 0.75 and y is 120 - 370 * 0.75 = -157.5.
    AddRewardClipPose(*box, *slide, [boxRef](std::string_view clip, float t) {
        if (!boxRef) return;
        float k = engine::EaseValue(engine::Ease::OutBack, engine::Clamp01(t / kSlideSeconds));
        if (clip == RewardClaimAnimation::kMoveOut)
            k = 1 - engine::EaseValue(engine::Ease::InQuad, engine::Clamp01(t / kSlideSeconds));
        boxRef->SetAnchoredPosition({kEarningsX, engine::Lerp(kEarningsHiddenY, kEarningsShownY, k)});
    });

    engine::GameObject* burst = UI::CreateObject("Burst", &root->transform());
    auto* burstRect = engine::RectTransform::Of(*burst);
    burstRect->SetSizeDelta({10, 10});
    anim->burst = burstRect;
    for (int i = 0; i < poolSize; ++i) {
        engine::Image* coin =
            UI::CreateImage(burst->transform(), fmt::format("BurstIcon{}", i), kCoinColour, {60, 60});
        coin->sprite = "Coin";
        coin->raycastTarget = false;
        // Pool icons wait switched off until a burst or a reduction picks them.
        coin->gameObject().SetActive(false);
        anim->burstIcons.emplace_back(coin);
    }

    // Two sources, since each holds one clip and the pick sound plays while a burst may still be
    // sounding.
    auto* burstSound = root->AddComponent<engine::AudioSource>();

    RouteToSfx(*burstSound);
    burstSound->clip = engine::AudioClip::Sweep("RewardBurst", 420, 980, 0.25f, 0.35f);
    anim->BurstSound = burstSound;
    auto* pick = root->AddComponent<engine::AudioSource>();
    RouteToSfx(*pick);
    pick->clip = engine::AudioClip::Tone("CoinPick", 1760, 0.04f, engine::ToneSegment::Wave::Triangle, 0.3f);
    anim->PickSound = pick;
    return anim;
}

}  // namespace shiftrace::UserEngagementKit
