/*
 * Drives the sound, music and vibration switches through a real runtime and checks three things
 * against each other: what the panel shows, what the preferences store, and which haptic and audio
 * records reach the trace. Launch builds the managers and the panel and fills the pointers that
 * the other helpers dereference, so a test calls it before any of them. Most tests then clear the
 * trace, so that records from start-up don't mix with those of the action under test. Tests that
 * relaunch open the same store file before launching again, because the switches are read back
 * from it.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "engine/animation.h"
#include "engine/haptics.h"
#include "engine/player_prefs.h"
#include "engine/ui.h"
#include "game/feedback/audio_manager.h"
#include "game/feedback/game_sounds.h"
#include "game/feedback/settings.h"
#include "game/feedback/vibration_manager.h"
#include "game/race/key_pickup.h"
#include "game/race/race_services.h"
#include "monetization/services/analytics_manager.h"
#include "tests/support/run_binary.h"
#include "tests/support/trace_recorder.h"

namespace shiftrace {
namespace {

namespace PlayerPrefs = engine::PlayerPrefs;
using engine::HapticType;
using Lines = std::vector<std::string>;

class SettingsVibrationTest : public testing::TracedEngineTest {
  protected:
    // The persistent managers as the start-up scene makes them, and the menu's settings panel.
    void Launch() {
        {
            // The inner block closes the build scope before the frame below runs, so that first
            // frame already finds both managers and the panel in place.
            engine::Runtime::BuildScope scope(*rt);
            audio = BuildAudioManager(*rt);
            vibration = rt->CreateObject("VibrationManager")->AddComponent<VibrationManager>();
            engine::Canvas* menu = engine::UI::CreateCanvas("Menu");
            panel = BuildSettingsPanel(menu->transform());
        }
        Frames(1);
    }
    // Turns trace records into plain text that can be compared whole. Each record is copied, loses
    // its "kind" field and is dumped as compact JSON, so the expected strings depend on the order
    // of the fields as well as on their values.
    Lines Kinds(std::string_view kind) const {
        Lines out;
        for (auto r : trace.Of(kind)) {
            r.erase("kind");
            out.push_back(r.dump());
        }
        return out;
    }
    // Builds the text Kinds("haptic") gives for these types: "Success" becomes {"type":"Success"}.
    // A haptic record with any further field would no longer match.
    static Lines HapticLines(std::initializer_list<const char*> types) {
        Lines out;
        for (const char* t : types) out.push_back(std::string(R"({"type":")") + t + "\"}");
        return out;
    }
    // Which of a pair shows (hideGFX): "on" when the button that turns it off is the one up.
    static std::string Shown(const engine::Ref<engine::Button>& onBtn,
                             const engine::Ref<engine::Button>& offBtn) {
        // A button counts as up only when it is both active and interactable. If both buttons of a
        // pair are up, or neither is, the result is "both?", which matches no expected state, so a
        // half-switched pair fails the test.
        const bool off = offBtn->gameObject().activeSelf() && offBtn->interactable;
        const bool on = onBtn->gameObject().activeSelf() && onBtn->interactable;
        return off && !on ? "on" : (on && !off ? "off" : "both?");
    }
    // Joins the three switches in the order sound, music, vibration: "off/on/on" means that only
    // the sound is off.
    std::string State() const {
        return Shown(panel->soundOnBtn, panel->soundOffBtn) + "/" +
               Shown(panel->musicOnBtn, panel->musicOffBtn) + "/" +
               Shown(panel->vibrationOnBtn, panel->vibrationOffBtn);
    }
    // Every feedback operation once, and the race's pulses through their seams.
    void PlayEveryHaptic() {
        // The order of these calls is part of the contract: the first test compares the trace with
        // a list holding one type per call. Append new operations here and there in step.
        VibrationManager& v = *vibration;
        v.VibrateOnMeterTap();
        v.VibrateOnMultiplier();
        v.VibrateOnShifterChange();
        v.VibrateOnEndJump();
        v.VibrateOnEndJumpSkid();
        v.VibrateOnPushBack();
        v.VibrateOnKeyPickup();
        v.VibrateOnFireWorks();
        v.VibrateOnTank();
        v.VibrateOnBreakingObstacles();
        v.VibrateOnBallonPop();
        v.VibrateUpgradeBtn();
        v.VibrateBonusCoin();
        v.VibrateOnAnimEventCall(HapticType::RigidImpact);
        // These three go through the interfaces the race code uses, so they also prove that the
        // registered object is the manager and follows its switch.
        RaceVibration::Current()->VibrateOnShifterChange();
        RaceVibration::Current()->VibrateOnBreakingObstacles();
        RaceKeyVibration::Current()->VibrateOnKeyPickup();
    }

    // Null until Launch fills them. After Relaunch they have to be filled again by another Launch
    // before use.
    AudioManager* audio = nullptr;
    VibrationManager* vibration = nullptr;
    Settings* panel = nullptr;
};

TEST_F(SettingsVibrationTest, FirstLaunchStoresVibrationOnAndEveryOperationPlaysItsHaptic) {
    Launch();
    // The default of -1 tells a missing key apart from a stored 0.
    EXPECT_EQ(PlayerPrefs::GetInt("_$CanVibrate", -1), 1);
    EXPECT_TRUE(vibration->CanVibrate);
    EXPECT_TRUE(engine::Haptics::IsActive());
    EXPECT_EQ(RaceVibration::Current(), vibration) << "the manager serves the race's seams";
    EXPECT_EQ(RaceKeyVibration::Current(), vibration);
    panel->OnClickShowBtn();
    EXPECT_EQ(State(), "on/on/on");

    trace.Clear();
    PlayEveryHaptic();
    // Seventeen calls, seventeen records. The last three repeat the third, tenth and seventh
    // types, since the race's interfaces lead to the same operations.
    EXPECT_EQ(Kinds("haptic"),
              HapticLines({"MediumImpact", "HeavyImpact", "SoftImpact", "MediumImpact", "MediumImpact",
                           "MediumImpact", "Success", "LightImpact", "MediumImpact", "Success", "Warning",
                           "Failure", "Failure", "RigidImpact", "SoftImpact", "Success", "Success"}));
}

TEST_F(SettingsVibrationTest, VibrationOffSilencesEveryHapticAtOnce) {
    Launch();
    panel->OnClickShowBtn();
    trace.Clear();
    panel->OnClickVibrationOffBtn();
    EXPECT_EQ(PlayerPrefs::GetInt("_$CanVibrate", -1), 0);
    EXPECT_FALSE(vibration->CanVibrate);
    EXPECT_EQ(State(), "on/on/off");

    PlayEveryHaptic();
    engine::GameObject* key = rt->CreateObject("Key");
    key->AddComponent<KeyPickup>()->Pick();
    // Asks the library directly, past the manager: code that doesn't check CanVibrate is silenced
    // too.
    EXPECT_FALSE(engine::Haptics::Play(HapticType::HeavyImpact)) << "the library itself is switched off";
    EXPECT_EQ(Kinds("haptic"), Lines{});

    // One record after switching back on shows that the pulses requested while it was off were
    // dropped, not queued.
    panel->OnClickVibrationOnBtn();
    vibration->VibrateOnKeyPickup();
    EXPECT_EQ(Kinds("haptic"), HapticLines({"Success"}));
}

TEST_F(SettingsVibrationTest, SoundShowsOnOnlyAtTheTopOfItsRangeAndTheButtonsSetTheVolumes) {
    Launch();
    audio->SetSfxVolume(0.5f);  // from another tool
    panel->OnClickShowBtn();
    // Half volume is still audible, yet the switch reads "off", so that pressing it takes the
    // volume to the full 1.
    EXPECT_EQ(State(), "off/on/on");
    panel->soundOnBtn->Click();
    EXPECT_EQ(audio->SfxVolume(), 1);
    EXPECT_EQ(State(), "on/on/on");
    panel->musicOffBtn->Click();
    EXPECT_EQ(audio->BgmVolume(), 0);
    EXPECT_EQ(State(), "on/off/on");
    EXPECT_EQ(panel->musicOnBtn->BoundHandlers(), Lines{"OnClickMusicOnBtn"});
}

TEST_F(SettingsVibrationTest, OpeningAndClosingThePanelAreReported) {
    Monetization::Runtime::Analytics::AnalyticsManager::Create();
    Launch();
    trace.Clear();
    panel->OnClickShowBtn();
    EXPECT_TRUE(panel->gameObject().activeInHierarchy());
    panel->OnClickCloseBtn();
    EXPECT_FALSE(panel->gameObject().activeInHierarchy());
    Lines events;
    // Keeps the records of one service, so an event also recorded for another service isn't
    // counted twice.
    for (const auto& r : trace.Of("analytics"))
        if (r["service"] == "AppMetrica")
            events.push_back(r["name"].get<std::string>() + " " + r["json"].get<std::string>());
    EXPECT_EQ(events,
              (Lines{R"(GameData {"Settings":"BtnSettings"})", R"(GameData {"Settings":"BtnClose"})"}));
}

// The three switches are kept across launches, and what they switch off stays silent in the trace until
// they are switched on again.
TEST_F(SettingsVibrationTest, SwitchesPersistAcrossLaunchesAndTheirSoundsAndHapticsFollowThem) {
    testing::TempDir dir;
    // The store has to be open before Launch, because the managers read their switches while
    // starting up.
    rt->OpenStore(dir / "settings.sqlite");
    Launch();
    audio->PlayRandomBgMusic(BgMusicType::Menu);
    panel->OnClickShowBtn();
    panel->soundOffBtn->Click();
    panel->musicOffBtn->Click();
    panel->vibrationOffBtn->Click();
    EXPECT_EQ(State(), "off/off/off");

    Relaunch();
    rt->OpenStore(dir / "settings.sqlite");
    Launch();
    panel->OnClickShowBtn();
    EXPECT_EQ(State(), "off/off/off");
    // A launch with both volumes at zero sets each mixer parameter to -80 dB and records no music
    // or click.
    EXPECT_EQ(Kinds("audio"), (Lines{R"({"op":"mixer","param":"BgmVolume","db":-80.0})",
                                     R"({"op":"mixer","param":"SfxVolume","db":-80.0})"}));
    trace.Clear();
    // The requests made while everything is off differ in what becomes of them: the music request
    // is remembered and starts once music is on, while the coin sound and the pulse are lost.
    audio->PlayRandomBgMusic(BgMusicType::Menu);
    audio->PlaySfx(GameSounds::Coin());
    vibration->VibrateOnKeyPickup();
    RunFor(1);
    EXPECT_EQ(Kinds("audio"), Lines{});
    EXPECT_EQ(Kinds("haptic"), Lines{});

    panel->soundOnBtn->Click();  // its own click sounds now
    panel->musicOnBtn->Click();  // the menu music asked for meanwhile starts
    panel->vibrationOnBtn->Click();
    EXPECT_EQ(State(), "on/on/on");
    audio->PlaySfx(GameSounds::Coin());
    vibration->VibrateOnKeyPickup();
    // Sound on gives a mixer change and a click, music on gives a mixer change, the music and a
    // click, vibration on gives a click, and the coin comes last: 2 + 3 + 1 + 1 = 7. The mixer
    // change precedes the click, otherwise the sound button's own click would be silent.
    const Lines sounds = Kinds("audio");
    ASSERT_EQ(sounds.size(), 7u);
    EXPECT_EQ(sounds[0], R"({"op":"mixer","param":"SfxVolume","db":0.0})");
    EXPECT_EQ(sounds[1], R"({"op":"sfx","clip":"Click"})") << "the sound button's own click";
    EXPECT_EQ(sounds[2], R"({"op":"mixer","param":"BgmVolume","db":0.0})");
    // Only the prefix is compared, as the track is picked at random.
    EXPECT_TRUE(sounds[3].starts_with(R"({"op":"music","clip":"Menu_)")) << sounds[3];
    EXPECT_EQ(sounds[4], R"({"op":"sfx","clip":"Click"})");
    EXPECT_EQ(sounds[5], R"({"op":"sfx","clip":"Click"})");
    EXPECT_EQ(sounds[6], R"({"op":"sfx","clip":"Coin"})");
    EXPECT_EQ(Kinds("haptic"), HapticLines({"Success"}));

    Relaunch();
    rt->OpenStore(dir / "settings.sqlite");
    Launch();
    panel->OnClickShowBtn();
    EXPECT_EQ(State(), "on/on/on");
}

TEST_F(SettingsVibrationTest, TheStandAloneVibrationSwitchAndAnimationEvents) {
    // An animation event without a vibration manager does nothing.
    engine::GameObject* model = rt->CreateObject("Model");
    auto* onEvent = model->AddComponent<VibrationOnAnimEvent>();
    onEvent->VibrationType = HapticType::HeavyImpact;
    auto* clips = model->AddComponent<engine::Animation>();
    // The event sits at 0.2 s of a 0.5 s clip, so each run of 0.6 s passes it and the clip's end.
    clips->AddClip("Stomp", 0.5f).AddEvent(0.2f, "DoVibration");
    clips->Play("Stomp");
    RunFor(0.6);
    EXPECT_EQ(Kinds("haptic"), Lines{});

    // The manager appears after the model, so the component must find it when the event fires and
    // not when it is created.
    Launch();
    clips->Play("Stomp");
    RunFor(0.6);
    EXPECT_EQ(Kinds("haptic"), HapticLines({"HeavyImpact"}));

    engine::Canvas* canvas = engine::UI::CreateCanvas("Pause");
    auto* widget = canvas->gameObject().AddComponent<VibrationSettings>();
    widget->ShouldTurnOffObject = true;
    widget->OnBtn = engine::UI::CreateButton(canvas->transform(), "On", "", {}, {100, 100}, {}, [] {});
    widget->OffBtn =
        engine::UI::CreateButton(canvas->transform(), "Off", "", {0, 200}, {100, 100}, {}, [] {});
    // The buttons are assigned before this frame, in which the widget first shows the stored
    // state. Vibration is on, so the button that turns it on is hidden.
    Frames(1);
    EXPECT_FALSE(widget->OnBtn->gameObject().activeSelf());
    EXPECT_TRUE(widget->OffBtn->gameObject().activeSelf());
    EXPECT_TRUE(widget->OffBtn->Click());
    EXPECT_EQ(PlayerPrefs::GetInt("_$CanVibrate", -1), 0);
    EXPECT_FALSE(vibration->CanVibrate) << "the manager hears the widget";
    EXPECT_TRUE(widget->OnBtn->gameObject().activeSelf());
    EXPECT_FALSE(widget->OffBtn->gameObject().activeSelf());
    trace.Clear();
    // The clip that gave a pulse above now leaves no record, although it was the widget and not
    // the panel that switched vibration off.
    clips->Play("Stomp");
    RunFor(0.6);
    EXPECT_EQ(Kinds("haptic"), Lines{});
}

}  // namespace
}  // namespace shiftrace
