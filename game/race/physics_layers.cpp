/*
 * Gives the engine names for the game's layer numbers and finds a layer by name; the lookup
 * registers first, so it needs no earlier setup call.
 */
#include "game/race/physics_layers.h"

#include <algorithm>

#include "engine/physics.h"

namespace shiftrace::GameLayers {

void Register() {
    engine::Physics::SetLayerName(Ground, "Ground");
    engine::Physics::SetLayerName(Terrain, "Terrain");
    engine::Physics::SetLayerName(Runner, "Runner");
    engine::Physics::SetLayerName(Wall, "Wall");
    engine::Physics::SetLayerName(Pickup, "Pickup");
}

int Named(std::string_view name) {
    Register();
    // A negative lookup result becomes 0.
    return std::max(0, engine::LayerMask::NameToLayer(name));
}

}  // namespace shiftrace::GameLayers
