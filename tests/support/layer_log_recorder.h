#pragma once
#include <string>
#include <vector>

namespace shiftrace::testing {

// Sends the monetization layer's log lines (Message) to `lines` as "info|warning|error [Tag] message", until
// another logger is installed or the process ends.
void RecordLayerLog(std::vector<std::string>& lines);

}  // namespace shiftrace::testing
