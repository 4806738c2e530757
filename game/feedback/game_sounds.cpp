#include "game/feedback/game_sounds.h"

#include <array>
#include <cmath>
#include <string>

#include "engine/runtime.h"

namespace shiftrace::GameSounds {

namespace {

using engine::AudioClip;
using engine::AudioClipPtr;
using engine::ToneSegment;
using Wave = ToneSegment::Wave;

float Hz(int midi) { return 440.f * std::pow(2.f, static_cast<float>(midi - 69) / 12.f); }

// A chord by its root and its third (4 major, 3 minor); the fifth is always perfect.
struct Chord {
    int root;
    int third;
};

// One step of an arpeggio: a chord tone (0 root, 1 third, 2 fifth) and an octave offset.
struct Step {
    int tone;
    int octave;
};

struct LoopStyle {
    float bpm;
    float legato;  // sounding part of each step; the rest is a breath between notes
    Wave lead;     // the upper tones
    float leadAmp;
    float bassAmp;  // octave -1 steps sound as a soft sine bass
};

// Broken chords, one bar of eight steps per chord: a monophonic line that still carries the harmony. Each
// note gets a small breath, so the 5 ms edges of the generator give a gentle pluck instead of an organ drone.
AudioClipPtr Arpeggio(std::string name, const LoopStyle& style, const std::vector<Chord>& chords,
                      const std::array<Step, 8>& pattern, const std::array<Step, 8>& lastBar) {
    const float step = 60.f / style.bpm / 2.f;  // eighth notes
    std::vector<ToneSegment> segments;
    for (std::size_t bar = 0; bar < chords.size(); ++bar) {
        const Chord& c = chords[bar];
        const auto& steps = bar + 1 == chords.size() ? lastBar : pattern;
        for (const Step& s : steps) {
            const int interval = s.tone == 0 ? 0 : (s.tone == 1 ? c.third : 7);
            const int midi = c.root + interval + 12 * s.octave;
            const bool bass = s.octave < 0;
            const float sounding = step * style.legato;
            segments.push_back({bass ? Wave::Sine : style.lead, Hz(midi), Hz(midi), sounding,
                                bass ? style.bassAmp : style.leadAmp});
            segments.push_back({Wave::Silence, 0, 0, step - sounding, 0});
        }
    }
    return AudioClip::Sequence(std::move(name), std::move(segments));
}

// Notes back to back, each a sine or triangle ping.
AudioClipPtr Notes(std::string name, Wave wave, std::initializer_list<std::pair<int, float>> notes,
                   float amp) {
    std::vector<ToneSegment> segments;
    for (auto [midi, seconds] : notes) segments.push_back({wave, Hz(midi), Hz(midi), seconds, amp});
    return AudioClip::Sequence(std::move(name), std::move(segments));
}

struct SoundBank {
    std::array<std::vector<AudioClipPtr>, 3> music;
    AudioClipPtr click, chime, coin, key, formSwitch, breakSound, upgrade, win;

