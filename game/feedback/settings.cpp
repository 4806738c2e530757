#include "game/feedback/settings.h"

#include "engine/player_prefs.h"
#include "game/feedback/audio_manager.h"
#include "game/feedback/game_sounds.h"
#include "game/feedback/vibration_manager.h"
#include "monetization/services/analytics_manager.h"

namespace shiftrace {

namespace {

using Monetization::Runtime::Analytics::AnalyticsManager;

// The button that changes the state is interactable; with hide, it is also the only one shown.
void ShowPair(engine::Button* onBtn, engine::Button* offBtn, bool on, bool hide) {
    if (offBtn) offBtn->interactable = on;
    if (onBtn) onBtn->interactable = !on;
    if (!hide) return;
    if (offBtn) offBtn->gameObject().SetActive(on);
    if (onBtn) onBtn->gameObject().SetActive(!on);
}

}  // namespace

bool Settings::CanVibrate() { return engine::PlayerPrefs::GetInt(kCanVibrateKey, 1) != 0; }
void Settings::SetCanVibrate(bool value) { engine::PlayerPrefs::SetInt(kCanVibrateKey, value ? 1 : 0); }

void Settings::Awake() { ClaimInstance(); }

void Settings::OnEnable() {
    UpdateSoundBtnUI();
    UpdateMusicBtnUI();
    UpdateVibrationBtnUI();
}

void Settings::UpdateSoundBtnUI() {
    const AudioManager* audio = AudioManager::Instance();
    ShowPair(soundOnBtn.Get(), soundOffBtn.Get(), audio && audio->IsSfxOn(), hideGFX);
}

void Settings::UpdateMusicBtnUI() {
    const AudioManager* audio = AudioManager::Instance();
    ShowPair(musicOnBtn.Get(), musicOffBtn.Get(), audio && audio->IsBgmOn(), hideGFX);
}

void Settings::UpdateVibrationBtnUI() {
    const bool on = CanVibrate();
    ShowPair(vibrationOnBtn.Get(), vibrationOffBtn.Get(), on, hideGFX);
    ApplyHapticSwitch(on);
}

void Settings::OnClickSoundOnBtn() {
    if (AudioManager* audio = AudioManager::Instance()) audio->SetSfxVolume(1);
    UpdateSoundBtnUI();
}

void Settings::OnClickSoundOffBtn() {
    if (AudioManager* audio = AudioManager::Instance()) audio->SetSfxVolume(0);
    UpdateSoundBtnUI();
}

void Settings::OnClickMusicOnBtn() {
    if (AudioManager* audio = AudioManager::Instance()) audio->SetBgmVolume(1);
    UpdateMusicBtnUI();
}

void Settings::OnClickMusicOffBtn() {
    if (AudioManager* audio = AudioManager::Instance()) audio->SetBgmVolume(0);
    UpdateMusicBtnUI();
}

void Settings::OnClickVibrationOnBtn() {
    SetCanVibrate(true);
    UpdateVibrationBtnUI();
}

void Settings::OnClickVibrationOffBtn() {
    SetCanVibrate(false);
    UpdateVibrationBtnUI();
}

void Settings::OnClickShowBtn() {
    gameObject().SetActive(true);
    AnalyticsManager::SendActions({{"Settings", "BtnSettings"}});
}

void Settings::OnClickCloseBtn() {
    gameObject().SetActive(false);
    AnalyticsManager::SendActions({{"Settings", "BtnClose"}});
}

// ---- building ----

namespace {

using engine::Color;
using engine::Vec2;

constexpr Color kOnColor{0.18f, 0.68f, 0.36f, 1};
constexpr Color kOffColor{0.55f, 0.57f, 0.6f, 1};

// One switch row: the button showing "on" turns it off and the one showing "off" turns it on; both sit at
// the same place, since only one of them shows at a time.
using Handler = void (Settings::*)();

void SwitchRow(engine::Transform& card, Settings* settings, std::string_view title, float y,
               const char* onHandler, const char* offHandler, engine::Ref<engine::Button>& onBtn,
               engine::Ref<engine::Button>& offBtn, Handler turnOn, Handler turnOff) {
    engine::UI::CreateText(card, std::string(title), {-190, y}, {340, 120}, 44)->gameObject().name =
        std::string(title) + "Label";
    engine::Ref<Settings> ref(settings);
    engine::Button* off =
        engine::UI::CreateButton(card, "ON", offHandler, {190, y}, {260, 120}, kOnColor, [ref, turnOff] {
            if (Settings* s = ref.Get()) (s->*turnOff)();
        });
    engine::Button* on =
        engine::UI::CreateButton(card, "OFF", onHandler, {190, y}, {260, 120}, kOffColor, [ref, turnOn] {
            if (Settings* s = ref.Get()) (s->*turnOn)();
        });
    off->gameObject().name = std::string(title) + "Off";
    on->gameObject().name = std::string(title) + "On";
    for (engine::Button* b : {on, off})
        b->gameObject().AddComponent<PlaySfxOnBtn>()->clip = GameSounds::Click();
    onBtn = on;
    offBtn = off;
}

}  // namespace

Settings* BuildSettingsPanel(engine::Transform& parent) {
    engine::GameObject* panel = engine::UI::CreateObject("SettingsPanel", &parent);
    engine::RectTransform::Of(*panel)->Stretch();
    auto* settings = panel->AddComponent<Settings>();
    // The shade takes every tap that misses the card, so nothing behind the panel reacts.
    engine::UI::CreateImage(panel->transform(), "Shade", {0, 0, 0, 0.55f});
    engine::Transform& card =
        engine::UI::CreateImage(panel->transform(), "Card", {1, 1, 1, 1}, {860, 980})->transform();
    engine::UI::CreateText(card, "Settings", {0, 370}, {700, 120}, 64)->gameObject().name = "Title";

    SwitchRow(card, settings, "Sound", 170, "OnClickSoundOnBtn", "OnClickSoundOffBtn", settings->soundOnBtn,
              settings->soundOffBtn, &Settings::OnClickSoundOnBtn, &Settings::OnClickSoundOffBtn);
    SwitchRow(card, settings, "Music", 10, "OnClickMusicOnBtn", "OnClickMusicOffBtn", settings->musicOnBtn,
              settings->musicOffBtn, &Settings::OnClickMusicOnBtn, &Settings::OnClickMusicOffBtn);
    SwitchRow(card, settings, "Vibration", -150, "OnClickVibrationOnBtn", "OnClickVibrationOffBtn",
              settings->vibrationOnBtn, settings->vibrationOffBtn, &Settings::OnClickVibrationOnBtn,
              &Settings::OnClickVibrationOffBtn);

    engine::Ref<Settings> ref(settings);
    engine::Button* close = engine::UI::CreateButton(card, "Close", "OnClickCloseBtn", {0, -360}, {420, 130},
                                                     {0.2f, 0.45f, 0.85f, 1}, [ref] {
                                                         if (Settings* s = ref.Get()) s->OnClickCloseBtn();
                                                     });
    close->gameObject().AddComponent<PlaySfxOnBtn>()->clip = GameSounds::Click();
    panel->SetActive(false);
    settings->ClaimShared();
    return settings;
}

engine::Button* BuildSettingsButton(engine::Transform& parent, Settings& panel, Vec2 anchoredPosition,
                                    Vec2 size) {
    engine::Ref<Settings> ref(&panel);
    engine::Button* button = engine::UI::CreateButton(parent, "Settings", "OnClickShowBtn", anchoredPosition,
                                                      size, {0.3f, 0.32f, 0.38f, 1}, [ref] {
                                                          if (Settings* s = ref.Get()) s->OnClickShowBtn();
                                                      });
    button->gameObject().AddComponent<PlaySfxOnBtn>()->clip = GameSounds::Chime();
    return button;
}

}  // namespace shiftrace
