#pragma once
#include <filesystem>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace shiftrace::app {

// One content file the game reads and what makes it sound: `check` gets the parsed file and returns the first
// fault as "field: what is wrong", empty when there is none.
struct ContentFile {
    std::string path;  // asset path inside the content folder, without ".json": "Levels/Level01"
    std::function<std::string(const nlohmann::json&)> check;
};

// Every content file the game will use, kind by kind. The game reads content lazily, when a scene or race
// first needs it, so a new kind of content joins here too or its faults surface only mid-run.
std::vector<ContentFile> GameContentFiles();

// The first fault of one file's text as "field: what is wrong" (or the parse error), empty when there is
// none. Always one line: values quoted from the file have their control characters escaped (\x0a).
std::string ContentFault(const ContentFile& file, std::string_view text);

// Each file's path (as in ContentFile) and what it parsed to.
using CheckedContent = std::vector<std::pair<std::string, nlohmann::json>>;

// Reads every file under `root` through the JSON reader and checks it. At the first fault returns false with
// "<file>: <field>: <what is wrong>" in *error: a missing or unreadable file, text that is not JSON, a field
// of the wrong type or beyond its limits, a name that refers to nothing. With `parsed`, the files that passed
// are handed over there, so the launch need not read them again.
bool CheckContent(const std::filesystem::path& root, const std::vector<ContentFile>& files,
                  std::string* error, CheckedContent* parsed = nullptr);

// The game's own files in the content folder the app reads (SHIFTRACE_CONTENT, else the built-in one).
bool CheckGameContent(std::string* error, CheckedContent* parsed = nullptr);

}  // namespace shiftrace::app
