/*
 * Checks how AudioManager turns stored volumes into mixer decibels, draws and restarts background
 * music, plays effects and stays a single instance across scene loads. The fixture builds the
 * manager inside a build scope so that a test can change its fields first; many checks then take
 * the trace's audio records step by step and compare them, in order, with exact JSON lines. One
 * test installs a recording backend instead, to see the gain that reaches each voice. The last one
 * measures the generated clips and writes them out as WAV files.
 */
#include "game/feedback/audio_manager.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "engine/player_prefs.h"
#include "engine/ui.h"
#include "game/feedback/game_sounds.h"
#include "game/feedback/settings.h"
#include "tests/support/artefacts.h"
#include "tests/support/trace_recorder.h"

namespace shiftrace {
namespace {

using engine::AudioClip;
using engine::AudioClipPtr;
namespace PlayerPrefs = engine::PlayerPrefs;
using Lines = std::vector<std::string>;

// What the speakers are asked to play, per voice.
struct SpeakerLog final : engine::AudioBackend {
    // The last thing a voice was told. A stopped voice stays in the map, so its clip and gain can
    // still be read.
    struct Voice {
        std::string clip;
        float gain = 0;
        bool stopped = false;
    };
    // Not owned: the map belongs to the test, which reads it while the engine holds this backend,
    // so it must outlive the backend's use.
    std::map<std::uint64_t, Voice>* voices;
    explicit SpeakerLog(std::map<std::uint64_t, Voice>* v) : voices(v) {}
    void StartVoice(std::uint64_t id, const AudioClipPtr& clip, float gain, bool) override {
        (*voices)[id] = {clip->name(), gain, false};
    }
    // operator[] creates an entry for an id that was never started, so a stray stop or gain call
    // would raise the voice count the test asserts.
    void StopVoice(std::uint64_t id) override { (*voices)[id].stopped = true; }
    void SetVoiceGain(std::uint64_t id, float gain) override { (*voices)[id].gain = gain; }
    void SetVoicePaused(std::uint64_t, bool) override {}
};

// 16-bit mono PCM.
void WriteWav(const std::filesystem::path& file, const AudioClip& clip) {
    const std::vector<float>& data = clip.Data();
    std::ofstream out(file, std::ios::binary);
    // The bytes go out in memory order, which matches WAV's little-endian fields on a
    // little-endian host.
    auto u32 = [&](std::uint32_t v) { out.write(reinterpret_cast<const char*>(&v), 4); };
    auto u16 = [&](std::uint16_t v) { out.write(reinterpret_cast<const char*>(&v), 2); };
    // Two bytes per sample: 1000 samples make 2000 data bytes.
    const auto bytes = static_cast<std::uint32_t>(data.size() * 2);
    const auto rate = static_cast<std::uint32_t>(clip.frequency());
    out.write("RIFF", 4);
    // The RIFF size counts what follows this field: 4 bytes for "WAVE", 24 for the fmt chunk with
    // its header, 8 for the data chunk's header (36 in all), then the samples.
    u32(36 + bytes);
    out.write("WAVEfmt ", 8);
    // The fmt body is 16 bytes: format 1 (PCM), one channel, the sample rate, bytes per second, 2
    // bytes per frame and 16 bits per sample. Readers rely on this order.
    u32(16);
    u16(1);
    u16(1);
    u32(rate);
    u32(rate * 2);
    u16(2);
    u16(16);
    out.write("data", 4);
    u32(bytes);
    // Scaling by 32767 keeps both ends of -1..1 inside an int16; the unsigned cast just carries
    // the bit pattern to the writer. A sample of -1 becomes -32767, written as 0x8001.
    for (float s : data) u16(static_cast<std::uint16_t>(static_cast<std::int16_t>(std::lround(s * 32767.f))));
}

class AudioManagerTest : public testing::TracedEngineTest {
  protected:
    // The manager as the start-up scene builds it; `configure` runs before it wakes (the asset's fields).
    AudioManager* Make(const std::function<void(AudioManager&)>& configure = {}) {
        // Stays null when the builder makes no manager, which happens while another one lives;
        // configure is skipped then.
        AudioManager* m = nullptr;
        {
            // The manager wakes when this scope closes, so the braces matter: configure still
            // changes fields that the start-up reads, and by the return the volumes have been
            // applied.
            engine::Runtime::BuildScope scope(*rt);
            m = BuildAudioManager(*rt);
            if (m && configure) configure(*m);
        }
        return m;
    }
    float Db(std::string_view param) {
        // 1 is a value the volume mapping cannot give, as its top is 0 dB, so a failed lookup does
        // not pass for a real reading.
        float db = 1;
        EXPECT_TRUE(GameMixer().GetFloat(param, db));
        return db;
    }
    // Audio records as summaries, then forgotten.
    Lines TakeAudio() {
        Lines out;
        for (const auto& r : trace.Of("audio")) {
            auto copy = r;
            copy.erase("kind");
            out.push_back(copy.dump());
        }
        // This empties the whole trace, console lines included, so a test that needs those must
        // read them before it calls TakeAudio.
        trace.Clear();
        return out;
    }
    static AudioClipPtr Clip(const char* name) { return AudioClip::Tone(name, 440, 4); }
};

// The expected values follow 80 * volume - 80 with the volume held to 0..1: 0.25 gives 20 - 80 =
// -60, while -1 and 1.5 land on the two ends.
TEST(MixerGroupProfileTest, VolumesMapLinearlyOntoEightyDecibels) {
    struct Case {
        float volume;
        float db;
    };
    for (const Case& c :
         std::vector<Case>{{-1, -80}, {0, -80}, {0.25f, -60}, {0.5f, -40}, {0.8f, -16}, {1, 0}, {1.5f, 0}})
        EXPECT_FLOAT_EQ(MixerGroupProfile::UnitRangeToDecibell(c.volume), c.db) << c.volume;
    // NaN compares false with both bounds, so a clamp made of comparisons alone would let it
    // through; it has to come out as silence.
    EXPECT_FLOAT_EQ(MixerGroupProfile::UnitRangeToDecibell(NAN), -80);
}

// No frame runs between a setter and its checks, so the preference and the mixer must both change
// inside the call itself.
TEST_F(AudioManagerTest, FirstLaunchIsFullVolumeAndEveryChangeIsStoredAndAppliedAtOnce) {
    AudioManager* audio = Make();
    ASSERT_EQ(AudioManager::Instance(), audio);
    // Waking applies music first and effects second; the comparison covers the order as well as
    // the content.
    EXPECT_EQ(TakeAudio(), (Lines{R"({"op":"mixer","param":"BgmVolume","db":0.0})",
                                  R"({"op":"mixer","param":"SfxVolume","db":0.0})"}));
    EXPECT_TRUE(audio->IsBgmOn());
    EXPECT_TRUE(audio->IsSfxOn());
    EXPECT_FALSE(PlayerPrefs::HasKey("BgmVolume")) << "nothing stored until a change";

    audio->SetBgmVolume(0);
    // The fallback of -1 lies outside the volume range, so a missing key cannot look like a stored
    // 0.
    EXPECT_EQ(PlayerPrefs::GetFloat("BgmVolume", -1), 0);
    EXPECT_FLOAT_EQ(Db("BgmVolume"), -80);
    EXPECT_TRUE(audio->IsBgmMute());
    EXPECT_FALSE(audio->IsBgmOn());

    audio->SetSfxVolume(1.5f);
    EXPECT_EQ(PlayerPrefs::GetFloat("SfxVolume", -1), 1) << "clamped when written";
    // Halfway is neither on nor mute: 80 * 0.5 - 80 = -40 dB, and the two flags answer for the
    // ends of the range.
    audio->SetSfxVolume(0.5f);
    EXPECT_FLOAT_EQ(Db("SfxVolume"), -40);
    EXPECT_FALSE(audio->IsSfxOn()) << "on means the top of the range";
    EXPECT_FALSE(audio->IsSfxMute());
}

// With a top volume below 1, "on" compares with that top: 1 could never be reached, and the settings panel
// would show music that plays at full volume as off and offer to turn it on.
TEST_F(AudioManagerTest, AMaxVolumeBelowOneIsTheTopOfTheRangeAndReadsAsOn) {
    // The cap is set before the manager wakes, so the start-up volume already obeys it: 80 * 0.8 -
    // 80 = -16 dB.
    AudioManager* audio = Make([](AudioManager& m) {
        for (auto& p : m.profiles) p->MaxVolume = 0.8f;
    });
    EXPECT_FLOAT_EQ(audio->BgmVolume(), 0.8f);
    EXPECT_NEAR(Db("BgmVolume"), -16, 1e-4);
    EXPECT_TRUE(audio->IsBgmOn());
    EXPECT_TRUE(audio->IsSfxOn());

    engine::Canvas* canvas = engine::UI::CreateCanvas("Menu");
    Settings* panel = BuildSettingsPanel(canvas->transform());
    // Each button offers the opposite of the current state: the off button is visible while music
    // is on, and the on button while it is off.
    panel->OnClickShowBtn();
    EXPECT_TRUE(panel->musicOffBtn->gameObject().activeSelf()) << "music shows as on";
    EXPECT_FALSE(panel->musicOnBtn->gameObject().activeSelf());

    panel->OnClickMusicOffBtn();
    EXPECT_EQ(audio->BgmVolume(), 0);
    EXPECT_TRUE(panel->musicOnBtn->gameObject().activeSelf());
    panel->OnClickMusicOnBtn();
    EXPECT_FLOAT_EQ(PlayerPrefs::GetFloat("BgmVolume", -1), 0.8f) << "on sets the top, clamped";
    EXPECT_TRUE(panel->musicOffBtn->gameObject().activeSelf()) << "and reads as on again";

    // Still audible, but below the 0.8 top, so it does not read as on.
    audio->SetBgmVolume(0.5f);
    EXPECT_FALSE(audio->IsBgmOn());
}

// The first half has a single clip, so the second request must be a repeat; the second half has
// two clips and sorts each draw into kept or restarted by comparing the clip before and after.
TEST_F(AudioManagerTest, TheSameClipKeepsPlayingAndADifferentDrawRestarts) {
    const AudioClipPtr a = Clip("A"), b = Clip("B");
    AudioManager* audio = Make([&](AudioManager& m) { m.bgmTypes = {{"Menu", BgMusicType::Menu, {a}}}; });
    engine::AudioSource& music = *audio->bgmAudioSource;
    // Drops the start-up mixer records, so the next take holds music alone.
    TakeAudio();
    audio->PlayRandomBgMusic(BgMusicType::Menu);
    RunFor(1.0);
    audio->PlayRandomBgMusic(BgMusicType::Menu);
    EXPECT_EQ(TakeAudio(), Lines{R"({"op":"music","clip":"A"})"}) << "no stop, no restart";
    EXPECT_NEAR(music.time(), 1.0, 0.02) << "the music went on from where it was";

    // Two clips: every draw of the clip that plays keeps it, every other draw restarts with the new one.
    audio->bgmTypes[0].bgs = {a, b};
    int kept = 0, restarted = 0;
    for (int i = 0; i < 24; ++i) {
        const AudioClipPtr before = music.clip;
        // Moves the position away from 0, so a needless restart would show in the time as well as
        // in the records.
        Frames(6);
        const float position = music.time();
        audio->PlayRandomBgMusic(BgMusicType::Menu);
        const Lines records = TakeAudio();
        if (music.clip == before) {
            ++kept;
            EXPECT_EQ(records, Lines{});
            EXPECT_FLOAT_EQ(music.time(), position);
        } else {
            ++restarted;
            EXPECT_EQ(records, (Lines{R"({"op":"stop","clip":")" + before->name() + "\"}",
                                      R"({"op":"music","clip":")" + music.clip->name() + "\"}"}));
            EXPECT_EQ(music.time(), 0);
        }
    }
    // Both branches must have been exercised. With even, independent draws, the chance that 24 of
    // them miss one branch is 2 in 2^24.
    EXPECT_GT(kept, 0);
    EXPECT_GT(restarted, 0);
}

