#pragma once
#include <string>

#include "engine/runtime.h"
#include "engine/ui.h"

namespace shiftrace {

// A drone choice of the shop: one rewarded ad selects the drone `id` of the player's drone list for the
// runner; a negative id chooses no drone, without an ad. The choice closes the shop.
class ShopDroneButton : public engine::Component {
  public:
    static constexpr const char* kHandler = "OnClickSelectDroneBtn";

    std::string droneName;
    engine::Ref<engine::Text> droneNameText;
    engine::Ref<engine::Button> selectBtn;
    int id = -1;

    // The id of the drone button pressed last, shared by all of them; lives while the process runs.
    static int DroneToUnlockID();
    static void SetDroneToUnlockID(int value);

    void OnClickSelectDroneBtn(int id);
    // The reward action: reports the choice, hands it to the player's runner and closes the shop.
    static void SetDrone();

    void Start() override;
};

}  // namespace shiftrace
