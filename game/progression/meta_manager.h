#pragma once
#include <string>
#include <vector>

#include "engine/animation.h"
#include "engine/audio.h"
#include "engine/render.h"
#include "engine/runtime.h"
#include "engine/ui.h"
#include "game/feedback/effects.h"
#include "game/progression/model_container.h"
#include "game/progression/player_controller.h"
#include "monetization/services/analytics_manager.h"

namespace shiftrace {

// The meta scene's controller: opens the hero booths that the filled reward boxes allow, shows the info panel
// of the booth the character stands in, the close-up view, coin and rewarded upgrades, free coins for an ad,
// and the way back to the race. Rebuilt with every load of the scene.
//
// Screen states: walking (menu panel with the joystick; the race button 3 s after the scene opens and 1 s
// after leaving a booth), in a booth (info panel, no race button), viewing (camera on the booth, back and
// upgrade buttons), upgrade offer (after a coin purchase the balance could not pay).
class MetaManager : public engine::Component {
  public:
    static constexpr const char* kModeType = "meta";
    static constexpr const char* kMetaTutorialShownKey = "MetaTutorialShown";
    static constexpr const char* kMetaTutorial2ShownKey = "MetaTutorial2Shown";
    static constexpr const char* kMetaLevelNumberKey = "MetaLevelNumber";
    static constexpr const char* kRewardsListValueKey = "_$RewardsListValue";
    static constexpr const char* kInfoBaseIn = "InfoBaseIn";
    static constexpr const char* kInfoBaseOut = "InfoBaseOut";
    static constexpr const char* kUpgradePlacement = "UpgradeSuperhero";
    static constexpr const char* kFreeCoinsPlacement = "MetaFreeCoins";
    static constexpr const char* kRaceInterstitialPlacement = "MetaToGameplay";
    static constexpr const char* kMaxLevelToast = "ALREADY MAX LEVEL!!!";
    static constexpr const char* kNotEnoughCoinsToast = "NOT ENOUGH COINS!!!";
    static constexpr int kFreeCoins = 500;
    static constexpr float kRaceBtnDelay = 3;
    static constexpr float kRaceBtnAfterExitDelay = 1;

    std::vector<engine::Ref<ModelContainer>> allContainers;  // in unlock order
    engine::Ref<ModelContainer> activeContainer;             // the booth the character stands in, or none
    ModelContainerDataSO* activeContainerData = nullptr;
    engine::Ref<engine::GameObject> menuPanel;
    engine::Ref<engine::GameObject> raceBtn;
    engine::Ref<engine::GameObject> homeBtn;
    engine::Ref<engine::GameObject> coinsAdBtn;
    engine::Ref<engine::GameObject> infoPanel;
    engine::Ref<engine::CanvasGroup> infoPanelCanvasGroup;
    engine::Ref<engine::Image> displayImage;
    engine::Ref<engine::Image> displayFigure;  // the hero's form drawn on its portrait
    engine::Ref<engine::Text> displayName;
    engine::Ref<engine::Text> currentSpeed;
    engine::Ref<engine::Text> nextLevelSpeed;
    engine::Ref<engine::Text> currentLevel;
    engine::Ref<engine::Image> progressImage;
    engine::Ref<engine::Animation> infoPanelBase;  // clips "InfoBaseIn" and "InfoBaseOut"
    engine::Ref<engine::GameObject> infoPanelViewBtn;
    engine::Ref<engine::GameObject> infoPanelBackBtn;
    engine::Ref<engine::GameObject> infoPanelUpgradeBtn;
    engine::Ref<engine::GameObject> upgradePanel;
    engine::Ref<engine::Text> upgradeDescription;
    engine::Ref<engine::GameObject> inputCanvas;  // the joystick
    engine::Ref<PlayerController> playerController;
    engine::Ref<engine::Camera> containerFocusCamera;
    engine::Ref<engine::Camera> upgradeCamera;
    engine::Ref<engine::Text> currencyCount;
    engine::Ref<engine::Image> currencyIcon;
    engine::Ref<engine::GameObject> tutorial;
    ObjectTemplate toastPurchase;
    ObjectTemplate toastDialouge;
    engine::Ref<engine::GameObject> toastParent;
    float cameraFocusDuration = 1;
    engine::Ref<engine::AudioSource> upgradeSfx;
    engine::Ref<engine::AudioSource> levelUpSfx;
    engine::Ref<engine::AudioSource> containerSfx;
    engine::Ref<engine::GameObject> tutorialItems;

    // ---- stored ----
    static bool MetaTutorialShown();
    static void SetMetaTutorialShown(bool value);
    static bool MetaTutorial2Shown();
    static void SetMetaTutorial2Shown(bool value);
    static int MetaLevelNumber();
    static void SetMetaLevelNumber(int value);
    // SendLevelActions with mode "meta" and the visit number read now.
    static void ReportLevelActions(const Monetization::Runtime::Analytics::Actions& actions);

    // ---- the booths' callbacks ----
    void DisplayInfoPanel(ModelContainer& container);
    void HideInfoPanel();
    void UpdateInfoPanel(bool isLeveledUp);

    // ---- bound to buttons ----
    void OnClickViewContainerBtn();
    void OnClickCloseContainerViewBtn();
    void OnClickUpgradeModelBtn();
    void OnClickRewardedUpgradeBtn();
    void OnClickUpgradePanelNoThanksBtn();
    void OnClickWatchAdForFreeCoinsBtn();
    void OnClickRaceBtn();
    // The home button leads to the same place as the race button, the gameplay scene's menu.
    void OnClickHomeBtn() { OnClickRaceBtn(); }

    void ShowRaceBtn();
    void UpdateCurrencyDisplayText();
    void ShowToast(const ObjectTemplate& toast, std::string message);
    void EnableInfoPanelGFX();
    void DisableInfoPanelGFX();

    // "+20% SPEED", "LEVEL 3", "NEXT LEVEL: <color=#00FF00>+30%</color> SPEED", "<color=#00FF00>+30%</color>
    // SPEED".
    static std::string SpeedText(int level);
    static std::string LevelText(int level);
    static std::string NextLevelSpeedText(int level);
    static std::string UpgradeDescriptionText(int level);

    // The booth whose close-up is open (none while walking), and the one whose upgrade offer is open.
    ModelContainer* ViewedContainer() const { return viewedContainer_.Get(); }
    ModelContainer* OfferedContainer() const { return offerContainer_.Get(); }

    void Awake() override;
    void Start() override;

  private:
    void CloseUpgradeOffer();
    void AimUpgradeCamera(ModelContainer& container);

    // Back closes the booth it opened, even once the character has walked out of it.
    engine::Ref<ModelContainer> viewedContainer_;
    // The rewarded upgrade and its decline act on the booth the offer was made for.
    engine::Ref<ModelContainer> offerContainer_;
};

}  // namespace shiftrace
