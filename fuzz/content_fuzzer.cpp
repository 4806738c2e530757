// One kind of content file (SHIFTRACE_FUZZ_CONTENT) through the reader and the checks the launch runs on it;
// the first byte picks the file of that kind whose rules apply, the rest is the file's text. A level that
// passes is then built, as the race builds it: what the launch lets through must not fail later.
//
// SHIFTRACE_FUZZ_WRITE_SEEDS=DIR writes the shipped files of the kind as inputs into DIR and exits.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "app/content_check.h"
#include "engine/json_read.h"
#include "engine/resources.h"
#include "engine/runtime.h"
#include "game/race/level_builder.h"

namespace {

namespace fs = std::filesystem;

bool InKind(std::string_view path) {
    constexpr std::string_view kind = SHIFTRACE_FUZZ_CONTENT;
    auto under = [&](std::initializer_list<std::string_view> folders) {
        for (std::string_view folder : folders)
            if (path.starts_with(folder)) return true;
        return false;
    };
    if (kind == "level") return under({"Levels/"});
    if (kind == "form_set") return under({"Missions/"});
    if (kind == "form") return under({"Runners/"});
    if (kind == "progression") return under({"Game/", "Meta/"});
    if (kind == "configuration") return under({"Configurations/"});
    return false;
}

const std::vector<shiftrace::app::ContentFile>& Files() {
    static const std::vector<shiftrace::app::ContentFile> files = [] {
        std::vector<shiftrace::app::ContentFile> out;
        for (auto& f : shiftrace::app::GameContentFiles())
            if (InKind(f.path)) out.push_back(std::move(f));
        if (out.empty() || out.size() > 256) {
            std::fprintf(stderr, "no content files of kind %s\n", SHIFTRACE_FUZZ_CONTENT);
            std::abort();
        }
        return out;
    }();
    return files;
}

void WriteSeeds(const fs::path& dir) {
    fs::create_directories(dir);
    const fs::path root = engine::Resources::DefaultContentRoot();
    for (std::size_t i = 0; i < Files().size(); ++i) {
        std::ifstream in(root / (Files()[i].path + ".json"), std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        std::string name = Files()[i].path;
        for (char& c : name)
            if (c == '/') c = '_';
        std::ofstream out(dir / name, std::ios::binary);
        out.put(static_cast<char>(i));
        out << text.str();
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    if (const char* dir = std::getenv("SHIFTRACE_FUZZ_WRITE_SEEDS"); dir && *dir) {
        WriteSeeds(dir);
        std::exit(0);
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const shiftrace::app::ContentFile& file = Files()[data[0] % Files().size()];
    const std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
    const std::string why = shiftrace::app::ContentFault(file, text);
    // The launch reports a fault as one line.
    if (why.find('\n') != std::string::npos) {
        std::fprintf(stderr, "a fault of more than one line: %s\n", why.c_str());
        std::abort();
    }
    if (!why.empty() || !file.path.starts_with("Levels/")) return 0;

    static engine::Runtime* rt = new engine::Runtime();
    const nlohmann::json j = engine::ReadJson(text);
    engine::GameObject* level = shiftrace::BuildLevel(*rt, nullptr, &j, 5);
    if (!level) {
        std::fprintf(stderr, "a level the launch check passed did not build\n");
        std::abort();
    }
    rt->Destroy(level);
    rt->Frame(1.0 / 60.0);
    return 0;
}
