#pragma once
#include <vector>

#include "engine/audio.h"
#include "game/feedback/audio_manager.h"

namespace shiftrace {

// The game's sounds, generated in code: short melodic loops per music type and soft effects (sine and
// triangle tones at moderate levels, no square waves). Made once per process and shared.
namespace GameSounds {

// The loops of one music type (two each, so a draw can change the tune).
const std::vector<engine::AudioClipPtr>& Music(BgMusicType type);

// A soft tick for buttons.
engine::AudioClipPtr Click();
// Two bright bell notes: a switch turned on, a panel opening.
engine::AudioClipPtr Chime();
// A coin's two-note ping.
engine::AudioClipPtr Coin();
// A rising arpeggio for a picked-up key.
engine::AudioClipPtr KeyPickup();
// A quick upward glide for a form switch.
engine::AudioClipPtr FormSwitch();
// A short crunch and thud for a broken road block.
engine::AudioClipPtr Break();
// A bright arpeggio for a bought upgrade.
engine::AudioClipPtr Upgrade();
// A short fanfare for a won race.
engine::AudioClipPtr Win();

}  // namespace GameSounds

}  // namespace shiftrace
