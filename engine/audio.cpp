/*
 * Synthesises short clips from tone segments and plays them as voices whose position, end and gain
 * are tracked here, while a pluggable backend is told of starts, stops, pauses and gain changes. A
 * source registers with the shared AudioSystem when enabled or at its first voice, and keeps a
 * pointer to it until disabled or destroyed. Once per frame the system's Tick advances the
 * registered sources, drops finished voices and pushes changed gains. Volume, mute and mixer
 * changes therefore reach running voices at the next Tick, whereas pauses and stops go to the
 * backend at once.
 */
#include "engine/audio.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "engine/runtime.h"
#include "engine/ui.h"

namespace engine {

namespace {

constexpr double kEndEpsilon = 1e-6;  // frame steps accumulate a hair short of exact lengths
constexpr float kMaxClipSeconds = 600;     // a generated clip longer than this is a mistake
constexpr int kMaxSampleRate = 192000;
constexpr float kPi = 3.14159265358979f;

struct AudioSystem;
AudioSystem& Sys();

}  // namespace

// Lets the system drive sources without exposing their voices.
struct AudioSystemAccess {
    static void Advance(AudioSource& s, double dt, std::uint64_t frame) { s.Advance(dt, frame); }
    static void RefreshGains(AudioSource& s) { s.RefreshGains(); }
    static void ApplyListenerPause(AudioSource& s) { s.PushPauseState(); }
    static int Voices(const AudioSource& s) { return static_cast<int>(s.voices_.size()); }
    static void Forget(AudioSource& s) { s.system_ = nullptr; }
};

namespace {

struct AudioSystem {
    std::vector<std::unique_ptr<AudioMixer>> mixers;
    std::vector<AudioSource*> sources;  // sources that may hold voices
    // Starts as the null backend, and SetBackend swaps null for one too, so callers use it without
    // a check.
    std::unique_ptr<AudioBackend> backend = std::make_unique<NullAudioBackend>();
    bool paused = false;
    float listenerVolume = 1;
    // Source of voice ids, shared by the sources so that an id names one voice to the backend.
    std::uint64_t nextVoice = 1;

    AudioSystem() {
        sources.reserve(32);
        Runtime::Current().AddFrameStartHook([this] { Tick(); });
    }
    ~AudioSystem() {
        // Sources can outlive the system; clearing their pointer keeps their later OnDisable or
        // destructor from reaching into it.
        for (AudioSource* s : sources) AudioSystemAccess::Forget(*s);
    }

