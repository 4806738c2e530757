#pragma once
#include <nlohmann/json.hpp>
#include <string>

#include "game/flow/level_data.h"

namespace engine {
class GameObject;
class Runtime;
class Transform;
}  // namespace engine

namespace shiftrace {

// Builds a level object tree from its asset (the track's segments and props). Null, with a console error,
// when the asset is missing or malformed.
engine::GameObject* BuildLevel(engine::Runtime& rt, engine::Transform* parent, const nlohmann::json* asset,
                               int templateNumber);

// What BuildLevel would refuse or pass over in the asset, as "field: what is wrong"; empty when nothing.
std::string LevelAssetFault(const nlohmann::json& asset);

// Registers the builder of every level template path with the runtime's resources.
void RegisterLevelTemplates(engine::Runtime& rt);

}  // namespace shiftrace
