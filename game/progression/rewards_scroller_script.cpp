/*
 * Runs a multiplier meter on one looping two-second clip. The clip moves the needle through a pose
 * function and fires named events, and these reach ShowValue, which rewrites the total from the
 * race earnings. Start copies the earnings in, so they must be final before it runs. A claim
 * disables the clip, which leaves the last total standing for ClaimTotal to read.
 */
#include "game/feedback/audio_manager.h"
#include "game/progression/rewards_scroller_script.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <string>

#include "engine/tween_callbacks.h"
#include "game/feedback/vibration_manager.h"
#include "game/progression/reward_clip_pose.h"
#include "game/race/runner_controller_manager.h"

namespace shiftrace {

namespace {

// The needle sweeps the bar left to right in one second and back in the next; the bar holds five equal
// segments x2 x3 x4 x3 x2, and each event fires as the needle enters a segment.
constexpr float kSweepSeconds = 1.0f;
// Shared by the segments and the needle's pose, so a new width keeps both in step.
constexpr float kBarWidth = 800;
constexpr float kBarHeight = 90;
// Each value needs a MultiEvent_N method registered in BuildRewardsScroller, because the clip's
// events are named from these numbers. The bar, its labels and the event times all follow the
// array's length.
constexpr std::array<int, 5> kSegments{2, 3, 4, 3, 2};

// Triangle wave giving the needle's place on the bar, 0 at the left and 1 at the right. At 0.5 s
// it is 0.5; at 1.5 s u is 1.5 and folds back to 0.5; 2.25 s wraps to 0.25. Negative times count
// as 0, since fmod would keep their sign.
float NeedleShare(float t) {
    const float u = std::fmod(std::max(0.f, t), 2 * kSweepSeconds) / kSweepSeconds;
    return u <= 1 ? u : 2 - u;
}

engine::Color SegmentColour(int multiplier) {
    switch (multiplier) {
        case 2:
            return {0.25f, 0.72f, 0.36f, 1};
        case 3:
            return {0.22f, 0.52f, 0.92f, 1};
        default:
            return {0.96f, 0.55f, 0.12f, 1};
    }
}

// Sets size and position only; the anchors and pivot stay as they were, and `at` is measured from
// them.
engine::RectTransform* Place(engine::GameObject& go, engine::Vec2 size, engine::Vec2 at) {
    auto* r = engine::RectTransform::Of(go);
    r->SetSizeDelta(size);
    r->SetAnchoredPosition(at);
    return r;
}

}  // namespace

// With no player controller TotalValue keeps the value its field already has. The earnings must be
// read before either text is written, since both show figures taken from them.
void RewardsScrollerScript::Start() {
    if (RunnerControllerManager* player = RunnerControllerManager::Instance())
        TotalValue = player->TotalEarning;
    if (engine::Text* t = WinScreenAmmount.Get()) t->SetText(fmt::format("+{}", TotalValue));
    // Until the needle reaches a segment the meter stands at x1: the race earnings, never 0.
    NewTotalValue = MultiValue * TotalValue;
    if (engine::Text* t = MultiValueText.Get()) t->SetText(std::to_string(NewTotalValue));
}

// Multiplies the race earnings, not the previous total, so repeated passes do not compound: with
// earnings of 250, x3 shows 750 and a following x4 shows 1000. playSound gates only the tick; the
// vibration is requested for silent events too.
void RewardsScrollerScript::ShowValue(int MultiValueX, bool playSound) {
    NewTotalValue = MultiValueX * TotalValue;
    MultiValue = MultiValueX;
    if (engine::Text* t = MultiValueText.Get()) t->SetText(std::to_string(NewTotalValue));
    if (engine::AudioSource* a = audioSource.Get(); a && playSound) a->Play();
    if (VibrationManager* v = VibrationManager::instance()) v->VibrateOnMultiplier();
}

// Stops the needle before looking at the button, so a null button still freezes the total.
void RewardsScrollerScript::OnBtnGiveRewardShow(engine::Button* ClaimBtnUsed) {
    if (engine::Animation* a = ScrollerAnimator.Get()) a->SetEnabled(false);
    if (!ClaimBtnUsed) return;
    ClaimBtnUsed->interactable = false;
    if (auto* pulse = ClaimBtnUsed->gameObject().GetComponent<engine::Animation>()) pulse->SetEnabled(false);
    // The pulse may have been stopped mid-beat, at a scale of 1.06 for instance. The reset comes
    // after the pulse is disabled so that the clip does not write its own scale over it.
    ClaimBtnUsed->transform().localScale = {1, 1, 1};
}

void RewardsScrollerScript::StopMultiplierAnimation() {
    if (engine::Animation* a = ScrollerAnimator.Get()) a->SetEnabled(false);
}

int RewardsScrollerScript::ClaimTotal() const { return std::max(NewTotalValue, TotalValue); }

RewardsScrollerScript* BuildRewardsScroller(engine::Transform& parent, engine::Vec2 anchoredPosition) {
    using engine::UI;
    engine::GameObject* root = UI::CreateObject("RewardsScroller", &parent);
    Place(*root, {900, 440}, anchoredPosition);
    auto* s = root->AddComponent<RewardsScrollerScript>();

    s->WinScreenAmmount =
        UI::CreateText(root->transform(), "+0", {0, 170}, {700, 90}, 72, {1, 0.8f, 0.15f, 1});
    s->WinScreenAmmount->gameObject().name = "WinScreenAmmount";

    engine::GameObject* bar = UI::CreateObject("MultiplierBar", &root->transform());
    Place(*bar, {kBarWidth + 16, kBarHeight + 16}, {0, 30});
    auto* track = bar->AddComponent<engine::Image>();
    track->color = {0.12f, 0.12f, 0.18f, 1};
    track->sprite = "Panel";
    // 800 / 5 gives 160 per segment, with centres at -320, -160, 0, 160 and 320. The images are
    // drawn 6 units narrower to leave a gap between neighbours.
    const float segment = kBarWidth / static_cast<float>(kSegments.size());
    for (std::size_t i = 0; i < kSegments.size(); ++i) {
        const float x = -kBarWidth / 2 + segment * (static_cast<float>(i) + 0.5f);
        engine::Image* seg = UI::CreateImage(bar->transform(), fmt::format("Segment{}", i),
                                             SegmentColour(kSegments[i]), {segment - 6, kBarHeight});
        engine::RectTransform::Of(seg->gameObject())->SetAnchoredPosition({x, 0});
        UI::CreateText(seg->transform(), fmt::format("x{}", kSegments[i]), {0, 0}, {segment, kBarHeight}, 44,
                       {1, 1, 1, 1});
    }
    engine::Image* needle = UI::CreateImage(bar->transform(), "Needle", {1, 1, 1, 1}, {16, kBarHeight + 60});
    engine::RectTransform* needleRect = engine::RectTransform::Of(needle->gameObject());
    // The left end of the bar, where the pose puts the needle at time 0.
    needleRect->SetAnchoredPosition({-kBarWidth / 2, 0});
    engine::Image* tip = UI::CreateImage(needle->transform(), "NeedleTip", {0.95f, 0.2f, 0.25f, 1}, {44, 44});
    tip->sprite = "Badge";
    engine::RectTransform::Of(tip->gameObject())->SetAnchoredPosition({0, kBarHeight / 2 + 36});

    s->MultiValueText = UI::CreateText(root->transform(), "0", {0, -110}, {700, 110}, 96, {1, 1, 1, 1});
    s->MultiValueText->gameObject().name = "MultiValueText";
    engine::Image* coin = UI::CreateImage(root->transform(), "CoinIcon", {1, 0.8f, 0.15f, 1}, {110, 110});
    coin->sprite = "Coin";
    coin->preserveAspect = true;
    coin->raycastTarget = false;
    engine::RectTransform::Of(coin->gameObject())->SetAnchoredPosition({-190, -110});

    // The clip's events name the scroller's methods, as a clip in an editor would.
    auto* calls = root->AddComponent<engine::NamedCallbacks>();
    // The callbacks hold a Ref and test it, so an event that arrives after the component is gone
    // does nothing. The registered names must match the strings passed to AddEvent below.
    engine::Ref<RewardsScrollerScript> self(s);
    calls->Register("MultiEvent_2_NoAudio", [self] {
        if (self) self->MultiEvent_2_NoAudio();
    });
    calls->Register("MultiEvent_2", [self] {
        if (self) self->MultiEvent_2();
    });
    calls->Register("MultiEvent_3", [self] {
        if (self) self->MultiEvent_3();
    });
    calls->Register("MultiEvent_4", [self] {
        if (self) self->MultiEvent_4();
    });

    auto* clip = root->AddComponent<engine::Animation>();
    engine::AnimationClip& sweep =
        clip->AddClip(RewardsScrollerScript::kNeedleClip, 2 * kSweepSeconds, engine::WrapMode::Loop);
    const float share = 1.f / static_cast<float>(kSegments.size());
    // The silent variant suits the loop's seam: the way back has already ticked for this x2
    // segment at 1.8 s, and the restart at 0 is still inside it.
    sweep.AddEvent(0, "MultiEvent_2_NoAudio");
    // Starts at 1 because the event at 0 covers the first segment. The times are 0.2, 0.4, 0.6 and
    // 0.8 s, for x3, x4, x3 and x2.
    for (std::size_t i = 1; i < kSegments.size(); ++i)  // left to right
        sweep.AddEvent(kSweepSeconds * share * static_cast<float>(i),
                       fmt::format("MultiEvent_{}", kSegments[i]));
    // Mirrors the indices: 1.2, 1.4, 1.6 and 1.8 s give x3, x4, x3 and x2. The turn at 1 s needs
    // no event, as the needle stays in the last segment from 0.8 to 1.2 s.
    for (std::size_t i = 1; i < kSegments.size(); ++i)  // and back
        sweep.AddEvent(kSweepSeconds * (1 + share * static_cast<float>(i)),
                       fmt::format("MultiEvent_{}", kSegments[kSegments.size() - 1 - i]));
    clip->playAutomatically = true;
    s->ScrollerAnimator = clip;
    engine::Ref<engine::RectTransform> needleRef(needleRect);
    // The pose uses the same clip time as the events, which keeps the needle over the segment
    // whose value is shown.
    AddRewardClipPose(*root, *clip, [needleRef](std::string_view, float t) {
        if (needleRef) needleRef->SetAnchoredPosition({-kBarWidth / 2 + kBarWidth * NeedleShare(t), 0});
    });

    auto* tick = root->AddComponent<engine::AudioSource>();

    RouteToSfx(*tick);
    tick->clip =
        engine::AudioClip::Tone("MultiplierTick", 1320, 0.05f, engine::ToneSegment::Wave::Square, 0.25f);
    s->audioSource = tick;
    return s;
}

// One full sine per 0.9 s clip: the scale peaks at 1.06 after 0.225 s and dips to 0.94 at 0.675 s.
// It is 1 at both ends, so the loop restarts without a jump. The 0.9 in the formula must equal the
// clip length for that to hold.
engine::Animation* AddClaimButtonPulse(engine::GameObject& button) {
    auto* a = button.AddComponent<engine::Animation>();
    a->AddClip("ClaimPulse", 0.9f, engine::WrapMode::Loop);
    engine::GameObject* go = &button;
    AddRewardClipPose(button, *a, [go](std::string_view, float t) {
        const float k = 1 + 0.06f * std::sin(2 * std::numbers::pi_v<float> * t / 0.9f);
        go->transform().localScale = {k, k, 1};
    });
    return a;
}

}  // namespace shiftrace
