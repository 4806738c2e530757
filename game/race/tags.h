/*
 * Translates between the text tags on level volumes and the terrain enumeration, in both
 * directions and without any state. A terrain turned into its tag and back gives the same terrain,
 * but not every tag survives the opposite trip: "Finish" becomes Road and returns as "Road". A new
 * terrain needs a tag, a comparison in GroundTypeForTag and a case in TagForGroundType.
 */
#pragma once
#include <string_view>

#include "game/race/runner_data.h"

namespace shiftrace {

// Tags of the level's terrain volumes.
namespace Tags {
inline constexpr std::string_view RockClimbWall = "RockClimbWall";
inline constexpr std::string_view LogToGoUnder = "LogToGoUnder";
inline constexpr std::string_view UpwardsSlope = "UpwardsSlope";
inline constexpr std::string_view DownwardsSlope = "DownwardsSlope";
inline constexpr std::string_view BridgeTree = "BridgeTree";
inline constexpr std::string_view HeliBridge = "HeliBridge";
inline constexpr std::string_view WoodBlocksToBreak = "WoodBlocksToBreak";
inline constexpr std::string_view Sand = "Sand";
inline constexpr std::string_view Snow = "Snow";
inline constexpr std::string_view Water = "Water";
inline constexpr std::string_view Road = "Road";
// Marks no terrain, so neither function below mentions it.
inline constexpr std::string_view Finish = "Finish";
}  // namespace Tags

// The terrain a volume's tag stands for; tags that name no terrain (also "Finish") give Road.
constexpr RunnerGroundType GroundTypeForTag(std::string_view tag) {
    // Compares whole strings, case included: "water" is not Water and ends up as Road.
    if (tag == Tags::RockClimbWall) return RunnerGroundType::RockClimbWall;
    if (tag == Tags::LogToGoUnder) return RunnerGroundType::LogToGoUnder;
    if (tag == Tags::UpwardsSlope) return RunnerGroundType::UpwardsSlope;
    if (tag == Tags::DownwardsSlope) return RunnerGroundType::DownwardsSlope;
    if (tag == Tags::BridgeTree) return RunnerGroundType::BridgeTree;
    if (tag == Tags::HeliBridge) return RunnerGroundType::HeliBridge;
    if (tag == Tags::WoodBlocksToBreak) return RunnerGroundType::WoodBlocksToBreak;
    if (tag == Tags::Sand) return RunnerGroundType::Sand;
    if (tag == Tags::Snow) return RunnerGroundType::Snow;
    if (tag == Tags::Water) return RunnerGroundType::Water;
    // A misspelt tag also lands here, so it shows up as plain road and not as an error.
    return RunnerGroundType::Road;
}

// The tag of a terrain's volumes ("Road" for values outside the enumeration).
constexpr std::string_view TagForGroundType(RunnerGroundType ground) {
    switch (ground) {
        case RunnerGroundType::Water: return Tags::Water;
        case RunnerGroundType::RockClimbWall: return Tags::RockClimbWall;
        case RunnerGroundType::Sand: return Tags::Sand;
        case RunnerGroundType::UpwardsSlope: return Tags::UpwardsSlope;
        case RunnerGroundType::BridgeTree: return Tags::BridgeTree;
        case RunnerGroundType::WoodBlocksToBreak: return Tags::WoodBlocksToBreak;
        case RunnerGroundType::HeliBridge: return Tags::HeliBridge;
        case RunnerGroundType::Snow: return Tags::Snow;
        case RunnerGroundType::LogToGoUnder: return Tags::LogToGoUnder;
        case RunnerGroundType::DownwardsSlope: return Tags::DownwardsSlope;
        // Listed without a default label so that compilers can warn when a new terrain lacks its
        // case.
        case RunnerGroundType::Road: break;
    }
    return Tags::Road;
}

}  // namespace shiftrace