TEST_F(AudioManagerTest, DuplicateProfilesAndAMissingMusicTypeAreReportedAndTheGameGoesOn) {
    AudioManager* audio = Make([](AudioManager& m) {
        auto again = std::make_shared<MixerGroupProfile>(*m.profiles[0]);  // a second "Bgm"
        // Placed right behind the original and ahead of the effects profile, so set-up that stops
        // at the duplicate leaves exactly one saved profile.
        m.profiles.insert(m.profiles.begin() + 1, again);
        m.bgmTypes.pop_back();  // no Meta music
    });
    EXPECT_EQ(trace.ConsoleLines(true), Lines{"error Avoid duplication and verify Profile enum"});
    EXPECT_EQ(audio->savedProfiles.size(), 1u) << "the profiles after the duplicate are not initialised";
    EXPECT_TRUE(audio->IsBgmOn());
    // Forgets the duplicate's error, so the later check sees the missing-music errors alone.
    trace.Clear();

    audio->PlayRandomBgMusic(BgMusicType::Menu);
    const std::string menuClip = audio->bgmAudioSource->clip->name();
    audio->PlayRandomBgMusic(BgMusicType::Meta);
    // Asking for a clip directly reports the error too: one line from the play call and one from
    // here make the two expected below.
    EXPECT_EQ(audio->GetRandomBgmOfType(BgMusicType::Meta), nullptr);
    Frames(10);
    EXPECT_TRUE(audio->bgmAudioSource->isPlaying()) << "the music is left as it was";
    EXPECT_EQ(audio->bgmAudioSource->clip->name(), menuClip);
    EXPECT_EQ(trace.ConsoleLines(true), (Lines{"error Bgm not found!", "error Bgm not found!"}));
    EXPECT_EQ(TakeAudio(), Lines{R"({"op":"music","clip":")" + menuClip + "\"}"});
}

