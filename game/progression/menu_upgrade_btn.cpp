#include "game/progression/menu_upgrade_btn.h"

#include <fmt/format.h>

#include <algorithm>
#include <string>

#include "engine/tween.h"
#include "game/flow/game_data_handler.h"
#include "game/progression/reward_claim_animation.h"
#include "game/ui/ui_manager.h"
#include "monetization/core/monetization_services.h"
#include "monetization/services/analytics_manager.h"

namespace shiftrace {

namespace {

using Monetization::Runtime::MonetizationServices;
using Monetization::Runtime::Analytics::Actions;
using Monetization::Runtime::Analytics::AnalyticsManager;

void SendMainMenuAction(const char* key, RunnerType type) {
    AnalyticsManager::SendActions(Actions{{"MainMenu", {{key, std::string(RunnerTypeName(type))}}}});
}

}  // namespace

void MenuUpgradeBtn::RunnerUpgradeInfo::ShowIcon(bool show) {
    if (engine::Image* icon = runnerIcon.Get()) icon->gameObject().SetActive(show);
}

void MenuUpgradeBtn::Initialize(RunnerType typeToShow, int at) {
    index = at;
    runnerType = typeToShow;
    if (engine::Text* t = priceText.Get()) t->SetText(fmt::format("{}", price));
    for (RunnerUpgradeInfo& u : allRunnerUpgrades) u.ShowIcon(u.runnerType == typeToShow);
    // A second set-up of the same button must not make one tap buy twice.
    if (!bound_) {
        bound_ = true;
        BindButton(buyWithAdBtn.Get(), kAdHandler, &MenuUpgradeBtn::OnClickBuyWithAdBtn);
        BindButton(buyWithCashBtn.Get(), kCashHandler, &MenuUpgradeBtn::OnClickBuyWithCashBtn);
    }
    // Built hidden: a button the level's form list does not reach stays out of sight.
    gameObject().SetActive(true);
}

void MenuUpgradeBtn::BindButton(engine::Button* button, const char* handler,
                                void (MenuUpgradeBtn::*click)()) {
    if (!button) return;
    engine::Ref<MenuUpgradeBtn> self(this);
    button->onClick.AddListener(
        [self, click] {
            if (MenuUpgradeBtn* b = self.Get()) (b->*click)();
        },
        handler);
}

void MenuUpgradeBtn::OldSystem_Initialize() {
    if (engine::Text* t = priceText.Get()) t->SetText(fmt::format("{}", oldPrice));
    isOld = true;
}

void MenuUpgradeBtn::ShowAdGfx(int availableCash) {
    // A bought button keeps what it showed while it shrinks away; its ad button must not come up live.
    if (bought_) return;
    const bool cash = availableCash >= ActivePrice();
    if (engine::Button* b = buyWithCashBtn.Get()) b->gameObject().SetActive(cash);
    if (engine::Button* b = buyWithAdBtn.Get()) b->gameObject().SetActive(!cash);
}

bool MenuUpgradeBtn::TakePurchase() {
    // The old rules sell again and again; each purchase draws the next form.
    if (isOld) return true;
    if (bought_) return false;
    bought_ = true;
    if (engine::Button* b = buyWithCashBtn.Get()) b->interactable = false;
    if (engine::Button* b = buyWithAdBtn.Get()) b->interactable = false;
    return true;
}

void MenuUpgradeBtn::OnClickBuyWithCashBtn() {
    if (!TakePurchase()) return;
    ShowClaimEffect();
    const int cost = ActivePrice();
    if (GameDataHandler* data = GameDataHandler::instance()) data->SubCashValue(cost, "menuUpgrade");
    UIManager* ui = UIManager::Instance();
    engine::GameObject* coinIcon = ui ? ui->GetEarningsCoinsIcon() : nullptr;
    if (auto* anim = UserEngagementKit::RewardClaimAnimation::Instance(); anim && coinIcon) {
        const engine::Image* image = coinIcon->GetComponent<engine::Image>();
        anim->UpgradeCoinsReductionAnim(coinIcon->transform().position(), transform().position(),
                                        image ? image->sprite : std::string(), index);
    }
    if (OnBuyWithCash) OnBuyWithCash(runnerType);
    SendMainMenuAction("OnBtnUpgrade_Cash", runnerType);
}

void MenuUpgradeBtn::OnClickBuyWithAdBtn() {
    if (bought_) return;
    engine::Ref<MenuUpgradeBtn> self(this);
    MonetizationServices::Ads::ShowRewarded(
        [self] {
            if (MenuUpgradeBtn* b = self.Get()) b->OnAdRewarded();
        },
        fmt::format("OnUpgrade_Btn{}", index));
}

void MenuUpgradeBtn::OnAdRewarded() {
    // A second report of the reward, or one after a coin purchase, buys nothing more.
    if (!TakePurchase()) return;
    ShowClaimEffect();
    if (OnBuyWithAd) OnBuyWithAd(runnerType);
    SendMainMenuAction("OnBtnUpgrade_Reward", runnerType);
}

void MenuUpgradeBtn::ShowClaimEffect() {
    if (engine::GameObject* fx = claimEffect.Get()) fx->SetActive(true);
    if (isOld) {
        OldSystem_RandomizeNext();
        return;
    }
    engine::GameObject* go = &gameObject();
    engine::Tween::Scale(transform(), engine::Vec3{0, 0, 0}, kShrinkSeconds)
        .SetDelay(kShrinkDelay)
        .OnComplete([go] { go->SetActive(false); });
}

void MenuUpgradeBtn::OldSystem_RandomizeNext() {
    auto ends = [this](const RunnerUpgradeInfo& u) {
        return u.runnerType == runnerType || u.usedInOldSelection;
    };
    // A list with no entry that could end the draw would never stop drawing: the button keeps its form.
    if (std::none_of(allRunnerUpgrades.begin(), allRunnerUpgrades.end(), ends)) return;
    engine::Random& random = runtime().random();
    const int count = static_cast<int>(allRunnerUpgrades.size());
    RunnerUpgradeInfo* drawn = nullptr;
    while (!drawn) {
        RunnerUpgradeInfo& u = allRunnerUpgrades[static_cast<std::size_t>(random.Range(0, count))];
        if (ends(u)) drawn = &u;
    }
    runnerType = drawn->runnerType;
    for (RunnerUpgradeInfo& u : allRunnerUpgrades) u.ShowIcon(false);
    drawn->ShowIcon(true);
}

void MenuUpgradeBtn::OnPointerDown() {
    if (bought_) return;
    transform().localScale = engine::Vec3{kPressedScale, kPressedScale, kPressedScale};
}

void MenuUpgradeBtn::OnPointerUp() {
    // The release of the buying tap still restores the size; the shrink reads it when its delay is over.
    if (bought_ && engine::Tween::IsTweening(transform()) && transform().localScale.x < kPressedScale) return;
    transform().localScale = engine::Vec3{1, 1, 1};
}

}  // namespace shiftrace
