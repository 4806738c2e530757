/*
 * Runs the game's screens from menu to next level: it reacts to button presses, moves the progress
 * markers, shows the finish and reward screens, and drives the two boosters. Play starts the
 * runner; RaceFinished shows the place, then after a delay the box screen; the level-complete
 * panel ends in either a claim or a No thanks, and both lead to LoadNextScene. Delayed steps go
 * through Invoke under fixed names so that they can be cancelled. A handful of flags keep the
 * paths apart: the claim flags let the level be finished once, the live flags gate booster
 * presses, and the freeze and pause flags guard the introduction and the shop pause. Scene objects
 * and services are looked up at the time of use and skipped when absent.
 */
#include "game/ui/ui_manager.h"

#include <algorithm>
#include <cmath>
#include <fmt/format.h>

#include "engine/player_prefs.h"
#include "game/flow/game_data_handler.h"
#include "game/flow/game_manager.h"
#include "game/progression/reward_claim_animation.h"
#include "game/progression/rewards_scroller_script.h"
#include "game/race/runner_ai.h"
#include "game/race/runner_controller_manager.h"
#include "game/ui/ui_services.h"
#include "monetization/ads/ads_manager.h"
#include "monetization/services/analytics_manager.h"
#include "monetization/services/internet_panel_manager.h"
#include "monetization/services/remote_config_manager.h"