// A switched-off volume leaves the trace silent too: no effect records while the effects are off, and the
// music stops with the music switch and comes back (with the type last asked for) when it is on again.
TEST_F(AudioManagerTest, SilentVolumesStopTheirSoundsAndTheMusicComesBackWithItsSwitch) {
    // One clip per type makes each draw certain, so the whole record sequence can be written down.
    AudioManager* audio = Make([](AudioManager& m) {
        m.bgmTypes = {{"Menu", BgMusicType::Menu, {AudioClip::Tone("M", 440, 4)}},
                      {"Gameplay", BgMusicType::Gameplay, {AudioClip::Tone("G", 440, 4)}}};
    });
    TakeAudio();
    audio->PlayRandomBgMusic(BgMusicType::Menu);
    audio->SetBgmVolume(0);
    // Asked for while muted, this leaves no record yet, but it replaces Menu as the type to bring
    // back, so G and not M starts when the volume rises.
    audio->PlayRandomBgMusic(BgMusicType::Gameplay);
    Frames(5);
    audio->SetBgmVolume(1);
    // Stopping drops the remembered type, which muting does not; the off and on that follow
    // therefore leave mixer records and no music.
    audio->StopBgMusic();
    audio->SetBgmVolume(0);
    audio->SetBgmVolume(1);
    // In both directions the mixer record precedes the stop or start that the change causes.
    EXPECT_EQ(TakeAudio(),
              (Lines{R"({"op":"music","clip":"M"})", R"({"op":"mixer","param":"BgmVolume","db":-80.0})",
                     R"({"op":"stop","clip":"M"})", R"({"op":"mixer","param":"BgmVolume","db":0.0})",
                     R"({"op":"music","clip":"G"})", R"({"op":"stop","clip":"G"})",
                     R"({"op":"mixer","param":"BgmVolume","db":-80.0})",
                     R"({"op":"mixer","param":"BgmVolume","db":0.0})"}))
        << "after StopBgMusic nothing was asked for, so nothing comes back";

    audio->SetSfxVolume(0);
    // Dropped rather than postponed: this click does not sound later, when the volume is back.
    audio->PlaySfx(GameSounds::Click());
    audio->SetSfxVolume(1);
    audio->PlaySfx(GameSounds::Click());
    EXPECT_EQ(TakeAudio(),
              (Lines{R"({"op":"mixer","param":"SfxVolume","db":-80.0})",
                     R"({"op":"mixer","param":"SfxVolume","db":0.0})", R"({"op":"sfx","clip":"Click"})"}));
}

