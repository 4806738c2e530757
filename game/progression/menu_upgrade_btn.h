#pragma once
#include <functional>
#include <string>
#include <vector>

#include "engine/runtime.h"
#include "engine/ui.h"
#include "game/flow/forms.h"

namespace shiftrace {

// One button of the main menu's upgrade row: a speed upgrade for one form, bought with coins when the balance
// covers the price, else with a rewarded ad. Under the current rules a purchase boosts the form for this race
// and the button shrinks away; under the old rules (`isOld`) it costs `oldPrice`, changes no speed and offers
// a newly drawn form after each purchase.
class MenuUpgradeBtn : public engine::Component {
  public:
    static constexpr const char* kCashHandler = "OnClickBuyWithCashBtn";
    static constexpr const char* kAdHandler = "OnClickBuyWithAdBtn";
    static constexpr float kPressedScale = 0.9f;
    static constexpr float kShrinkDelay = 1;
    static constexpr float kShrinkSeconds = 0.2f;

    // A form the button can show.
    struct RunnerUpgradeInfo {
        std::string name;  // the name of runnerType
        RunnerType runnerType = RunnerType::_Miles;
        engine::Ref<engine::Image> runnerIcon;
        bool usedInOldSelection = false;  // the old rules may draw it as the next form

        RunnerType Type() const { return runnerType; }
        void ShowIcon(bool show);
    };

    std::function<void(RunnerType)> OnBuyWithCash;
    std::function<void(RunnerType)> OnBuyWithAd;
    int price = 400;
    engine::Ref<engine::Text> priceText;
    engine::Ref<engine::Button> buyWithCashBtn;
    engine::Ref<engine::Button> buyWithAdBtn;
    engine::Ref<engine::GameObject> claimEffect;
    std::vector<RunnerUpgradeInfo> allRunnerUpgrades;
    int index = 0;
    RunnerType runnerType = RunnerType::_Miles;
    int oldPrice = 100;
    bool isOld = false;

    int ActivePrice() const { return isOld ? oldPrice : price; }
    // Under the current rules, whether this race's one purchase has been made; the button then takes no
    // press and no purchase, whatever else reaches it (a late reward, a refresh of the row).
    bool IsBought() const { return bought_; }

    void Initialize(RunnerType typeToShow, int index);
    void OldSystem_Initialize();
    // Exactly one of the two buttons shows: coins when availableCash covers the active price.
    void ShowAdGfx(int availableCash);

    void OnClickBuyWithCashBtn();
    void OnClickBuyWithAdBtn();
    void ShowClaimEffect();
    void OldSystem_RandomizeNext();
    void OnPointerDown();
    void OnPointerUp();

  private:
    void OnAdRewarded();
    // Takes the current rules' one purchase; false when it is already taken.
    bool TakePurchase();
    void BindButton(engine::Button* button, const char* handler, void (MenuUpgradeBtn::*click)());

    bool bound_ = false;
    bool bought_ = false;
};

}  // namespace shiftrace
