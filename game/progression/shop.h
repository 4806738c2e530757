#pragma once
#include <string>
#include <vector>

#include "engine/runtime.h"
#include "engine/ui.h"
#include "game/ui/ui_services.h"

namespace shiftrace {

// What a reward button's bundle grants. There is no member 0.
enum class ShopButtonType { coin = 1, speedBoost = 2, freezeBoost = 3 };

// "coin", "speedBoost", "freezeBoost"; a value outside the enumeration reads as its number ("7").
std::string ShopButtonTypeName(ShopButtonType type);

// The gameplay scene's shop: a scrolling panel of rewarded-ad bundles (coins, speed boosts, freeze boosts)
// and drone choices. It hides the freeze bundles on early levels and scrolls to a section when opened for
// one. Serves the game UI's shop slot; the panel starts hidden.
class Shop : public engine::Component, public UiShop {
  public:
    static constexpr const char* kBackHandler = "OnClickBackBtn";
    // Freeze bundles are offered from this display level on.
    static constexpr int kFreezeFromDisplayLevel = 6;
    static constexpr float kEarlyBoosterHeight = 400;
    static constexpr float kScrollDelay = 0.8f;
    static constexpr float kScrollSeconds = 0.8f;
    // Room between the stacked sections of the scroll content, and below the last.
    static constexpr float kSectionSpacing = 20;
    static constexpr float kBottomPadding = 40;

    engine::UIEvent onShopClose;  // raised after the panel closes
    engine::Ref<engine::GameObject> panel;
    engine::Ref<engine::ScrollRect> scroller;
    engine::Ref<engine::RectTransform> booster;
    engine::Ref<engine::RectTransform> dronesHeader;
    engine::Ref<engine::RectTransform> boostersHeader;
    std::vector<engine::Ref<engine::RectTransform>> freezeBoosterBtns;

    // The shop of the scene (the one in the game UI's slot), or null.
    static Shop* Current();

    void Open() override;
    void OpenShopToContent(ShopScrollTarget scrollTarget) override;
    void Close();
    void OnClickBackBtn();
    engine::UIEvent& OnShopClose() override { return onShopClose; }
    bool IsOpen() const;

    void UpdateScrollerContent();
    // clamp(|y of rect's anchored position - y of the content's anchored position| / content height, 0, 1).
    float GetNormalizedPosition(engine::RectTransform& rect);
    // Stacks the scroll content's active sections top to bottom in sibling order and sizes the content to
    // them, so a section that shrinks or hides leaves no gap.
    void LayoutContent();

    void Awake() override;
};

}  // namespace shiftrace