// Follows a volume down to the voice. Gain is 10^(dB / 20), so 0.75 gives 80 * 0.75 - 80 = -20 dB
// and a gain of 0.1.
TEST_F(AudioManagerTest, TheSpeakersGetTheMixerVolumes) {
    std::map<std::uint64_t, SpeakerLog::Voice> voices;
    engine::Audio::SetBackend(std::make_unique<SpeakerLog>(&voices));
    AudioManager* audio = Make();
    audio->PlayRandomBgMusic(BgMusicType::Gameplay);
    audio->PlaySfx(GameSounds::Coin());
    ASSERT_EQ(voices.size(), 2u);
    // The map is ordered by id, so this counts on the music, started first, having the lower one;
    // the clip name checked next confirms which voice is the coin.
    auto music = voices.begin(), coin = std::next(voices.begin());
    EXPECT_EQ(coin->second.clip, "Coin");
    EXPECT_FLOAT_EQ(music->second.gain, 1);
    EXPECT_FLOAT_EQ(coin->second.gain, 1);

    audio->SetBgmVolume(0.75f);  // -20 dB: a tenth of the amplitude
    audio->SetSfxVolume(0.5f);   // -40 dB: a hundredth
    // The voices are read after a frame, once the engine has passed the new mixer values on to
    // them.
    Frames(1);
    EXPECT_NEAR(music->second.gain, 0.1f, 1e-5);
    EXPECT_NEAR(coin->second.gain, 0.01f, 1e-6);
    engine::Audio::SetBackend(nullptr);  // the log goes before the process does
}

