#include "engine/resources.h"

#include <fmt/format.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "engine/runtime.h"

namespace engine {

Resources::Resources(Runtime& rt) : rt_(rt), root_(DefaultContentRoot()) {}

std::filesystem::path Resources::DefaultContentRoot() {
    if (const char* env = std::getenv("SHIFTRACE_CONTENT")) return env;
    return SHIFTRACE_CONTENT_DIR;
}

void Resources::SetContentRoot(std::filesystem::path root) {
    root_ = std::move(root);
    cache_.clear();
}

namespace {
// Asset paths are relative names inside the content root; anything that could climb out is refused.
bool SafeAssetPath(std::string_view path) {
    if (path.empty() || path.front() == '/' || path.find('\\') != std::string_view::npos) return false;
    std::filesystem::path p{std::string(path)};
    for (auto& part : p)
        if (part == "..") return false;
    return true;
}
}  // namespace

bool Resources::Exists(std::string_view path) const {
    return SafeAssetPath(path) && std::filesystem::exists(root_ / (std::string(path) + ".json"));
}

const nlohmann::json* Resources::Load(std::string_view path) {
    if (auto it = cache_.find(path); it != cache_.end()) return it->second ? &*it->second : nullptr;
    std::optional<nlohmann::json> value;
    if (!SafeAssetPath(path)) {
        rt_.console().Write(LogLevel::Error, fmt::format("Resources: invalid asset path '{}'", path));
    } else {
        auto file = root_ / (std::string(path) + ".json");
        std::ifstream in(file, std::ios::binary);
        if (in) {
            std::stringstream ss;
            ss << in.rdbuf();
            std::string error;
            value = ParseJson(ss.str(), &error);
            if (!value)
                rt_.console().Write(LogLevel::Error, fmt::format("Resources: {}: {}", file.string(), error));
        }
    }
    auto [it, _] = cache_.emplace(std::string(path), std::move(value));
    return it->second ? &*it->second : nullptr;
}

void Resources::RegisterTemplate(std::string path, TemplateBuilder builder) {
    templates_[std::move(path)] = std::move(builder);
}

bool Resources::HasTemplate(std::string_view path) const { return templates_.find(path) != templates_.end(); }

GameObject* Resources::Instantiate(std::string_view path, Transform* parent) {
    auto it = templates_.find(path);
    if (it == templates_.end()) {
        rt_.console().Write(LogLevel::Error, fmt::format("Resources: no template at '{}'", path));
        return nullptr;
    }
    const nlohmann::json* asset = Exists(path) ? Load(path) : nullptr;
    Runtime::BuildScope scope(rt_);
    return it->second(rt_, parent, asset);
}

}  // namespace engine
