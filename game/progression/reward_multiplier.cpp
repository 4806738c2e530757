/*
 * Builds and runs the swinging reward meter. One looping clip drives two things in step: its
 * events call Multiplier through NamedCallbacks, which stores the factor and updates the text, and
 * its pose function moves the marker over the bar. Both rest on the same segment time and the same
 * table, so the factor in force matches the segment under the marker. Stopping the clip freezes
 * both, and GetRewardValue then gives the amount.
 */
#include "game/progression/reward_multiplier.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <string>

#include "engine/tween_callbacks.h"
#include "game/progression/reward_clip_pose.h"

namespace shiftrace {

namespace {

// The marker runs over x2 x3 x5 x3 x2 and back, a segment every 0.25 s.
constexpr std::array<int, 5> kMeter{2, 3, 5, 3, 2};
constexpr float kSegmentSeconds = 0.25f;
constexpr float kMeterWidth = 600;

}  // namespace

// Called by the clip at each segment border; with a base of 50, entering x3 shows 150.
void RewardMultiplier::Multiplier(int m) {
    multiplier = m;
    if (engine::Text* t = rewardText.Get()) t->SetText(std::to_string(m * baseRewardValue));
}

// A multiplier below 1 counts as 1, so the result is never less than one base reward for a
// positive base.
int RewardMultiplier::GetRewardValue() const { return std::max(multiplier, 1) * baseRewardValue; }

// Disabling the animation, rather than stopping it, leaves the marker and the last multiplier
// where they were at the click.
void RewardMultiplier::OnClickMultiplyRewardBtn() {
    if (engine::Animation* a = multiplierAnimation.Get()) a->SetEnabled(false);
}

// Locks the button so that further clicks do not claim again.
void RewardMultiplier::GiveReward() {
    if (engine::Button* b = claimButton.Get()) b->interactable = false;
}

RewardMultiplier* BuildRewardMultiplier(engine::Transform& parent, engine::Vec2 anchoredPosition,
                                        int baseRewardValue) {
    using engine::UI;
    engine::GameObject* root = UI::CreateObject("RewardMultiplier", &parent);
    auto* rect = engine::RectTransform::Of(*root);
    rect->SetSizeDelta({680, 420});
    rect->SetAnchoredPosition(anchoredPosition);
    auto* m = root->AddComponent<RewardMultiplier>();
    // Needed before the clip runs, since Multiplier works out the shown amount from it.
    m->baseRewardValue = baseRewardValue;

    m->rewardText = UI::CreateText(root->transform(), std::to_string(baseRewardValue), {0, 150}, {600, 90},
                                   72, {1, 0.8f, 0.15f, 1});
    m->rewardText->gameObject().name = "RewardText";

    engine::GameObject* bar = UI::CreateObject("MeterBar", &root->transform());
    auto* barRect = engine::RectTransform::Of(*bar);
    barRect->SetSizeDelta({kMeterWidth + 12, 82});
    barRect->SetAnchoredPosition({0, 40});
    bar->AddComponent<engine::Image>()->color = {0.12f, 0.12f, 0.18f, 1};
    // 600 / 5 = 120 units a segment.
    const float segment = kMeterWidth / static_cast<float>(kMeter.size());
    for (std::size_t i = 0; i < kMeter.size(); ++i) {
        // The higher the factor, the brighter the segment: x5 full, x3 three quarters, x2 half.
        const float shade = kMeter[i] == 5 ? 1.f : (kMeter[i] == 3 ? 0.75f : 0.5f);
        engine::Image* seg =
            UI::CreateImage(bar->transform(), fmt::format("Segment{}", i),
                            {0.95f * shade, 0.45f * shade + 0.2f, 0.2f, 1}, {segment - 6, 70});
        // Centres segment i in its share of the bar: -240, -120, 0, 120 and 240.
        engine::RectTransform::Of(seg->gameObject())
            ->SetAnchoredPosition({-kMeterWidth / 2 + segment * (static_cast<float>(i) + 0.5f), 0});
        UI::CreateText(seg->transform(), fmt::format("x{}", kMeter[i]), {0, 0}, {segment, 70}, 38,
                       {1, 1, 1, 1});
    }
    engine::Image* marker = UI::CreateImage(bar->transform(), "Marker", {1, 1, 1, 1}, {14, 120});
    auto* markerRect = engine::RectTransform::Of(marker->gameObject());
    engine::Image* tip = UI::CreateImage(marker->transform(), "MarkerTip", {0.95f, 0.2f, 0.25f, 1}, {30, 30});
    engine::RectTransform::Of(tip->gameObject())->SetAnchoredPosition({0, 72});

    auto* calls = root->AddComponent<engine::NamedCallbacks>();
    engine::Ref<RewardMultiplier> self(m);
    // The name must equal the one given to AddEvent below, as events find their callback by it. An
    // argument that is not an int is ignored.
    calls->Register("Multiplier", [self](const std::any& arg) {
        if (const int* v = std::any_cast<int>(&arg); v && self) self->Multiplier(*v);
    });
    auto* clip = root->AddComponent<engine::Animation>();
    // There and back over five segments: 2 * 0.25 * 5 = 2.5 s.
    const float lap = 2 * kSegmentSeconds * static_cast<float>(kMeter.size());
    engine::AnimationClip& c = clip->AddClip(RewardMultiplier::kMeterClip, lap, engine::WrapMode::Loop);
    // Each event fires as the marker enters a segment. The way out sends 2, 3, 5, 3, 2 from 0 to 1
    // s, and the way back reads the table from its end, from 1.25 to 2.25 s. The marker turns
    // inside the last segment, so x2 holds from 1 to 1.5 s.
    for (std::size_t i = 0; i < kMeter.size(); ++i) {
        c.AddEvent(kSegmentSeconds * static_cast<float>(i), "Multiplier", kMeter[i]);
        c.AddEvent(lap / 2 + kSegmentSeconds * static_cast<float>(i), "Multiplier",
                   kMeter[kMeter.size() - 1 - i]);
    }
    m->multiplierAnimation = clip;
    engine::Ref<engine::RectTransform> markerRef(markerRect);
    AddRewardClipPose(*root, *clip, [markerRef, lap](std::string_view, float t) {
        if (!markerRef) return;
        // u runs from 0 to 1 on the way out and to 2 on the way back, and share folds it into a
        // place on the bar. At 0.625 s u is 0.5 and the marker stands at 0, the middle of x5,
        // whose event fired at 0.5 s; at 1.875 s it is there again.
        const float u = std::clamp(t / (lap / 2), 0.f, 2.f);
        const float share = u <= 1 ? u : 2 - u;
        markerRef->SetAnchoredPosition({-kMeterWidth / 2 + kMeterWidth * share, 0});
    });

    // The click handlers test a handle, so a click after the meter is destroyed does nothing.
    engine::Button* multiply = UI::CreateButton(root->transform(), "MULTIPLY", "OnClickMultiplyRewardBtn",
                                                {-160, -120}, {300, 120}, {0.95f, 0.55f, 0.12f, 1}, [self] {
                                                    if (self) self->OnClickMultiplyRewardBtn();
                                                });
    multiply->gameObject().name = "MultiplyRewardBtn";
    multiply->gameObject().GetComponent<engine::Image>()->sprite = "Button";
    engine::Button* claim = UI::CreateButton(root->transform(), "CLAIM", "GiveReward", {160, -120},
                                             {300, 120}, {0.25f, 0.72f, 0.36f, 1}, [self] {
                                                 if (self) self->GiveReward();
                                             });
    claim->gameObject().name = "ClaimButton";
    claim->gameObject().GetComponent<engine::Image>()->sprite = "Button";
    m->claimButton = claim;
    return m;
}

}  // namespace shiftrace
