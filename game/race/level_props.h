#pragma once
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "engine/object.h"

namespace shiftrace {

// Obstacles, enemies and pickups that level templates place. The level builder creates each prop's object
// (name, tag, layer, position, shape renderers, colliders and named children as below) and then calls the
// builder registered for its kind with the object and the prop's JSON, so the race code attaches the
// behaviour. A kind without a registered builder stays a plain shape with its colliders.
//
// Kinds, with the objects the level builder creates (names are children of the prop object):
//  "RoadBlock": tag "WoodBlocksToBreak", layer "Terrain", a trigger BoxCollider on the object (m_trigger);
//               "Block": solid BoxCollider on layer "Wall" + renderer (m_collider);
//               "Parts/Part0".."Part3": renderer, BoxCollider switched off, kinematic Rigidbody;
//               "ExplosionPoint": empty, at the block's foot.
//               JSON: "explosionForce", "upwardModifier", "explosionRadius", "destroyFXDelay",
//               "partsDisableDelay" when the level overrides the defaults.
//  "Enemy":     layer "Default"; "Gfx": renderer; "AttackTrigger": trigger BoxCollider in front of it;
//               "DeathTrigger": trigger BoxCollider around it.
//               JSON: "flashOnly" (bool: only the Flash form provokes the attack), "tagsToCompare"
//               (array of runner tags; the race code may override).
//  "KeyPickup": layer "Pickup", a trigger SphereCollider on the object (m_collider); "Gfx": renderer.
//  "WaterSurface": the renderer of a water segment's surface; JSON: "scrollSpeed".
using PropBuilder = std::function<void(engine::GameObject&, const nlohmann::json&)>;

class LevelPropRegistry {
public:
    // A later registration of the same kind replaces the earlier one.
    void RegisterPropBuilder(std::string kind, PropBuilder fn);
    // Null when nothing is registered for the kind.
    const PropBuilder* Find(std::string_view kind) const;
    // Runs the kind's builder if one is registered; false otherwise (or when the builder throws).
    bool Build(std::string_view kind, engine::GameObject& go, const nlohmann::json& prop) const;

    // The current process's registry.
    static LevelPropRegistry& Current();

private:
    std::map<std::string, PropBuilder, std::less<>> builders_;
};

// Shorthand on LevelPropRegistry::Current().
void RegisterPropBuilder(std::string kind, PropBuilder fn);

namespace PropKinds {
inline constexpr std::string_view RoadBlock = "RoadBlock";
inline constexpr std::string_view Enemy = "Enemy";
inline constexpr std::string_view KeyPickup = "KeyPickup";
inline constexpr std::string_view WaterSurface = "WaterSurface";
}  // namespace PropKinds

}  // namespace shiftrace
