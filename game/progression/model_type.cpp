/*
 * Maps heroes to runner forms and back through their names alone, so there is no pairing table to
 * maintain. ModelTypeName is the base: the other functions compare or pass on its strings, and an
 * empty string is their mark for a value that is no hero. A hero whose spelling differs from its
 * form's would find no partner.
 */
#include "game/progression/model_type.h"

#include <fmt/format.h>

namespace shiftrace {

std::string_view ModelTypeName(ModelType type) {
    switch (type) {
        case ModelType::Flash:
            return "Flash";
        case ModelType::Spiderman:
            return "Spiderman";
        case ModelType::Aquaman:
            return "Aquaman";
        case ModelType::Shazam:
            return "Shazam";
        case ModelType::Batman:
            return "Batman";
        case ModelType::Thanos:
            return "Thanos";
        case ModelType::BlackPanther:
            return "BlackPanther";
        case ModelType::Snowman:
            return "Snowman";
        case ModelType::Antman:
            return "Antman";
        case ModelType::Thing:
            return "Thing";
    }
    // Reached by a number cast to the enum that names no hero, such as 42.
    return {};
}

std::optional<RunnerType> RunnerTypeOf(ModelType type) {
    const std::string_view name = ModelTypeName(type);
    if (name.empty()) return std::nullopt;
    return RunnerTypeFromName(name);
}

std::optional<ModelType> ModelTypeOf(RunnerType type) {
    const std::string_view name = RunnerTypeName(type);
    for (ModelType m : kAllModelTypes)
        if (!name.empty() && ModelTypeName(m) == name) return m;
    return std::nullopt;
}

// An empty result means the value is accepted; 42 yields "42 is no hero".
std::string KnownModelType::operator()(ModelType type) const {
    if (!ModelTypeName(type).empty()) return {};
    return fmt::format("{} is no hero", static_cast<int>(type));
}

}  // namespace shiftrace
