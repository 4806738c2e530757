/*
 * Counts rewarded ads towards a bundle and grants it when the count is reached. A click requests
 * an ad, and the ad's reward callback runs RewardClaim, which stores the raised count and redraws;
 * on the last ad it also resets the count, grants the bundle and lets the bar empty. The count is
 * kept only in PlayerPrefs and read afresh on each use.
 */
#include "game/progression/shop_button.h"

#include <fmt/format.h>

#include "engine/player_prefs.h"
#include "engine/tween.h"
#include "engine/tween_ui.h"
#include "game/feedback/general_utilities.h"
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

}  // namespace

// Saved progress hangs on this string: changing a bundle's amount from 500 to 600 moves it to a
// new key, where the count starts at 0.
std::string ShopButton::Key() const { return fmt::format("{}:{}", ShopButtonTypeName(type), rewardAmount); }

int ShopButton::AdProgress() const { return engine::PlayerPrefs::GetInt(Key(), 0); }
void ShopButton::SetAdProgress(int value) const { engine::PlayerPrefs::SetInt(Key(), value); }

void ShopButton::Start() {
    if (engine::Button* b = rewardButton.Get()) {
        engine::Ref<ShopButton> self(this);
        b->onClick.AddListener(
            [self] {
                if (ShopButton* s = self.Get()) s->OnClickAdBtn();
            },
            kHandler);
    }
    if (engine::Text* t = rewardAmountText.Get())
        t->SetText(GeneralUtilities::GetFormattedAmount(static_cast<float>(rewardAmount)));
    UpdateProgressUI();
}

void ShopButton::ShowProgressText() {
    if (engine::Text* t = adProgressText.Get()) t->SetText(fmt::format("{}/{}", AdProgress(), adCount));
}

// With 1 of 3 ads watched the bar fills to a third. adCount is the divisor, hence its minimum of
// 1.
void ShopButton::UpdateProgressUI() {
    ShowProgressText();
    if (engine::Image* bar = adProgressBar.Get()) {
        // An emptying still pending from the last bundle must not wipe the new progress later.
        engine::Tween::KillTarget(bar);
        bar->SetFillAmount(static_cast<float>(AdProgress()) / static_cast<float>(adCount));
    }
}

// The ad may finish after the button is gone; the Ref then turns the callback into a no-op.
void ShopButton::OnClickAdBtn() {
    engine::Ref<ShopButton> self(this);
    MonetizationServices::Ads::ShowRewarded(
        [self] {
            if (ShopButton* s = self.Get()) s->RewardClaim();
        },
        Key());
}

// With adCount 3 and 2 stored, the count becomes 3 and the bar is drawn full. The count then
// returns to 0, but the bar keeps its full image until the delayed emptying below.
void ShopButton::RewardClaim() {
    SetAdProgress(AdProgress() + 1);
    UpdateProgressUI();
    if (AdProgress() < adCount) return;
    SetAdProgress(0);
    if (auto* anim = UserEngagementKit::RewardClaimAnimation::Instance())
        anim->BurstAnimation(rewardAmount, 0, transform().position(), rewardIcon);
    UIManager* ui = UIManager::Instance();
    // Stays null for a type outside the enumeration, in which case no analytics action is sent.
    const char* key = nullptr;
    switch (type) {
        case ShopButtonType::freezeBoost:
            if (ui) ui->AddFreezeBoostCount(rewardAmount);
            key = "OnFreezeBoostReward";
            break;
        case ShopButtonType::speedBoost:
            if (ui) ui->AddSpeedBoostCount(rewardAmount);
            key = "OnSpeedBoostReward";
            break;
        case ShopButtonType::coin:
            // The cash is added before the UI refresh, so that the refresh can pick up the new
            // balance.
            if (GameDataHandler* data = GameDataHandler::instance()) data->AddCashValue(rewardAmount, "shopAd");
            if (ui) {
                ui->SetCashTextValues();
                ui->UpdateMenuUpgradesBtnGfx();
            }
            key = "OnCoinsReward";
            break;
    }
    if (key) AnalyticsManager::SendActions(Actions{{"Shop", {{key, fmt::format("{}", rewardAmount)}}}});
    // The text drops to 0/N at once, while the bar waits kEmptyDelay before it starts to empty.
    ShowProgressText();
    if (engine::Image* bar = adProgressBar.Get())
        engine::UITween::Fill(*bar, static_cast<float>(AdProgress()) / static_cast<float>(adCount),
                              kEmptySeconds)
            .SetDelay(kEmptyDelay);
}

}  // namespace shiftrace
