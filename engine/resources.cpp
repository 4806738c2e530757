/*
 * Loads JSON assets by relative name from a content root and builds object trees from registered
 * templates. Load checks the name, reads and parses the file, and caches the outcome; Adopt can
 * fill that cache beforehand. Instantiate finds a builder by path and hands it the asset of the
 * same path, or null if there is none.
 */
#include "engine/resources.h"

#include <fmt/format.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "engine/runtime.h"

namespace engine {

Resources::Resources(Runtime& rt) : rt_(rt), root_(DefaultContentRoot()) {}

std::filesystem::path Resources::DefaultContentRoot() {
    if (const char* env = std::getenv("SHIFTRACE_CONTENT")) return env;
    return SHIFTRACE_CONTENT_DIR;
}

void Resources::SetContentRoot(std::filesystem::path root) {
    root_ = std::move(root);
    // Entries came from the old root. Clearing also destroys the documents Load returned pointers
    // to, so callers must not hold one across this call. Templates stay registered.
    cache_.clear();
}

namespace {
// Asset paths are relative names inside the content root; anything that could climb out is refused.
bool SafeAssetPath(std::string_view path) {
    if (path.empty() || path.front() == '/' || path.find('\\') != std::string_view::npos) return false;
    std::filesystem::path p{std::string(path)};
    // Compares whole path components, so "Levels/../x" is refused while "Levels/a..b" passes.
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
        if (const std::optional<std::string> text = ReadFile(file)) {
            std::string error;
            value = ParseJson(*text, &error);
            if (!value)
                rt_.console().Write(LogLevel::Error, fmt::format("Resources: {}: {}", file.string(), error));
        }
    }
    // Failures are stored too, so a file added later stays unseen until the root is set again or
    // Adopt replaces the entry. Map nodes do not move, so the returned pointer survives later
    // loads.
    auto [it, _] = cache_.emplace(std::string(path), std::move(value));
    return it->second ? &*it->second : nullptr;
}

void Resources::Adopt(std::string path, nlohmann::json asset) {
    cache_.insert_or_assign(std::move(path), std::optional<nlohmann::json>(std::move(asset)));
}

std::optional<std::string> Resources::ReadFile(const std::filesystem::path& file) {
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    // A regular file is read straight into a string of its length; anything that reports no length, until
    // its end through a buffer.
    std::string text;
    struct stat st {};
    const bool sized = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0;
    if (sized) text.resize(static_cast<std::size_t>(st.st_size));
    std::size_t used = 0;
    char more[4096];
    // When sized, the loop ends at the reported length even if the file has grown since; otherwise
    // used equals text.size() at each test, so only end of file or an error stops it.
    while (!sized || used < text.size()) {
        const bool inside = used < text.size();
        const ssize_t n =
            inside ? ::read(fd, text.data() + used, text.size() - used) : ::read(fd, more, sizeof more);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            ::close(fd);
            return std::nullopt;
        }
        if (n == 0) break;
        if (!inside) text.append(more, static_cast<std::size_t>(n));
        used += static_cast<std::size_t>(n);
    }
    ::close(fd);
    // Cuts the unread tail if the file ended early: 100 bytes reported but 60 read leaves 60.
    text.resize(used);
    return text;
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
    // Asking Exists first gives a template without an asset file null, with no failed load cached.
    const nlohmann::json* asset = Exists(path) ? Load(path) : nullptr;
    Runtime::BuildScope scope(rt_);
    return it->second(rt_, parent, asset);
}

}  // namespace engine
