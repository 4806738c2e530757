#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/json_fields.h"

// The hero forms, the terrain kinds and the form set of a level: the race runs them, the flow picks the set
// of the level about to load.
namespace shiftrace {

// Hero forms. Values have gaps and are stored as numbers; never renumber.
enum class RunnerType : std::int32_t {
    _Miles = -1,
    Spiderman = 0,
    Flash = 1,
    Aquaman = 2,
    Shazam = 3,
    Batman = 4,
    Thing = 9,
    BlackPanther = 11,
    Snowman = 12,
    Thanos = 13,
    Antman = 17,
};

// Terrain kinds. Values have gaps and are stored as numbers; never renumber.
enum class RunnerGroundType : std::int32_t {
    Road = 0,
    Water = 1,
    RockClimbWall = 3,
    Sand = 6,
    UpwardsSlope = 8,
    BridgeTree = 15,
    WoodBlocksToBreak = 16,
    HeliBridge = 18,
    Snow = 23,
    LogToGoUnder = 24,
    DownwardsSlope = 25,
};

// Every form with a model, the neutral starting form first.
inline constexpr RunnerType kAllRunnerTypes[] = {
    RunnerType::_Miles,  RunnerType::Spiderman,    RunnerType::Flash,   RunnerType::Aquaman,
    RunnerType::Shazam,  RunnerType::Batman,       RunnerType::Thing,   RunnerType::BlackPanther,
    RunnerType::Snowman, RunnerType::Thanos,       RunnerType::Antman,
};
// The ten hero forms a level's form set is made of (no _Miles).
inline constexpr RunnerType kHeroRunnerTypes[] = {
    RunnerType::Spiderman, RunnerType::Flash,   RunnerType::Aquaman, RunnerType::Shazam, RunnerType::Batman,
    RunnerType::Thing,     RunnerType::BlackPanther, RunnerType::Snowman, RunnerType::Thanos, RunnerType::Antman,
};
inline constexpr RunnerGroundType kAllGroundTypes[] = {
    RunnerGroundType::Road,         RunnerGroundType::Water,       RunnerGroundType::RockClimbWall,
    RunnerGroundType::Sand,         RunnerGroundType::UpwardsSlope, RunnerGroundType::BridgeTree,
    RunnerGroundType::WoodBlocksToBreak, RunnerGroundType::HeliBridge, RunnerGroundType::Snow,
    RunnerGroundType::LogToGoUnder, RunnerGroundType::DownwardsSlope,
};

// Names as written in content and logs ("_Miles", "Road"); empty for a value outside the enumeration.
std::string_view RunnerTypeName(RunnerType type);
std::string_view GroundTypeName(RunnerGroundType ground);
std::optional<RunnerType> RunnerTypeFromName(std::string_view name);

// Field rules for content (engine/json_fields.h): a value read as a form or terrain must name one.
struct KnownRunnerType {
    std::string operator()(RunnerType type) const;
};
struct KnownGroundTypes {
    std::string operator()(const std::vector<RunnerGroundType>& grounds) const;
};
// A level's form set: hero forms only, at least one.
struct HeroFormSet {
    std::string operator()(const std::vector<RunnerType>& forms) const;
};

// Form set of one level template ("Missions/Mission01" for template 1): one form button per entry, in this
// order, and the forms the opponents may take.
struct MissionDataScriptable {
    std::vector<RunnerType> animalsToUse;

    template <class V>
    void Fields(V& v) {
        v("animalsToUse", animalsToUse, HeroFormSet{});
    }
};
// "Missions/Mission{0:D2}" for template numbers 1..29.
std::string MissionDataPath(int templateNumber);
inline constexpr int kTotalLevelTemplates = 29;

}  // namespace shiftrace
