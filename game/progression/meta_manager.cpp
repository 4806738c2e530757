/*
 * Drives the yard where the player walks between hero booths, upgrades heroes with coins or a
 * rewarded ad, and leaves for the race. Awake locks or opens the booths and hooks their enter and
 * exit events; those events set activeContainer, which the info panel, the race button and the
 * upgrade button all depend on. The close-up view and the upgrade offer remember their own booth
 * in viewedContainer_ and offerContainer_, because the character can leave a booth while either is
 * open. Work that finishes later, such as timers, ads and tweens, holds a Ref to the manager and
 * checks it again before touching anything.
 */
#include "game/progression/meta_manager.h"

#include <fmt/format.h>

#include <cctype>

#include "engine/player_prefs.h"
#include "engine/tween.h"
#include "game/feedback/audio_manager.h"
#include "game/flow/game_data_handler.h"
#include "game/flow/game_manager.h"
#include "game/progression/coins_animation.h"
#include "monetization/ads/ads_manager.h"
#include "monetization/core/monetization_services.h"

namespace shiftrace {

namespace {

using engine::PlayerPrefs::GetInt;
using engine::PlayerPrefs::SetInt;
using Monetization::Runtime::Analytics::Actions;
using Monetization::Runtime::Analytics::AnalyticsManager;
using Ads = Monetization::Runtime::MonetizationServices::Ads;

// Both delayed calls of ShowRaceBtn, the one in Start and the one in HideInfoPanel, are scheduled
// under this one name.
constexpr const char* kShowRaceBtn = "ShowRaceBtn";

// These helpers skip a reference that resolves to nothing, so one absent scene object does not
// stop the rest of a button's sequence.
void SetActive(const engine::Ref<engine::GameObject>& go, bool active) {
    if (engine::GameObject* g = go.Get()) g->SetActive(active);
}

void SwitchCamera(const engine::Ref<engine::Camera>& camera, bool enabled) {
    if (engine::Camera* c = camera.Get()) c->SetEnabled(enabled);
}

void SetText(const engine::Ref<engine::Text>& text, std::string value) {
    if (engine::Text* t = text.Get()) t->SetText(std::move(value));
}

void Play(const engine::Ref<engine::AudioSource>& source) {
    if (engine::AudioSource* s = source.Get()) s->Play();
}

// Falls back to the world origin when the object is gone, so callers always have a point to pass
// on.
engine::Vec3 PositionOf(const engine::Ref<engine::GameObject>& go) {
    const engine::GameObject* g = go.Get();
    return g ? g->transform().position() : engine::Vec3{};
}

std::string Upper(std::string s) {
    // Works byte by byte. The cast to unsigned char is needed because toupper is undefined for
    // negative values, which a plain char can hold for non-ASCII bytes.
    for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

}  // namespace

// ---- stored ----

bool MetaManager::MetaTutorialShown() { return GetInt(kMetaTutorialShownKey, 0) != 0; }
void MetaManager::SetMetaTutorialShown(bool value) { SetInt(kMetaTutorialShownKey, value ? 1 : 0); }
bool MetaManager::MetaTutorial2Shown() { return GetInt(kMetaTutorial2ShownKey, 0) != 0; }
void MetaManager::SetMetaTutorial2Shown(bool value) { SetInt(kMetaTutorial2ShownKey, value ? 1 : 0); }
int MetaManager::MetaLevelNumber() { return GetInt(kMetaLevelNumberKey, 0); }
void MetaManager::SetMetaLevelNumber(int value) { SetInt(kMetaLevelNumberKey, value); }

// Stamps the actions with the stored visit number, so Start must raise that number before its
// first report.
void MetaManager::ReportLevelActions(const Actions& actions) {
    AnalyticsManager::SendLevelActions(kModeType, MetaLevelNumber(), actions);
}

// Levels are stored from 0: level 2 gives "+20% SPEED" here and "LEVEL 3" in LevelText, while the
// two texts below promise the level after it, "+30%".
std::string MetaManager::SpeedText(int level) { return fmt::format("+{}% SPEED", level * 10); }
std::string MetaManager::LevelText(int level) { return fmt::format("LEVEL {}", level + 1); }
std::string MetaManager::NextLevelSpeedText(int level) {
    return fmt::format("NEXT LEVEL: <color=#00FF00>+{}%</color> SPEED", level * 10 + 10);
}
std::string MetaManager::UpgradeDescriptionText(int level) {
    return fmt::format("<color=#00FF00>+{}%</color> SPEED", level * 10 + 10);
}

// ---- lifecycle ----

void MetaManager::Awake() {
    // The number of filled boxes decides how many booths open: with 0 stored, indexes 0 and 1 pass
    // the test below; with 3 stored, indexes 0 to 4 do.
    const int boxes = GetInt(kRewardsListValueKey, 0);
    engine::Ref<MetaManager> self(this);
    for (std::size_t i = 0; i < allContainers.size(); ++i) {
        ModelContainer* container = allContainers[i].Get();
        if (!container) continue;
        // With n boxes filled the first n + 2 booths are open.
        if (static_cast<long long>(i) > static_cast<long long>(boxes) + 1) {
            // A locked booth gets no Initialize call and no enter or exit handlers here, so
            // walking up to it does not open the info panel through this manager.
            container->Lock();
            continue;
        }
        container->Initialize([self](bool leveledUp) {
            if (MetaManager* m = self.Get()) m->UpdateInfoPanel(leveledUp);
        });
        container->OnEnter.Add([self](ModelContainer& entered) {
            if (MetaManager* m = self.Get()) m->DisplayInfoPanel(entered);
        });
        container->OnExit.Add([self] {
            if (MetaManager* m = self.Get()) m->HideInfoPanel();
        });
    }
    UpdateCurrencyDisplayText();
    if (!MetaTutorialShown()) {
        SetActive(tutorial, true);
        // Stored as soon as the hint is displayed, not when it is dismissed, so it appears on one
        // visit even if the player never moves.
        SetMetaTutorialShown(true);
        // The first step removes the hint.
        engine::Ref<engine::GameObject> hint = tutorial;
        // The handler stays subscribed after the first step; the activeSelf test turns later moves
        // into no-ops. It captures a copy of the hint's reference, not the manager.
        if (PlayerController* player = playerController.Get())
            player->OnMove.Add([hint](engine::Vec3) {
                if (engine::GameObject* h = hint.Get(); h && h->activeSelf()) h->SetActive(false);
            });
    }
}

void MetaManager::Start() {
    // Counts this visit before reporting it: the stored default is 0, so the first visit is
    // reported as number 1.
    SetMetaLevelNumber(MetaLevelNumber() + 1);
    ReportLevelActions({{"Start", ""}});
    if (AudioManager* audio = AudioManager::Instance()) audio->PlayRandomBgMusic(BgMusicType::Meta);
    // Unlike the first hint, this one is marked as shown only when a close-up view is opened, so
    // it returns on each visit until then.
    if (!MetaTutorial2Shown()) SetActive(tutorialItems, true);
    engine::Ref<MetaManager> self(this);
    Invoke(kShowRaceBtn, kRaceBtnDelay, [self] {
        if (MetaManager* m = self.Get()) m->ShowRaceBtn();
    });
}

// ---- the booths ----

void MetaManager::DisplayInfoPanel(ModelContainer& container) {
    // The active booth and its data must be set before UpdateInfoPanel runs, since that method
    // returns at once without them. Passing false fills the panel without the level-up sound.
    activeContainer = &container;
    activeContainerData = container.GetModelData();
    SetActive(infoPanel, true);
    UpdateInfoPanel(false);
    SetActive(raceBtn, false);
}

// Clears the active booth first, so that the delayed ShowRaceBtn finds none and can bring the
// button back, unless the character has entered another booth by then.
void MetaManager::HideInfoPanel() {
    activeContainer.Reset();
    activeContainerData = nullptr;
    SetActive(infoPanel, false);
    engine::Ref<MetaManager> self(this);
    Invoke(kShowRaceBtn, kRaceBtnAfterExitDelay, [self] {
        if (MetaManager* m = self.Get()) m->ShowRaceBtn();
    });
}

// Redraws the panel from the active booth's data. The raw data pointer is used only while
// activeContainer still resolves, which keeps a stale pointer from being read after its booth is
// gone.
void MetaManager::UpdateInfoPanel(bool isLeveledUp) {
    // An upgrade that lands once the character has left the booth has no panel to fill.
    const ModelContainerDataSO* data = activeContainer ? activeContainerData : nullptr;
    if (!data) return;
    const int level = data->UpgradeLevel();
    if (engine::Image* image = displayImage.Get()) {
        image->sprite = data->GetSprite();
        image->color = data->GetCurrentLevelSkin();  // there are no bitmaps: the picture wears the skin
    }
    // A type without a runner form leaves the figure's sprite as it was.
    if (engine::Image* figure = displayFigure.Get())
        if (const std::optional<RunnerType> form = RunnerTypeOf(data->Type()))
            figure->sprite = fmt::format("Forms/{}", RunnerTypeName(*form));
    SetText(displayName, Upper(data->Name()));
    SetText(currentSpeed, SpeedText(level));
    if (isLeveledUp) Play(levelUpSfx);
    // At the top level there is no next step to show, so the bar is set full and the method
    // returns before the progress division below.
    if (data->IsAtMaxLevel()) {
        SetText(currentLevel, "MAX");
        if (engine::Image* fill = progressImage.Get()) fill->SetFillAmount(1);
        SetText(nextLevelSpeed, "");
        return;
    }
    SetText(currentLevel, LevelText(level));
    SetText(nextLevelSpeed, NextLevelSpeedText(level));
    // The casts make this a floating-point division: 1 upgrade of 4 fills 0.25 of the bar, where
    // whole numbers would give 0.
    if (engine::Image* fill = progressImage.Get())
        fill->SetFillAmount(static_cast<float>(data->UpgradeProgress()) /
                            static_cast<float>(data->RequiredUpgradesToLevelUp()));
}

// Entering a booth does not cancel a pending timer, so the test is made when the timer fires;
// otherwise the button would reappear over an open info panel.
void MetaManager::ShowRaceBtn() {
    if (!activeContainer) SetActive(raceBtn, true);
}

// ---- the close-up view ----

void MetaManager::OnClickViewContainerBtn() {
    ModelContainer* container = activeContainer.Get();
    engine::Camera* focus = containerFocusCamera.Get();
    engine::Transform* point = container ? container->GetCameraFocusPoint() : nullptr;
    // All three are checked before anything changes, so a click that cannot be served leaves the
    // walking screen as it was.
    if (!container || !focus || !point) return;
    SetMetaTutorial2Shown(true);
    SetActive(homeBtn, false);
    SetActive(tutorialItems, false);
    engine::Transform& camera = focus->transform();
    // Ends a move still running on this camera, such as the return started by closing the previous
    // view, so that two tweens do not pull it to different places.
    engine::Tween::KillTarget(camera);
    if (engine::Animation* base = infoPanelBase.Get()) base->Play(kInfoBaseIn);
    SetActive(inputCanvas, false);
    SetActive(raceBtn, false);
    SetActive(infoPanelViewBtn, false);
    SetActive(infoPanelBackBtn, true);
    SetActive(infoPanelUpgradeBtn, true);
    // Kept apart from activeContainer, which is reset when the character leaves the booth; closing
    // the view needs this one to close the right booth.
    viewedContainer_ = container;
    container->OpenContainerAnimation();
    if (PlayerController* player = playerController.Get()) player->DisableFollowCamera();
    focus->SetEnabled(true);
    engine::Tween::Move(camera, point->position(), cameraFocusDuration);
    engine::Tween::Rotate(camera, point->eulerAngles(), cameraFocusDuration, engine::RotateMode::Shortest);
    Play(containerSfx);
}

void MetaManager::OnClickCloseContainerViewBtn() {
    if (engine::Animation* base = infoPanelBase.Get()) base->Play(kInfoBaseOut);
    SetActive(infoPanelBackBtn, false);
    SetActive(infoPanelUpgradeBtn, false);
    // The booth that was opened, whether or not the character still stands in it: leaving a booth while its
    // view is open must not leave the view without a way back to walking.
    if (ModelContainer* viewed = viewedContainer_.Get()) viewed->CloseContainerAnimation();
    viewedContainer_.Reset();
    engine::Ref<MetaManager> self(this);
    // Restores the walking controls. Run when the camera has finished its return, so the player
    // cannot walk or reopen the view from these buttons while it is still moving.
    auto backToWalking = [self] {
        MetaManager* m = self.Get();
        if (!m) return;
        SetActive(m->homeBtn, true);
        SetActive(m->inputCanvas, true);
        SetActive(m->infoPanelViewBtn, true);
        if (PlayerController* player = m->playerController.Get()) player->EnableFollowCamera();
        SwitchCamera(m->containerFocusCamera, false);
    };
    if (engine::Camera* focus = containerFocusCamera.Get()) {
        engine::Transform& camera = focus->transform();
        engine::Tween::KillTarget(camera);
        // Opening moved the camera to a world position; the return goes to local zero, the
        // position and rotation of its parent. Only the move carries the completion callback, so
        // the restore runs once.
        engine::Tween::LocalMove(camera, {0, 0, 0}, cameraFocusDuration).OnComplete(backToWalking);
        engine::Tween::LocalRotate(camera, {0, 0, 0}, cameraFocusDuration);
    } else {
        // With no focus camera there is no tween to wait for, so the controls come back at once.
        backToWalking();
    }
    Play(containerSfx);
}

// ---- upgrades ----

void MetaManager::OnClickUpgradeModelBtn() {
    // Absence first: the character may have walked out of the booth while its view stayed open.
    ModelContainer* container = activeContainer.Get();
    // activeContainerData is read only when its booth still resolves, so the purchase, the offer
    // and the preview below all concern the same booth.
    ModelContainerDataSO* data = container ? activeContainerData : nullptr;
    if (!data) return;
    if (data->IsAtMaxLevel()) {
        ShowToast(toastDialouge, kMaxLevelToast);
        return;
    }
    GameDataHandler* store = GameDataHandler::instance();
    // The upgrade is applied only after the store accepts the payment. A refused payment and an
    // absent store both fall through to the rewarded offer below.
    if (store && store->CheckAndSubCashValue(data->UpgradePrice(), "heroUpgrade")) {
        Play(upgradeSfx);
        data->IncrementUpgradeByProgressOnCash();
        UpdateCurrencyDisplayText();
        if (CoinsAnimation* coins = CoinsAnimation::Instance()) {
            // The coins fly from the balance icon to the upgrade button; the free coins ad flies
            // them the other way. An absent icon gives the origin and an empty sprite name.
            const engine::Image* icon = currencyIcon.Get();
            coins->Transfer(icon ? icon->transform().position() : engine::Vec3{},
                            PositionOf(infoPanelUpgradeBtn),
                            icon ? std::string_view(icon->sprite) : std::string_view());
        }
        ReportLevelActions({{"ProgressFill", {{std::string(ModelTypeName(data->Type())), "OnCash"}}}});
        return;
    }
    ShowToast(toastDialouge, kNotEnoughCoinsToast);
    DisableInfoPanelGFX();
    SetActive(menuPanel, false);
    SetActive(upgradePanel, true);
    SetText(upgradeDescription, UpgradeDescriptionText(data->UpgradeLevel()));
    // Remembers which booth the offer is for, so that the reward or the refusal reaches it even if
    // the character has since moved on.
    offerContainer_ = container;
    // Previews the next skin without changing the upgrade data; declining the offer puts the
    // current skin back through SetModelSkin.
    container->SetModelNextSkin();
    AimUpgradeCamera(*container);
    SwitchCamera(upgradeCamera, true);
}

// Takes only the position of the booth's focus point and keeps the camera's own rotation. If
// either is absent, the camera stays where it was.
void MetaManager::AimUpgradeCamera(ModelContainer& container) {
    engine::Camera* camera = upgradeCamera.Get();
    engine::Transform* point = container.GetCameraFocusPoint();
    if (camera && point) camera->transform().SetPosition(point->position());
}

// Reverses the screen changes made when the offer opened. It leaves offerContainer_ alone, because
// the decline path still needs it afterwards to restore the skin.
void MetaManager::CloseUpgradeOffer() {
    SwitchCamera(upgradeCamera, false);
    SetActive(upgradePanel, false);
    SetActive(menuPanel, true);
    EnableInfoPanelGFX();
}

void MetaManager::OnClickRewardedUpgradeBtn() {
    engine::Ref<MetaManager> self(this);
    // Chosen at the click and captured by value, so the reward goes to the booth on offer even if
    // these fields change while the ad plays.
    engine::Ref<ModelContainer> target = offerContainer_ ? offerContainer_ : activeContainer;
    Ads::ShowRewarded(
        [self, target] {
            MetaManager* m = self.Get();
            if (!m) return;
            // The offer closes before the booth is looked up, so the player gets the menu back
            // even when the booth no longer resolves and no level can be granted.
            m->CloseUpgradeOffer();
            m->offerContainer_.Reset();
            ModelContainer* container = target.Get();
            if (ModelContainerDataSO* data = container ? container->GetModelData() : nullptr)
                data->IncrementUpgradeByLevelOnRewarded();
            m->UpdateInfoPanel(true);
        },
        kUpgradePlacement);
}

void MetaManager::OnClickUpgradePanelNoThanksBtn() {
    CloseUpgradeOffer();
    // Ends the preview on the booth it was shown on.
    ModelContainer* container = offerContainer_ ? offerContainer_.Get() : activeContainer.Get();
    if (container) container->SetModelSkin();
    offerContainer_.Reset();
}

void MetaManager::OnClickWatchAdForFreeCoinsBtn() {
    engine::Ref<MetaManager> self(this);
    Ads::ShowRewarded(
        [self] {
            MetaManager* m = self.Get();
            if (!m) return;
            // Coins are added only inside the reward callback, and the balance text is refreshed
            // before the coin flight starts, so the number does not depend on the animation.
            if (GameDataHandler* store = GameDataHandler::instance()) store->AddCashValue(kFreeCoins, "yardAd");
            m->UpdateCurrencyDisplayText();
            if (CoinsAnimation* coins = CoinsAnimation::Instance()) {
                const engine::Image* icon = m->currencyIcon.Get();
                coins->Transfer(PositionOf(m->coinsAdBtn),
                                icon ? icon->transform().position() : engine::Vec3{},
                                icon ? std::string_view(icon->sprite) : std::string_view());
            }
            AnalyticsManager::SendActions({{"meta", {{"MenuScreen", {{"FreeCoins", "OnRewarded"}}}}}});
        },
        kFreeCoinsPlacement);
}

// Ends running tweens before the scene change, since they act on objects of this scene. The
// interstitial is requested and reported only when AdsManager says one is due; the race is loaded
// either way.
void MetaManager::OnClickRaceBtn() {
    engine::Tween::KillAll(false);
    if (Monetization::Runtime::Ads::AdsManager::ReadyForNextInterstitial()) {
        Ads::ShowInterstitial(kRaceInterstitialPlacement);
        ReportLevelActions({{"Interstitial", "OnExitMeta"}});
    }
    // Reported before the load and under the same visit number that Start used, which pairs the
    // two events in analytics.
    ReportLevelActions({{"Win", ""}});
    if (GameManager* gm = GameManager::instance()) gm->LoadNextScene_Mission(Scenes::Gameplay);
}

// ---- small steps ----

void MetaManager::UpdateCurrencyDisplayText() {
    GameDataHandler* store = GameDataHandler::instance();
    if (store) SetText(currencyCount, store->GetFormattedCurrencyAmount());
}

// Makes a fresh copy of the template for each message. With no toastParent it passes null as the
// parent, and a copy without a Toast component gets no text.
void MetaManager::ShowToast(const ObjectTemplate& toast, std::string message) {
    if (!toast) return;
    engine::GameObject* parent = toastParent.Get();
    engine::GameObject* copy = toast(parent ? &parent->transform() : nullptr);
    if (Toast* t = copy ? copy->GetComponent<Toast>() : nullptr) t->SetMessage(std::move(message));
}

void MetaManager::EnableInfoPanelGFX() {
    if (engine::CanvasGroup* g = infoPanelCanvasGroup.Get()) {
        g->alpha = 1;
        g->interactable = true;
        g->blocksRaycasts = true;
    }
}

// Hides the panel through its canvas group rather than SetActive, so the object stays active under
// the offer. Input is turned off along with the alpha, so that the invisible panel does not take
// clicks; EnableInfoPanelGFX must restore all three values.
void MetaManager::DisableInfoPanelGFX() {
    if (engine::CanvasGroup* g = infoPanelCanvasGroup.Get()) {
        g->alpha = 0;
        g->interactable = false;
        g->blocksRaycasts = false;
    }
}

}  // namespace shiftrace
