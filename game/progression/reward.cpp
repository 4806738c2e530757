/*
 * Pays out a cash reward, with the animation as an optional extra: without an animator the money
 * is still added.
 */
#include "game/progression/reward.h"

#include "game/flow/game_data_handler.h"
#include "game/progression/reward_claim_animation.h"
#include "game/ui/ui_manager.h"

namespace shiftrace::UserEngagementKit {

void Reward::Claim(engine::Transform& origin, int multiplier) {
    if (type != RewardType::Cash) return;
    GameDataHandler* data = GameDataHandler::instance();
    if (!data) return;
    // The old balance must be read before the payment: 3 x 50 on a balance of 200 counts from 200
    // to 350.
    const int amount = multiplier * value;
    if (RewardClaimAnimation* anim = RewardClaimAnimation::Instance())
        anim->BurstAnimation(amount, data->GetCashValue(), origin.position(), icon);
    data->AddCashValue(amount, "reward");
    if (UIManager* ui = UIManager::Instance()) ui->SetCashTextValues();
}

}  // namespace shiftrace::UserEngagementKit
