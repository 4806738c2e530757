/*
 * Turns form and terrain values into their content names and back, and checks values read from
 * content. The two name switches are the base: they give an empty name for an unknown number, and
 * the reverse lookup and the Known rules build on that. Each rule returns an empty string for a
 * valid value and otherwise a message.
 */
#include "game/flow/forms.h"

#include <fmt/format.h>

#include <algorithm>
#include <iterator>

namespace shiftrace {

std::string_view RunnerTypeName(RunnerType type) {
    switch (type) {
        case RunnerType::_Miles: return "_Miles";
        case RunnerType::Spiderman: return "Spiderman";
        case RunnerType::Flash: return "Flash";
        case RunnerType::Aquaman: return "Aquaman";
        case RunnerType::Shazam: return "Shazam";
        case RunnerType::Batman: return "Batman";
        case RunnerType::Thing: return "Thing";
        case RunnerType::BlackPanther: return "BlackPanther";
        case RunnerType::Snowman: return "Snowman";
        case RunnerType::Thanos: return "Thanos";
        case RunnerType::Antman: return "Antman";
    }
    // Reached by a number cast to the enum without a matching enumerator, such as 5. A new form
    // needs a case above, or it counts as unknown.
    return {};
}

std::string_view GroundTypeName(RunnerGroundType ground) {
    switch (ground) {
        case RunnerGroundType::Road: return "Road";
        case RunnerGroundType::Water: return "Water";
        case RunnerGroundType::RockClimbWall: return "RockClimbWall";
        case RunnerGroundType::Sand: return "Sand";
        case RunnerGroundType::UpwardsSlope: return "UpwardsSlope";
        case RunnerGroundType::BridgeTree: return "BridgeTree";
        case RunnerGroundType::WoodBlocksToBreak: return "WoodBlocksToBreak";
        case RunnerGroundType::HeliBridge: return "HeliBridge";
        case RunnerGroundType::Snow: return "Snow";
        case RunnerGroundType::LogToGoUnder: return "LogToGoUnder";
        case RunnerGroundType::DownwardsSlope: return "DownwardsSlope";
    }
    return {};
}

// The match is exact, including case: "Flash" is found, "flash" gives nullopt.
std::optional<RunnerType> RunnerTypeFromName(std::string_view name) {
    for (RunnerType t : kAllRunnerTypes)
        if (RunnerTypeName(t) == name) return t;
    return std::nullopt;
}

std::string KnownRunnerType::operator()(RunnerType type) const {
    if (!RunnerTypeName(type).empty()) return {};
    return fmt::format("{} is no form", static_cast<int>(type));
}

// Stops at the first bad entry and names its index: Road followed by 2 gives "[1]: 2 is no
// terrain". An empty list passes.
std::string KnownGroundTypes::operator()(const std::vector<RunnerGroundType>& grounds) const {
    for (std::size_t i = 0; i < grounds.size(); ++i)
        if (GroundTypeName(grounds[i]).empty())
            return fmt::format("[{}]: {} is no terrain", i, static_cast<int>(grounds[i]));
    return {};
}

// Checks against the hero list rather than the names, so _Miles is refused although it has a name:
// Flash, _Miles gives "[1]: -1 is no hero form". Duplicates pass.
std::string HeroFormSet::operator()(const std::vector<RunnerType>& forms) const {
    if (forms.empty()) return "no forms";
    const auto* heroesEnd = std::end(kHeroRunnerTypes);
    for (std::size_t i = 0; i < forms.size(); ++i)
        if (std::find(std::begin(kHeroRunnerTypes), heroesEnd, forms[i]) == heroesEnd)
            return fmt::format("[{}]: {} is no hero form", i, static_cast<int>(forms[i]));
    return {};
}

// Pads to two digits, so 7 becomes "Missions/Mission07"; the range is not checked here.
std::string MissionDataPath(int templateNumber) { return fmt::format("Missions/Mission{:02d}", templateNumber); }

}  // namespace shiftrace
