#pragma once
#include <span>
#include <string>
#include <vector>

#include "engine/json_fields.h"
#include "engine/math.h"
#include "engine/object.h"
#include "game/progression/shop.h"

namespace shiftrace {

// Field rule: a value read as a bundle type must name one.
struct KnownShopButtonType {
    std::string operator()(ShopButtonType type) const;
};

// One reward button of the shop.
struct ShopBundle {
    ShopButtonType type = ShopButtonType::coin;
    int rewardAmount = 1;
    int adCount = 1;

    template <class V>
    void Fields(V& v) {
        v("type", type, KnownShopButtonType{});
        v("rewardAmount", rewardAmount, engine::InRange(1, 1000000000));
        v("adCount", adCount, engine::InRange(1, 100));
    }
};

// The shop's configured content ("Game/Shop"): its bundles in the order they are offered, and the names of
// the player's drones by id.
struct ShopContent {
    static constexpr const char* kPath = "Game/Shop";
    // Speed bundles share one row; on early levels the boosters block has room for that row only.
    static constexpr int kMaxSpeedBundles = 2;

    std::vector<ShopBundle> bundles{{ShopButtonType::speedBoost, 1, 1},  {ShopButtonType::speedBoost, 3, 2},
                                    {ShopButtonType::freezeBoost, 1, 1}, {ShopButtonType::freezeBoost, 3, 3},
                                    {ShopButtonType::coin, 500, 1},      {ShopButtonType::coin, 1500, 3}};
    std::vector<std::string> droneNames;

    template <class V>
    void Fields(V& v) {
        v("bundles", bundles);
        v("droneNames", droneNames);
    }
};

// What the content holds that its fields alone cannot refuse; empty when nothing.
std::string ShopContentFault(const ShopContent& content);

// A drone of the player's drone list as its shop button shows it; the id is its place in the list.
struct ShopDrone {
    std::string name;
    engine::Color color{};
};

// The drones of the player's runner in the scene (none without a race), named from the content; a drone
// without a name there is called by its number.
std::vector<ShopDrone> PlayerDrones(const ShopContent& content);

// The shop under `canvas` (a root canvas; call inside a build scope): its component on an object of its
// own, and the panel, stretched over the canvas and hidden, with its back button and a scroll view of
// sections: the boosters (speed, then freeze bundles), the coin bundles, and the drones (no drone, then one
// button per entry of `drones`).
Shop* BuildShop(engine::Transform& canvas, const ShopContent& content, std::span<const ShopDrone> drones);
// The same with the content read from its asset and the player's drones of the scene.
Shop* BuildShop(engine::Transform& canvas);

}  // namespace shiftrace
