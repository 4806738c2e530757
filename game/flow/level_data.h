#pragma once
#include <string>

#include "engine/object.h"

namespace shiftrace {

// Resource path of a level template: "Levels/Level01" .. "Levels/Level29".
std::string LevelTemplatePath(int templateNumber);

// On the root of every level template.
class LevelData : public engine::Component {
public:
    // A child of the level root at the start of the "Finish" volume; lives as long as the level.
    engine::Transform* finishLine = nullptr;
    // Template number (1..29) the level was built from; 0 for a level built by hand.
    int templateNumber = 0;
};

// Geometry conventions every level template keeps, so runner code and levels agree on scale.
namespace LevelLayout {
// Runners start at z = StartZ on the track surface y = 0 and run along +z.
inline constexpr float StartZ = 0.f;
// Solids and volumes span x in [-TrackHalfWidth, TrackHalfWidth]; runners and opponents keep |x| < 2.
inline constexpr float TrackHalfWidth = 3.f;
// Terrain volumes reach from 0.5 below the surface to VolumeHeight above it; the terrain probe must sit
// between the runner's feet and 1.4 above them.
inline constexpr float VolumeHeight = 3.f;
// Free height under a log; a runner's body must be lower than this to pass under.
inline constexpr float LogClearance = 2.2f;
}  // namespace LevelLayout

}  // namespace shiftrace
