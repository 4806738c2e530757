// The binary keeps what draws (cairo, pango, librsvg, SDL) in a module it loads on first use: a headless run
// that draws nothing never pays for those libraries, one that takes a screenshot gets the same picture as
// before, and a binary without its module still runs headless and says why a screenshot cannot be taken.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "app/frontend.h"
#include "tests/support/run_binary.h"

using shiftrace::testing::ReadAll;
using shiftrace::testing::TempDir;

namespace {

namespace fs = std::filesystem;

struct Outcome {
    int exitCode = -1;
    std::string err;
};

// Runs `binary` headless on fresh storage with the script; the dynamic loader names on stderr every library
// it loads.
Outcome RunHeadless(const fs::path& binary, const TempDir& dir, const std::string& script) {
    const fs::path scriptFile = dir.Write("run.txt", script), errFile = dir / "stderr";
    fs::remove_all(dir / "phone");
    const pid_t pid = fork();
    if (pid == 0) {
        const int err = open(errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, 1);
        dup2(err, 2);
        setenv("LD_DEBUG", "libs", 1);
        std::vector<std::string> args{binary.string(), "--headless", "--script", scriptFile.string(),
                                      "--data", (dir / "phone").string()};
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return {WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status), ReadAll(errFile)};
}

// Whether the loader started the library (its "calling init: <path>" line).
bool Loaded(const Outcome& o, const std::string& library) {
    for (std::size_t at = 0; (at = o.err.find("calling init: ", at)) != std::string::npos; ++at) {
        const std::string line = o.err.substr(at, o.err.find('\n', at) - at);
        if (line.find("/" + library) != std::string::npos) return true;
    }
    return false;
}

const char* const kDrawingLibraries[] = {"libcairo.so", "libpango-1.0.so", "librsvg-2.so", "libSDL2-2.0.so"};

TEST(FrontEndTest, TheDrawingLibrariesLoadOnlyOnceSomethingIsDrawn) {
    TempDir dir;
    const Outcome plain = RunHeadless(SHIFTRACE_BINARY, dir, "wait-for scene Splash 5\nwait 0.5\n");
    ASSERT_EQ(plain.exitCode, 0) << plain.err.substr(0, 2000);
    ASSERT_TRUE(Loaded(plain, "libsqlite3.so")) << "the loader's report is not there to read";
    for (const char* library : kDrawingLibraries) EXPECT_FALSE(Loaded(plain, library)) << library;

    const fs::path shot = dir / "shot.png";
    const Outcome drawn =
        RunHeadless(SHIFTRACE_BINARY, dir, "wait-for scene Splash 5\nscreenshot " + shot.string() + "\n");
    ASSERT_EQ(drawn.exitCode, 0) << drawn.err.substr(0, 2000);
    EXPECT_TRUE(Loaded(drawn, "libcairo.so"));
    EXPECT_EQ(ReadAll(shot).substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));
}

TEST(FrontEndTest, WithoutItsModuleTheBinaryRunsHeadlessAndAScreenshotFailsNamingWhy) {
    TempDir dir;
    // The same binary in a folder of its own, where no module sits beside it.
    const fs::path alone = dir / "shiftrace";
    std::error_code ec;
    fs::create_hard_link(SHIFTRACE_BINARY, alone, ec);
    if (ec) fs::copy_file(SHIFTRACE_BINARY, alone, ec);
    ASSERT_FALSE(ec) << ec.message();
    ASSERT_FALSE(fs::exists(dir / shiftrace::app::kFrontEndModule));

    EXPECT_EQ(RunHeadless(alone, dir, "wait-for scene Splash 5\nwait 0.5\n").exitCode, 0);
    const Outcome shot = RunHeadless(alone, dir, "wait-for scene Splash 5\nscreenshot " +
                                                     (dir / "shot.png").string() + "\nwait 1\n");
    EXPECT_EQ(shot.exitCode, 3);
    EXPECT_NE(shot.err.find("run.txt:2: screenshot"), std::string::npos) << shot.err.substr(0, 2000);
    EXPECT_NE(shot.err.find("cannot load the drawing front end"), std::string::npos) << shot.err.substr(0, 2000);
    EXPECT_FALSE(fs::exists(dir / "shot.png"));
}

}  // namespace
