/*
 * Plays typed haptics for game moments and keeps their on/off switch. The stored key is the
 * lasting state, and the haptics library's global flag is what takes effect, so the play methods
 * do not test the switch themselves. VibrationManager loads the key into the flag on start, while
 * VibrationSettings writes the key and then pushes the same value through ApplyHapticSwitch.
 * Animation events reach the manager through a named callback.
 */
#include "game/feedback/vibration_manager.h"

#include "engine/player_prefs.h"
#include "engine/tween_callbacks.h"

namespace shiftrace {

namespace {

using engine::HapticType;

// Played without falling back to a plain vibration and without gamepad rumble: the library's typed call.
void Play(HapticType type) { engine::Haptics::Play(type); }

}  // namespace

// Going through the manager keeps its CanVibrate field in step with the library flag. Nothing is
// stored here; callers write the key themselves.
void ApplyHapticSwitch(bool canVibrate) {
    if (VibrationManager* v = VibrationManager::instance())
        v->SetHapticValue(canVibrate);
    else
        engine::Haptics::SetActive(canVibrate);
}

// ---- VibrationManager ----

void VibrationManager::Awake() {
    // Only the instance that wins the claim registers, so a later duplicate does not put itself
    // forward for the race's vibration calls.
    if (ClaimInstance()) {
        RaceVibration::Register(*this, *this);
        RaceKeyVibration::Register(*this, *this);
    }
    engine::DontDestroyOnLoad(&gameObject());
}

void VibrationManager::Start() {
    // The fallback -1 marks a key that was never written, as the switch itself stores only 0 or 1.
    // Writing 1 first means the fallback 0 on the next line does not turn vibration off on a first
    // run.
    if (engine::PlayerPrefs::GetInt(kCanVibrateKey, -1) == -1) engine::PlayerPrefs::SetInt(kCanVibrateKey, 1);
    SetHapticValue(engine::PlayerPrefs::GetInt(kCanVibrateKey, 0) != 0);
}

void VibrationManager::SetHapticValue(bool Value) {
    CanVibrate = Value;
    engine::Haptics::SetActive(Value);
}

void VibrationManager::VibrateOnAnimEventCall(HapticType type) { Play(type); }

void VibrationManager::VibrateOnMeterTap() { Play(HapticType::MediumImpact); }
void VibrationManager::VibrateOnMultiplier() { Play(HapticType::HeavyImpact); }
void VibrationManager::VibrateOnShifterChange() { Play(HapticType::SoftImpact); }
void VibrationManager::VibrateOnEndJump() { Play(HapticType::MediumImpact); }
void VibrationManager::VibrateOnEndJumpSkid() { Play(HapticType::MediumImpact); }
void VibrationManager::VibrateOnPushBack() { Play(HapticType::MediumImpact); }
void VibrationManager::VibrateOnKeyPickup() { Play(HapticType::Success); }
void VibrationManager::VibrateOnFireWorks() { Play(HapticType::LightImpact); }
void VibrationManager::VibrateOnTank() { Play(HapticType::MediumImpact); }
void VibrationManager::VibrateOnBreakingObstacles() { Play(HapticType::Success); }
void VibrationManager::VibrateOnBallonPop() { Play(HapticType::Warning); }
void VibrationManager::VibrateUpgradeBtn() { Play(HapticType::Failure); }
void VibrationManager::VibrateBonusCoin() { Play(HapticType::Failure); }

// ---- VibrationSettings ----

void VibrationSettings::Start() {
    // Must come before the read below: GetCanVibrationValue falls back to 0, so a missing key
    // would show as off.
    if (!engine::PlayerPrefs::HasKey(kCanVibrateKey)) SetCanVibrationValue(true);
    CanVibrate = GetCanVibrationValue();
    SetBtnValue();
    engine::Ref<VibrationSettings> self(this);
    if (engine::Button* on = OnBtn.Get())
        on->onClick.AddListener(
            [self] {
                if (VibrationSettings* s = self.Get()) s->OnBtnClick();
            },
            "OnBtnClick");
    if (engine::Button* off = OffBtn.Get())
        off->onClick.AddListener(
            [self] {
                if (VibrationSettings* s = self.Get()) s->OffBtnClick();
            },
            "OffBtnClick");
}

void VibrationSettings::OnBtnClick() {
    SetCanVibrationValue(true);
    SetBtnValue();
}

void VibrationSettings::OffBtnClick() {
    SetCanVibrationValue(false);
    SetBtnValue();
}

void VibrationSettings::SetCanVibrationValue(bool Value) {
    // Field, key and haptics change together here; the buttons do not, so the click handlers call
    // SetBtnValue afterwards.
    CanVibrate = Value;
    engine::PlayerPrefs::SetInt(kCanVibrateKey, Value ? 1 : 0);
    ApplyHapticSwitch(Value);
}

bool VibrationSettings::GetCanVibrationValue() const {
    return engine::PlayerPrefs::GetInt(kCanVibrateKey, 0) != 0;
}

void VibrationSettings::SetBtnValue() {
    engine::Button* on = OnBtn.Get();
    engine::Button* off = OffBtn.Get();
    if (on) on->interactable = !CanVibrate;
    if (off) off->interactable = CanVibrate;
    // When the flag is false both buttons keep their active state and only their interactable
    // state tells them apart.
    if (!ShouldTurnOffObject) return;
    if (on) on->gameObject().SetActive(!CanVibrate);
    if (off) off->gameObject().SetActive(CanVibrate);
}

// ---- VibrationOnAnimEvent ----

void VibrationOnAnimEvent::Awake() {
    auto* callbacks = gameObject().GetComponent<engine::NamedCallbacks>();
    // An existing NamedCallbacks component is reused, so other callbacks registered on the same
    // object stay reachable.
    if (!callbacks) callbacks = gameObject().AddComponent<engine::NamedCallbacks>();
    engine::Ref<VibrationOnAnimEvent> self(this);
    callbacks->Register("DoVibration", engine::NamedCallbacks::Action([self] {
                            if (VibrationOnAnimEvent* v = self.Get()) v->DoVibration();
                        }));
}

void VibrationOnAnimEvent::DoVibration() {
    // Without a manager the animation event passes silently.
    if (VibrationManager* v = VibrationManager::instance()) v->VibrateOnAnimEventCall(VibrationType);
}

}  // namespace shiftrace
