#include "tests/support/artefacts.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <system_error>

namespace shiftrace::testing {

std::filesystem::path ArtefactDir() {
    std::filesystem::path dir;
    if (const char* env = std::getenv("SHIFTRACE_TEST_ARTEFACTS"); env && *env) {
        dir = env;
    } else {
#ifdef SHIFTRACE_BINARY
        // The app binary sits at the top of the build directory.
        dir = std::filesystem::path(SHIFTRACE_BINARY).parent_path() / "test-artefacts";
#else
        dir = std::filesystem::path(::testing::TempDir()) / "shiftrace-test-artefacts";
#endif
    }
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    return dir;
}

}  // namespace shiftrace::testing
