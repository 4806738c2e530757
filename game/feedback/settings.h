#pragma once
#include "engine/math.h"
#include "engine/runtime.h"
#include "engine/ui.h"

namespace shiftrace {

// The settings panel: sound effects, music and vibration switched on and off, each choice kept (the volumes
// by the audio manager's profiles, vibration under "_$CanVibrate"). Sits on the panel object; the panel
// shows and hides itself. Each switch is a pair of buttons, of which the one that changes the state is the
// interactable one (and, with hideGFX, the only one shown). The first live panel is Instance().
class Settings : public engine::Component, public engine::SharedInstance<Settings> {
  public:
    engine::Ref<engine::Button> soundOnBtn, soundOffBtn;
    engine::Ref<engine::Button> musicOnBtn, musicOffBtn;
    engine::Ref<engine::Button> vibrationOnBtn, vibrationOffBtn;
    bool hideGFX = true;

    // "_$CanVibrate", read with default 1.
    static bool CanVibrate();
    static void SetCanVibrate(bool value);

    void OnClickShowBtn();
    void OnClickCloseBtn();
    void OnClickSoundOnBtn();
    void OnClickSoundOffBtn();
    void OnClickMusicOnBtn();
    void OnClickMusicOffBtn();
    void OnClickVibrationOnBtn();
    void OnClickVibrationOffBtn();

    void UpdateSoundBtnUI();
    void UpdateMusicBtnUI();
    void UpdateVibrationBtnUI();

    // Makes this panel Instance() when no live one holds it; a panel built hidden wakes only when first
    // shown.
    void ClaimShared() { ClaimInstance(); }

    void Awake() override;
    void OnEnable() override;
};

// The panel (hidden) under `parent`: a dimmed blocker, a card with the three switches and a close button,
// each bound to its handler by name. The menu shows it through OnClickShowBtn.
Settings* BuildSettingsPanel(engine::Transform& parent);
// A "Settings" button bound to OnClickShowBtn of `panel`, for the menu to place.
engine::Button* BuildSettingsButton(engine::Transform& parent, Settings& panel, engine::Vec2 anchoredPosition,
                                    engine::Vec2 size = {220, 110});

}  // namespace shiftrace
