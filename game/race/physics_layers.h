#pragma once
#include <string_view>

namespace shiftrace {

// The game's physics layers: 8 "Ground" (solid footing), 9 "Terrain" (terrain volumes), 10 "Runner",
// 11 "Wall", 12 "Pickup". The engine names only its own layers, so the game names these in every process
// before it builds anything that sits on them.
namespace GameLayers {
inline constexpr int Ground = 8;
inline constexpr int Terrain = 9;
inline constexpr int Runner = 10;
inline constexpr int Wall = 11;
inline constexpr int Pickup = 12;

// Names the layers in the current process; calling it again changes nothing.
void Register();
// The layer of one of the game's names (after Register); 0 ("Default") for a name that is not one.
int Named(std::string_view name);
}  // namespace GameLayers

}  // namespace shiftrace
