// Child process of the settings store's crash test. Opens the store, prints "ready", then forever writes the
// counter n (as int, then float, then string) and prints "n" once the three writes have returned. The test
// kills it with SIGKILL at some point after an acknowledgement.
// usage: store_writer <store file> <first counter value>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "engine/settings_store.h"

namespace {

bool WriteLine(const std::string& line) {
    // One write() per line, so every acknowledgement reaches the pipe whole and unbuffered.
    const std::string text = line + "\n";
    return ::write(STDOUT_FILENO, text.data(), text.size()) == static_cast<ssize_t>(text.size());
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: store_writer <store file> <first counter value>\n");
        return 2;
    }
    char* end = nullptr;
    const long first = std::strtol(argv[2], &end, 10);
    if (*end != '\0' || first < 0 || first > (1 << 23)) {
        std::fprintf(stderr, "store_writer: bad counter '%s'\n", argv[2]);
        return 2;
    }
    // Any store message (a moved-aside file, a failed write) means the test must fail, so stop at once.
    engine::SettingsStore store(argv[1], [](std::string_view line) {
        std::fprintf(stderr, "store_writer: %.*s\n", static_cast<int>(line.size()), line.data());
        std::_Exit(3);
    });
    if (!WriteLine("ready")) return 4;
    // Counters stay below 2^24, where every int is an exact float.
    for (int n = static_cast<int>(first); n < (1 << 24); ++n) {
        store.SetInt("counter", n);
        store.SetFloat("counter_f", static_cast<float>(n));
        store.SetString("counter_s", std::to_string(n));
        if (!WriteLine(std::to_string(n))) return 4;
    }
    return 0;
}