    SoundBank() {
        // Menu: an easy-going C major at 100 bpm on a soft triangle lead.
        const LoopStyle menu{100, 0.82f, Wave::Triangle, 0.16f, 0.30f};
        music[0].push_back(Arpeggio("Menu_Sunny", menu, {{60, 4}, {57, 3}, {65, 4}, {67, 4}},
                                    {{{0, -1}, {2, 0}, {0, 1}, {1, 1}, {2, 1}, {1, 1}, {0, 1}, {2, 0}}},
                                    {{{0, -1}, {2, 0}, {1, 1}, {2, 0}, {0, 1}, {2, 0}, {1, 1}, {2, 0}}}));
        music[0].push_back(Arpeggio("Menu_Breeze", menu, {{60, 4}, {64, 3}, {65, 4}, {67, 4}},
                                    {{{0, -1}, {1, 0}, {2, 0}, {0, 1}, {1, 1}, {0, 1}, {2, 0}, {1, 0}}},
                                    {{{0, -1}, {1, 0}, {2, 0}, {1, 1}, {2, 1}, {1, 1}, {0, 1}, {2, 0}}}));
        // Gameplay: a driving A minor at 138 bpm, a little brighter and busier.
        const LoopStyle race{138, 0.7f, Wave::Triangle, 0.17f, 0.32f};
        music[1].push_back(Arpeggio("Gameplay_Dash", race, {{57, 3}, {65, 4}, {60, 4}, {67, 4}},
                                    {{{0, -1}, {0, 0}, {2, 0}, {0, 1}, {0, -1}, {1, 1}, {2, 0}, {0, 1}}},
                                    {{{0, -1}, {2, 0}, {0, 1}, {1, 1}, {2, 1}, {1, 1}, {0, 1}, {2, 0}}}));
        music[1].push_back(Arpeggio("Gameplay_Rush", race, {{64, 3}, {60, 4}, {67, 4}, {62, 4}},
                                    {{{0, -1}, {2, 0}, {0, 1}, {2, 0}, {0, -1}, {1, 1}, {0, 1}, {2, 0}}},
                                    {{{0, -1}, {0, 0}, {1, 0}, {2, 0}, {0, 1}, {1, 1}, {2, 1}, {0, 1}}}));
        // Meta: a calm F major at 84 bpm in pure sines, nearly legato.
        const LoopStyle meta{84, 0.9f, Wave::Sine, 0.22f, 0.30f};
        music[2].push_back(Arpeggio("Meta_Garden", meta, {{65, 4}, {62, 3}, {58, 4}, {60, 4}},
                                    {{{0, -1}, {2, -1}, {0, 0}, {1, 0}, {2, 0}, {1, 0}, {0, 0}, {2, 0}}},
                                    {{{0, -1}, {2, 0}, {1, 1}, {0, 1}, {2, 0}, {1, 0}, {0, 0}, {2, 0}}}));
        music[2].push_back(Arpeggio("Meta_Evening", meta, {{62, 4}, {59, 3}, {55, 4}, {57, 4}},
                                    {{{0, -1}, {0, 0}, {1, 0}, {2, 0}, {0, 1}, {2, 0}, {1, 0}, {2, 0}}},
                                    {{{0, -1}, {2, 0}, {0, 1}, {1, 1}, {0, 1}, {2, 0}, {1, 0}, {0, 0}}}));

        click = AudioClip::Sequence("Click", {{Wave::Sine, 1100, 700, 0.045f, 0.28f}});
        chime = Notes("Chime", Wave::Sine, {{88, 0.07f}, {95, 0.22f}}, 0.22f);
        coin = Notes("Coin", Wave::Sine, {{83, 0.06f}, {88, 0.2f}}, 0.22f);
        key = Notes("KeyPickup", Wave::Sine, {{84, 0.06f}, {88, 0.06f}, {91, 0.06f}, {96, 0.18f}}, 0.2f);
        formSwitch = AudioClip::Sequence(
            "FormSwitch", {{Wave::Triangle, 330, 660, 0.12f, 0.22f}, {Wave::Sine, 880, 880, 0.06f, 0.15f}});
        breakSound = AudioClip::Sequence(
            "Break", {{Wave::Noise, 0, 0, 0.08f, 0.12f}, {Wave::Sine, 180, 90, 0.14f, 0.35f}}, 44100, 7);
        upgrade =
            Notes("Upgrade", Wave::Triangle, {{79, 0.07f}, {83, 0.07f}, {86, 0.07f}, {91, 0.2f}}, 0.18f);
        win = Notes("Win", Wave::Triangle, {{72, 0.12f}, {76, 0.12f}, {79, 0.12f}, {84, 0.18f}, {88, 0.4f}},
                    0.18f);
    }
};

SoundBank& Bank() { return engine::Runtime::Current().Static<SoundBank>(); }

}  // namespace

const std::vector<AudioClipPtr>& Music(BgMusicType type) {
    const auto i = static_cast<std::size_t>(type);
    auto& music = Bank().music;
    return music[i < music.size() ? i : 0];
}

AudioClipPtr Click() { return Bank().click; }
AudioClipPtr Chime() { return Bank().chime; }
AudioClipPtr Coin() { return Bank().coin; }
AudioClipPtr KeyPickup() { return Bank().key; }
AudioClipPtr FormSwitch() { return Bank().formSwitch; }
AudioClipPtr Break() { return Bank().breakSound; }
AudioClipPtr Upgrade() { return Bank().upgrade; }
AudioClipPtr Win() { return Bank().win; }

}  // namespace shiftrace::GameSounds
