#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/object.h"

namespace engine {

// One stretch of a generated sound: a waveform whose frequency glides from fromHz to toHz.
struct ToneSegment {
    enum class Wave { Sine, Square, Triangle, Saw, Noise, Silence };
    Wave wave = Wave::Sine;
    float fromHz = 440;
    float toHz = 440;
    float seconds = 0.1f;
    float amplitude = 0.5f;
};

class AudioClip;
using AudioClipPtr = std::shared_ptr<const AudioClip>;

// Mono sound generated in code. The samples are made on first request (only a playing backend asks), so a
// headless run holds no audio buffers. Factories return null for a bad description (no segments, a length
// or rate that is not positive and finite).
class AudioClip {
public:
    static AudioClipPtr Tone(std::string name, float hz, float seconds, ToneSegment::Wave wave = ToneSegment::Wave::Sine,
                             float amplitude = 0.5f, int sampleRate = 44100);
    static AudioClipPtr Sweep(std::string name, float fromHz, float toHz, float seconds, float amplitude = 0.5f,
                              int sampleRate = 44100);
    static AudioClipPtr Noise(std::string name, float seconds, float amplitude = 0.3f, std::uint32_t seed = 1,
                              int sampleRate = 44100);
    // Segments back to back (a jingle, a music loop).
    static AudioClipPtr Sequence(std::string name, std::vector<ToneSegment> segments, int sampleRate = 44100,
                                 std::uint32_t seed = 1);

    const std::string& name() const { return name_; }
    float length() const { return static_cast<float>(samples_) / static_cast<float>(frequency_); }
    int frequency() const { return frequency_; }
    int samples() const { return samples_; }
    int channels() const { return 1; }
    // Samples in -1..1, generated on the first call (main thread).
    const std::vector<float>& Data() const;

    AudioClip(std::string name, std::vector<ToneSegment> segments, int sampleRate, std::uint32_t seed);

private:
    std::string name_;
    std::vector<ToneSegment> segments_;
    int frequency_;
    int samples_;
    std::uint32_t seed_;
    mutable std::vector<float> data_;
    mutable bool generated_ = false;
};

class AudioMixer;

// A bus of the mixer; its volume (dB) and those of its parents attenuate what is routed to it.
class AudioMixerGroup {
public:
    AudioMixerGroup(AudioMixer& mixer, std::string name, AudioMixerGroup* parent)
        : name_(std::move(name)), mixer_(mixer), parent_(parent) {}
    const std::string& name() const { return name_; }
    AudioMixer& audioMixer() const { return mixer_; }
    AudioMixerGroup* parent() const { return parent_; }
    float volumeDb() const { return volumeDb_; }
    // Linear gain of this group and its parents (0 at -80 dB or below). Sources routed to a group at 0 start
    // no sound.
    float Gain() const;

private:
    friend class AudioMixer;
    std::string name_;
    AudioMixer& mixer_;
    AudioMixerGroup* parent_;
    float volumeDb_ = 0;
};

// A mixer with a "Master" group, child groups, and exposed float parameters each driving a group's volume
// in decibels (clamped to -80..20). Every successful SetFloat writes an "audio" trace record
// {"op":"mixer","param":name,"db":value} (value rounded to 3 decimals).
class AudioMixer {
public:
    explicit AudioMixer(std::string name);
    const std::string& name() const { return name_; }
    AudioMixerGroup* master() { return groups_.front().get(); }
    // A new group under `parent` (master when null). Null when the parent belongs to another mixer or the
    // name is empty or taken.
    AudioMixerGroup* AddGroup(std::string name, AudioMixerGroup* parent = nullptr);
    AudioMixerGroup* FindGroup(std::string_view name) const;
    // Exposes `name` as the volume of `group`, starting at defaultDb. False when taken or not our group.
    bool ExposeParameter(std::string name, AudioMixerGroup* group, float defaultDb = 0);
    // False for an unknown parameter or a non-finite value (nothing changes, nothing is traced).
    bool SetFloat(std::string_view name, float db);
    bool GetFloat(std::string_view name, float& db) const;
    // Back to the exposed default; false for an unknown parameter.
    bool ClearFloat(std::string_view name);

