#pragma once
#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "engine/audio.h"

namespace shiftrace::app {

// Mixes the engine's voices into mono samples. Start, Stop, SetGain and SetPaused run on the main thread and
// Mix on the sound device's thread; the owner serialises them (SpeakerOutput holds the device lock). Voices
// live in fixed slots and clips are generated when started, so mixing never allocates or frees.
class VoiceMixer {
public:
    static constexpr int kMaxVoices = 48;

    explicit VoiceMixer(int outputRate) : rate_(outputRate > 0 ? outputRate : 44100) {}
    // A voice id already sounding restarts with the new clip; beyond kMaxVoices the new voice is dropped.
    void Start(std::uint64_t voice, const engine::AudioClipPtr& clip, float gain, bool loop);
    void Stop(std::uint64_t voice);
    void SetGain(std::uint64_t voice, float gain);
    void SetPaused(std::uint64_t voice, bool paused);
    // Writes `frames` samples: the sum of every sounding, unpaused voice (resampled to the output rate,
    // times its gain), clamped to -1..1. A voice that is not looping falls silent at its clip's end.
    void Mix(float* out, int frames);
    int Sounding() const;
    int rate() const { return rate_; }

private:
    struct Slot {
        std::uint64_t id = 0;
        engine::AudioClipPtr clip;  // released on the main thread only (when the slot is reused)
        const float* samples = nullptr;
        int length = 0;
        double position = 0;  // in clip samples
        double step = 1;      // clip samples per output sample
        float gain = 0;
        bool loop = false;
        bool paused = false;
        bool sounding = false;
    };
    Slot* Find(std::uint64_t voice);
    int rate_;
    std::array<Slot, kMaxVoices> slots_{};
};

// The engine's sound through the computer's speakers (SDL audio). Only the window opens it; a headless run
// keeps the engine's silent backend.
class SpeakerOutput final : public engine::AudioBackend {
public:
    // Null with *error when there is no sound device (the game then plays silently).
    static std::unique_ptr<SpeakerOutput> Open(std::string* error);
    ~SpeakerOutput() override;
    void StartVoice(std::uint64_t voice, const engine::AudioClipPtr& clip, float gain, bool loop) override;
    void StopVoice(std::uint64_t voice) override;
    void SetVoiceGain(std::uint64_t voice, float gain) override;
    void SetVoicePaused(std::uint64_t voice, bool paused) override;

private:
    SpeakerOutput(std::uint32_t device, int rate) : device_(device), mixer_(rate) {}
    static void Callback(void* self, std::uint8_t* stream, int bytes);
    void Lock();
    void Unlock();
    [[maybe_unused]] std::uint32_t device_ = 0;  // unused in a build without SDL
    VoiceMixer mixer_;
};

// Opens the speakers and makes them the engine's audio backend; false with *error leaves sound off.
bool InstallSpeakerOutput(std::string* error);

}  // namespace shiftrace::app
