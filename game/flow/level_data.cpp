/*
 * Formats level template paths with two-digit padding: 7 gives "Levels/Level07".
 */
#include "game/flow/level_data.h"

#include <fmt/format.h>

namespace shiftrace {

std::string LevelTemplatePath(int templateNumber) { return fmt::format("Levels/Level{:02d}", templateNumber); }

}  // namespace shiftrace
