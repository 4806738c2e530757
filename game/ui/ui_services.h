#pragma once
#include "engine/ui.h"
#include "game/race/race_services.h"

namespace shiftrace {

// Screens and services the game UI calls that belong to other parts of the game (shop, menu upgrade row,
// music, rating prompt). Each registers itself in its slot when it is created, as the race's services do;
// until one exists its slot reads empty and the UI goes on without it.

// Where the shop scrolls to when it opens.
enum class ShopScrollTarget { boosters = 0, drones = 1 };

class UiShop : public RaceSlot<UiShop> {
public:
    virtual ~UiShop() = default;
    virtual void Open() = 0;
    virtual void OpenShopToContent(ShopScrollTarget scrollTarget) = 0;
    // Raised after the panel closes.
    virtual engine::UIEvent& OnShopClose() = 0;
};

// The menu's row of upgrade buttons.
class UiMenuUpgrades : public RaceSlot<UiMenuUpgrades> {
public:
    virtual ~UiMenuUpgrades() = default;
    virtual void UpdateAllBtnGfx() = 0;
};

// Background music by screen.
class UiMusic : public RaceSlot<UiMusic> {
public:
    virtual ~UiMusic() = default;
    virtual void PlayRandomMenuMusic() = 0;
    virtual void PlayRandomGameplayMusic() = 0;
    virtual void StopBgMusic() = 0;
};

// The in-app review prompt.
class UiRatingPrompt : public RaceSlot<UiRatingPrompt> {
public:
    virtual ~UiRatingPrompt() = default;
    virtual void RequestReview() = 0;
};

}  // namespace shiftrace
