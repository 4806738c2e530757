#pragma once
#include <string_view>

#include "engine/haptics.h"
#include "engine/runtime.h"
#include "engine/ui.h"
#include "game/race/key_pickup.h"
#include "game/race/race_services.h"

namespace shiftrace {

// "_$CanVibrate": 1 vibration on, 0 off; absent counts as on.
inline constexpr std::string_view kCanVibrateKey = "_$CanVibrate";

// Applies the vibration switch: on the vibration manager when there is one, else straight on the haptics
// library, so the switch silences every haptic at once either way.
void ApplyHapticSwitch(bool canVibrate);

// The game's haptics: one operation per feedback kind, each one typed haptic. The switch is applied once, as
// the haptics library's global flag, so the operations never check it. The first instance is the shared
// one and serves the race's vibration seams; every instance survives scene loads. Callers check instance()
// for absence.
class VibrationManager : public engine::Component,
                         public engine::SharedInstance<VibrationManager>,
                         public RaceVibration,
                         public RaceKeyVibration {
  public:
    static VibrationManager* instance() { return Instance(); }

    bool CanVibrate = true;

    void SetHapticValue(bool Value);
    void VibrateOnAnimEventCall(engine::HapticType type);

    void VibrateOnMeterTap();
    void VibrateOnMultiplier();
    void VibrateOnShifterChange() override;
    void VibrateOnEndJump();
    void VibrateOnEndJumpSkid();
    void VibrateOnPushBack();
    void VibrateOnKeyPickup() override;
    void VibrateOnFireWorks();
    void VibrateOnTank();
    void VibrateOnBreakingObstacles() override;
    void VibrateOnBallonPop();
    void VibrateUpgradeBtn();
    void VibrateBonusCoin();

    void Awake() override;
    void Start() override;
};

// A stand-alone on/off pair for vibration only.
class VibrationSettings : public engine::Component {
  public:
    engine::Ref<engine::Button> OnBtn;
    engine::Ref<engine::Button> OffBtn;
    bool ShouldTurnOffObject = false;
    bool CanVibrate = true;

    void OnBtnClick();
    void OffBtnClick();
    void SetCanVibrationValue(bool Value);
    bool GetCanVibrationValue() const;
    void SetBtnValue();

    void Start() override;
};

// Lets an animation event play a haptic: its DoVibration is registered as the named callback "DoVibration".
class VibrationOnAnimEvent : public engine::Component {
  public:
    engine::HapticType VibrationType = engine::HapticType::LightImpact;

    void DoVibration();
    void Awake() override;
};

}  // namespace shiftrace
