#pragma once
#include "engine/animation.h"
#include "engine/audio.h"
#include "engine/runtime.h"
#include "engine/ui.h"

namespace shiftrace {

// The multiplier meter of the level-complete panel: a needle sweeps over x2, x3, x4 segments and its clip's
// events set the multiplier; NewTotalValue is the race earnings times the multiplier reached. The claim
// freezes the needle (OnBtnGiveRewardShow) before the rewarded ad is requested.
class RewardsScrollerScript : public engine::Component {
  public:
    static constexpr const char* kNeedleClip = "NeedleSweep";

    int TotalValue = 100;  // the race earnings; the player controller's TotalEarning when there is one
    int MultiValue = 1;
    int NewTotalValue = 0;
    engine::Ref<engine::Text> MultiValueText;
    engine::Ref<engine::Animation> ScrollerAnimator;  // the needle clip, firing the MultiEvent_* events
    engine::Ref<engine::AudioSource> audioSource;
    engine::Ref<engine::Text> WinScreenAmmount;

    void MultiEvent_2_NoAudio() { ShowValue(2, false); }
    void MultiEvent_2() { ShowValue(2, true); }
    void MultiEvent_3() { ShowValue(3, true); }
    void MultiEvent_4() { ShowValue(4, true); }
    void ShowValue(int MultiValueX, bool playSound);
    // The claim press: freezes the needle and NewTotalValue, and stills the pressed button.
    void OnBtnGiveRewardShow(engine::Button* ClaimBtnUsed);
    void StopMultiplierAnimation();

    // What a claim pays for the race in total: NewTotalValue, never below the race earnings (before the
    // needle's first event NewTotalValue is still 0). The level-complete claim pays this.
    int ClaimTotal() const;

    void Start() override;
};

// The meter's objects under `parent` (normally the level-complete panel), centred at `anchoredPosition`: the
// race earnings text "+N", the segment bar with its needle and the looping needle clip, the multiplied total
// text and the tick sound. The clip plays whenever the object becomes active.
RewardsScrollerScript* BuildRewardsScroller(engine::Transform& parent,
                                            engine::Vec2 anchoredPosition = {0, 0});

// A gentle looping pulse for a claim button (the clip-playing animation OnBtnGiveRewardShow disables on the
// pressed button's object). Returns the animation.
engine::Animation* AddClaimButtonPulse(engine::GameObject& button);

}  // namespace shiftrace