    void Tick() {
        const auto& t = Runtime::Current().time();
        for (std::size_t i = 0; i < sources.size(); ++i) {
            // Unscaled time keeps sounds running at their own rate when the game clock is slowed
            // or stopped. Advancing comes first, so a voice that has just ended gets no gain
            // update.
            AudioSystemAccess::Advance(*sources[i], t.unscaledDeltaTime, t.frameCount);
            AudioSystemAccess::RefreshGains(*sources[i]);
        }
    }
    void Register(AudioSource* s) {
        // Registering twice must not add a second entry, or the source would advance twice per
        // frame.
        if (std::find(sources.begin(), sources.end(), s) == sources.end()) sources.push_back(s);
    }
    void Unregister(AudioSource* s) { std::erase(sources, s); }
};

AudioSystem& Sys() {
    detail::EnsureMediaSystems();
    return Runtime::Current().Static<AudioSystem>();
}

void TraceAudio(std::string_view op, std::string_view key, std::string_view value) {
    if (!Runtime::HasCurrent()) return;
    auto& tr = Runtime::Current().trace();
    if (!tr.Enabled()) return;
    tr.Emit("audio", TraceFields{{"op", op}, {key, value}});
}

bool ValidRate(int rate) { return rate > 0 && rate <= kMaxSampleRate; }

// One sample in -1..1 for a phase in 0..1, which the caller keeps wrapped. The triangle runs from
// -1 at phase 0 through 1 at 0.5 and back, so 0.25 and 0.75 both give 0. Noise ignores the phase
// and steps the caller's generator state instead.
float Wave(ToneSegment::Wave w, float phase, std::uint32_t& noise) {
    switch (w) {
        case ToneSegment::Wave::Sine: return std::sin(2 * kPi * phase);
        case ToneSegment::Wave::Square: return phase < 0.5f ? 1.f : -1.f;
        case ToneSegment::Wave::Triangle: return phase < 0.5f ? 4 * phase - 1 : 3 - 4 * phase;
        case ToneSegment::Wave::Saw: return 2 * phase - 1;
        case ToneSegment::Wave::Noise:
            // Xorshift step: a state of 0 would stay 0 for good, which is why the clip constructor
            // turns seed 0 into 1.
            noise ^= noise << 13;
            noise ^= noise >> 17;
            noise ^= noise << 5;
            return static_cast<float>(noise) / 2147483648.f - 1.f;
        case ToneSegment::Wave::Silence: return 0;
    }
    return 0;
}

}  // namespace

namespace detail {
// Goes straight to the runtime's instance; Sys() would call EnsureMediaSystems first.
void CreateAudioSystem() { Runtime::Current().Static<AudioSystem>(); }
}  // namespace detail

// ---- AudioClip ----

AudioClip::AudioClip(std::string name, std::vector<ToneSegment> segments, int sampleRate, std::uint32_t seed)
    : name_(std::move(name)), segments_(std::move(segments)), frequency_(sampleRate), samples_(0), seed_(seed ? seed : 1) {
    // Rounds segment by segment, exactly as Data() does, so the count matches the samples
    // generated. Rounding the summed length once could differ by a sample or more.
    for (const auto& s : segments_) samples_ += static_cast<int>(std::lround(s.seconds * static_cast<float>(frequency_)));
}

// The checked way to build a clip: returns null for no segments, a bad rate, or a segment with a
// non-positive length, negative pitch or non-finite value. Amplitudes are clamped instead of
// refused.
AudioClipPtr AudioClip::Sequence(std::string name, std::vector<ToneSegment> segments, int sampleRate, std::uint32_t seed) {
    if (segments.empty() || !ValidRate(sampleRate)) return nullptr;
    float total = 0;
    for (auto& s : segments) {
        if (!std::isfinite(s.seconds) || s.seconds <= 0 || !std::isfinite(s.fromHz) || !std::isfinite(s.toHz) ||
            s.fromHz < 0 || s.toHz < 0 || !std::isfinite(s.amplitude))
            return nullptr;
        s.amplitude = Clamp01(s.amplitude);
        total += s.seconds;
    }
    // Also refuses a clip shorter than one sample: 0.00002 s at 44100 Hz is 0.88 of a sample and
    // gives null.
    if (total > kMaxClipSeconds || total * static_cast<float>(sampleRate) < 1) return nullptr;
    return std::make_shared<AudioClip>(std::move(name), std::move(segments), sampleRate, seed);
}

AudioClipPtr AudioClip::Tone(std::string name, float hz, float seconds, ToneSegment::Wave wave, float amplitude,
                             int sampleRate) {
    return Sequence(std::move(name), {{wave, hz, hz, seconds, amplitude}}, sampleRate);
}

AudioClipPtr AudioClip::Sweep(std::string name, float fromHz, float toHz, float seconds, float amplitude,
                              int sampleRate) {
    return Sequence(std::move(name), {{ToneSegment::Wave::Sine, fromHz, toHz, seconds, amplitude}}, sampleRate);
}

AudioClipPtr AudioClip::Noise(std::string name, float seconds, float amplitude, std::uint32_t seed, int sampleRate) {
    // Both pitches are 0 because noise does not use the phase; Sequence accepts 0 and refuses
    // negative values.
    return Sequence(std::move(name), {{ToneSegment::Wave::Noise, 0, 0, seconds, amplitude}}, sampleRate, seed);
}

// Generates the samples at the first call and returns the stored ones afterwards. The noise state
// starts from the seed and carries on across segments, so equal segments, rate and seed give equal
// samples.
const std::vector<float>& AudioClip::Data() const {
    if (generated_) return data_;
    generated_ = true;
    data_.reserve(static_cast<std::size_t>(samples_));
    std::uint32_t noise = seed_;
    const float rate = static_cast<float>(frequency_);
    // At 44100 Hz this is 220 samples; the lower bound of 1 avoids dividing by zero at rates below
    // 200.
    const int fade = std::max(1, frequency_ / 200);  // 5 ms edges keep segment joins from clicking
    for (const auto& s : segments_) {
        const int n = static_cast<int>(std::lround(s.seconds * rate));
        float phase = 0;
        for (int i = 0; i < n; ++i) {
            // Runs from 0 on the first sample to 1 on the last, so a sweep ends exactly on toHz; a
            // one-sample segment would otherwise divide by zero.
            const float t = n > 1 ? static_cast<float>(i) / static_cast<float>(n - 1) : 0.f;
            const float hz = Lerp(s.fromHz, s.toHz, t);
            // Ramps up over the first `fade` samples and down over the last, starting and ending
            // at 1/fade. A segment shorter than two fades does not reach full level: with n = 100
            // and fade = 220 the peak is 50/220, about 0.23.
            const float edge = std::min({1.f, static_cast<float>(i + 1) / static_cast<float>(fade),
                                         static_cast<float>(n - i) / static_cast<float>(fade)});
            data_.push_back(s.amplitude * edge * Wave(s.wave, phase, noise));
            // Adding up the phase step by step keeps the wave continuous while the pitch slides.
            phase += hz / rate;
            phase -= std::floor(phase);
        }
    }
    return data_;
}

// ---- mixer ----

float AudioMixerGroup::Gain() const {
    // Decibels add along the parent chain, which equals multiplying gains: -6 under a parent at -6
    // is -12 dB, a gain of about 0.25. One group at the floor silences everything below it with an
    // exact 0, which StartVoice tests for.
    float db = 0;
    for (const AudioMixerGroup* g = this; g; g = g->parent_) {
        if (g->volumeDb_ <= AudioMixer::kMinDb) return 0;
        db += g->volumeDb_;
    }
    return std::pow(10.f, db / 20.f);
}

AudioMixer::AudioMixer(std::string name) : name_(std::move(name)) {
    // The root has no parent, which is what ends the walk in Gain().
    groups_.push_back(std::make_unique<AudioMixerGroup>(*this, "Master", nullptr));
}

AudioMixerGroup* AudioMixer::AddGroup(std::string name, AudioMixerGroup* parent) {
    if (!parent) parent = master();
    // Names are unique within a mixer, so "Master" is refused here too, and a parent from another
    // mixer is not accepted.
    if (&parent->audioMixer() != this || name.empty() || FindGroup(name)) return nullptr;
    // Groups are held by pointer so that parent links and pointers given to callers stay valid
    // when the vector grows.
    groups_.push_back(std::make_unique<AudioMixerGroup>(*this, std::move(name), parent));
    return groups_.back().get();
}

AudioMixerGroup* AudioMixer::FindGroup(std::string_view name) const {
    for (const auto& g : groups_)
        if (g->name() == name) return g.get();
    return nullptr;
}

const AudioMixer::Param* AudioMixer::FindParam(std::string_view name) const {
    for (const auto& p : params_)
        if (p.name == name) return &p;
    return nullptr;
}

bool AudioMixer::ExposeParameter(std::string name, AudioMixerGroup* group, float defaultDb) {
    if (!group || &group->audioMixer() != this || name.empty() || FindParam(name) || !std::isfinite(defaultDb))
        return false;
    defaultDb = std::clamp(defaultDb, kMinDb, kMaxDb);
    // Exposing a parameter also sets the group to the default at once. The value lives in the
    // group, so two parameters on one group overwrite each other.
    group->volumeDb_ = defaultDb;
    params_.push_back({std::move(name), group, defaultDb});
    return true;
}

bool AudioMixer::SetFloat(std::string_view name, float db) {
    const Param* p = FindParam(name);
    // Non-finite values are turned away before the clamp, which would let NaN through.
    if (!p || !std::isfinite(db)) return false;
    db = std::clamp(db, kMinDb, kMaxDb);
    p->group->volumeDb_ = db;
    if (Runtime::HasCurrent() && Runtime::Current().trace().Enabled())
        Runtime::Current().trace().Emit(
            "audio", TraceFields{{"op", "mixer"}, {"param", p->name}, {"db", std::round(static_cast<double>(db) * 1000) / 1000}});
    return true;
}

bool AudioMixer::GetFloat(std::string_view name, float& db) const {
    const Param* p = FindParam(name);
    if (!p) return false;
    // Written on success alone; for an unknown name the caller's value is left as it was.
    db = p->group->volumeDb_;
    return true;
}

bool AudioMixer::ClearFloat(std::string_view name) {
    const Param* p = FindParam(name);
    if (!p) return false;
    p->group->volumeDb_ = p->defaultDb;
    return true;
}

// ---- Audio, AudioListener ----

AudioMixer* Audio::CreateMixer(std::string name) {
    auto& sys = Sys();
    sys.mixers.push_back(std::make_unique<AudioMixer>(std::move(name)));
    return sys.mixers.back().get();
}

AudioMixer* Audio::FindMixer(std::string_view name) {
    for (const auto& m : Sys().mixers)
        if (m->name() == name) return m.get();
    return nullptr;
}

void Audio::SetBackend(std::unique_ptr<AudioBackend> backend) {
    Sys().backend = backend ? std::move(backend) : std::make_unique<NullAudioBackend>();
}

int Audio::ActiveVoiceCount() {
    // Counts one-shots and paused voices as well as main ones.
    int n = 0;
    for (const AudioSource* s : Sys().sources) n += AudioSystemAccess::Voices(*s);
    return n;
}

void AudioListener::SetPause(bool paused) {
    auto& sys = Sys();
    if (sys.paused == paused) return;
    sys.paused = paused;
    for (AudioSource* s : sys.sources) AudioSystemAccess::ApplyListenerPause(*s);
}

bool AudioListener::pause() { return Sys().paused; }

void AudioListener::SetVolume(float v) { Sys().listenerVolume = std::isnan(v) ? 0.f : Clamp01(v); }

float AudioListener::volume() { return Sys().listenerVolume; }

// ---- AudioSource ----

float AudioSource::GainOf(const Voice& v) const {
    // Needs system_ to be set unless muted, so StartVoice registers the source before asking for a
    // gain. Volume 0.5, scale 1 and listener 0.8 give 0.4; a group at -20 dB makes that 0.04. The
    // scale has no upper limit, so the result can exceed 1.
    if (mute) return 0;
    const auto& sys = *static_cast<AudioSystem*>(system_);
    float g = Clamp01(std::isnan(volume) ? 0.f : volume) * v.volumeScale * sys.listenerVolume;
    if (outputAudioMixerGroup) g *= outputAudioMixerGroup->Gain();
    return g;
}

bool AudioSource::StartVoice(const AudioClipPtr& c, float volumeScale, bool main) {
    if (!isActiveAndEnabled() || IsDestroying()) {
        Runtime::Current().console().Write(
            LogLevel::Warning, fmt::format("Can not play a disabled audio source ('{}')", gameObject().name));
        return false;
    }
    // A group at the floor is switched off: nothing starts there, so nothing is heard or traced.
    if (outputAudioMixerGroup && outputAudioMixerGroup->Gain() <= 0) return false;
    auto& sys = Sys();
    if (!system_) {
        sys.Register(this);
        system_ = &sys;
    }
    Voice v;
    v.id = sys.nextVoice++;
    v.clip = c;
    v.volumeScale = std::isnan(volumeScale) ? 0.f : std::max(0.f, volumeScale);
    v.main = main;
    v.startFrame = runtime().time().frameCount;
    // Remembered as the value the backend was given, so RefreshGains sends nothing until it
    // changes.
    v.lastGain = GainOf(v);
    voices_.push_back(v);
    // One-shots do not loop, whatever the source's loop flag says.
    sys.backend->StartVoice(v.id, c, v.lastGain, main && loop);
    // PushPauseState runs on pause changes, so a voice started during a pause has to be held here.
    if (paused_ || (sys.paused && !ignoreListenerPause)) sys.backend->SetVoicePaused(v.id, true);
    TraceAudio(traceOp, "clip", c->name());
    return true;
}

// Restarts the main voice: the old one is stopped first, while one-shots go on playing.
void AudioSource::Play() {
    if (!clip) return;
    if (system_) {
        auto& backend = *static_cast<AudioSystem*>(system_)->backend;
        std::erase_if(voices_, [&](const Voice& v) {
            if (v.main) backend.StopVoice(v.id);
            return v.main;
        });
    }
    if (!isActiveAndEnabled() || IsDestroying()) {
        StartVoice(clip, 1, true);  // refuses with the warning
        return;
    }
    // Lifted before the start, or StartVoice would hold the new voice at once. One-shots held by
    // the same pause resume too.
    if (paused_) {
        paused_ = false;
        PushPauseState();
    }
    StartVoice(clip, 1, true);
}

void AudioSource::PushPauseState() {
    if (!system_) return;
    auto& sys = *static_cast<AudioSystem*>(system_);
    // Either pause is enough to hold the voices, so UnPause during a listener pause leaves them
    // held unless the source ignores it.
    const bool held = paused_ || (sys.paused && !ignoreListenerPause);
    for (const auto& v : voices_) sys.backend->SetVoicePaused(v.id, held);
}

void AudioSource::PlayOneShot(const AudioClipPtr& oneShot, float volumeScale) {
    if (!oneShot) {
        Runtime::Current().console().Write(LogLevel::Warning, "PlayOneShot was called with a null AudioClip");
        return;
    }
    StartVoice(oneShot, volumeScale, false);
}

void AudioSource::SilenceAll() {
    if (system_) {
        auto& backend = *static_cast<AudioSystem*>(system_)->backend;
        for (const auto& v : voices_) backend.StopVoice(v.id);
    }
    voices_.clear();
}

void AudioSource::Stop() {
    paused_ = false;
    if (voices_.empty()) return;
    // Copied before the voices go, since they may hold the last reference to the clip. The main
    // voice's clip is preferred; with one-shots alone it is the latest one.
    std::string name = voices_.back().clip->name();
    for (const auto& v : voices_)
        if (v.main) name = v.clip->name();
    SilenceAll();
    TraceAudio("stop", "clip", name);
}

void AudioSource::Pause() {
    if (paused_) return;
    paused_ = true;
    PushPauseState();
}

void AudioSource::UnPause() {
    if (!paused_) return;
    paused_ = false;
    PushPauseState();
}

// A listener pause does not count here: a source held by it still reports true.
bool AudioSource::isPlaying() const { return !paused_ && !voices_.empty(); }

float AudioSource::time() const {
    for (const auto& v : voices_)
        if (v.main) return static_cast<float>(v.position);
    return 0;
}

void AudioSource::Advance(double dt, std::uint64_t frame) {
    // Returning on no voices first also guards the system_ access below, as a voice exists only
    // after registration.
    if (voices_.empty() || paused_) return;
    auto& sys = *static_cast<AudioSystem*>(system_);
    if (sys.paused && !ignoreListenerPause) return;
    // A negative pitch counts as 0, which leaves the voice standing still; a non-finite one counts
    // as 1.
    const double rate = std::isfinite(pitch) ? std::max(0.f, pitch) : 1.0;
    std::erase_if(voices_, [&](Voice& v) {
        if (v.startFrame == frame) return false;  // started during this frame: no time has passed for it
        v.position += dt * rate;
        const double len = static_cast<double>(v.clip->samples()) / v.clip->frequency();
        // The loop flag is read each frame, so clearing it lets the voice finish its current pass
        // and end. Wrapping keeps the overshoot: 1.6 s into a 1.5 s clip becomes 0.1 s.
        if (v.main && loop && len > 0) {
            v.position = std::fmod(v.position, len);
            return false;
        }
        if (v.position + kEndEpsilon < len) return false;
        sys.backend->StopVoice(v.id);
        return true;
    });
}

void AudioSource::RefreshGains() {
    if (voices_.empty()) return;
    auto& backend = *static_cast<AudioSystem*>(system_)->backend;
    for (auto& v : voices_) {
        const float g = GainOf(v);
        if (g == v.lastGain) continue;
        v.lastGain = g;
        backend.SetVoiceGain(v.id, g);
    }
}

void AudioSource::OnEnable() {
    if (!system_) {
        auto& sys = Sys();
        sys.Register(this);
        system_ = &sys;
    }
    // Runs at every enable, so a source that was disabled starts its clip again from the
    // beginning.
    if (playOnAwake && clip) Play();
}

void AudioSource::OnDisable() {
    // Must come before system_ is cleared, because the backend is reached through it to stop the
    // voices.
    SilenceAll();
    paused_ = false;
    if (system_) static_cast<AudioSystem*>(system_)->Unregister(this);
    system_ = nullptr;
}

AudioSource::~AudioSource() {
    if (!system_) return;
    SilenceAll();
    static_cast<AudioSystem*>(system_)->Unregister(this);
}

}  // namespace engine
