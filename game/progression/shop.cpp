/*
 * Opens, lays out, scrolls and closes a panel of stacked sections. Opening first hides the freeze
 * bundles on early levels and restacks what is left, then shows the panel; a scroll target is
 * measured only after that, since its position comes from the stacking. Closing hides the panel
 * before it raises onShopClose, so listeners already find IsOpen false.
 */
#include "game/progression/shop.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "engine/tween.h"
#include "engine/tween_ui.h"
#include "game/flow/game_data_handler.h"
#include "monetization/services/analytics_manager.h"

namespace shiftrace {

std::string ShopButtonTypeName(ShopButtonType type) {
    switch (type) {
        case ShopButtonType::coin:
            return "coin";
        case ShopButtonType::speedBoost:
            return "speedBoost";
        case ShopButtonType::freezeBoost:
            return "freezeBoost";
    }
    // Reached by a number cast to the enumeration without being one of its members.
    return fmt::format("{}", static_cast<int>(type));
}

// Null when the slot is empty, and also when it holds a UiShop of another class.
Shop* Shop::Current() { return dynamic_cast<Shop*>(UiShop::Current()); }

// The first shop made holds the slot, as the first of a manager becomes its instance.
void Shop::Awake() {
    if (!UiShop::Current()) UiShop::Register(*this, *this);
}

bool Shop::IsOpen() const {
    const engine::GameObject* p = panel.Get();
    return p && p->activeSelf();
}

void Shop::Open() {
    UpdateScrollerContent();
    if (engine::GameObject* p = panel.Get()) p->SetActive(true);
}

// If the section or the scroller is missing, the shop still opens but does not scroll.
void Shop::OpenShopToContent(ShopScrollTarget scrollTarget) {
    Open();
    engine::RectTransform* reference = nullptr;
    switch (scrollTarget) {
        case ShopScrollTarget::drones:
            reference = booster.Get();
            break;
        case ShopScrollTarget::boosters:
            reference = dronesHeader.Get();
            break;
    }
    engine::ScrollRect* view = scroller.Get();
    if (!reference || !view) return;
    engine::UITween::VerticalScroll(*view, GetNormalizedPosition(*reference), kScrollSeconds)
        .SetDelay(kScrollDelay);
}

void Shop::Close() {
    if (engine::GameObject* p = panel.Get()) p->SetActive(false);
    onShopClose.Invoke();
}

void Shop::OnClickBackBtn() {
    Monetization::Runtime::Analytics::AnalyticsManager::SendActions({{"Shop", "BtnClose"}});
    Close();
}

void Shop::UpdateScrollerContent() {
    const GameDataHandler* data = GameDataHandler::instance();
    // Without game data the level counts as 1, so the freeze bundles are hidden.
    const int display = data ? data->DisplayLevelNumber() : 1;
    if (display < kFreezeFromDisplayLevel) {
        for (auto& entry : freezeBoosterBtns)
            if (engine::RectTransform* r = entry.Get()) r->gameObject().SetActive(false);
        // Must come before LayoutContent, which reads this height to place the sections below.
        if (engine::RectTransform* b = booster.Get()) b->SetHeight(kEarlyBoosterHeight);
    }
    LayoutContent();
}

// With the content at y 0 and 1800 high, a section at y -900 gives 0.5. Without a scroller or
// content the result is 0.
float Shop::GetNormalizedPosition(engine::RectTransform& rect) {
    engine::ScrollRect* view = scroller.Get();
    engine::RectTransform* content = view ? view->content.Get() : nullptr;
    if (!content) return 0;
    const float height = content->size().y;
    // Written as a negation so that a NaN height also returns 0 instead of reaching the division.
    if (!(height > 0)) return 0;
    const float distance = std::abs(rect.anchoredPosition().y - content->anchoredPosition().y);
    return std::clamp(distance / height, 0.f, 1.f);
}

// Two active sections of 90 and 400 sit at y 0 and -110, and the content becomes 90 + 20 + 400 +
// 40 = 550 high.
void Shop::LayoutContent() {
    engine::ScrollRect* view = scroller.Get();
    engine::RectTransform* content = view ? view->content.Get() : nullptr;
    if (!content) return;
    float depth = 0;
    bool first = true;
    engine::Transform& t = content->transform();
    for (std::size_t i = 0; i < t.childCount(); ++i) {
        engine::GameObject& section = t.GetChild(i).gameObject();
        if (!section.activeSelf()) continue;
        auto* r = engine::RectTransform::Of(section);
        // Spacing goes before each active section but the first, so a hidden one adds neither
        // height nor gap.
        if (!first) depth += kSectionSpacing;
        first = false;
        // Sections hang from the content's top edge by their own top edge.
        r->SetAnchors({0.5f, 1}, {0.5f, 1});
        r->SetPivot({0.5f, 1});
        r->SetAnchoredPosition({r->anchoredPosition().x, -depth});
        depth += r->size().y;
    }
    content->SetHeight(depth + kBottomPadding);
}

}  // namespace shiftrace
