/*
 * Runs the program at SHIFTRACE_BINARY as a child process and reports how it ended and what it
 * printed. The child's two streams go to files in a temporary directory; the parent waits for the
 * exit before reading them, and the directory goes when the call returns. The directory and file
 * helpers also serve tests directly.
 */
#include "tests/support/run_binary.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>

namespace shiftrace::testing {


RunResult RunShiftrace(const std::vector<std::string>& args) {
    // Output goes to files, not pipes, so a chatty child can never block on a full pipe.
    TempDir io;
    auto outPath = io / "stdout", errPath = io / "stderr";
    pid_t pid = fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) {
        int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(out, 1);
        dup2(err, 2);
        std::vector<char*> argv;
        std::string bin = SHIFTRACE_BINARY;
        argv.push_back(bin.data());
        // The argument list holds bare pointers into these strings, so the copy is complete before
        // the first is taken and stays alive until execv.
        std::vector<std::string> copy = args;
        for (auto& a : copy) argv.push_back(a.data());
        argv.push_back(nullptr);
        execv(bin.c_str(), argv.data());
        // Reached only if execv fails; _exit skips the exit handlers and stream buffers inherited
        // from the parent.
        _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    RunResult r;
    // A child killed by signal 6 yields 134, as a shell reports it.
    r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    r.out = ReadAll(outPath);
    r.err = ReadAll(errPath);
    return r;
}

TempDir::TempDir() {
    std::random_device rd;
    for (int i = 0; i < 100; ++i) {
        auto p = std::filesystem::temp_directory_path() / ("shiftrace-test-" + std::to_string(rd()));
        // False means the name is already taken, so the loop draws another number.
        if (std::filesystem::create_directory(p)) {
            path_ = p;
            return;
        }
    }
    throw std::runtime_error("cannot create a temp dir");
}

TempDir::~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
}

std::filesystem::path TempDir::Write(const std::string& name, const std::string& content) const {
    auto p = path_ / name;
    std::ofstream(p, std::ios::binary) << content;
    return p;
}

std::string ReadAll(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

}  // namespace shiftrace::testing
