#pragma once
#include <filesystem>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "engine/json_fields.h"

namespace engine {

class Runtime;
class GameObject;
class Transform;

// Assets by path ("Levels/Level07" -> <content>/Levels/Level07.json) and templates instantiated by path.
class Resources {
public:
    using TemplateBuilder = std::function<GameObject*(Runtime&, Transform* parent, const nlohmann::json* asset)>;

    explicit Resources(Runtime& rt);
    static std::filesystem::path DefaultContentRoot();
    void SetContentRoot(std::filesystem::path root);
    const std::filesystem::path& ContentRoot() const { return root_; }

    // The parsed asset, cached; null when missing or not JSON (one console error names the file and reason).
    const nlohmann::json* Load(std::string_view path);
    // Takes an asset already read and parsed from this content root (the launch's content check), so Load
    // does not read it again.
    void Adopt(std::string path, nlohmann::json asset);
    // A whole file's bytes; nullopt when it cannot be opened or read.
    static std::optional<std::string> ReadFile(const std::filesystem::path& file);
    bool Exists(std::string_view path) const;
    // Reads a configuration asset into `asset`; fields missing from the file keep their values.
    template <class T>
    JsonResult LoadInto(std::string_view path, T& asset) {
        const nlohmann::json* j = Load(path);
        if (!j) return {false, "missing or invalid asset " + std::string(path)};
        return OverwriteFromJson(asset, *j);
    }

    // A template is code that builds an object tree, optionally fed by the asset of the same path.
    void RegisterTemplate(std::string path, TemplateBuilder builder);
    bool HasTemplate(std::string_view path) const;
    GameObject* Instantiate(std::string_view path, Transform* parent = nullptr);

private:
    Runtime& rt_;
    std::filesystem::path root_;
    std::map<std::string, std::optional<nlohmann::json>, std::less<>> cache_;
    std::map<std::string, TemplateBuilder, std::less<>> templates_;
};

}  // namespace engine
