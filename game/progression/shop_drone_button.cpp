/*
 * Handles a press on a drone choice of the shop: the pressed id goes into a shared slot, a
 * rewarded ad is shown when the id is zero or above, and the reward step reads the slot back,
 * reports it, passes it to the runner controller and closes the shop.
 */
#include "game/progression/shop_drone_button.h"

#include <fmt/format.h>

#include "game/progression/shop.h"
#include "game/race/runner_controller_manager.h"
#include "monetization/core/monetization_services.h"
#include "monetization/services/analytics_manager.h"

namespace shiftrace {

namespace {

struct DroneChoice {
    int id = 0;
};

DroneChoice& Choice() { return engine::Runtime::Current().Static<DroneChoice>(); }

}  // namespace

int ShopDroneButton::DroneToUnlockID() { return Choice().id; }
void ShopDroneButton::SetDroneToUnlockID(int value) { Choice().id = value; }

void ShopDroneButton::Start() {
    if (engine::Text* t = droneNameText.Get()) t->SetText(droneName);
    if (engine::Button* b = selectBtn.Get()) {
        // The listener holds a reference instead of `this`, so a click that arrives after the
        // component is gone does nothing.
        engine::Ref<ShopDroneButton> self(this);
        b->onClick.AddListener(
            [self] {
                if (ShopDroneButton* s = self.Get()) s->OnClickSelectDroneBtn(s->id);
            },
            kHandler);
    }
}

void ShopDroneButton::OnClickSelectDroneBtn(int droneId) {
    // Stored before the ad starts, because the reward callback captures nothing and SetDrone reads
    // the id from here.
    SetDroneToUnlockID(droneId);
    if (droneId < 0) {
        SetDrone();
        return;
    }
    Monetization::Runtime::MonetizationServices::Ads::ShowRewarded([] { SetDrone(); },
                                                                   fmt::format("Drone: {}", droneId));
}

void ShopDroneButton::SetDrone() {
    const int id = DroneToUnlockID();
    Monetization::Runtime::Analytics::AnalyticsManager::SendActions(
        {{"Shop", {{"OnDroneReward", fmt::format("{}", id)}}}});
    if (RunnerControllerManager* controller = RunnerControllerManager::Instance()) controller->SetDrone(id);
    if (Shop* shop = Shop::Current()) shop->Close();
}

}  // namespace shiftrace
