/*
 * Drives the sound system one frame at a time and checks what it plays, for how long, how loud and
 * what it traces, without a sound device. The fixture hands Audio a fake backend that writes into
 * a map held by the fixture, and a trace writer that keeps the audio records as JSON text. A test
 * then starts sounds, advances the clock with Frames or RunFor, and compares the source's answers,
 * the map and the records. The clip generator is checked on its samples alone, with no fixture,
 * and the last test counts allocations over frames with sounds running.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "engine/audio.h"
#include "engine/input.h"
#include "engine/runtime.h"
#include "engine/ui.h"
#include "tests/support/alloc_counter.h"
#include "tests/support/engine_fixture.h"

using namespace engine;
using shiftrace::testing::AllocationCounter;
using shiftrace::testing::EngineTest;

namespace {

// Remembers what the engine asked it to do, per voice.
struct FakeBackend final : AudioBackend {
    // Last known state of one voice. Entries are never erased, so a stopped voice stays in the map
    // with its flag set and can be told from one that was never started.
    struct VoiceState {
        std::string clip;
        float gain = 0;
        bool loop = false;
        bool paused = false;
        bool stopped = false;
    };
    // Not owned: the backend itself goes to Audio as a unique_ptr, and this pointer is the test's
    // way to see what it was told.
    std::map<std::uint64_t, VoiceState>* voices;
    explicit FakeBackend(std::map<std::uint64_t, VoiceState>* v) : voices(v) {}
    void StartVoice(std::uint64_t id, const AudioClipPtr& clip, float gain, bool loop) override {
        (*voices)[id] = {clip->name(), gain, loop, false, false};
    }
    void StopVoice(std::uint64_t id) override { (*voices)[id].stopped = true; }
    void SetVoiceGain(std::uint64_t id, float gain) override { (*voices)[id].gain = gain; }
    void SetVoicePaused(std::uint64_t id, bool paused) override { (*voices)[id].paused = paused; }
};

class AudioTest : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        rt->trace().SetWriter([this](std::string_view kind, TraceFields&& f) {
            if (kind == "audio") records.push_back(f.dump());
        });
        Audio::SetBackend(std::make_unique<FakeBackend>(&voices));
        source = rt->CreateObject("Sfx")->AddComponent<AudioSource>();
        // At 0.1 s a frame this clip lasts five frames, which the frame counts in the tests below
        // build on.
        beep = AudioClip::Tone("beep", 880, 0.5f);
        ASSERT_TRUE(beep);
    }
    // Empties the list as it returns it, so each comparison covers just the records since the
    // previous call.
    std::vector<std::string> Take() { return std::exchange(records, {}); }
    int LiveBackendVoices() const {
        int n = 0;
        for (const auto& [id, v] : voices) n += v.stopped ? 0 : 1;
        return n;
    }

    std::vector<std::string> records;
    std::map<std::uint64_t, FakeBackend::VoiceState> voices;
    AudioSource* source = nullptr;
    AudioClipPtr beep;
};

using Lines = std::vector<std::string>;

TEST_F(AudioTest, OneShotsOverlapAndEndAfterTheirLengthOfRealTime) {
    auto longer = AudioClip::Tone("chime", 440, 0.8f);
    source->PlayOneShot(beep);
    Frames(1, 0.1);
    source->PlayOneShot(longer);
    source->PlayOneShot(beep);
    EXPECT_EQ(source->voiceCount(), 3);
    EXPECT_EQ(LiveBackendVoices(), 3);
    EXPECT_TRUE(source->isPlaying());
    rt->SetTimeScale(0);  // sound runs on real time
    Frames(3, 0.1);       // t = 0.4: the first beep has 0.1 s to go
    EXPECT_EQ(source->voiceCount(), 3);
    Frames(1, 0.1);  // 0.5: first beep done
    EXPECT_EQ(source->voiceCount(), 2);
    Frames(1, 0.1);  // 0.6: second beep (started at 0.1) done
    EXPECT_EQ(source->voiceCount(), 1);
    Frames(3, 0.1);  // 0.9: chime (0.1 + 0.8) done
    EXPECT_EQ(source->voiceCount(), 0);
    EXPECT_FALSE(source->isPlaying());
    EXPECT_EQ(LiveBackendVoices(), 0);
    // One record per start, in call order; a one-shot that runs out adds none.
    EXPECT_EQ(Take(), (Lines{R"({"op":"sfx","clip":"beep"})", R"({"op":"sfx","clip":"chime"})",
                             R"({"op":"sfx","clip":"beep"})"}));
}

TEST_F(AudioTest, PlayRestartsTheOwnClipLoopsAndStopTraces) {
    source->traceOp = "music";
    source->clip = AudioClip::Tone("menu", 220, 1.0f);
    source->loop = true;
    source->Play();
    RunFor(0.5, 0.05);
    EXPECT_NEAR(source->time(), 0.5f, 1e-4f);
    source->Play();  // restarts, does not stack
    EXPECT_EQ(source->voiceCount(), 1);
    EXPECT_EQ(source->time(), 0);
    // 2.25 s through a 1 s clip is two full passes and 0.25 s of the third; the wider tolerance
    // below gives room for the rounding of 45 added steps.
    RunFor(2.25, 0.05);  // loops
    EXPECT_TRUE(source->isPlaying());
    EXPECT_NEAR(source->time(), 0.25f, 1e-3f);
    source->Stop();
    EXPECT_FALSE(source->isPlaying());
    source->Stop();  // already stopped: no record
    EXPECT_EQ(Take(), (Lines{R"({"op":"music","clip":"menu"})", R"({"op":"music","clip":"menu"})",
                             R"({"op":"stop","clip":"menu"})"}));
    source->clip = nullptr;
    source->Play();
    source->PlayOneShot(nullptr);
    EXPECT_FALSE(source->isPlaying());
    EXPECT_TRUE(Take().empty());
}

TEST_F(AudioTest, ClickSoundLastsItsFullLengthFromTheClickFrame) {
    // Clicks are delivered at the start of a frame, before sounds advance: the sound must not lose that frame.
    UI::CreateCanvas("Canvas");
    GameObject* go = UI::CreateObject("Btn", &UI::CreateCanvas("Top")->transform());
    RectTransform::Of(*go)->Stretch();
    go->AddComponent<Image>();
    go->AddComponent<Button>()->onClick.AddListener([this] { source->PlayOneShot(beep); }, "OnSound");
    Input::InjectPointer({540, 960}, true);
    Input::InjectPointer({540, 960}, false);
    // After these two frames the sound has begun but none of its 0.5 s is used up. Four more
    // frames bring it to 0.4 s and the fifth ends it; if the click frame counted, it would already
    // be over after the fourth.
    Frames(2, 0.1);
    ASSERT_EQ(source->voiceCount(), 1);
    Frames(4, 0.1);
    EXPECT_TRUE(source->isPlaying());
    Frames(1, 0.1);
    EXPECT_FALSE(source->isPlaying());
}

TEST_F(AudioTest, ListenerPauseAndSourcePauseFreezeTime) {
    source->PlayOneShot(beep);
    auto* ui = rt->CreateObject("Ui")->AddComponent<AudioSource>();
    ui->ignoreListenerPause = true;
    ui->PlayOneShot(beep);
    // Uses up 0.1 s of both beeps, so each has 0.4 s left when the listener pause begins.
    Frames(1, 0.1);
    AudioListener::SetPause(true);
    EXPECT_TRUE(AudioListener::pause());
    Frames(10, 0.1);
    EXPECT_TRUE(source->isPlaying());  // paused by the listener: still playing, frozen
    EXPECT_FALSE(ui->isPlaying());     // not held by the listener pause
    for (const auto& [id, v] : voices)
        if (!v.stopped) {
            EXPECT_TRUE(v.paused);
        }
    // A sound started while the listener is paused waits too.
    source->PlayOneShot(beep);
    Frames(10, 0.1);
    EXPECT_EQ(source->voiceCount(), 2);
    AudioListener::SetPause(false);
    Frames(4, 0.1);
    EXPECT_EQ(source->voiceCount(), 1);  // the first had 0.4 s left
    Frames(1, 0.1);
    EXPECT_EQ(source->voiceCount(), 0);

    source->PlayOneShot(beep);
    // A source's own pause reports not playing, unlike the listener pause above, yet the voice is
    // kept: after 2 s on hold it still has its whole 0.5 s to play.
    source->Pause();
    EXPECT_FALSE(source->isPlaying());
    Frames(20, 0.1);
    source->UnPause();
    EXPECT_TRUE(source->isPlaying());
    Frames(5, 0.1);
    EXPECT_FALSE(source->isPlaying());
}

TEST_F(AudioTest, MixerParametersAreDecibelsOnGroupsAndAreTraced) {
    AudioMixer* mixer = Audio::CreateMixer("Main");
    AudioMixerGroup* bgm = mixer->AddGroup("Bgm");
    AudioMixerGroup* sfx = mixer->AddGroup("Sfx");
    ASSERT_TRUE(bgm && sfx);
    EXPECT_EQ(mixer->AddGroup("Bgm"), nullptr);
    EXPECT_EQ(Audio::FindMixer("Main"), mixer);
    EXPECT_EQ(mixer->FindGroup("Sfx"), sfx);
    EXPECT_TRUE(mixer->ExposeParameter("BgmVolume", bgm));
    EXPECT_TRUE(mixer->ExposeParameter("SfxVolume", sfx));
    EXPECT_FALSE(mixer->ExposeParameter("SfxVolume", sfx));
    AudioMixer* other = Audio::CreateMixer("Other");
    // A group belongs to the mixer that made it: another mixer can neither expose it nor use it as
    // a parent.
    EXPECT_FALSE(mixer->ExposeParameter("Foreign", other->master()));
    EXPECT_EQ(mixer->AddGroup("X", other->master()), nullptr);

    struct Case {
        float set;
        float want;
    };
    // Values are clamped to -80..20 dB, so -200 reads back as -80 and 50 as 20. The value just
    // beside -16 must come back unrounded, although its trace record shows -16.0.
    for (const Case c : {Case{-40, -40}, Case{0, 0}, Case{-16.0000019f, -16.0000019f}, Case{-200, -80}, Case{50, 20}}) {
        EXPECT_TRUE(mixer->SetFloat("SfxVolume", c.set));
        // No case expects 1, so a GetFloat that reports success without writing is caught.
        float got = 1;
        EXPECT_TRUE(mixer->GetFloat("SfxVolume", got));
        EXPECT_EQ(got, c.want);
    }
    EXPECT_EQ(Take(), (Lines{R"({"op":"mixer","param":"SfxVolume","db":-40.0})",
                             R"({"op":"mixer","param":"SfxVolume","db":0.0})",
                             R"({"op":"mixer","param":"SfxVolume","db":-16.0})",
                             R"({"op":"mixer","param":"SfxVolume","db":-80.0})",
                             R"({"op":"mixer","param":"SfxVolume","db":20.0})"}));
    float untouched = 7;
    EXPECT_FALSE(mixer->SetFloat("Volume", -10));
    EXPECT_FALSE(mixer->GetFloat("Volume", untouched));
    EXPECT_FALSE(mixer->SetFloat("SfxVolume", NAN));
    EXPECT_EQ(untouched, 7);
    EXPECT_TRUE(Take().empty());
    EXPECT_TRUE(mixer->ClearFloat("SfxVolume"));
    EXPECT_EQ(sfx->volumeDb(), 0);

    // Gains multiply down the group chain; -80 dB is silence.
    source->outputAudioMixerGroup = sfx;
    source->volume = 0.5f;
    // Source volume times one-shot scale: 0.5 * 0.5 = 0.25, with the groups at 0 dB.
    source->PlayOneShot(beep, 0.5f);
    const auto id = voices.rbegin()->first;
    EXPECT_NEAR(voices[id].gain, 0.25f, 1e-6f);
    mixer->SetFloat("SfxVolume", -20);
    mixer->SetFloat("BgmVolume", -80);  // another group: no effect here
    // -20 dB is a factor of 10^(-20/20) = 0.1, so 0.25 becomes 0.025. The frame comes first
    // because the check reads what the backend was last told.
    Frames(1);
    EXPECT_NEAR(voices[id].gain, 0.025f, 1e-6f);
    mixer->ExposeParameter("MasterVolume", mixer->master());
    // As a plain ratio -80 dB would be 0.0001; the floor counts as exact silence, hence the
    // comparison with 0.
    mixer->SetFloat("MasterVolume", -80);
    Frames(1);
    EXPECT_EQ(voices[id].gain, 0);
    // Back to 0 dB first, so that the silence checked next can come from mute alone.
    mixer->SetFloat("MasterVolume", 0);
    source->mute = true;
    Frames(1);
    EXPECT_EQ(voices[id].gain, 0);
}

TEST_F(AudioTest, InactiveSourcesRefuseToPlayAndDisablingSilencesQuietly) {
    std::vector<std::string> warnings;
    rt->console().AddSink([&](LogLevel level, std::string_view line) {
        if (level == LogLevel::Warning) warnings.emplace_back(line);
    });
    source->PlayOneShot(beep);
    source->gameObject().SetActive(false);
    EXPECT_FALSE(source->isPlaying());
    EXPECT_EQ(LiveBackendVoices(), 0);
    source->PlayOneShot(beep);
    source->clip = beep;
    source->Play();
    EXPECT_EQ(warnings.size(), 2u);
    EXPECT_EQ(Take(), (Lines{R"({"op":"sfx","clip":"beep"})"}));  // no stop record, no refused plays

    source->gameObject().SetActive(true);
    source->PlayOneShot(beep);
    // Destruction waits for the end of the frame, so the voice check needs one; source dangles
    // from then on.
    Destroy(&source->gameObject());
    Frames(1);
    EXPECT_EQ(LiveBackendVoices(), 0);
    EXPECT_EQ(Audio::ActiveVoiceCount(), 0);
}

TEST_F(AudioTest, PlayOnAwakeStartsWhenEnabled) {
    auto* go = rt->CreateObject("Jingle");
    // Inactive while it is set up, because AddComponent on an active object wakes it at once,
    // before clip and playOnAwake have their values.
    go->SetActive(false);
    auto* s = go->AddComponent<AudioSource>();
    s->clip = beep;
    s->playOnAwake = true;
    EXPECT_FALSE(s->isPlaying());
    go->SetActive(true);
    EXPECT_TRUE(s->isPlaying());
    EXPECT_EQ(Audio::ActiveVoiceCount(), 1);
}

TEST(AudioClipGen, GeneratesTheDescribedSound) {
    auto tone = AudioClip::Tone("a", 100, 1.0f, ToneSegment::Wave::Sine, 0.5f, 8000);
    ASSERT_TRUE(tone);
    EXPECT_EQ(tone->samples(), 8000);
    EXPECT_FLOAT_EQ(tone->length(), 1.0f);
    EXPECT_EQ(tone->frequency(), 8000);
    const auto& d = tone->Data();
    ASSERT_EQ(d.size(), 8000u);
    // A sine changes sign twice a cycle, so the count of sign changes is twice the frequency times
    // the length; the tolerance covers the ends.
    int crossings = 0;
    float peak = 0;
    for (std::size_t i = 1; i < d.size(); ++i) {
        crossings += (d[i - 1] < 0) != (d[i] < 0);
        peak = std::max(peak, std::fabs(d[i]));
    }
    EXPECT_NEAR(crossings, 200, 2);  // 100 Hz for a second
    EXPECT_NEAR(peak, 0.5f, 0.01f);

    // A sweep from 100 to 300 Hz averages 200 Hz.
    auto sweep = AudioClip::Sweep("s", 100, 300, 1.0f, 0.5f, 8000);
    crossings = 0;
    const auto& sd = sweep->Data();
    for (std::size_t i = 1; i < sd.size(); ++i) crossings += (sd[i - 1] < 0) != (sd[i] < 0);
    EXPECT_NEAR(crossings, 400, 4);

    auto n1 = AudioClip::Noise("n", 0.1f, 0.3f, 7, 8000);
    auto n2 = AudioClip::Noise("n", 0.1f, 0.3f, 7, 8000);
    auto n3 = AudioClip::Noise("n", 0.1f, 0.3f, 8, 8000);
    EXPECT_EQ(n1->Data(), n2->Data());
    EXPECT_NE(n1->Data(), n3->Data());
    for (float v : n1->Data()) EXPECT_LE(std::fabs(v), 0.3f);

    auto jingle = AudioClip::Sequence("j", {{ToneSegment::Wave::Square, 440, 440, 0.25f, 1.0f},
                                            {ToneSegment::Wave::Silence, 0, 0, 0.25f, 1.0f},
                                            {ToneSegment::Wave::Triangle, 660, 660, 0.5f, 2.0f}}, 8000);
    ASSERT_TRUE(jingle);
    EXPECT_FLOAT_EQ(jingle->length(), 1.0f);
    // The rest spans 0.25 s to 0.5 s, samples 2000 to 3999 at 8000 a second.
    EXPECT_EQ(jingle->Data()[3000], 0);  // inside the rest
    for (float v : jingle->Data()) EXPECT_LE(std::fabs(v), 1.0f);  // amplitude clamped to 1

    // Bad input gives a null clip: zero, NaN or overlong duration, negative frequency, zero sample
    // rate, or no segments.
    EXPECT_EQ(AudioClip::Tone("bad", 440, 0), nullptr);
    EXPECT_EQ(AudioClip::Tone("bad", 440, NAN), nullptr);
    EXPECT_EQ(AudioClip::Tone("bad", -5, 1), nullptr);
    EXPECT_EQ(AudioClip::Tone("bad", 440, 1, ToneSegment::Wave::Sine, 0.5f, 0), nullptr);
    EXPECT_EQ(AudioClip::Tone("bad", 440, 10000), nullptr);
    EXPECT_EQ(AudioClip::Sequence("bad", {}), nullptr);
}

TEST_F(AudioTest, FramesWithPlayingSoundsDoNotAllocate) {
    AudioMixer* mixer = Audio::CreateMixer("Main");
    auto* sfx = mixer->AddGroup("Sfx");
    mixer->ExposeParameter("SfxVolume", sfx);
    source->outputAudioMixerGroup = sfx;
    source->clip = AudioClip::Tone("loop", 220, 0.3f);
    source->loop = true;
    source->Play();
    // Long enough to stay active through the measurement, so that both a looping voice and a
    // one-shot are covered.
    source->PlayOneShot(AudioClip::Tone("long", 220, 100.f));
    Frames(2);
    AllocationCounter counter;
    Frames(60);
    EXPECT_EQ(counter.Count(), 0u);
    EXPECT_EQ(source->voiceCount(), 2);
}

}  // namespace
