// Bytes as the settings store's database file, opened as a launch opens it, written, then opened again as
// the next launch would.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "engine/settings_store.h"

namespace {

namespace fs = std::filesystem;

const fs::path& Dir() {
    static const fs::path dir = [] {
        fs::path d = fs::temp_directory_path() / ("shiftrace-fuzz-store-" + std::to_string(::getpid()));
        fs::create_directories(d);
        std::atexit([] {
            std::error_code ec;
            fs::remove_all(Dir(), ec);
        });
        return d;
    }();
    return dir;
}

void Clear(const fs::path& dir) {
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(dir, ec)) fs::remove_all(entry.path(), ec);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const fs::path file = Dir() / "settings.sqlite";
    Clear(Dir());
    {
        std::ofstream out(file, std::ios::binary);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    bool quiet = true;
    {
        engine::SettingsStore store(file, [&](std::string_view) { quiet = false; });
        // Reads of the keys the game keeps, whatever type their rows hold.
        for (const char* key : {"Cash_", "_Level", "DisplayLevelNumber", "ZunderPrefs_SessionCount"}) {
            (void)store.GetInt(key);
            (void)store.GetFloat(key);
            (void)store.GetString(key);
            (void)store.TypeOf(key);
        }
        store.SetInt("fuzz", 7);
        store.SetString("fuzz.text", std::string_view("a\0b", 3));
        if (store.GetInt("fuzz") != 7 || store.GetString("fuzz.text") != std::string_view("a\0b", 3))
            std::abort();
    }
    {
        // A store that opened and wrote without a word has the values on disk for the next launch.
        engine::SettingsStore next(file, [&](std::string_view) { quiet = false; });
        if (quiet && next.GetInt("fuzz") != 7) std::abort();
    }
    Clear(Dir());
    return 0;
}
