#pragma once
#include <string>
#include <vector>

#include "engine/audio.h"
#include "engine/routine.h"
#include "engine/runtime.h"
#include "engine/ui.h"

namespace shiftrace {

// One reward box of the box screen.
struct FillerScreenItem {
    std::string title;                         // reported when the box is unlocked with a rewarded ad
    engine::Ref<engine::GameObject> fillBase;  // the box's picture, shown while it is the current box
    engine::Ref<engine::Image> fillImage;      // fill amount 0..1 shows the box's progress
    float perWinIncrement = 0;                 // fill added by one won level
};

// The reward box screen shown after a won race: the current box fills by its per-win share, a full box
// advances the stored box count (which opens hero containers in the meta mode), then the screen closes into
// the level-complete panel. Lives in the UI scene inactive; the game UI activates it after a win, and its
// set-up runs then, once per load.
class FillerScreen : public engine::Component {
  public:
    static constexpr const char* kFillUpValueKey = "_$FillUpValue";
    static constexpr const char* kRewardsListValueKey = "_$RewardsListValue";
    static constexpr const char* kFillRewardKey = "@_FillReward";
    static constexpr const char* kUnlockPlacement = "OnFillPanal_Reward";
    static constexpr const char* kClaimLabel = "CLAIM!";
    // Fills are float sums (50 x 0.02 gives 0.99999958): a fill this close to its target has reached it.
    static constexpr float kFillTolerance = 1e-4f;

    engine::Ref<engine::Text> percentageText;
    engine::Ref<engine::Button> BtnOk;        // handler "OnBtnOkClicked"
    engine::Ref<engine::Button> BtnUnlock;    // handler "OnBtnOkClicked_Reward"
    engine::Ref<engine::Button> BtnNoThanks;  // handler "BtnNoThanks"
    engine::Ref<engine::Text> BtnOkText;
    engine::Ref<engine::AudioSource> FillingAudioSource;  // its clip's length is the pace of one fill step
    float fillPerIncrement = 0.025f;
    engine::Ref<engine::GameObject> VfxCameraObject;
    float DelayWaitForVfx = 1.5f;
    std::vector<FillerScreenItem> AllRewardsList;
    FillerScreenItem CurrentReward;
    int CurrentRewardIndex = -1;
    float FillAmountValue = -1;
    float FillAmountValueNew = -1;

    // Works out this win's fill, stores it, then starts the fill routine.
    void StartFillUp();
    // End of the fill: the show-case for a full box, else BtnOk.
    void CheckIfBoxIsFilled();
    // Closes the screen into the level-complete panel.
    void OnBtnOkClicked();
    // BtnUnlock: the rewarded unlock of the full box.
    void OnBtnOkClicked_Reward();
    // The reward action of the unlock; runs only when the reward is earned.
    void OnBtnOkClicked_Reward_Process();

    // The box is full (within the tolerance).
    static bool IsFull(float fill) { return fill >= 1.f - kFillTolerance; }
    // "25%" for 0.25.
    static std::string PercentageText(float fill);

    void Start() override;

  private:
    engine::Routine FillUp();
    engine::Routine ShowCase();
    void UpdateFillDisplay();
    void Close();
    void CloseAndReport(const char* button);
};

// The box screen's objects under `parent` (normally the UI scene's canvas), stretched over it and inactive:
// a dimmed backdrop, the box list (eight boxes), the percentage text, the three buttons (hidden), the fill
// tick sound and the celebration rig. Returns the component; activate its object to show the screen.
FillerScreen* BuildFillerScreen(engine::Transform& parent);

}  // namespace shiftrace
