/*
 * Mixes sounding voices into mono float samples and feeds them to the speakers through SDL. The
 * main thread changes the mixer's slots under the device lock, and SDL's audio thread calls back
 * to have the slots summed into its buffer. Opening builds the object first, because its address
 * is the callback's user data, and starts playback last. Without the SDL header the same interface
 * is built, but opening it reports that there is no sound output.
 */
#include "app/audio_out.h"

#include <algorithm>
#include <cmath>

#if __has_include(<SDL.h>)
#include <SDL.h>
#define SHIFTRACE_HAVE_SDL_AUDIO 1
#endif

namespace shiftrace::app {

// ---- VoiceMixer ----

VoiceMixer::Slot* VoiceMixer::Find(std::uint64_t voice) {
    for (Slot& s : slots_)
        if (s.sounding && s.id == voice) return &s;
    return nullptr;
}

void VoiceMixer::Start(std::uint64_t voice, const engine::AudioClipPtr& clip, float gain, bool loop) {
    // A null clip leaves a voice already sounding under this id as it was.
    if (!clip) return;
    Slot* slot = Find(voice);
    // Reusing the voice's own slot keeps an id from sounding twice; otherwise the first silent
    // slot is taken, and its old clip is released when the new one is assigned.
    if (!slot)
        for (Slot& s : slots_)
            if (!s.sounding) {
                slot = &s;
                break;
            }
    if (!slot) return;
    const std::vector<float>& data = clip->Data();  // generated here, on the main thread
    slot->id = voice;
    slot->clip = clip;
    slot->samples = data.data();
    slot->length = static_cast<int>(data.size());
    slot->position = 0;
    // A 22050 Hz clip on a 44100 Hz device steps by 0.5, so each clip sample spans two output
    // samples.
    slot->step = static_cast<double>(clip->frequency()) / static_cast<double>(rate_);
    slot->gain = std::isfinite(gain) ? std::max(0.f, gain) : 0.f;
    slot->loop = loop;
    slot->paused = false;
    // An empty clip leaves the slot free, so Mix never divides by a zero length or reads a missing
    // sample.
    slot->sounding = slot->length > 0;
}

void VoiceMixer::Stop(std::uint64_t voice) {
    if (Slot* s = Find(voice)) s->sounding = false;
}

void VoiceMixer::SetGain(std::uint64_t voice, float gain) {
    if (Slot* s = Find(voice)) s->gain = std::isfinite(gain) ? std::max(0.f, gain) : 0.f;
}

void VoiceMixer::SetPaused(std::uint64_t voice, bool paused) {
    if (Slot* s = Find(voice)) s->paused = paused;
}

int VoiceMixer::Sounding() const {
    // Paused voices count too, since they still hold their slots.
    return static_cast<int>(std::count_if(slots_.begin(), slots_.end(), [](const Slot& s) { return s.sounding; }));
}

void VoiceMixer::Mix(float* out, int frames) {
    if (frames <= 0) return;
    std::fill(out, out + frames, 0.f);
    for (Slot& s : slots_) {
        if (!s.sounding || s.paused) continue;
        const double len = static_cast<double>(s.length);
        for (int i = 0; i < frames; ++i) {
            // Tested before each read, so the index below stays inside the clip. fmod rather than
            // one subtraction also copes with a step longer than the whole clip.
            if (s.position >= len) {
                if (!s.loop) {
                    s.sounding = false;
                    break;
                }
                s.position = std::fmod(s.position, len);
            }
            // Linear interpolation between neighbouring clip samples (wrapping for loops).
            const int k = static_cast<int>(s.position);
            const float frac = static_cast<float>(s.position - k);
            // The last sample has no right neighbour: a loop blends it into sample 0, a single
            // play holds its value.
            const int next = k + 1 < s.length ? k + 1 : (s.loop ? 0 : k);
            out[i] += s.gain * (s.samples[k] + (s.samples[next] - s.samples[k]) * frac);
            s.position += s.step;
        }
    }
    for (int i = 0; i < frames; ++i) out[i] = std::clamp(out[i], -1.f, 1.f);
}

// ---- SpeakerOutput ----

#ifdef SHIFTRACE_HAVE_SDL_AUDIO

std::unique_ptr<SpeakerOutput> SpeakerOutput::Open(std::string* error) {
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        if (error) *error = SDL_GetError();
        return nullptr;
    }
    SDL_AudioSpec want{};
    want.freq = 44100;
    want.format = AUDIO_F32SYS;
    want.channels = 1;
    want.samples = 1024;
    want.callback = &SpeakerOutput::Callback;
    std::unique_ptr<SpeakerOutput> out(new SpeakerOutput(0, want.freq));
    want.userdata = out.get();
    SDL_AudioSpec got{};
    // Just the frequency may differ from the request; SDL converts format and channels itself, so
    // Callback can count on mono floats.
    const SDL_AudioDeviceID dev = SDL_OpenAudioDevice(nullptr, 0, &want, &got, SDL_AUDIO_ALLOW_FREQUENCY_CHANGE);
    if (dev == 0) {
        if (error) *error = SDL_GetError();
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return nullptr;
    }
    out->device_ = dev;
    // The device starts paused, so the mixer can take the real rate here before the first callback
    // computes anything with it.
    out->mixer_ = VoiceMixer(got.freq);
    SDL_PauseAudioDevice(dev, 0);
    return out;
}

SpeakerOutput::~SpeakerOutput() {
    // Closing ends the callbacks before the mixer they read is destroyed, as members go after this
    // body.
    if (device_) SDL_CloseAudioDevice(device_);
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

void SpeakerOutput::Callback(void* self, std::uint8_t* stream, int bytes) {
    auto* me = static_cast<SpeakerOutput*>(self);
    // Mono means one float per frame: 4096 bytes make 1024 frames.
    me->mixer_.Mix(reinterpret_cast<float*>(stream), bytes / static_cast<int>(sizeof(float)));
}

void SpeakerOutput::Lock() { SDL_LockAudioDevice(device_); }
void SpeakerOutput::Unlock() { SDL_UnlockAudioDevice(device_); }

#else

std::unique_ptr<SpeakerOutput> SpeakerOutput::Open(std::string* error) {
    if (error) *error = "this build has no sound output";
    return nullptr;
}
SpeakerOutput::~SpeakerOutput() = default;
void SpeakerOutput::Callback(void*, std::uint8_t*, int) {}
void SpeakerOutput::Lock() {}
void SpeakerOutput::Unlock() {}

#endif

void SpeakerOutput::StartVoice(std::uint64_t voice, const engine::AudioClipPtr& clip, float gain, bool loop) {
    if (clip) clip->Data();  // generate outside the lock: the device thread must not wait on it
    Lock();
    mixer_.Start(voice, clip, gain, loop);
    Unlock();
}

void SpeakerOutput::StopVoice(std::uint64_t voice) {
    Lock();
    mixer_.Stop(voice);
    Unlock();
}

void SpeakerOutput::SetVoiceGain(std::uint64_t voice, float gain) {
    Lock();
    mixer_.SetGain(voice, gain);
    Unlock();
}

void SpeakerOutput::SetVoicePaused(std::uint64_t voice, bool paused) {
    Lock();
    mixer_.SetPaused(voice, paused);
    Unlock();
}

bool InstallSpeakerOutput(std::string* error) {
    auto out = SpeakerOutput::Open(error);
    if (!out) return false;
    engine::Audio::SetBackend(std::move(out));
    return true;
}

}  // namespace shiftrace::app
