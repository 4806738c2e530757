#pragma once
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/json_fields.h"
#include "engine/math.h"
#include "game/progression/model_type.h"
#include "game/progression/upgrade_data.h"
#include "game/race/runner_data.h"

namespace shiftrace {

// One hero's configuration asset ("Meta/Heroes/<ModelType name>"), which also owns the hero's stored level
// and purchase progress ("{name}UpgradeLevel", "{name}UpgradeProgress"). The race reads the level of the hero
// whose name its form carries (the upgrade factor), the meta yard upgrades it. Assets live for the process.
class ModelContainerDataSO : public HeroModelRecord {
  public:
    // Raised after every upgrade step; true when the level rose.
    MetaEvent<bool> OnUpgrade;
    std::string superheroName;
    ModelType type = ModelType::Flash;
    std::string sprite;                            // picture at level 0
    ColorAsset skin;                               // body at level 0
    std::optional<ColorAsset> uniqueItemMaterial;  // extra item at level 0; none: the hero has no extra item
    std::vector<UpgradeData> upgrades;             // one per level step

    const std::string& Name() const { return superheroName; }
    ModelType Type() const { return type; }

    // The stored level, 0 to MaxLevel(); a write outside is clamped into that range. A stored value outside
    // it (written for other content) reads as the nearest end, so the step getters never index past the list.
    int UpgradeLevel() const override;
    void SetUpgradeLevel(int value);
    // Purchases made towards the next level; written as given.
    int UpgradeProgress() const;
    void SetUpgradeProgress(int value);
    int MaxLevel() const { return static_cast<int>(upgrades.size()); }
    bool IsAtMaxLevel() const { return UpgradeLevel() >= MaxLevel(); }
    // The current step's price and purchase count: only below the maximum level.
    int UpgradePrice() const;
    int RequiredUpgradesToLevelUp() const;
    float UpgradeProgressNormalized() const;
    bool HasUniqueItem() const { return uniqueItemMaterial.has_value(); }

    // Looks at the current level (level 0: the asset's own, level k: step k - 1's) and at the next one
    // (the current step's; only below the maximum level).
    const std::string& GetSprite() const;
    engine::Color GetCurrentLevelSkin() const;
    engine::Color GetNextLevelSkin() const;
    std::optional<engine::Color> GetCurrentLevelUniqueItemMaterial() const;
    std::optional<engine::Color> GetNextLevelUniqueItemMaterial() const;

    // A coin purchase: one more towards the step; a full step raises the level (reported) and clears the
    // progress. Then OnUpgrade(level rose).
    void IncrementUpgradeByProgressOnCash();
    // The rewarded upgrade: the level rises at once and the progress is dropped; OnUpgrade(true), reported.
    void IncrementUpgradeByLevelOnRewarded();

    // What a runner form wearing this hero shows in a race.
    std::optional<engine::Color> CurrentSkin() const override { return GetCurrentLevelSkin(); }
    std::optional<engine::Color> CurrentUniqueItem() const override;

    // "FlashUpgradeLevel", "FlashUpgradeProgress".
    const std::string& LevelKey() const;
    const std::string& ProgressKey() const;

    template <class V>
    void Fields(V& v) {
        v("superheroName", superheroName);
        v("type", type, KnownModelType{});
        v("sprite", sprite);
        v("skin", skin);
        v("uniqueItemMaterial", uniqueItemMaterial);
        v("upgrades", upgrades);
    }

  private:
    const UpgradeData* Step(int level) const;
    void BuildKeys() const;
    // Built once per type: the race reads the level every physics step.
    mutable std::string levelKey_, progressKey_;
    mutable std::optional<ModelType> keysFor_;
};

// Resource path of a hero's asset: "Meta/Heroes/Flash".
std::string HeroAssetPath(ModelType type);

// Process-wide cache of the hero assets, loaded on first use through engine resources.
class ModelContainerDataLibrary {
  public:
    // The hero's asset, or null when its file is missing or unreadable (the reason goes to the console once).
    ModelContainerDataSO* Get(ModelType type);
    static ModelContainerDataLibrary& Current();

  private:
    struct Entry {
        ModelType type;
        std::optional<ModelContainerDataSO> data;
    };
    std::deque<Entry> entries_;  // handed-out pointers stay valid as heroes are added
};

// The hero record a runner form wears: the asset of the hero named like the form; null for _Miles and for a
// hero whose asset cannot be read.
const HeroModelRecord* HeroRecordForForm(RunnerType form);

}  // namespace shiftrace