    static constexpr float kMinDb = -80;
    static constexpr float kMaxDb = 20;

private:
    struct Param {
        std::string name;
        AudioMixerGroup* group;
        float defaultDb;
    };
    const Param* FindParam(std::string_view name) const;
    std::string name_;
    std::vector<std::unique_ptr<AudioMixerGroup>> groups_;
    std::vector<Param> params_;
};

// Plays what the engine decides: the engine owns timing (virtual clock), the backend only makes sound.
// The window front end implements it; headless runs use the null backend. Calls come on the main thread.
class AudioBackend {
public:
    virtual ~AudioBackend() = default;
    virtual void StartVoice(std::uint64_t voice, const AudioClipPtr& clip, float gain, bool loop) = 0;
    virtual void StopVoice(std::uint64_t voice) = 0;
    virtual void SetVoiceGain(std::uint64_t voice, float gain) = 0;
    // Listener pause and AudioSource::Pause arrive here per voice.
    virtual void SetVoicePaused(std::uint64_t voice, bool paused) = 0;
};

class NullAudioBackend final : public AudioBackend {
public:
    void StartVoice(std::uint64_t, const AudioClipPtr&, float, bool) override {}
    void StopVoice(std::uint64_t) override {}
    void SetVoiceGain(std::uint64_t, float) override {}
    void SetVoicePaused(std::uint64_t, bool) override {}
};

// Process-wide audio: mixers (owned here, they live as long as the process) and the backend.
class Audio {
public:
    static AudioMixer* CreateMixer(std::string name);
    static AudioMixer* FindMixer(std::string_view name);
    // Null restores the null backend. Voices already playing are not moved to the new backend.
    static void SetBackend(std::unique_ptr<AudioBackend> backend);
    // Voices sounding in the process (for tests and diagnostics).
    static int ActiveVoiceCount();
};

// The global listener: pausing freezes every source (except those that ignore the pause) where it is.
class AudioListener {
public:
    static void SetPause(bool paused);
    static bool pause();
    static void SetVolume(float volume);  // 0..1
    static float volume();
};

// Plays clips on an object. Sound runs on real (unscaled) time: the time scale does not slow it, the
// listener pause and Pause() stop it. Play() restarts the source's own clip; PlayOneShot layers a clip over
// whatever already plays. isPlaying is true while any of its sounds (own clip or one-shot) is still running
// and the source is not paused (the listener pause keeps it true): a non-looping sound ends on the first
// frame at which its length of unscaled time has passed since it started. Starting a
// sound writes an "audio" trace record {"op": traceOp, "clip": name}; Stop() on a playing source writes
// {"op":"stop","clip": name}. Disabling or destroying the source silences it without a record.
class AudioSource : public Component {
public:
    AudioClipPtr clip;
    AudioMixerGroup* outputAudioMixerGroup = nullptr;
    float volume = 1;
    float pitch = 1;
    bool loop = false;
    bool mute = false;
    bool playOnAwake = false;
    bool ignoreListenerPause = false;
    std::string traceOp = "sfx";

    void Play();
    void PlayOneShot(const AudioClipPtr& oneShot, float volumeScale = 1);
    void Stop();
    void Pause();
    void UnPause();
    bool isPlaying() const;
    // Playback position of the source's own clip in seconds.
    float time() const;
    int voiceCount() const { return static_cast<int>(voices_.size()); }

    void OnEnable() override;
    void OnDisable() override;
    ~AudioSource() override;

private:
    friend struct AudioSystemAccess;
    struct Voice {
        std::uint64_t id = 0;
        AudioClipPtr clip;
        float volumeScale = 1;
        bool main = false;  // started by Play()
        double position = 0;
        std::uint64_t startFrame = 0;
        float lastGain = -1;
    };
    bool StartVoice(const AudioClipPtr& c, float volumeScale, bool main);
    void SilenceAll();
    void PushPauseState();
    float GainOf(const Voice& v) const;
    void Advance(double dt, std::uint64_t frame);
    void RefreshGains();

    std::vector<Voice> voices_;
    bool paused_ = false;
    void* system_ = nullptr;  // the audio system while registered
};

namespace detail {
void CreateAudioSystem();
}  // namespace detail

}  // namespace engine
