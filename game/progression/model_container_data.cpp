/*
 * Turns a hero's list of upgrade steps and two stored integers, level and progress, into prices,
 * looks and level-ups, and loads and caches the assets holding those lists. Nearly every getter
 * goes through Step, where a null result stands for either the base looks or the maximum level.
 * Both upgrade paths write the stored values before raising OnUpgrade, so handlers that read the
 * asset see the new state. The level is also read by races through the same cached record.
 */
#include "game/progression/model_container_data.h"

#include <fmt/format.h>

#include <algorithm>

#include "engine/log.h"
#include "engine/player_prefs.h"
#include "engine/resources.h"
#include "engine/runtime.h"
#include "game/progression/meta_manager.h"

namespace shiftrace {

namespace {

// { "Upgraded": { hero: { level: how } } }
Monetization::Runtime::Analytics::Actions Upgraded(ModelType type, int level, const char* how) {
    return {{"Upgraded", {{std::string(ModelTypeName(type)), {{std::to_string(level), how}}}}}};
}

}  // namespace

void ModelContainerDataSO::BuildKeys() const {
    // Loading an asset can change its type after construction, so the keys are tied to the type
    // they were built for and rebuilt when it differs.
    if (keysFor_ == type) return;
    const std::string_view name = ModelTypeName(type);
    levelKey_ = fmt::format("{}UpgradeLevel", name);
    progressKey_ = fmt::format("{}UpgradeProgress", name);
    keysFor_ = type;
}

const std::string& ModelContainerDataSO::LevelKey() const {
    BuildKeys();
    return levelKey_;
}

const std::string& ModelContainerDataSO::ProgressKey() const {
    BuildKeys();
    return progressKey_;
}

int ModelContainerDataSO::UpgradeLevel() const {
    return std::clamp(engine::PlayerPrefs::GetInt(LevelKey(), 0), 0, MaxLevel());
}

void ModelContainerDataSO::SetUpgradeLevel(int value) {
    engine::PlayerPrefs::SetInt(LevelKey(), std::clamp(value, 0, MaxLevel()));
}

int ModelContainerDataSO::UpgradeProgress() const { return engine::PlayerPrefs::GetInt(ProgressKey(), 0); }

void ModelContainerDataSO::SetUpgradeProgress(int value) {
    engine::PlayerPrefs::SetInt(ProgressKey(), value);
}

// Step k leads from level k to k + 1. With three upgrades the levels run 0 to 3: Step(0) to
// Step(2) exist, while Step(-1), the step reached at level 0, and Step(3), the one after the
// maximum, are null.
const UpgradeData* ModelContainerDataSO::Step(int level) const {
    if (level < 0 || level >= MaxLevel()) return nullptr;
    return &upgrades[static_cast<std::size_t>(level)];
}

int ModelContainerDataSO::UpgradePrice() const {
    const UpgradeData* step = Step(UpgradeLevel());
    return step ? step->price : 0;
}

int ModelContainerDataSO::RequiredUpgradesToLevelUp() const {
    const UpgradeData* step = Step(UpgradeLevel());
    return step ? step->upgradesRequired : 0;
}

float ModelContainerDataSO::UpgradeProgressNormalized() const {
    const int required = RequiredUpgradesToLevelUp();
    // One purchase out of four gives 0.25. At the maximum level there is no step, required is 0,
    // and the result is a full 1 instead of a division by zero.
    return required > 0 ? static_cast<float>(UpgradeProgress()) / static_cast<float>(required) : 1.f;
}

const std::string& ModelContainerDataSO::GetSprite() const {
    // The step already completed holds the current looks: level 2 reads upgrades[1], and level 0
    // falls back to the asset's own picture.
    const UpgradeData* reached = Step(UpgradeLevel() - 1);
    return reached ? reached->sprite : sprite;
}

engine::Color ModelContainerDataSO::GetCurrentLevelSkin() const {
    const UpgradeData* reached = Step(UpgradeLevel() - 1);
    return (reached ? reached->skin : skin).ToColor();
}

engine::Color ModelContainerDataSO::GetNextLevelSkin() const {
    const UpgradeData* next = Step(UpgradeLevel());
    return next ? next->skin.ToColor() : GetCurrentLevelSkin();
}

std::optional<engine::Color> ModelContainerDataSO::GetCurrentLevelUniqueItemMaterial() const {
    const UpgradeData* reached = Step(UpgradeLevel() - 1);
    const std::optional<ColorAsset>& m = reached ? reached->uniqueItemMaterial : uniqueItemMaterial;
    if (!m) return std::nullopt;
    return m->ToColor();
}

std::optional<engine::Color> ModelContainerDataSO::GetNextLevelUniqueItemMaterial() const {
    const UpgradeData* next = Step(UpgradeLevel());
    if (!next) return GetCurrentLevelUniqueItemMaterial();
    // A next step without its own item colour yields none rather than the current colour; the
    // booth then leaves the item as it is.
    if (!next->uniqueItemMaterial) return std::nullopt;
    return next->uniqueItemMaterial->ToColor();
}

std::optional<engine::Color> ModelContainerDataSO::CurrentUniqueItem() const {
    if (!HasUniqueItem()) return std::nullopt;
    return GetCurrentLevelUniqueItemMaterial();
}

// Counts one purchase without checking or charging the price, which is left to the caller. If a
// step needs 3 purchases and 2 are stored, p becomes 3, the level rises and progress returns to 0;
// with 1 stored, only the progress becomes 2.
void ModelContainerDataSO::IncrementUpgradeByProgressOnCash() {
    const int p = UpgradeProgress() + 1;
    SetUpgradeProgress(p);
    // Read before the level is raised, because afterwards it would describe the following step.
    const int r = RequiredUpgradesToLevelUp();
    const bool leveledUp = p >= r;
    if (leveledUp) {
        SetUpgradeLevel(UpgradeLevel() + 1);
        SetUpgradeProgress(0);
        // The level is read again here, so the report carries the level just reached.
        MetaManager::ReportLevelActions(Upgraded(type, UpgradeLevel(), "OnCash"));
    }
    OnUpgrade(leveledUp);
}

void ModelContainerDataSO::IncrementUpgradeByLevelOnRewarded() {
    SetUpgradeLevel(UpgradeLevel() + 1);
    // Purchases already made towards the skipped step are not carried over to the next one.
    SetUpgradeProgress(0);
    OnUpgrade(true);
    MetaManager::ReportLevelActions(Upgraded(type, UpgradeLevel(), "OnRewarded"));
}

std::string HeroAssetPath(ModelType type) { return fmt::format("Meta/Heroes/{}", ModelTypeName(type)); }

ModelContainerDataSO* ModelContainerDataLibrary::Get(ModelType type) {
    for (Entry& e : entries_)
        if (e.type == type) return e.data ? &*e.data : nullptr;
    // The entry is added before loading, so a failed load is remembered as an empty entry: later
    // calls return null without reading the file or logging again.
    Entry& e = entries_.emplace_back(Entry{type, std::nullopt});
    if (ModelTypeName(type).empty()) return nullptr;
    // Loading goes into a local object, so an asset that fails partway never enters the cache.
    ModelContainerDataSO asset;
    const std::string path = HeroAssetPath(type);
    if (auto result = engine::Runtime::Current().resources().LoadInto(path, asset); !result) {
        engine::Debug::LogError(fmt::format("{}: {}", path, result.error));
        return nullptr;
    }
    e.data.emplace(std::move(asset));
    return &*e.data;
}

ModelContainerDataLibrary& ModelContainerDataLibrary::Current() {
    return engine::Runtime::Current().Static<ModelContainerDataLibrary>();
}

const HeroModelRecord* HeroRecordForForm(RunnerType form) {
    const std::optional<ModelType> hero = ModelTypeOf(form);
    // Without a running engine there is no library to ask, so callers get null, just as for a form
    // without a hero.
    if (!hero || !engine::Runtime::HasCurrent()) return nullptr;
    return ModelContainerDataLibrary::Current().Get(*hero);
}

}  // namespace shiftrace
