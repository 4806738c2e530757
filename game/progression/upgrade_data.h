#pragma once
#include <optional>
#include <string>

#include "engine/json_fields.h"
#include "game/race/runner_data.h"

namespace shiftrace {

// Content limits of a level step: purchases to fill its bar, and coins per purchase.
inline constexpr double kMaxUpgradesRequired = 1000;
inline constexpr double kMaxUpgradePrice = 1'000'000'000;

// The step of a hero from level k to level k + 1 (k is its index in the hero's list), and the hero's looks
// at level k + 1. There are no bitmaps: a sprite is a name the screens draw as a panel tinted with the skin,
// a skin the colour of the model's body, a material the colour of the extra item.
struct UpgradeData {
    int upgradesRequired = 1;
    int price = 100;
    std::string sprite;
    ColorAsset skin;
    std::optional<ColorAsset> uniqueItemMaterial;

    template <class V>
    void Fields(V& v) {
        v("upgradesRequired", upgradesRequired, engine::InRange(1, kMaxUpgradesRequired));
        v("price", price, engine::InRange(1, kMaxUpgradePrice));
        v("sprite", sprite);
        v("skin", skin);
        v("uniqueItemMaterial", uniqueItemMaterial);
    }
};

}  // namespace shiftrace