namespace shiftrace {

namespace {

using Monetization::Runtime::Ads::AdsManager;
using Monetization::Runtime::Analytics::Actions;
using Monetization::Runtime::Analytics::AnalyticsManager;
using Monetization::Runtime::RemoteConfig::RemoteConfigManager;
namespace Internet = Monetization::Runtime::Internet;

constexpr const char* kModeType = "normal";

// Names of the delayed steps (cancelled by name).
constexpr const char* kDelayedWinScreen = "DelayedWinScreen";
constexpr const char* kDelayedNextScene = "DelayedNextScene";
constexpr const char* kFocusBoosterBtn = "FocusBoosterBtn";
constexpr const char* kFocusFreezeBtn = "FocusFreezeBtn";
constexpr const char* kFreezeCutSceneSequence1 = "FreezeCutSceneSequence1";
constexpr const char* kFreezeCutSceneSequence2 = "FreezeCutSceneSequence2";
constexpr const char* kHideFreezeCutScene = "HideFreezeCutScene";
// The wait between the start of the freeze introduction and its button appearing, in seconds.
constexpr float kFreezeIntroLead = 2;
constexpr float kFreezeIntroSlowSeconds = 1;  // game time; ten seconds of real time at the intro's speed

// A field that was not filled or whose object is gone is skipped, so callers need no checks of
// their own.
void SetActive(const engine::Ref<engine::GameObject>& go, bool active) {
    if (engine::GameObject* g = go.Get()) g->SetActive(active);
}

void SendLevelActions(int levelNumber, const Actions& actions) {
    AnalyticsManager::SendLevelActions(kModeType, levelNumber, actions);
}

// Takes the track to play as a member pointer, so the check for a scene without music is written
// once.
void Music(void (UiMusic::*play)()) {
    if (UiMusic* music = UiMusic::Current()) (music->*play)();
}

// Relies on the clip and the button sitting on the same object, as the UI builder sets them up.
// Null in gives null out.
engine::Button* ButtonOf(engine::Animation* clip) {
    return clip ? clip->gameObject().GetComponent<engine::Button>() : nullptr;
}

}  // namespace

// ---- stored counts ----

int UIManager::SpeedBoostCount() { return engine::PlayerPrefs::GetInt(kSpeedBoostCountKey, 1); }
void UIManager::SetSpeedBoostCount(int value) { engine::PlayerPrefs::SetInt(kSpeedBoostCountKey, value); }
// With nothing stored yet, both counts read as 1, so a new player starts with one of each booster.
int UIManager::FreezeBoostCount() { return engine::PlayerPrefs::GetInt(kFreezeBoostCountKey, 1); }
void UIManager::SetFreezeBoostCount(int value) { engine::PlayerPrefs::SetInt(kFreezeBoostCountKey, value); }
bool UIManager::IsCutFreezeSceneShown() { return engine::PlayerPrefs::GetInt(kCutFreezeSceneShownKey, 0) != 0; }
void UIManager::SetIsCutFreezeSceneShown(bool value) {
    engine::PlayerPrefs::SetInt(kCutFreezeSceneShownKey, value ? 1 : 0);
}

// The number that level gates compare against, such as the boosters, the menu buttons and the
// rating prompt. It is distinct from LevelNumber, which goes into analytics, so the two must not
// be swapped. Both give 1 without a data handler.
int UIManager::DisplayNumber() {
    const GameDataHandler* data = GameDataHandler::instance();
    return data ? data->DisplayLevelNumber() : 1;
}

int UIManager::LevelNumber() {
    GameDataHandler* data = GameDataHandler::instance();
    return data ? data->GetCurrentLevel() : 1;
}

// ---- lifecycle ----

void UIManager::Awake() {
    // A second manager stops here, before it could register itself in place of the first.
    if (!ClaimInstance()) return;
    RaceGameUi::Register(*this, *this);
    RaceProgressUI::Register(*this, *this);
    totalPlayers = static_cast<int>(playerIcons.size());
    // Positions share their index with playerIcons. The icons therefore have to be in place before
    // this runs: one added later would not be counted in totalPlayers.
    playerPositions.assign(playerIcons.size(), 0.f);
    // Markers are placed by their left edge, so the travel is shortened by one marker width to
    // keep the last position inside the bar.
    progressBarLength = ProgressBar ? ProgressBar->size().x - kProgressBarInset : 0.f;
}

void UIManager::Start() {
    ShowMetaBtn();
    ShowShopBtn();
    SetCashTextValues();
    Music(&UiMusic::PlayRandomMenuMusic);
}

void UIManager::Update() {
    UpdateProgressBar();
    // An ad that was ready but never came up (the network failed to show it) leaves nothing to wait for.
    if (claimAdPending_ && !claimAdCovered_ && engine::Time::unscaledTime() - claimAdAskedAt_ > kClaimAdShowGrace)
        EndClaimAdWait();
}

void UIManager::OnDestroy() {
    // A scene change in the middle of the freeze introduction must not leave the next scenes in slow motion.
    if (slowMotion_) SetTimeScaleForIntro(false);
}

// ---- menu ----

// A button to a screen the game does not have yet (no meta content, no shop in the scene) would lead nowhere.
void UIManager::ShowMetaBtn() {
    // Strictly above the threshold: at the threshold level itself the button is still hidden.
    SetActive(metaBtn, DisplayNumber() > kMenuButtonsAboveDisplayLevel && HasSceneBuilders(Scenes::Meta));
}
void UIManager::ShowShopBtn() {
    SetActive(shopBtn, DisplayNumber() > kMenuButtonsAboveDisplayLevel && UiShop::Current() != nullptr);
}

void UIManager::ShowMenuBtns() {
    ShowMetaBtn();
    ShowShopBtn();
}

void UIManager::SetCashTextValues() {
    GameDataHandler* data = GameDataHandler::instance();
    engine::Text* text = currencyText.Get();
    if (data && text) text->SetText(data->GetFormattedCurrencyAmount());
}

void UIManager::UpdateMenuUpgradesBtnGfx() {
    if (UiMenuUpgrades* um2 = UiMenuUpgrades::Current()) um2->UpdateAllBtnGfx();
}

void UIManager::OpenMainMenuPanel() { SetActive(mainMenuPanel, true); }
void UIManager::OpenGameplayPanel() { SetActive(gameplayPanel, true); }
void UIManager::CloseGameplayPanel() { SetActive(gameplayPanel, false); }
void UIManager::CloseLevelCompletePanel() { SetActive(levelCompletePanel, false); }

// Compares for equality, so the prompt is requested when that one level is set up and not on later
// ones.
void UIManager::CheckShowPopup() {
    if (DisplayNumber() != RemoteConfigManager::Configuration().RateUsLevel) return;
    if (UiRatingPrompt* prompt = UiRatingPrompt::Current()) prompt->RequestReview();
}

// Called with the race's number and track length. Setting pathLength is what wakes the progress
// bar, since UpdateProgressBar does nothing until it is positive.
void UIManager::SetupLevelUI(int levelNumber, float length) {
    CheckShowPopup();
    pathLength = length;
    SetLevelNumber(levelNumber);
    SetActive(UpgradeBtnsBase, DisplayNumber() > RemoteConfigManager::Configuration().UpgradeBtnsShowLevel);
}

// For level 7 the titles read "LEVEL 7" and the bar's ends read 7 and 8.
void UIManager::SetLevelNumber(int levelNumber) {
    for (auto& text : levelText)
        if (text) text->SetText(fmt::format("LEVEL {}", levelNumber));
    if (currentLevelText) currentLevelText->SetText(fmt::format("{}", levelNumber));
    if (nextLevelText) nextLevelText->SetText(fmt::format("{}", levelNumber + 1));
}

void UIManager::OnPlayBtnClick() {
    SetActive(BgCanvas, false);
    SetActive(mainMenuPanel, false);
    SetActive(gameplayPanel, true);
    Music(&UiMusic::PlayRandomGameplayMusic);
    RunnerControllerManager* controller = RunnerControllerManager::Instance();
    // The check comes after the panel switch. A second press may repeat the panel and music steps,
    // but it cannot start the race or report its start twice.
    if (!controller || controller->raceStartRequested) return;
    controller->StartRunner();
    SendLevelActions(LevelNumber(), {{"Start", ""}});
}

void UIManager::OnResetBtnClick() {
    if (AdsManager::ReadyForNextInterstitial()) {
        AdsManager::ShowInterstitial("RestartBtn");
        SendLevelActions(LevelNumber(), {{"Interstital", "OnRestartBtnInterstital"}});
    }
    // The restart does not wait for the ad: the player is stopped and the scene load requested
    // whether or not one was shown.
    if (RunnerControllerManager* controller = RunnerControllerManager::Instance()) controller->StopPlayer();
    if (GameManager* gm = GameManager::instance()) gm->LoadNextScene_Mission(Scenes::Gameplay);
}

void UIManager::OnClickOpenMetaBtn() {
    if (GameManager* gm = GameManager::instance()) gm->LoadNextScene_Mission(Scenes::Meta);
}

void UIManager::OnClickOpenShopBtn() {
    if (UiShop* shop = UiShop::Current()) shop->Open();
    AnalyticsManager::SendActions({{"Shop", "BtnShop"}});
}

// ---- race progress ----

void UIManager::PlayerProgress(int id, float zPos) {
    // The id is used as an index below, so an id without a marker is dropped.
    if (id < 0 || id >= totalPlayers) return;
    // The marker stops at the last value within the race.
    if (zPos > pathLength) return;
    // Only the value is stored here; the marker catches up with it in UpdateProgressBar.
    playerPositions[static_cast<std::size_t>(id)] = zPos;
}

// Moves each marker a share of its remaining distance per frame, so it glides toward the racer's
// latest position instead of jumping.
void UIManager::UpdateProgressBar() {
    // Until the race is set up there is no length to divide by.
    if (!(pathLength > 0) || !std::isfinite(pathLength)) return;
    // Capped at 1 so that a long frame puts the marker on its target and not beyond it.
    const float t = std::clamp(updateProgressSpeed * engine::Time::deltaTime(), 0.f, 1.f);
    for (int i = 0; i < totalPlayers; ++i) {
        engine::RectTransform* icon = playerIcons[static_cast<std::size_t>(i)].Get();
        if (!icon) continue;
        // A racer at 100 on a path of 400 gets a quarter of the bar's travel as its target.
        const float target = playerPositions[static_cast<std::size_t>(i)] / pathLength * progressBarLength;
        engine::Vec2 at = icon->anchoredPosition();
        // With t at 0.1, a gap of 100 units shrinks to 90, then 81, and so on.
        at.x += t * (target - at.x);
        icon->SetAnchoredPosition(at);
    }
}

// The restart button and the bar are switched off on their own as well as with their panel, so
// opening the panel again does not bring them back.
void UIManager::DisableLevelProgress() {
    SetActive(gameplayPanel, false);
    SetActive(RestartBtn, false);
    if (engine::RectTransform* bar = ProgressBar.Get()) bar->gameObject().SetActive(false);
}

// ---- end of a race ----

void UIManager::SetPositionText(int position) {
    // Entry i stands for position i + 1, so at most one ribbon is on, and passing 0 hides the
    // whole set. DelayedWinScreen uses that to clear the ribbon.
    for (std::size_t i = 0; i < positionTexts.size(); ++i)
        SetActive(positionTexts[i], position == static_cast<int>(i) + 1);
}

void UIManager::RaceFinished(int position) {
    SetPositionText(position);
    SetActive(gameplayPanel, false);
    Music(&UiMusic::StopBgMusic);
    // Leaves the finishing position on screen for a while before the box screen replaces it.
    Invoke(kDelayedWinScreen, kWinScreenDelay, [this] { DelayedWinScreen(); });
    if (GameManager* gm = GameManager::instance()) gm->IsInRunnerMode = false;
    // Reports from the finish onward use the current level less one, so 6 is sent as 5. Play,
    // restart and booster presses send it unreduced.
    SendLevelActions(LevelNumber() - 1, {{"Win", ""}});
}

void UIManager::DelayedWinScreen() {
    // The box screen takes the place of the finishing position.
    SetPositionText(0);
    SetActive(FillPanal, true);
}

void UIManager::OpenLevelCompletePanel() { SetActive(levelCompletePanel, true); }

// Starts a claim but pays nothing itself: the payout happens in OnLevelCompelte_ClaimBtn_Process
// once the ad grants its reward. If an ad is expected, a wait begins that ends when the game
// regains focus after the ad, or in Update when the ad fails to appear within kClaimAdShowGrace.
void UIManager::OnLevelCompelte_ClaimBtn(engine::Button* ClaimBtnUsed) {
    if (claimAdPending_ || claimPaid_ || declined_) return;
    if (RewardsScrollerScript* scroller = rewardsScrollerScript.Get()) scroller->OnBtnGiveRewardShow(ClaimBtnUsed);
    // Offline or with none ready the ads manager only shows its toast: nothing to wait for.
    const bool adComing = Internet::InternetPanelManager::InternetAvailable() && AdsManager::HasRewardedAd();
    // The reward may arrive after the scene has changed, so the callback holds a Ref and does
    // nothing once the manager is gone.
    engine::Ref<UIManager> self(this);
    if (adComing) {
        // No thanks takes no press while the claim's ad is up: the two would both finish the level.
        claimAdPending_ = true;
        claimAdCovered_ = false;
        // Real time, so the grace period does not depend on the game's time scale.
        claimAdAskedAt_ = engine::Time::unscaledTime();
        if (engine::Button* b = noThanksBtn.Get()) b->interactable = false;
    }
    // The wait is set up before this call because the ad may take the focus as soon as it opens,
    // and OnApplicationFocus ignores a change while no wait is pending.
    AdsManager::ShowRewarded("OnPelmora_2x", [self] {
        if (UIManager* ui = self.Get()) ui->OnLevelCompelte_ClaimBtn_Process();
    });
}

// Losing focus during the wait is read as the ad covering the game, and the next gain as the ad
// closing. A gain without a loss before it does not end the wait.
void UIManager::OnApplicationFocus(bool focused) {
    if (!claimAdPending_) return;
    if (!focused) {
        claimAdCovered_ = true;
        return;
    }
    if (claimAdCovered_) EndClaimAdWait();
}

// Ends the wait without deciding the outcome. If the reward comes after this, it still pays as
// long as No thanks has not been pressed; whichever comes first sets its flag and shuts out the
// other.
void UIManager::EndClaimAdWait() {
    claimAdPending_ = false;
    claimAdCovered_ = false;
    if (claimPaid_ || declined_) return;
    // The ad closed without its reward: the claim button stays spent, No thanks is the way on.
    if (engine::Button* b = noThanksBtn.Get()) b->interactable = true;
}

void UIManager::OnLevelCompelte_ClaimBtn_Process() {
    // A reward that comes after the player has moved on (or twice) pays nothing.
    engine::GameObject* panel = levelCompletePanel.Get();
    if (claimPaid_ || declined_ || !panel || !panel->activeInHierarchy()) return;
    // Set before the payout so that a repeated reward callback is turned away by the check above.
    claimPaid_ = true;
    if (engine::Button* b = claimRewardBtn.Get()) b->interactable = false;
    if (engine::Button* b = noThanksBtn.Get()) b->interactable = false;
    RewardsScrollerScript* scroller = rewardsScrollerScript.Get();
    RunnerControllerManager* controller = RunnerControllerManager::Instance();
    // If the scroller gives 300 and the race earned 120, 300 is paid. Without a scroller this
    // starts at 0 and the line below raises it to the race's 120.
    int total = scroller ? scroller->ClaimTotal() : 0;
    // The claim replaces the race's earnings: never by less than they were.
    if (controller) total = std::max(total, controller->TotalEarning);
    if (auto* burst = UserEngagementKit::RewardClaimAnimation::Instance()) {
        // The coins burst from the claim button; without one they start at the zero vector.
        const engine::Vec3 origin = claimRewardBtn ? claimRewardBtn->transform().position() : engine::Vec3{};
        burst->BurstAnimation(total, 0, origin, rewardIcon);
    }
    if (controller) controller->AddNewValue(total);
    SendLevelActions(LevelNumber() - 1, {{"WinScreen", "RewardMultiplier"}});
    // The delay lets the coin burst play before the scene goes. Both buttons are already off, so
    // nothing else can finish the level in the meantime.
    Invoke(kDelayedNextScene, kNextSceneDelay, [this] { DelayedNextScene(); });
}

void UIManager::DelayedNextScene() {
    if (RewardsScrollerScript* scroller = rewardsScrollerScript.Get()) scroller->StopMultiplierAnimation();
    Music(&UiMusic::PlayRandomMenuMusic);
    LoadNextScene();
}

void UIManager::OnLevelCompelte_NoThanks() {
    if (claimAdPending_ || claimPaid_ || declined_) return;
    // Set first, so a reward that still arrives for this level pays nothing.
    declined_ = true;
    if (engine::Button* b = noThanksBtn.Get()) b->interactable = false;
    if (engine::Button* b = claimRewardBtn.Get()) b->interactable = false;
    if (RewardsScrollerScript* scroller = rewardsScrollerScript.Get()) scroller->StopMultiplierAnimation();
    Music(&UiMusic::PlayRandomMenuMusic);
    // The ad is optional and not waited for: the next scene is requested straight after it.
    if (AdsManager::ReadyForNextInterstitial()) {
        AdsManager::ShowInterstitial("LevelCompleteNoThanks");
        SendLevelActions(LevelNumber() - 1, {{"Interstitial", "OnNextBtnWinScreenInterstital"}});
    }
    SendLevelActions(LevelNumber() - 1, {{"WinScreen", "NextBtn"}});
    LoadNextScene();
}

void UIManager::LoadNextScene() {
    GameManager* gm = GameManager::instance();
    if (!gm) return;
    // Until the meta scene has content the loop stays on the race.
    const bool meta = RemoteConfigManager::Configuration().ShowMetaLevel && DisplayNumber() > 2 &&
                      HasSceneBuilders(Scenes::Meta);
    // The meta scene needs the remote switch, a display level of 3 or more, and registered
    // content. If one is missing, the next race loads instead.
    gm->LoadNextScene_Mission(meta ? Scenes::Meta : Scenes::Gameplay);
}

// ---- boosters ----

void UIManager::PlayBoosterClip(engine::Animation* clip, const char* name) {
    if (clip) clip->Play(name);
}

// Keeps the live flag and the button's interactable state together. The flag is what the click
// handlers and the delayed focus steps check, so changing interactable alone would leave a button
// that looks usable but ignores presses, or the reverse.
void UIManager::SetBoosterButtonLive(engine::Animation* clip, bool live) {
    if (clip == speedBoostBtn.Get()) speedBtnLive_ = live;
    if (clip == freezeBtn.Get()) freezeBtnLive_ = live;
    if (engine::Button* b = ButtonOf(clip)) b->interactable = live;
}

void UIManager::UpdateSpeedBoostBtnUI() {
    const int count = SpeedBoostCount();
    // The "try" tag needs a boost in stock as well as an early level, so it disappears once the
    // last one is spent.
    SetActive(tryBoostIcon, count >= 1 && DisplayNumber() < kTryBoostIconBelowDisplayLevel);
    if (speedBoostCountText) speedBoostCountText->SetText(fmt::format("{}", count));
}

void UIManager::ShowSpeedBoostBtn() {
    UpdateSpeedBoostBtnUI();
    // The count is refreshed before this gate, so the label is right even when the button stays
    // hidden.
    if (DisplayNumber() < kSpeedBoostFromDisplayLevel) {
        HideSpeedBoostBtn();
        return;
    }
    PlayBoosterClip(speedBoostBtn.Get(), kShowSpeedBoostBtn);
    SetBoosterButtonLive(speedBoostBtn.Get(), true);
    // Starts the looping pulse later; HideSpeedBoostBtn cancels it by the same name.
    Invoke(kFocusBoosterBtn, kFocusDelay, [this] { FocusBoosterBtn(); });
}

// The pending focus step is cancelled before the hide clip plays. Otherwise the pulse could take
// over from the hide clip and bring the button back to full size.
void UIManager::HideSpeedBoostBtn() {
    SetBoosterButtonLive(speedBoostBtn.Get(), false);
    CancelInvoke(kFocusBoosterBtn);
    PlayBoosterClip(speedBoostBtn.Get(), kHideSpeedBoostBtn);
}

void UIManager::FocusBoosterBtn() {
    // A button pressed (and hiding) before its focus comes stays hidden.
    if (speedBtnLive_) PlayBoosterClip(speedBoostBtn.Get(), kFocusAnimation);
}

void UIManager::OnClickSpeedBoostBtn() {
    if (!speedBtnLive_) return;
    SendLevelActions(LevelNumber(), {{"BtnSpeedBooster", ""}});
    // The button stays up with nothing in stock, and a press then leads to the shop instead of a
    // boost.
    if (SpeedBoostCount() <= 0) {
        PauseRunnersAndOpenShop();
        return;
    }
    SpeedBoost_Progress();
}

void UIManager::SpeedBoost_Progress() {
    SetSpeedBoostCount(SpeedBoostCount() - 1);
    // The button takes no second press while its hide clip plays: one press, one booster.
    HideSpeedBoostBtn();
    UpdateSpeedBoostBtnUI();
    PlayBoosterClip(speedBoostBar.Get(), kShowSpeedBoost);
    // The bar starts full, since the last boost left it at zero.
    if (engine::Image* fill = speedBoostFillImage.Get()) fill->SetFillAmount(1);
    if (RunnerControllerManager* controller = RunnerControllerManager::Instance()) controller->AddSpeedBoost();
}

// The value is the share of the boost already used: 0.25 leaves the bar at 0.75. At 1 or more the
// bar folds away and the speed button returns, even when the count is 0.
void UIManager::UpdateSpeedBoostFill(float value) {
    if (engine::Image* fill = speedBoostFillImage.Get()) fill->SetFillAmount(1 - value);
    if (value < 1) return;
    PlayBoosterClip(speedBoostBar.Get(), kHideSpeedBoost);
    ShowSpeedBoostBtn();
}

void UIManager::AddSpeedBoostCount(int count) {
    SetSpeedBoostCount(SpeedBoostCount() + count);
    UpdateSpeedBoostBtnUI();
}

void UIManager::AddFreezeBoostCount(int count) {
    SetFreezeBoostCount(FreezeBoostCount() + count);
    UpdateFreezeBoostBtnUI();
}

void UIManager::UpdateFreezeBoostBtnUI() {
    if (freezeBoostCountText) freezeBoostCountText->SetText(fmt::format("{}", FreezeBoostCount()));
}

// The checks run in order: a freeze already used keeps the button away, then the level gate
// applies, and a player who has not seen the introduction gets that instead. The introduction
// brings the button in itself.
void UIManager::ShowFreezeBtn() {
    UpdateFreezeBoostBtnUI();
    if (freezeUsed_) return;
    if (DisplayNumber() < kFreezeFromDisplayLevel) {
        HideFreezeBtn();
        return;
    }
    if (!IsCutFreezeSceneShown()) {
        ShowFreezeCutScene();
        return;
    }
    PlayBoosterClip(freezeBtn.Get(), kShowFreezeBtn);
    SetBoosterButtonLive(freezeBtn.Get(), true);
    Invoke(kFocusFreezeBtn, kFocusDelay, [this] { FocusFreezeBtn(); });
}

void UIManager::HideFreezeBtn() {
    SetBoosterButtonLive(freezeBtn.Get(), false);
    CancelInvoke(kFocusFreezeBtn);
    PlayBoosterClip(freezeBtn.Get(), kHideFreezeBtn);
}

void UIManager::FocusFreezeBtn() {
    if (freezeBtnLive_) PlayBoosterClip(freezeBtn.Get(), kFocusAnimation);
}

void UIManager::OnClickFreezeBtn() {
    if (!freezeBtnLive_) return;
    SendLevelActions(LevelNumber(), {{"BtnFreezeBooster", ""}});
    // Checked before the introduction is ended, so a press during it first spends the freeze or
    // opens the shop and then closes the introduction either way.
    if (FreezeBoostCount() <= 0)
        PauseRunnersAndOpenShop();
    else
        Freeze_Progress();
    if (freezeIntroRunning_) HideFreezeCutScene();
}

void UIManager::Freeze_Progress() {
    SetFreezeBoostCount(FreezeBoostCount() - 1);
    UpdateFreezeBoostBtnUI();
    // Makes ShowFreezeBtn return early from here on, so this manager offers a single freeze.
    freezeUsed_ = true;
    HideFreezeBtn();
    if (RunnerAiManager* ai = RunnerAiManager::Instance()) ai->FreezeAI();
}

// Clears the form buttons and the speed button away so that the freeze button stands alone, then
// waits before bringing it in. HideFreezeCutScene undoes both.
void UIManager::ShowFreezeCutScene() {
    freezeIntroRunning_ = true;
    if (RunnerControllerManager* controller = RunnerControllerManager::Instance()) controller->HideSelectionBtns();
    if (engine::Animation* speed = speedBoostBtn.Get()) speed->gameObject().SetActive(false);
    Invoke(kFreezeCutSceneSequence1, kFreezeIntroLead, [this] { FreezeCutSceneSequence1(); });
}

void UIManager::FreezeCutSceneSequence1() {
    PlayBoosterClip(freezeBtn.Get(), kShowFreezeBtn);
    SetBoosterButtonLive(freezeBtn.Get(), true);
    Invoke(kFocusFreezeBtn, kFocusDelay, [this] { FocusFreezeBtn(); });
    // Uses the same delay as the focus step, so the pulse, the hint and the slow motion begin
    // together.
    Invoke(kFreezeCutSceneSequence2, kFocusDelay, [this] { FreezeCutSceneSequence2(); });
}

void UIManager::FreezeCutSceneSequence2() {
    ShowFreezeBtnTutorial();
    SetTimeScaleForIntro(true);
    Invoke(kHideFreezeCutScene, kFreezeIntroSlowSeconds, [this] { HideFreezeCutScene(); });
}

// Ends the introduction, whether by a press on the freeze button or by the timer. After the timer
// the freeze button is left live, so the player can still use it in the race.
void UIManager::HideFreezeCutScene() {
    // Every step still pending ends with the introduction: none may bring the slow motion back later.
    CancelInvoke(kFreezeCutSceneSequence1);
    CancelInvoke(kFreezeCutSceneSequence2);
    CancelInvoke(kHideFreezeCutScene);
    freezeIntroRunning_ = false;
    // Stored at the end and not at the start, so leaving the scene midway means the introduction
    // comes again.
    SetIsCutFreezeSceneShown(true);
    HideFreezeBtnTutorial();
    if (engine::Animation* speed = speedBoostBtn.Get()) speed->gameObject().SetActive(true);
    RunnerControllerManager* controller = RunnerControllerManager::Instance();
    // The speed button stays hidden while a boost runs; the boost's end shows it.
    if (!controller || !controller->speedBoostActive) ShowSpeedBoostBtn();
    // A race that finished during the introduction does not get its form buttons back.
    if (controller && !controller->FinishedRace) controller->ShowSelectionBtns();
    SetTimeScaleForIntro(false);
}

void UIManager::ShowFreezeBtnTutorial() { SetActive(freezeBtnTutorial, true); }
void UIManager::HideFreezeBtnTutorial() { SetActive(freezeBtnTutorial, false); }

// The flag records that this manager slowed the game, so OnDestroy can restore normal speed if the
// scene goes midway.
void UIManager::SetTimeScaleForIntro(bool slow) {
    slowMotion_ = slow;
    runtime().SetTimeScale(slow ? kFreezeIntroTimeScale : 1.0);
}

// ---- pause for the shop ----

void UIManager::PauseRunnersAndOpenShop() {
    UiShop* shop = UiShop::Current();
    // Without a shop in the scene nothing could resume the race: it goes on.
    if (!shop || pausedForShop_) return;
    // Set before the listener is added, so a second press cannot pause twice or register a second
    // listener.
    pausedForShop_ = true;
    shop->OpenShopToContent(ShopScrollTarget::boosters);
    if (RunnerAiManager* ai = RunnerAiManager::Instance()) ai->PauseRunner();
    if (RunnerControllerManager* controller = RunnerControllerManager::Instance()) {
        controller->PauseRunner();
        controller->DisableCamera();
    }
    engine::Ref<UIManager> self(this);
    // The listener may be called after the manager is gone, hence the Ref.
    shop->OnShopClose().AddListener([self] {
        if (UIManager* ui = self.Get()) ui->OnShopClosedAfterBooster();
    });
}

void UIManager::OnShopClosedAfterBooster() {
    // Clears every listener on the event, not just the one added for the pause. If it stayed,
    // closing the shop at a later time would resume the racers again.
    if (UiShop* shop = UiShop::Current()) shop->OnShopClose().RemoveAllListeners();
    pausedForShop_ = false;
    ResumeRacers();
    if (RunnerControllerManager* controller = RunnerControllerManager::Instance()) controller->EnableCamera();
}

void UIManager::ResumeGameplayAfterTimer() { ResumeRacers(); }

// Shared by the shop's closing and the timer. It leaves the camera alone, because the shop pause
// is what disables it and OnShopClosedAfterBooster turns it back on.
void UIManager::ResumeRacers() {
    // A frozen opponent stays frozen: its own thaw resumes it when the freeze time is up.
    if (RunnerAiManager* ai = RunnerAiManager::Instance())
        for (auto& opponent : ai->activeAiList)
            if (RunnerAi* a = opponent.Get(); a && !a->freezeActive) a->ResumeRunner();
    if (RunnerControllerManager* controller = RunnerControllerManager::Instance()) controller->ResumeRunner();
}

}  // namespace shiftrace
