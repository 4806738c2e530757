#pragma once
#include <iterator>
#include <string>
#include <vector>

#include "engine/json_fields.h"
#include "engine/runtime.h"
#include "game/flow/forms.h"
#include "game/progression/menu_upgrade_btn.h"
#include "game/ui/ui_services.h"

namespace shiftrace {

// The main menu's row of upgrade buttons: one per form of the level, set up when the manager first becomes
// active, under the rule set the remote value `MenuUpgradesCase` picks; applies purchases and shows the
// one-time tutorial on level template 4. One per load of the gameplay scene; it serves the game UI's slot for
// the row.
class UpgradeManager2 : public engine::Component, public UiMenuUpgrades {
  public:
    static constexpr const char* kUpgradeTutorialShownKey = "IsUpgradeTutorialShown";
    static constexpr int kTutorialLevel = 4;
    static constexpr int kTutorialCash = 400;
    static constexpr int kOldSystemTutorialCash = 100;

    std::vector<engine::Ref<MenuUpgradeBtn>> allUpgradeBtns;
    bool useOldUpgradeSystem = false;
    std::vector<engine::Ref<engine::GameObject>> tutorialObjects;
    bool isInTutorialMode = false;

    void OnUpgradeWithCash(RunnerType type);
    void OnUpgradeWithAd(RunnerType type);
    void UpgradeRunnerSpeed(RunnerType type);
    void UpdateAllBtnGfx() override;

    static bool IsUpgradeTutorialShown();
    static void SetIsUpgradeTutorialShown(bool value);
    void ShowTutorial();
    void HideTutorial();

    void Awake() override;
    void Start() override;
};

// The row's configured values ("Game/MenuUpgrades").
struct MenuUpgradeContent {
    static constexpr const char* kPath = "Game/MenuUpgrades";

    int price = 400;
    int oldPrice = 100;
    // The forms the old rules may draw as a button's next form.
    std::vector<RunnerType> oldSelection{std::begin(kHeroRunnerTypes), std::end(kHeroRunnerTypes)};

    template <class V>
    void Fields(V& v) {
        v("price", price, engine::InRange(1, 1000000));
        v("oldPrice", oldPrice, engine::InRange(1, 1000000));
        v("oldSelection", oldSelection, HeroFormSet{});
    }
};

// Buttons in the row: as many as the longest form list of any level.
inline constexpr int kMenuUpgradeButtons = 4;

// The upgrade manager and its buttons under `row` (the menu's upgrade row; call inside a build scope): every
// button built hidden and laid out centred for `formsInLevel` buttons, each able to show every hero form,
// with its claim effect, and the tutorial hint above the row.
UpgradeManager2* BuildMenuUpgradeRow(engine::Transform& row, const MenuUpgradeContent& content,
                                     int formsInLevel);
// The same with the content read from its asset and the form count of the level being loaded.
UpgradeManager2* BuildMenuUpgradeRow(engine::Transform& row);

}  // namespace shiftrace
