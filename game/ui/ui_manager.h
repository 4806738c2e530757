#pragma once
#include <string>
#include <vector>

#include "engine/animation.h"
#include "engine/runtime.h"
#include "engine/ui.h"
#include "game/flow/race_progress_ui.h"
#include "game/race/race_services.h"

namespace shiftrace {

class RewardsScrollerScript;

// The screens around a race: the main menu, the gameplay panel with the race progress bar and the booster
// buttons, the finishing position, the reward box screen and the level-complete panel, then the next scene.
// One per load of the gameplay scene (it lives in the UI scene loaded on top).
class UIManager : public engine::Component,
                  public engine::SharedInstance<UIManager>,
                  public RaceGameUi,
                  public RaceProgressUI {
public:
    static constexpr const char* kSpeedBoostCountKey = "SpeedBoostCount";
    static constexpr const char* kFreezeBoostCountKey = "FreezeBoostCount";
    static constexpr const char* kCutFreezeSceneShownKey = "IsCutFreezeSceneShown";
    // Bar width that the markers cannot use (a marker's own width).
    static constexpr float kProgressBarInset = 63.2642f;
    static constexpr float kWinScreenDelay = 1.5f;
    static constexpr float kNextSceneDelay = 2.5f;
    static constexpr float kFocusDelay = 0.5f;
    static constexpr double kFreezeIntroTimeScale = 0.1;
    // Real seconds a ready rewarded ad gets to come up over the game after Claim.
    static constexpr float kClaimAdShowGrace = 1;
    static constexpr int kSpeedBoostFromDisplayLevel = 2;
    static constexpr int kFreezeFromDisplayLevel = 5;
    static constexpr int kTryBoostIconBelowDisplayLevel = 5;
    static constexpr int kMenuButtonsAboveDisplayLevel = 2;

    // Clip names of the booster buttons and the speed boost bar.
    static constexpr const char* kShowSpeedBoostBtn = "ShowSpeedBoostBtn";
    static constexpr const char* kHideSpeedBoostBtn = "HideSpeedBoostBtn";
    static constexpr const char* kFocusAnimation = "FocusAnimation";
    static constexpr const char* kShowSpeedBoost = "ShowSpeedBoost";
    static constexpr const char* kHideSpeedBoost = "HideSpeedBoost";
    static constexpr const char* kShowFreezeBtn = "ShowFreezeBtn";
    static constexpr const char* kHideFreezeBtn = "HideFreezeBtn";

    // ---- menu ----
    engine::Ref<engine::GameObject> mainMenuPanel;
    engine::Ref<engine::GameObject> BgCanvas;
    engine::Ref<engine::GameObject> metaBtn;
    engine::Ref<engine::GameObject> shopBtn;
    engine::Ref<engine::Text> currencyText;
    engine::Ref<engine::GameObject> earningsCoinsIcon;
    engine::Ref<engine::GameObject> UpgradeBtnsBase;

    // ---- gameplay panel ----
    engine::Ref<engine::GameObject> gameplayPanel;
    engine::Ref<engine::GameObject> RestartBtn;
    std::vector<engine::Ref<engine::Text>> levelText;
    engine::Ref<engine::Text> currentLevelText;
    engine::Ref<engine::Text> nextLevelText;
    engine::Ref<engine::RectTransform> ProgressBar;
    std::vector<engine::Ref<engine::RectTransform>> playerIcons;  // 0 the player, 1 and 2 the opponents
    float updateProgressSpeed = 6;

    // ---- end of a race ----
    std::vector<engine::Ref<engine::GameObject>> positionTexts;  // entry 0 for first place
    engine::Ref<engine::GameObject> FillPanal;
    engine::Ref<engine::GameObject> levelCompletePanel;
    engine::Ref<RewardsScrollerScript> rewardsScrollerScript;
    engine::Ref<engine::Button> claimRewardBtn;
    engine::Ref<engine::Button> noThanksBtn;
    std::string rewardIcon = "Coin";

    // ---- boosters ----
    engine::Ref<engine::Animation> speedBoostBtn;  // on the speed booster button
    engine::Ref<engine::Animation> speedBoostBar;
    engine::Ref<engine::Image> speedBoostFillImage;
    engine::Ref<engine::Text> speedBoostCountText;
    engine::Ref<engine::GameObject> tryBoostIcon;
    engine::Ref<engine::Animation> freezeBtn;  // on the freeze button
    engine::Ref<engine::GameObject> freezeBtnTutorial;
    engine::Ref<engine::Text> freezeBoostCountText;

    // ---- state ----
    int totalPlayers = 0;
    std::vector<float> playerPositions;
    float pathLength = 0;
    float progressBarLength = 0;

    // ---- stored booster counts ----
    static int SpeedBoostCount();
    static void SetSpeedBoostCount(int value);
    static int FreezeBoostCount();
    static void SetFreezeBoostCount(int value);
    static bool IsCutFreezeSceneShown();
    static void SetIsCutFreezeSceneShown(bool value);

    // ---- bound to buttons ----
    void OnPlayBtnClick();
    void OnResetBtnClick();
    void OnLevelCompelte_ClaimBtn(engine::Button* ClaimBtnUsed);
    void OnLevelCompelte_NoThanks();
    void OnClickOpenMetaBtn();
    void OnClickOpenShopBtn();
    void OnClickSpeedBoostBtn();
    void OnClickFreezeBtn();

    // ---- called by the race and the other screens ----
    void SetupLevelUI(int levelNumber, float pathLength) override;
    void PlayerProgress(int id, float zPos) override;
    void DisableLevelProgress() override;
    void RaceFinished(int position) override;
    void ShowSpeedBoostBtn() override;
    void ShowFreezeBtn() override;
    void UpdateSpeedBoostFill(float value) override;
    void OpenLevelCompletePanel();
    void SetCashTextValues();
    void UpdateMenuUpgradesBtnGfx();
    engine::GameObject* GetEarningsCoinsIcon() const { return earningsCoinsIcon.Get(); }
    void AddSpeedBoostCount(int count);
    void AddFreezeBoostCount(int count);
    void PauseRunnersAndOpenShop();

    // ---- steps, also offered for binding ----
    void OpenMainMenuPanel();
    void ShowMenuBtns();
    void CloseLevelCompletePanel();
    void ResumeGameplayAfterTimer();
    void SetPathLength(float value) { pathLength = value; }
    void OpenGameplayPanel();
    void CloseGameplayPanel();
    void SetLevelNumber(int levelNumber);
    void SetPositionText(int position);
    void UpdateProgressBar();
    void CheckShowPopup();
    void ShowMetaBtn();
    void ShowShopBtn();
    void LoadNextScene();
    void DelayedWinScreen();
    void DelayedNextScene();
    void OnLevelCompelte_ClaimBtn_Process();

    void HideSpeedBoostBtn();
    void FocusBoosterBtn();
    void SpeedBoost_Progress();
    void UpdateSpeedBoostBtnUI();
    void HideFreezeBtn();
    void FocusFreezeBtn();
    void ShowFreezeCutScene();
    void FreezeCutSceneSequence1();
    void FreezeCutSceneSequence2();
    void HideFreezeCutScene();
    void ShowFreezeBtnTutorial();
    void HideFreezeBtnTutorial();
    void Freeze_Progress();
    void UpdateFreezeBoostBtnUI();

    // ---- what the screens are doing, for tests ----
    bool IsWaitingForClaimAd() const { return claimAdPending_; }
    bool IsFreezeIntroRunning() const { return freezeIntroRunning_; }
    bool IsSpeedBoostBtnLive() const { return speedBtnLive_; }
    bool IsFreezeBtnLive() const { return freezeBtnLive_; }
    bool IsPausedForShop() const { return pausedForShop_; }

    void Awake() override;
    void Start() override;
    void Update() override;
    void OnApplicationFocus(bool focused) override;
    void OnDestroy() override;

private:
    static int DisplayNumber();
    static int LevelNumber();
    void PlayBoosterClip(engine::Animation* clip, const char* name);
    void SetBoosterButtonLive(engine::Animation* clip, bool live);
    void ResumeRacers();
    void OnShopClosedAfterBooster();
    void EndClaimAdWait();
    void SetTimeScaleForIntro(bool slow);

    bool claimAdPending_ = false;  // Claim pressed, its rewarded ad not closed yet
    bool claimAdCovered_ = false;  // that ad has come up over the game
    float claimAdAskedAt_ = 0;     // unscaled time of the request
    bool claimPaid_ = false;
    bool declined_ = false;        // No thanks taken
    bool speedBtnLive_ = false;
    bool freezeBtnLive_ = false;
    bool freezeUsed_ = false;      // once per race
    bool freezeIntroRunning_ = false;
    bool slowMotion_ = false;
    bool pausedForShop_ = false;
};

}  // namespace shiftrace
