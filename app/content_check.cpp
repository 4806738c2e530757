#include "app/content_check.h"

#include <fmt/format.h>

#include <string_view>
#include <utility>

#include "engine/json_fields.h"
#include "engine/json_read.h"
#include "engine/resources.h"
#include "game/flow/game_data_handler.h"
#include "game/progression/model_container_data.h"
#include "game/progression/shop_content.h"
#include "game/progression/upgrade_manager2.h"
#include "game/race/level_builder.h"
#include "game/race/runner_data.h"
#include "monetization/ads/ad_units_configuration.h"
#include "monetization/core/monetization_configurations_path.h"
#include "monetization/core/sdk_configuration.h"
#include "monetization/services/analytics_configurations.h"
#include "monetization/services/consent_configuration.h"
#include "monetization/services/internet_panel_configuration.h"
#include "monetization/services/privacy_configuration.h"
#include "monetization/services/remote_config_manager.h"

namespace shiftrace::app {

namespace {

namespace M = Monetization::Runtime;
using Paths = M::Configurations::MonetizationConfigurationsPath;

// A configuration asset read the way the game reads it (engine/json_fields.h, with each field's own rules),
// then whatever the type's fields alone cannot say.
template <class T>
ContentFile Asset(std::string_view path, std::function<std::string(const T&)> more = {}) {
    return {std::string(path), [more = std::move(more)](const nlohmann::json& j) -> std::string {
                T asset;
                if (engine::JsonResult r = engine::OverwriteFromJson(asset, j); !r) return r.error;
                return more ? more(asset) : std::string();
            }};
}

// Panels are built by code under one template path; any other path shows nothing and stalls the flow.
std::string PanelTemplate(const std::string& path, std::string_view built) {
    if (path == built) return {};
    return fmt::format("PanelPath: \"{}\" names no panel (the app builds \"{}\")", path, built);
}

std::string MissionFault(const MissionDataScriptable& mission) {
    return mission.animalsToUse.empty() ? "animalsToUse: no forms" : std::string();
}

std::string HeroFault(ModelType type, const ModelContainerDataSO& hero) {
    if (hero.Type() != type)
        return fmt::format("type: {} is not {}", static_cast<int>(hero.Type()), ModelTypeName(type));
    // A hero without level steps could never be upgraded, and its panel would read "MAX" from the start.
    if (hero.upgrades.empty()) return "upgrades: no level steps";
    return {};
}

std::string RunnerFault(RunnerType type, const RunnerDataScriptable& data) {
    if (data.TypeIs != type)
        return fmt::format("TypeIs: {} is not {}", static_cast<int>(data.TypeIs), RunnerTypeName(type));
    // Without a fall speed a runner that leaves the ground never comes down.
    if (!(data.DropFallSpeed > 0)) return "DropFallSpeed: missing";
    // Buttons name forms by this; without it a player would read a bare letter.
    if (data.displayName.empty()) return "displayName: missing";
    return {};
}

// A fault quotes what the file holds, which may break the line the launch reports it on.
std::string OneLine(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (const unsigned char c : text) {
        if (c < 0x20 || c == 0x7f)
            out += fmt::format("\\x{:02x}", c);
        else
            out += static_cast<char>(c);
    }
    return out;
}

}  // namespace

std::vector<ContentFile> GameContentFiles() {
    std::vector<ContentFile> files;
    // The race: level templates, their form sets, the forms.
    for (int n = 1; n <= kTotalLevelTemplates; ++n) files.push_back({LevelTemplatePath(n), &LevelAssetFault});
    for (int n = 1; n <= kTotalLevelTemplates; ++n)
        files.push_back(Asset<MissionDataScriptable>(MissionDataPath(n), &MissionFault));
    for (RunnerType type : kAllRunnerTypes)
        files.push_back(Asset<RunnerDataScriptable>(
            RunnerDataPath(type), [type](const RunnerDataScriptable& data) { return RunnerFault(type, data); }));
    files.push_back(Asset<GameDataHandler>("Game/GameDataHandler"));
    // The meta yard's heroes: level steps, prices and looks.
    for (ModelType type : kAllModelTypes)
        files.push_back(Asset<ModelContainerDataSO>(
            HeroAssetPath(type), [type](const ModelContainerDataSO& hero) { return HeroFault(type, hero); }));
    files.push_back(Asset<MenuUpgradeContent>(MenuUpgradeContent::kPath));
    files.push_back(Asset<ShopContent>(ShopContent::kPath, &ShopContentFault));
    // The monetization layer's configuration assets.
    files.push_back(Asset<M::Configurations::SDKConfiguration>(Paths::SDK));
    files.push_back(Asset<M::Analytics::AdjustConfiguration>(Paths::Adjust));
    files.push_back(Asset<M::Analytics::AppMetricaConfiguration>(Paths::AppMetrica));
    files.push_back(Asset<M::Ads::AdUnitsConfiguration>(Paths::AdUnits));
    files.push_back(Asset<M::Consent::ConsentConfiguration>(Paths::Consent));
    files.push_back(Asset<M::RemoteConfig::RemoteConfiguration>(Paths::Remote));
    files.push_back(Asset<M::Internet::InternetPanelConfiguration>(
        Paths::Internet, [](const M::Internet::InternetPanelConfiguration& c) {
            return PanelTemplate(c.PanelPath, M::Internet::kNoInternetPanelTemplate);
        }));
    files.push_back(
        Asset<M::Consent::PrivacyConfiguration>(Paths::Privacy, [](const M::Consent::PrivacyConfiguration& c) {
            return PanelTemplate(c.PanelPath, M::Consent::kPrivacyPolicyPanelTemplate);
        }));
    return files;
}

namespace {

// The fault as ContentFault words it; the parsed file stays in *j.
std::string Fault(const ContentFile& file, std::string_view text, std::optional<nlohmann::json>& j) {
    std::string why;
    j = engine::ParseJson(text, &why);
    if (j && file.check) why = file.check(*j);
    return OneLine(why);
}

}  // namespace

bool CheckContent(const std::filesystem::path& root, const std::vector<ContentFile>& files,
                  std::string* error, CheckedContent* parsed) {
    if (parsed) parsed->reserve(parsed->size() + files.size());
    for (const ContentFile& f : files) {
        const std::filesystem::path file = root / (f.path + ".json");
        auto fail = [&](std::string_view why) {
            *error = fmt::format("{}: {}", file.string(), why);
            return false;
        };
        const std::optional<std::string> text = engine::Resources::ReadFile(file);
        if (!text) return fail(std::filesystem::exists(file) ? "cannot be read" : "missing");
        std::optional<nlohmann::json> j;
        if (const std::string why = Fault(f, *text, j); !why.empty()) return fail(why);
        if (parsed) parsed->emplace_back(f.path, std::move(*j));
    }
    return true;
}

std::string ContentFault(const ContentFile& file, std::string_view text) {
    std::optional<nlohmann::json> j;
    return Fault(file, text, j);
}

bool CheckGameContent(std::string* error, CheckedContent* parsed) {
    return CheckContent(engine::Resources::DefaultContentRoot(), GameContentFiles(), error, parsed);
}

}  // namespace shiftrace::app
