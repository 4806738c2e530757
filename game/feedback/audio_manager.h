#pragma once
#include <array>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/audio.h"
#include "engine/runtime.h"
#include "game/feedback/general_utilities.h"
#include "game/ui/ui_services.h"

namespace shiftrace {

enum class ProfileGroup { Bgm = 0, Sfx = 1 };
enum class BgMusicType { Menu = 0, Gameplay = 1, Meta = 2 };

template <>
struct EnumTraits<ProfileGroup> {
    static constexpr std::array<EnumMember<ProfileGroup>, 2> members{
        {{"Bgm", ProfileGroup::Bgm}, {"Sfx", ProfileGroup::Sfx}}};
};
template <>
struct EnumTraits<BgMusicType> {
    static constexpr std::array<EnumMember<BgMusicType>, 3> members{
        {{"Menu", BgMusicType::Menu}, {"Gameplay", BgMusicType::Gameplay}, {"Meta", BgMusicType::Meta}}};
};

// One persistent volume: the player's 0..MaxVolume value, stored under volumeKey and applied to the mixer's
// exposed parameter of the same name as decibels.
class MixerGroupProfile {
  public:
    engine::AudioMixerGroup* MixerGroup = nullptr;
    shiftrace::ProfileGroup ProfileGroup = shiftrace::ProfileGroup::Bgm;
    engine::AudioMixer* Mixer = nullptr;
    std::string volumeKey;
    float MaxVolume = 1;

    // The configuration rule: the group's mixer, "<group name>Volume", and the group named exactly like a
    // ProfileGroup member. False (and a console error) for a group whose name is no member.
    bool Configure(engine::AudioMixerGroup* group);

    // The stored volume (MaxVolume before anything is stored).
    float Volume() const;
    // Clamped into 0..MaxVolume (NaN counts as 0), stored, then applied to the mixer.
    void SetVolume(float value);
    void SetMixerVolume(float value) const;
    void Initialize() const { SetMixerVolume(Volume()); }

    // Linear onto -80..0 dB: 0 (or less) is -80 dB, 0.5 is -40 dB, 1 or more is 0 dB.
    static float UnitRangeToDecibell(float value);
};

// The game's one audio service: background music drawn at random from the clips of a music type, one-shot
// effects, and the music and effect volumes through their mixer profiles. The first instance is kept across
// scene loads; a later one destroys its own object. Callers check Instance() for absence. The shared instance
// is also the game UI's music by screen.
//
// A silent volume stops its sound rather than playing it at -80 dB: effects are not started while the effect
// volume is 0, and the music stops when the music volume reaches 0 and starts again (a fresh draw of the
// type last asked for) when it comes back.
class AudioManager : public engine::Component, public engine::SharedInstance<AudioManager>, public UiMusic {
  public:
    struct BgType {
        std::string name;  // kept equal to the name of `type`
        BgMusicType type = BgMusicType::Menu;
        std::vector<engine::AudioClipPtr> bgs;
    };

    std::vector<std::shared_ptr<MixerGroupProfile>> profiles;
    std::map<ProfileGroup, std::shared_ptr<MixerGroupProfile>> savedProfiles;
    engine::Ref<engine::AudioSource> bgmAudioSource;
    std::vector<BgType> bgmTypes;
    engine::Ref<engine::AudioSource> sfxAudioSource;

    // The volume of a group's profile; 0 (with a console error) for a group without one.
    float GetVolume(ProfileGroup group) const;
    void SetVolume(ProfileGroup group, float value);
    float BgmVolume() const { return GetVolume(ProfileGroup::Bgm); }
    void SetBgmVolume(float value) { SetVolume(ProfileGroup::Bgm, value); }
    float SfxVolume() const { return GetVolume(ProfileGroup::Sfx); }
    void SetSfxVolume(float value) { SetVolume(ProfileGroup::Sfx, value); }
    bool IsBgmMute() const { return BgmVolume() == 0; }
    bool IsSfxMute() const { return SfxVolume() == 0; }
    // At the top of the range: the profile's MaxVolume, which is 1 unless configured lower.
    bool IsBgmOn() const { return IsAtMax(ProfileGroup::Bgm); }
    bool IsSfxOn() const { return IsAtMax(ProfileGroup::Sfx); }

    // A clip of the type at random; the music carries on untouched when that very clip is already playing.
    // A type without clips logs "Bgm not found!" and leaves the music as it is.
    void PlayRandomBgMusic(BgMusicType type);
    void StopBgMusic() override;
    void PlayRandomMenuMusic() override { PlayRandomBgMusic(BgMusicType::Menu); }
    void PlayRandomGameplayMusic() override { PlayRandomBgMusic(BgMusicType::Gameplay); }
    // Once, over whatever already plays.
    void PlaySfx(const engine::AudioClipPtr& clip);
    // Null (after logging "Bgm not found!") for a type without clips.
    engine::AudioClipPtr GetRandomBgmOfType(BgMusicType type);

    // The music type the game last asked for (empty after StopBgMusic).
    std::optional<BgMusicType> RequestedBgMusic() const { return requested_; }

    void Awake() override;
    void OnEnable() override;

  private:
    void InitializeMixer();
    bool IsAtMax(ProfileGroup group) const;
    const MixerGroupProfile* Profile(ProfileGroup group) const;
    void VolumeChanged(ProfileGroup group);
    bool Silent(ProfileGroup group) const;

    bool duplicate_ = false;
    bool initialized_ = false;
    std::optional<BgMusicType> requested_;
};

// A click sound for the button on the same object, played through the audio manager's effect source.
class PlaySfxOnBtn : public engine::Component {
  public:
    engine::AudioClipPtr clip;
    void Awake() override;
};

// The game's mixer ("GameMixer": "Bgm" and "Sfx" under "Master", exposing "BgmVolume" and "SfxVolume"),
// made on first use in the process.
engine::AudioMixer& GameMixer();
// Routes a game effect through the "Sfx" group, so the sound switch silences it.
void RouteToSfx(engine::AudioSource& source);

// The persistent audio manager with both profiles, its two sources routed through their groups and the
// game's generated music; null when one already exists. Call inside a build scope.
AudioManager* BuildAudioManager(engine::Runtime& rt);

}  // namespace shiftrace
