// The binary as a person meets it, run headless as a child process: launch to the first frame, and a whole
// first launch through the privacy policy and level 1 on autopilot to its reward box. Wall time of each run,
// and the child's peak resident memory from its resource usage.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// The first launch of the demo (scripts/demo.txt) up to the end of level 1: the reward box on screen.
constexpr const char* kFirstLaunchToLevelEnd =
    "wait-for button Accept 15\n"
    "tap Accept\n"
    "wait-for scene Gameplay 30\n"
    "autopilot on\n"
    "wait-for button OnPlayBtnClick 10\n"
    "tap OnPlayBtnClick\n"
    "wait-for button OnBtnOkClicked 40\n";

struct RunResult {
    bool ok = false;
    double seconds = 0;
    double peakMegabytes = 0;
};

// One run of the binary on fresh phone storage (a first launch), its output discarded.
RunResult RunBinary(const std::vector<std::string>& args) {
    RunResult result;
    char pattern[] = "/tmp/shiftrace-bench-XXXXXX";
    const char* dir = mkdtemp(pattern);
    if (!dir) return result;
    std::vector<std::string> full{SHIFTRACE_BINARY_PATH, "--headless", "--data", std::string(dir) + "/data"};
    for (const std::string& a : args) full.push_back(a == "@script" ? std::string(dir) + "/run.txt" : a);
    {
        std::ofstream(std::string(dir) + "/run.txt") << kFirstLaunchToLevelEnd;
    }
    std::vector<char*> argv;
    for (std::string& a : full) argv.push_back(a.data());
    argv.push_back(nullptr);
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = fork();
    if (pid == 0) {
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, STDOUT_FILENO);
        dup2(null, STDERR_FILENO);
        execv(argv[0], argv.data());
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    const bool waited = pid > 0 && wait4(pid, &status, 0, &usage) == pid;
    result.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    result.ok = waited && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    result.peakMegabytes = static_cast<double>(usage.ru_maxrss) / 1024.0;  // kilobytes on Linux
    std::error_code ec;
    fs::remove_all(dir, ec);
    return result;
}

void Measure(benchmark::State& state, const std::vector<std::string>& args) {
    double peak = 0;
    for (auto _ : state) {
        const RunResult r = RunBinary(args);
        if (!r.ok) {
            state.SkipWithError("the binary did not exit 0");
            return;
        }
        state.SetIterationTime(r.seconds);
        peak = std::max(peak, r.peakMegabytes);
    }
    state.counters["peak_rss_MB"] = peak;
}

// Launch, first frame, exit: no script, and the run stops before the second frame.
void BM_LaunchToFirstFrame(benchmark::State& state) { Measure(state, {"--max-seconds", "0.001"}); }
BENCHMARK(BM_LaunchToFirstFrame)->UseManualTime()->Unit(benchmark::kMillisecond);

// A first launch to the end of level 1, as the demo plays it.
void BM_FirstLaunchToLevel1End(benchmark::State& state) { Measure(state, {"--script", "@script"}); }
BENCHMARK(BM_FirstLaunchToLevel1End)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
