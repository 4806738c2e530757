/*
 * Builds the settings panel in code and runs its sound, music and vibration switches. A click
 * handler first sets the new state and then calls the matching Update method, which reads that
 * state back and repaints the button pair, so the buttons hold no state of their own. Sound and
 * music live in the audio manager, while vibration lives in the player prefs and is pushed on to
 * the haptics. The panel is built hidden, and OnEnable refreshes all three pairs whenever it is
 * shown. BuildSettingsPanel has to come before BuildSettingsButton, which needs the panel it
 * opens.
 */
#include "game/feedback/settings.h"

#include <algorithm>

#include "engine/player_prefs.h"
#include "game/feedback/audio_manager.h"
#include "game/feedback/game_sounds.h"
#include "game/feedback/vibration_manager.h"
#include "game/ui/panel_pop_in.h"
#include "monetization/services/analytics_manager.h"

namespace shiftrace {

namespace {

using Monetization::Runtime::Analytics::AnalyticsManager;

// The button that changes the state is interactable; with hide, it is also the only one shown.
void ShowPair(engine::Button* onBtn, engine::Button* offBtn, bool on, bool hide) {
    // Either button may be null and is then skipped. With on true, the off button can be pressed
    // and the on button cannot; with on false it is the other way round.
    if (offBtn) offBtn->interactable = on;
    if (onBtn) onBtn->interactable = !on;
    // Without hide the active flags stay untouched, so a button hidden by an earlier call remains
    // hidden.
    if (!hide) return;
    if (offBtn) offBtn->gameObject().SetActive(on);
    if (onBtn) onBtn->gameObject().SetActive(!on);
}

}  // namespace

// A missing key counts as on, as does any non-zero number. VibrationSettings reads the same key
// with fallback 0, which is why its Start writes the key first.
bool Settings::CanVibrate() { return engine::PlayerPrefs::GetInt(kCanVibrateKey, 1) != 0; }
// Writes the stored choice only; the haptics follow when UpdateVibrationBtnUI runs.
void Settings::SetCanVibrate(bool value) { engine::PlayerPrefs::SetInt(kCanVibrateKey, value ? 1 : 0); }

// BuildSettingsPanel also claims through ClaimShared; this covers a panel created any other way.
void Settings::Awake() { ClaimInstance(); }

// The state can change while the panel is hidden, for example when VibrationSettings writes the
// shared key, so every pair is read afresh here.
void Settings::OnEnable() {
    UpdateSoundBtnUI();
    UpdateMusicBtnUI();
    UpdateVibrationBtnUI();
}

void Settings::UpdateSoundBtnUI() {
    const AudioManager* audio = AudioManager::Instance();
    // With no audio manager the switch is painted as off.
    ShowPair(soundOnBtn.Get(), soundOffBtn.Get(), audio && audio->IsSfxOn(), hideGFX);
}

void Settings::UpdateMusicBtnUI() {
    const AudioManager* audio = AudioManager::Instance();
    ShowPair(musicOnBtn.Get(), musicOffBtn.Get(), audio && audio->IsBgmOn(), hideGFX);
}

// More than a repaint: it also pushes the stored choice to the haptics, so opening the panel
// applies the switch again.
void Settings::UpdateVibrationBtnUI() {
    const bool on = CanVibrate();
    ShowPair(vibrationOnBtn.Get(), vibrationOffBtn.Get(), on, hideGFX);
    ApplyHapticSwitch(on);
}

void Settings::OnClickSoundOnBtn() {
    // The volume has to be set before the refresh, which asks the manager for its state. Without a
    // manager the click changes nothing and the pair still reads off.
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
    // Store first: the refresh reads the key back and would otherwise repaint and apply the old
    // choice.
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
    // Closing only deactivates the object, so the same panel can be shown again without
    // rebuilding.
    gameObject().SetActive(false);
    AnalyticsManager::SendActions({{"Settings", "BtnClose"}});
}

// ---- building ----

namespace {

using engine::Color;
using engine::Vec2;

// Goes with the label ON, and so sits on the button that turns the setting off.
constexpr Color kOnColor{0.18f, 0.68f, 0.36f, 1};
constexpr Color kOffColor{0.55f, 0.57f, 0.6f, 1};
constexpr Color kCard{0.1f, 0.13f, 0.27f, 0.97f};
constexpr Color kHeader{0.95f, 0.55f, 0.12f, 1};
constexpr Color kRow{0.16f, 0.2f, 0.38f, 1};
constexpr Color kIconBack{0.24f, 0.3f, 0.55f, 1};
constexpr Color kWhite{1, 1, 1, 1};

// Makes a decorative image and returns it, so that callers can hang children on its transform or
// adjust it further.
engine::Image* Picture(engine::Transform& parent, std::string name, std::string sprite, Vec2 at, Vec2 size,
                       Color color = kWhite) {
    engine::Image* image = engine::UI::CreateImage(parent, std::move(name), color, size);
    engine::RectTransform::Of(image->gameObject())->SetAnchoredPosition(at);
    image->sprite = std::move(sprite);
    // Decoration must not catch taps; otherwise an icon lying on a button could take the press
    // meant for that button.
    image->raycastTarget = false;
    return image;
}

// One switch row: the button showing "on" turns it off and the one showing "off" turns it on; both sit at
// the same place, since only one of them shows at a time.
using Handler = void (Settings::*)();

// The handlers cross over: offHandler and turnOff belong to the button labelled ON, onHandler and
// turnOn to the one labelled OFF. The strings pass the handler names along, while the lambdas make
// the actual calls, so each name and member pointer must be kept in step.
void SwitchRow(engine::Transform& card, Settings* settings, std::string_view title, const char* icon, float y,
               const char* onHandler, const char* offHandler, engine::Ref<engine::Button>& onBtn,
               engine::Ref<engine::Button>& offBtn, Handler turnOn, Handler turnOff) {
    engine::Transform& row =
        Picture(card, std::string(title) + "Row", "Panel", {0, y}, {760, 150}, kRow)->transform();
    Picture(row, "IconBack", "Round", {-300, 0}, {110, 110}, kIconBack);
    Picture(row, "Icon", icon, {-300, 0}, {72, 72})->preserveAspect = true;
    engine::Text* label = engine::UI::CreateText(row, std::string(title), {-70, 0}, {300, 120}, 52, kWhite);
    label->alignment = engine::TextAnchor::MiddleLeft;
    label->gameObject().name = std::string(title) + "Label";
    // The clicks reach the panel through this Ref and do nothing when it yields null, where a
    // captured raw pointer could dangle.
    engine::Ref<Settings> ref(settings);
    engine::Button* off =
        engine::UI::CreateButton(row, "ON", offHandler, {230, 0}, {230, 110}, kOnColor, [ref, turnOff] {
            if (Settings* s = ref.Get()) (s->*turnOff)();
        });
    engine::Button* on =
        engine::UI::CreateButton(row, "OFF", onHandler, {230, 0}, {230, 110}, kOffColor, [ref, turnOn] {
            if (Settings* s = ref.Get()) (s->*turnOn)();
        });
    off->gameObject().name = std::string(title) + "Off";
    on->gameObject().name = std::string(title) + "On";
    for (engine::Button* b : {on, off}) {
        // Relies on CreateButton having put an Image on the button's own object, since the result
        // is not checked; the text below is looked up with a check.
        b->gameObject().GetComponent<engine::Image>()->sprite = "Button";
        if (auto* text = b->gameObject().GetComponentInChildren<engine::Text>(true)) text->fontSize = 50;
        b->gameObject().AddComponent<PlaySfxOnBtn>()->clip = GameSounds::Click();
    }
    // Fills the panel's own fields, which the Update methods later pass to ShowPair. Until the
    // first refresh nothing has chosen which of the two overlapping buttons shows.
    onBtn = on;
    offBtn = off;
}

}  // namespace

Settings* BuildSettingsPanel(engine::Transform& parent) {
    engine::GameObject* panel = engine::UI::CreateObject("SettingsPanel", &parent);
    engine::RectTransform::Of(*panel)->Stretch();
    auto* settings = panel->AddComponent<Settings>();
    // The shade takes every tap that misses the card, so nothing behind the panel reacts.
    engine::UI::CreateImage(panel->transform(), "Shade", {0, 0, 0, 0.6f});
    engine::Image* cardImage = engine::UI::CreateImage(panel->transform(), "Card", kCard, {860, 980});
    cardImage->sprite = "Panel";
    engine::Transform& card = cardImage->transform();
    // The header is 900 wide on a card of 860, so it is 40 wider than the card.
    engine::Transform& header = Picture(card, "Header", "Header", {0, 420}, {900, 170}, kHeader)->transform();
    engine::Text* title = engine::UI::CreateText(header, "SETTINGS", {0, 4}, {700, 140}, 80, kWhite);
    title->gameObject().name = "Title";

    // The rows sit at 190, 10 and -170, a step of 180. With rows 150 high that leaves a gap of 30
    // between neighbours.
    SwitchRow(card, settings, "Sound", "Sound", 190, "OnClickSoundOnBtn", "OnClickSoundOffBtn",
              settings->soundOnBtn, settings->soundOffBtn, &Settings::OnClickSoundOnBtn,
              &Settings::OnClickSoundOffBtn);
    SwitchRow(card, settings, "Music", "Music", 10, "OnClickMusicOnBtn", "OnClickMusicOffBtn",
              settings->musicOnBtn, settings->musicOffBtn, &Settings::OnClickMusicOnBtn,
              &Settings::OnClickMusicOffBtn);
    SwitchRow(card, settings, "Vibration", "Vibration", -170, "OnClickVibrationOnBtn",
              "OnClickVibrationOffBtn", settings->vibrationOnBtn, settings->vibrationOffBtn,
              &Settings::OnClickVibrationOnBtn, &Settings::OnClickVibrationOffBtn);

    engine::Ref<Settings> ref(settings);
    engine::Button* close = engine::UI::CreateButton(card, "CLOSE", "OnClickCloseBtn", {0, -370}, {440, 140},
                                                     {0.2f, 0.45f, 0.85f, 1}, [ref] {
                                                         if (Settings* s = ref.Get()) s->OnClickCloseBtn();
                                                     });
    close->gameObject().name = "Close";
    close->gameObject().GetComponent<engine::Image>()->sprite = "Button";
    if (auto* text = close->gameObject().GetComponentInChildren<engine::Text>(true)) text->fontSize = 60;
    close->gameObject().AddComponent<PlaySfxOnBtn>()->clip = GameSounds::Click();
    // Added to the card alone, so the shade is not part of the pop-in object.
    AddPanelPopIn(cardImage->gameObject());
    // Hidden only after all children exist and the button fields are filled, so the first OnEnable
    // after showing finds complete pairs.
    panel->SetActive(false);
    // Without this call Instance() could stay empty until the panel is first opened.
    settings->ClaimShared();
    return settings;
}

engine::Button* BuildSettingsButton(engine::Transform& parent, Settings& panel, Vec2 anchoredPosition,
                                    Vec2 size) {
    engine::Ref<Settings> ref(&panel);
    // A round cog: the button's name stays "Settings", its face shows the icon alone.
    engine::Button* button = engine::UI::CreateButton(parent, "", "OnClickShowBtn", anchoredPosition, size,
                                                      {0.3f, 0.32f, 0.38f, 1}, [ref] {
                                                          // The handler is called directly on the component,
                                                          // so it works while the panel object is still
                                                          // inactive.
                                                          if (Settings* s = ref.Get()) s->OnClickShowBtn();
                                                      });
    button->gameObject().name = "Settings";
    button->gameObject().GetComponent<engine::Image>()->sprite = "Button";
    // The icon is a square taken from the shorter side, so it fits wide and tall buttons alike:
    // 220 by 110 gives 110 * 0.62 = 68.2.
    const float side = std::min(size.x, size.y) * 0.62f;
    Picture(button->transform(), "Icon", "Settings", {}, {side, side})->preserveAspect = true;
    button->gameObject().AddComponent<PlaySfxOnBtn>()->clip = GameSounds::Chime();
    return button;
}

}  // namespace shiftrace
