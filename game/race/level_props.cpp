/*
 * Maps a prop's kind to the function that gives it behaviour, in a registry kept by the current
 * runtime. Builders are registered first; Build then looks up the kind and runs its function on
 * the prop's object and JSON, turning a standard exception into a console error and false.
 */
#include "game/race/level_props.h"

#include <fmt/format.h>

#include "engine/runtime.h"

namespace shiftrace {

void LevelPropRegistry::RegisterPropBuilder(std::string kind, PropBuilder fn) {
    builders_.insert_or_assign(std::move(kind), std::move(fn));
}

const PropBuilder* LevelPropRegistry::Find(std::string_view kind) const {
    auto it = builders_.find(kind);
    // An empty function counts as unregistered, so Build never calls one, which would throw
    // std::bad_function_call.
    return (it == builders_.end() || !it->second) ? nullptr : &it->second;
}

bool LevelPropRegistry::Build(std::string_view kind, engine::GameObject& go, const nlohmann::json& prop) const {
    const PropBuilder* fn = Find(kind);
    if (!fn) return false;
    try {
        (*fn)(go, prop);
    } catch (const std::exception& e) {
        // A malformed prop entry must not take the whole level down; the prop stays a plain shape.
        go.runtime().console().Write(engine::LogLevel::Error,
                                     fmt::format("LevelProps: {} '{}': {}", kind, go.name, e.what()));
        return false;
    }
    return true;
}

LevelPropRegistry& LevelPropRegistry::Current() { return engine::Runtime::Current().Static<LevelPropRegistry>(); }

void RegisterPropBuilder(std::string kind, PropBuilder fn) {
    LevelPropRegistry::Current().RegisterPropBuilder(std::move(kind), std::move(fn));
}

}  // namespace shiftrace
