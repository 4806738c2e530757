#pragma once
#include <filesystem>

namespace shiftrace::testing {

// Where tests leave files for people to look at (screenshots, measured tables): $SHIFTRACE_TEST_ARTEFACTS,
// else test-artefacts/ in the build directory. The folder exists once this returns.
std::filesystem::path ArtefactDir();

}  // namespace shiftrace::testing
