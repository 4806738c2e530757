/*
 * Links the player's stored volumes to the mixer and decides when music and effects may sound.
 * BuildAudioManager makes one profile per group; the first OnEnable applies their levels and files
 * them in savedProfiles, where later volume calls look them up. A volume change is stored and sent
 * to the mixer before it may stop or restart the music. The last requested music type outlives a
 * mute, so raising the volume can bring music back without a new request.
 */
#include "game/feedback/audio_manager.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "engine/player_prefs.h"
#include "engine/ui.h"
#include "game/feedback/game_sounds.h"

namespace shiftrace {

namespace {

constexpr std::string_view kBgmNotFound = "Bgm not found!";
constexpr std::string_view kDuplicateProfile = "Avoid duplication and verify Profile enum";
constexpr std::string_view kMixerName = "GameMixer";

}  // namespace

// ---- MixerGroupProfile ----

bool MixerGroupProfile::Configure(engine::AudioMixerGroup* group) {
    MixerGroup = group;
    if (!group) return false;
    // The key is built before the name is checked: "Bgm" gives "BgmVolume". A name that matches no
    // member therefore leaves Mixer and volumeKey set, while ProfileGroup keeps its earlier value.
    Mixer = &group->audioMixer();
    volumeKey = group->name() + "Volume";
    const std::optional<shiftrace::ProfileGroup> parsed =
        GeneralUtilities::StringToEnum<shiftrace::ProfileGroup>(group->name());
    if (!parsed) {
        engine::Debug::LogError(fmt::format("Mixer group '{}' names no ProfileGroup", group->name()));
        return false;
    }
    ProfileGroup = *parsed;
    return true;
}

float MixerGroupProfile::Volume() const { return engine::PlayerPrefs::GetFloat(volumeKey, MaxVolume); }

void MixerGroupProfile::SetVolume(float value) {
    // std::clamp needs a lower bound no higher than its upper one, so a negative MaxVolume is
    // raised to 0 first. NaN is caught apart because clamp would pass it through.
    const float top = std::max(0.f, MaxVolume);
    const float clamped = std::isnan(value) ? 0.f : std::clamp(value, 0.f, top);
    engine::PlayerPrefs::SetFloat(volumeKey, clamped);
    SetMixerVolume(clamped);
}

void MixerGroupProfile::SetMixerVolume(float value) const {
    if (!Mixer) return;
    Mixer->SetFloat(volumeKey, std::clamp(UnitRangeToDecibell(value), -80.f, 0.f));
}

float MixerGroupProfile::UnitRangeToDecibell(float value) {
    // NaN has to be caught here, since std::min would hand it on. An ordinary 0.25 gives 0.25 * 80
    // - 80 = -60 dB.
    if (std::isnan(value) || value < 0) return -80;
    return std::min(value, 1.f) * 80.f - 80.f;
}

// ---- AudioManager ----

void AudioManager::Awake() {
    if (!ClaimInstance()) {
        // OnEnable reads this flag, so a rejected manager does not push its profiles' levels into
        // the mixer.
        duplicate_ = true;
        engine::Destroy(&gameObject());
        return;
    }
    engine::DontDestroyOnLoad(&gameObject());
    UiMusic::Register(*this, *this);
}

void AudioManager::OnEnable() {
    // Running the setup again on a re-enable would find the first profile already in savedProfiles
    // and report it as a duplicate.
    if (duplicate_ || initialized_) return;
    initialized_ = true;
    InitializeMixer();
}

void AudioManager::InitializeMixer() {
    for (const auto& profile : profiles) {
        if (!profile) continue;
        // Applied before the duplicate check, so a repeated profile still sets its level. With
        // Bgm, Bgm, Sfx the loop ends at the second Bgm, and Sfx gets no entry in savedProfiles.
        profile->SetMixerVolume(profile->Volume());
        // A second profile of one group is a configuration error: reported, and the profiles after it stay
        // as the mixer has them, but the game carries on.
        if (!savedProfiles.emplace(profile->ProfileGroup, profile).second) {
            engine::Debug::LogError(kDuplicateProfile);
            return;
        }
    }
}

const MixerGroupProfile* AudioManager::Profile(ProfileGroup group) const {
    auto it = savedProfiles.find(group);
    return it != savedProfiles.end() ? it->second.get() : nullptr;
}

float AudioManager::GetVolume(ProfileGroup group) const {
    const MixerGroupProfile* p = Profile(group);
    if (!p) {
        engine::Debug::LogError(
            fmt::format("No mixer profile for {}", GeneralUtilities::EnumToString(group)));
        return 0;
    }
    return p->Volume();
}

void AudioManager::SetVolume(ProfileGroup group, float value) {
    auto it = savedProfiles.find(group);
    if (it == savedProfiles.end()) {
        engine::Debug::LogError(
            fmt::format("No mixer profile for {}", GeneralUtilities::EnumToString(group)));
        return;
    }
    // Must come before VolumeChanged, which reads the stored volume back to decide whether the
    // music is silent.
    it->second->SetVolume(value);
    VolumeChanged(group);
}

bool AudioManager::IsAtMax(ProfileGroup group) const {
    const MixerGroupProfile* p = Profile(group);
    // Compared with the profile's own top: a MaxVolume below 1 could never read as on against 1.
    return p && p->Volume() >= p->MaxVolume;
}

// A group without a profile counts as not silent, so its sounds may still start, although
// GetVolume reports 0 for it.
bool AudioManager::Silent(ProfileGroup group) const {
    const MixerGroupProfile* p = Profile(group);
    return p && MixerGroupProfile::UnitRangeToDecibell(p->Volume()) <= engine::AudioMixer::kMinDb;
}

void AudioManager::VolumeChanged(ProfileGroup group) {
    if (group != ProfileGroup::Bgm) return;
    engine::AudioSource* source = bgmAudioSource.Get();
    if (!source) return;
    if (Silent(group)) {
        if (source->isPlaying()) source->Stop();
    } else if (requested_ && !source->isPlaying()) {
        // Going from 0 to 0.3 draws a clip; going on to 0.6 finds the source playing and leaves it
        // alone. After StopBgMusic nothing is requested, so nothing starts.
        PlayRandomBgMusic(*requested_);
    }
}

engine::AudioClipPtr AudioManager::GetRandomBgmOfType(BgMusicType type) {
    for (const BgType& entry : bgmTypes) {
        if (entry.type != type) continue;
        // The first entry of the type decides: if it is empty, a later entry of the same type is
        // not tried.
        if (entry.bgs.empty()) break;
        const int count = static_cast<int>(entry.bgs.size());
        return entry.bgs[static_cast<std::size_t>(runtime().random().Range(0, count))];
    }
    engine::Debug::LogError(kBgmNotFound);
    return nullptr;
}

void AudioManager::PlayRandomBgMusic(BgMusicType type) {
    engine::AudioClipPtr clip = GetRandomBgmOfType(type);
    // A missing type is a configuration error: the caller (Play, No thanks, a scene start) carries on and
    // the music stays as it is.
    if (!clip) return;
    // Recorded before the source and volume checks, so a request made while muted is what
    // VolumeChanged starts later.
    requested_ = type;
    engine::AudioSource* source = bgmAudioSource.Get();
    if (!source) return;
    if (source->isPlaying() && source->clip == clip) return;
    source->Stop();
    if (Silent(ProfileGroup::Bgm)) return;
    source->clip = std::move(clip);
    source->Play();
}

void AudioManager::StopBgMusic() {
    requested_.reset();
    if (engine::AudioSource* source = bgmAudioSource.Get()) source->Stop();
}

void AudioManager::PlaySfx(const engine::AudioClipPtr& clip) {
    engine::AudioSource* source = sfxAudioSource.Get();
    if (!source || !clip || Silent(ProfileGroup::Sfx)) return;
    source->PlayOneShot(clip);
}

// ---- PlaySfxOnBtn ----

void PlaySfxOnBtn::Awake() {
    auto* button = gameObject().GetComponent<engine::Button>();
    if (!button) return;
    engine::Ref<PlaySfxOnBtn> self(this);
    // The listener looks up the component and the manager at click time, so it does nothing if
    // either is absent, and a clip assigned after Awake is still used.
    button->onClick.AddListener([self] {
        PlaySfxOnBtn* me = self.Get();
        AudioManager* audio = AudioManager::Instance();
        if (me && audio) audio->PlaySfx(me->clip);
    });
}

// ---- building ----

engine::AudioMixer& GameMixer() {
    if (engine::AudioMixer* existing = engine::Audio::FindMixer(kMixerName)) return *existing;
    engine::AudioMixer* mixer = engine::Audio::CreateMixer(std::string(kMixerName));
    for (ProfileGroup group : {ProfileGroup::Bgm, ProfileGroup::Sfx}) {
        const std::string name = GeneralUtilities::EnumToString(group);
        // The parameter name has to equal the volumeKey that Configure builds, or SetMixerVolume
        // would address a parameter that was not exposed.
        mixer->ExposeParameter(name + "Volume", mixer->AddGroup(name));
    }
    return *mixer;
}

void RouteToSfx(engine::AudioSource& source) {
    source.outputAudioMixerGroup = GameMixer().FindGroup(GeneralUtilities::EnumToString(ProfileGroup::Sfx));
}

AudioManager* BuildAudioManager(engine::Runtime& rt) {
    if (AudioManager::Instance()) return nullptr;
    engine::AudioMixer& mixer = GameMixer();
    engine::GameObject* go = rt.CreateObject("AudioManager");
    auto* manager = go->AddComponent<AudioManager>();
    // The profiles must be in the list before the manager's first OnEnable, because
    // InitializeMixer runs only once.
    for (ProfileGroup group : {ProfileGroup::Bgm, ProfileGroup::Sfx}) {
        auto profile = std::make_shared<MixerGroupProfile>();
        profile->Configure(mixer.FindGroup(GeneralUtilities::EnumToString(group)));
        manager->profiles.push_back(std::move(profile));
    }

    engine::GameObject* music = rt.CreateObject("BgmSource", &go->transform());
    auto* bgm = music->AddComponent<engine::AudioSource>();
    bgm->loop = true;
    bgm->traceOp = "music";
    bgm->outputAudioMixerGroup = mixer.FindGroup("Bgm");
    manager->bgmAudioSource = bgm;
    engine::GameObject* effects = rt.CreateObject("SfxSource", &go->transform());
    auto* sfx = effects->AddComponent<engine::AudioSource>();
    sfx->outputAudioMixerGroup = mixer.FindGroup("Sfx");
    manager->sfxAudioSource = sfx;

    for (BgMusicType type : {BgMusicType::Menu, BgMusicType::Gameplay, BgMusicType::Meta})
        manager->bgmTypes.push_back({GeneralUtilities::EnumToString(type), type, GameSounds::Music(type)});
    return manager;
}

}  // namespace shiftrace