// Covers two guards against a second manager: the builder makes none, and a component added by
// hand removes itself.
TEST_F(AudioManagerTest, TheFirstManagerSurvivesSceneLoadsAndALaterOneGoes) {
    rt->RegisterScene(0, "A", {});
    rt->RegisterScene(1, "B", {});
    rt->LoadScene(0);
    // Applied at once so that the first manager is made inside scene A, which makes the later load
    // of B a real change of scene for it.
    rt->ApplyPendingLoads();
    AudioManager* first = Make();
    EXPECT_EQ(Make(), nullptr) << "the builder makes none while one lives";
    auto* second = rt->CreateObject("AnotherAudioManager")->AddComponent<AudioManager>();
    // The Ref turns false once its object is destroyed; the raw pointer could not be examined
    // after that.
    engine::Ref<AudioManager> secondRef(second);
    rt->LoadScene(1);
    Frames(2);
    EXPECT_FALSE(secondRef) << "the duplicate destroyed itself";
    EXPECT_EQ(AudioManager::Instance(), first);
    EXPECT_EQ(rt->Find("AnotherAudioManager"), nullptr);
    first->PlayRandomBgMusic(BgMusicType::Menu);
    EXPECT_TRUE(first->bgmAudioSource->isPlaying());
}

// Clicks the same button before and after a manager exists, because the sound must stay optional.
TEST_F(AudioManagerTest, AButtonWithPlaySfxOnBtnClicksThroughTheEffectSource) {
    engine::Canvas* canvas = engine::UI::CreateCanvas("Menu");
    engine::Button* button =
        engine::UI::CreateButton(canvas->transform(), "Play", "OnPlayBtnClick", {}, {200, 100}, {}, [] {});
    button->gameObject().AddComponent<PlaySfxOnBtn>()->clip = GameSounds::Click();
    EXPECT_TRUE(button->Click()) << "without an audio manager the click is silent";
    EXPECT_EQ(button->BoundHandlers(), Lines{"OnPlayBtnClick"}) << "the sound is no handler of its own";
    Make();
    // Removes the start-up mixer records, which would otherwise come before the effect line.
    TakeAudio();
    button->Click();
    EXPECT_EQ(TakeAudio(), Lines{R"({"op":"sfx","clip":"Click"})"});
}

TEST(GameSoundsTest, EveryClipIsMadeOfSoftWavesAtModerateLevels) {
    engine::Runtime rt;
    std::vector<AudioClipPtr> clips{GameSounds::Click(),     GameSounds::Chime(),      GameSounds::Coin(),
                                    GameSounds::KeyPickup(), GameSounds::FormSwitch(), GameSounds::Break(),
                                    GameSounds::Upgrade(),   GameSounds::Win()};
    for (BgMusicType type : {BgMusicType::Menu, BgMusicType::Gameplay, BgMusicType::Meta}) {
        const auto& loops = GameSounds::Music(type);
        // With at least two loops per type, the random draw has a choice.
        EXPECT_GE(loops.size(), 2u);
        for (const auto& loop : loops) {
            ASSERT_TRUE(loop);
            EXPECT_GT(loop->length(), 6.f) << loop->name() << ": a loop, not a jingle";
            EXPECT_LT(loop->length(), 20.f) << loop->name();
        }
        clips.insert(clips.end(), loops.begin(), loops.end());
    }
    // Each clip also goes to the artefacts as a WAV file, for a person to listen to.
    const std::filesystem::path folder = testing::ArtefactDir() / "sounds";
    std::filesystem::create_directories(folder);
    for (const auto& clip : clips) {
        ASSERT_TRUE(clip);
        float peak = 0;
        for (float s : clip->Data()) peak = std::max(peak, std::fabs(s));
        // The lower bound rules out a silent clip; the upper one, 0.36, is about 9 dB below full
        // scale.
        EXPECT_GT(peak, 0.1f) << clip->name();
        EXPECT_LE(peak, 0.36f) << clip->name() << " stays well below full scale";
        // The clip's name becomes the file name, so two clips with one name would share a file and
        // the later would replace the earlier.
        WriteWav(folder / (clip->name() + ".wav"), *clip);
    }
}

}  // namespace
}  // namespace shiftrace
