/*
 * Runs the player's half of a race. Start fills the form buttons, spawns the level, shows the
 * first form and asks for the opponents; StartRunner then waits for the button reveals to end
 * before the runner may move. A tap, or the autopilot after a terrain report, goes through
 * SetupRunner, which records the new form at once and leaves the visible swap to a routine. The
 * finish has two stages: ActivateFinishCase raises flags, and a later FixedUpdate pays the prize.
 * The buttons and the manager share isRandomizing and randomizingBtns to time the reveals.
 */
#include "game/feedback/game_sounds.h"
#include "game/race/runner_controller_manager.h"

#include <algorithm>
#include <fmt/format.h>

#include "engine/player_prefs.h"
#include "engine/tween.h"
#include "game/flow/game_data_handler.h"
#include "game/flow/game_manager.h"
#include "game/flow/level_manager.h"
#include "game/race/road_block_remove_script.h"
#include "platform/automation.h"

namespace shiftrace {

// ---- SelectionButtonData ----

int SelectionButtonData::GetIndex(RunnerType type) {
    switch (type) {
        case RunnerType::Spiderman: return 0;
        case RunnerType::Flash: return 1;
        case RunnerType::Aquaman: return 2;
        case RunnerType::Shazam: return 3;
        case RunnerType::Batman: return 4;
        case RunnerType::Thing: return 5;
        case RunnerType::BlackPanther: return 6;
        case RunnerType::Snowman: return 7;
        case RunnerType::Thanos: return 8;
        case RunnerType::Antman: return 9;
        default: return 0;
    }
}

void SelectionButtonData::ShowIcon(int index) {
    if (index >= 0 && index < static_cast<int>(runnerIcons.size()))
        if (auto* icon = runnerIcons[static_cast<std::size_t>(index)].Get()) icon->SetActive(true);
}

// runnerType is set before any reveal, so taps and GetSelectionButton already work with the real
// form while the strip still hides it. All icons go off first because a button can be set up again
// for another form.
void SelectionButtonData::SetUpButton(RunnerType type, bool isRandomizing) {
    runnerType = type;
    for (auto& icon : runnerIcons)
        if (icon) icon->SetActive(false);
    if (isRandomizing) {
        // The manager runs the routine, not the button, which SetupButtons activates only after
        // this call. The icon stays hidden until the routine shows it.
        if (auto* controller = RunnerControllerManager::Instance()) controller->StartRoutine(ShowCasinRandomizing());
    } else {
        ShowIcon(GetIndex(type));
    }
}

// Works in two phases: the strip stays up until the manager clears isRandomizing at race start,
// then for randomizerDisplayTime seconds more, after which the real icon replaces it. The button
// may be destroyed during either wait, so `self` is tested after each one before a member is
// touched.
engine::Routine SelectionButtonData::ShowCasinRandomizing() {
    engine::Ref<SelectionButtonData> self(this);
    if (auto* base = randomizerBase.Get()) base->SetActive(true);
    // A manager that has gone away also ends the wait, so the routine can't hang on a scene that
    // was unloaded.
    co_await engine::WaitWhile{[] {
        auto* controller = RunnerControllerManager::Instance();
        return controller && controller->isRandomizing;
    }};
    if (!self) co_return;
    if (auto* strip = RandomSliderContent.Get()) {
        auto& t = strip->transform();
        const int n = static_cast<int>(t.childCount());
        auto& random = runtime().random();
        // Moves each position's child to a random place from 0 to n-1, so the strip doesn't show
        // the same order on each reveal.
        for (int k = 0; k < n; ++k) t.GetChild(static_cast<std::size_t>(k)).SetSiblingIndex(random.Range(0, n));
    }
    co_await engine::WaitSeconds{static_cast<double>(randomizerDisplayTime)};
    if (!self) co_return;
    if (auto* base = randomizerBase.Get()) base->SetActive(false);
    ShowIcon(GetIndex(runnerType));
    // StartRunner_Process holds the race until this counter is back at zero, so the decrement
    // comes last, once the icon is visible.
    if (auto* controller = RunnerControllerManager::Instance()) controller->randomizingBtns -= 1;
}

void SelectionButtonData::SelectThisBtn(bool selected) {
    selected_ = selected;
    if (auto* image = MainBaseImage.Get()) image->sprite = selected ? SelectedSprite : NotSelectedSprite;
}

void SelectionButtonData::ShowTutorial(bool show) {
    if (auto* hint = TutorialBase.Get()) hint->SetActive(show);
}

// bound_ keeps a second call from adding the listeners twice, which would run SetupRunner twice
// per tap. The listeners capture a Ref and test it, so an event that arrives after the button is
// destroyed does nothing.
void SelectionButtonData::Start() {
    engine::Button* button = Button.Get();
    if (!button || bound_) return;
    bound_ = true;
    engine::Ref<SelectionButtonData> self(this);
    button->onClick.AddListener(
        [self] {
            auto* controller = RunnerControllerManager::Instance();
            if (self && controller) controller->SetupRunner(self->runnerType, false, self.Get());
        },
        "SetupRunner");
    button->onPointerDown.AddListener([self] {
        if (self && self->mainParent)
            self->mainParent->transform().localScale = engine::Vec3::One() * self->animationScale;
    });
    button->onPointerUp.AddListener([self] {
        if (self && self->mainParent) self->mainParent->transform().localScale = engine::Vec3::One();
    });
}

// ---- RunnerControllerManager ----

void RunnerControllerManager::Awake() {
    ClaimInstance();
    RunHash = engine::Animator::StringToHash(RunnerAnimationIds::Run);
    ClimbHash = engine::Animator::StringToHash(RunnerAnimationIds::Climb);
    FlyHash = engine::Animator::StringToHash(RunnerAnimationIds::Fly);
    SwimHash = engine::Animator::StringToHash(RunnerAnimationIds::Swim);
    AttackHash = engine::Animator::StringToHash(RunnerAnimationIds::Attack);
    engine::Ref<RunnerControllerManager> self(this);
    // The hook is held outside the scene, so it captures a Ref rather than `this` and reports an
    // error once the manager is gone.
    platform::Automation().tapForm = [self](int index, std::string* error) {
        if (!self) {
            if (error) *error = "no race form buttons on screen";
            return false;
        }
        return self->TapForm(index, error);
    };
}

void RunnerControllerManager::OnDestroy() {
    // The hook outlives the scene; a reloaded scene installs its own.
    if (Instance() == this) platform::Automation().tapForm = nullptr;
}

// Sends the same down, click and up events as a finger, so the press scaling and the onClick
// listener both run. The index counts places in the button row, not forms. `error` may be null,
// and it is written only when the tap fails.
bool RunnerControllerManager::TapForm(int index, std::string* error) {
    if (index < 0 || index >= static_cast<int>(selectionBtns.size()) || !selectionBtns[static_cast<std::size_t>(index)]) {
        if (error) *error = fmt::format("no form button {} (the row has {})", index, selectionBtns.size());
        return false;
    }
    SelectionButtonData* b = selectionBtns[static_cast<std::size_t>(index)].Get();
    engine::Button* button = b->Button.Get();
    if (!button || !button->IsInteractable()) {
        if (error) *error = fmt::format("form button {} is not visible and interactable", index);
        return false;
    }
    button->onPointerDown.Invoke();
    const bool clicked = button->Click();
    button->onPointerUp.Invoke();
    if (!clicked && error) *error = fmt::format("form button {} did not take the tap", index);
    return clicked;
}

// The order matters. SetupButtons comes first because it may set isRandomizing, which holds back
// the tutorial hints; SpawnLevel comes before SetupRunnerController, which reads the finish line
// from the level manager. The stored level counts from 1 and SpawnLevel takes an index from 0, so
// level 1 spawns index 0.
void RunnerControllerManager::Start() {
    if (!levelManager) levelManager = LevelManager::Instance();
    GameDataHandler* data = GameDataHandler::instance();
    const int level = data ? data->GetCurrentLevel() : 1;
    SetupButtons();
    if (LevelManager* lm = levelManager.Get()) lm->SpawnLevel(level - 1);
    if (playerIcon) playerIcon->SetActive(true);
    SetupRunnerController();
    // Levels 1 and 2 show hints. If a reveal is pending this call does nothing, and
    // StartRunner_Process repeats it after the reveal.
    if (level < 3) {
        IsTutorial = true;
        ShowTutorialOnBtn();
    }
}

// Pairs forms and buttons by position and stops at the shorter list; buttons beyond the mission's
// forms are left as they were.
void RunnerControllerManager::SetupButtons() {
    GameDataHandler* data = GameDataHandler::instance();
    const int m = data ? data->GetCurrentLevel() : 1;
    GameManager* gm = GameManager::instance();
    if (gm && gm->CurrentMission) {
        const auto& forms = gm->CurrentMission->animalsToUse;
        for (std::size_t i = 0; i < forms.size() && i < selectionBtns.size(); ++i) {
            SelectionButtonData* b = selectionBtns[i].Get();
            if (!b) continue;
            b->SetUpButton(forms[i], ShowRandomizerOnBtn(static_cast<int>(i), m));
            b->SetActive(true);
        }
    }
    // Written after the loop because ShowRandomizerOnBtn compares against the old value for each
    // button. From then on the same level sets its buttons up without a reveal.
    engine::PlayerPrefs::SetInt(kRandomShowIndexKey, m);
}

// Has side effects when it returns true: it raises isRandomizing and counts the button, and the
// reveal routine must take that count back. With 0 stored, mission 1 reveals button 1 alone, while
// mission 2 reveals every button it is asked about.
bool RunnerControllerManager::ShowRandomizerOnBtn(int btnIndex, int missionIndex) {
    if (engine::PlayerPrefs::GetInt(kRandomShowIndexKey, 0) >= missionIndex) return false;
    if (missionIndex >= 2 || (btnIndex == 1 && missionIndex == 1)) {
        isRandomizing = true;
        randomizingBtns += 1;
        return true;
    }
    return false;
}

// Level 3 is still easy, 4 to 6 are medium, and 7 and above are hard.
AiLevel RunnerControllerManager::SetupAiLevel(int displayLevel) {
    if (displayLevel >= 7) return AiLevel::hard;
    if (displayLevel >= 4) return AiLevel::medium;
    return AiLevel::easy;
}

// levelRunnerType must be filled before SpawnAi, since the opponents choose from the same forms as
// the player. The opponents' transforms it returns are then handed to the game manager with the
// player's and the finish line.
void RunnerControllerManager::SetupRunnerController() {
    ShowDrone();
    SetupRunner(RunnerType::_Miles, true, nullptr);
    GameManager* gm = GameManager::instance();
    levelRunnerType.clear();
    if (gm && gm->CurrentMission) levelRunnerType = gm->CurrentMission->animalsToUse;
    GameDataHandler* data = GameDataHandler::instance();
    const AiLevel difficulty = SetupAiLevel(data ? data->DisplayLevelNumber() : 1);
    std::vector<engine::Transform*> opponents;
    if (RaceOpponents* ai = RaceOpponents::Current()) opponents = ai->SpawnAi(difficulty, levelRunnerType);
    if (gm) {
        engine::Transform* finish = levelManager ? levelManager->GetFinishLine() : nullptr;
        gm->RunnerPlayersSetup(finish, runner ? &runner->transform() : nullptr, opponents);
    }
    // Covers the inactive models too, so a form has its colours ready when it is first switched
    // to.
    for (auto& model : allRunners)
        if (model) model->UpdateSkin();
}

// The highlight moves before the early return, so tapping the button of the active form still
// marks it. Without a button the old highlight is just cleared. If no model has the requested
// type, currentRunner stays as it was.
void RunnerControllerManager::SetupRunner(RunnerType runnerTypeX, bool IsStart, SelectionButtonData* ButtonClicked) {
    if (SelectionButtonData* old = oldButtonClicked.Get()) old->SelectThisBtn(false);
    if (ButtonClicked) {
        ButtonClicked->SelectThisBtn(true);
        oldButtonClicked = ButtonClicked;
    }
    if (currentRunner && currentRunner->TypeIs() == runnerTypeX) return;
    engine::Ref<RunnerData> oldRunner = currentRunner;
    for (auto& model : allRunners) {
        if (model && model->TypeIs() == runnerTypeX) {
            currentRunner = model;
            break;
        }
    }
    // The runner gets the new form immediately, while the visible model follows only after
    // kShapeShiftSeconds.
    if (Runner* r = runner.Get()) r->currentRunner = currentRunner;
    StartRoutine(SetupRunner_Process(oldRunner, IsStart));
    if (RaceVibration* v = RaceVibration::Current()) v->VibrateOnShifterChange();
    if (AudioManager* audio = AudioManager::Instance(); audio && !IsStart) audio->PlaySfx(GameSounds::FormSwitch());
}

engine::Routine RunnerControllerManager::SetupRunner_Process(engine::Ref<RunnerData> oldRunner, bool IsStart) {
    if (!IsStart) {
        if (auto* fx = shapeShiftPFX.Get()) fx->Play();
        if (auto* anim = shapeShiftAnimator.Get()) {
            anim->SetEnabled(true);
            anim->SetTrigger("Change");
        }
        co_await engine::WaitSeconds{kShapeShiftSeconds};
    }
    if (RunnerData* old = oldRunner.Get()) {
        // A quick double tap can leave the old model active again; it must stay visible then.
        if (old != currentRunner.Get()) {
            // The flags must be reset while the model is still active, because ResetParameter
            // skips an animator that is not active and enabled.
            old->ResetAllParameters();
            old->gameObject().SetActive(false);
        }
    }
    if (RunnerData* now = currentRunner.Get()) now->gameObject().SetActive(true);
    ShowTutorialOnBtn();
    if (playerIcon && currentRunner && currentRunner->DataToUse)
        playerIcon->transform().localPosition = engine::Vec3::Up() * currentRunner->DataToUse->iconHeight;
}

// Hides all hints once the active form is best for the terrain; otherwise it points at one button
// by its place in the row, whatever form that button holds. The hints therefore depend on the
// order of animalsToUse in the tutorial levels. For terrains without a case the current hints
// stay.
void RunnerControllerManager::ShowTutorialOnBtn() {
    if (!IsTutorial || isRandomizing) return;
    if (currentRunner && currentRunner->IsBestFor(currentGroundType)) {
        for (auto& b : selectionBtns)
            if (b) b->ShowTutorial(false);
        return;
    }
    int chosen = -1;
    switch (currentGroundType) {
        case RunnerGroundType::Road:
        case RunnerGroundType::UpwardsSlope:
        case RunnerGroundType::DownwardsSlope: chosen = 1; break;
        case RunnerGroundType::Water: chosen = 2; break;
        case RunnerGroundType::RockClimbWall: chosen = 0; break;
        default: return;
    }
    for (std::size_t i = 0; i < selectionBtns.size(); ++i)
        if (selectionBtns[i]) selectionBtns[i]->ShowTutorial(static_cast<int>(i) == chosen);
}

// The terrain is stored here and in the runner before the hints and the autopilot run, since both
// decide from currentGroundType.
void RunnerControllerManager::ChangeGroundType(RunnerGroundType ground) {
    currentGroundType = ground;
    if (Runner* r = runner.Get()) r->currentGroundType = ground;
    ShowTutorialOnBtn();
    ApplyAutopilot();
}

// Does nothing until the runner may move, or after the finish. The order of levelRunnerType
// decides between several forms that are best, and SetupRunner returns early if the chosen one is
// already active.
void RunnerControllerManager::ApplyAutopilot() {
    if (!platform::Automation().autopilot || !runner || !runner->canMove || FinishedRace) return;
    auto& library = RunnerDataLibrary::Current();
    for (RunnerType type : levelRunnerType) {
        const RunnerDataScriptable* data = library.Get(type);
        if (!data || !data->IsBestFor(currentGroundType)) continue;
        SetupRunner(type, false, GetSelectionButton(type));
        return;
    }
    // No form of the set is best here: a form that cannot cross this terrain would stand still for the rest
    // of the run, so the pilot takes the first one that can.
    const RunnerDataScriptable* active = currentRunner ? currentRunner->DataToUse : nullptr;
    if (active && active->CanPass(currentGroundType)) return;
    for (RunnerType type : levelRunnerType) {
        const RunnerDataScriptable* data = library.Get(type);
        if (!data || !data->CanPass(currentGroundType)) continue;
        SetupRunner(type, false, GetSelectionButton(type));
        return;
    }
}

// Only Thing and Thanos break blocks. The IsRemoved test keeps a repeated contact from playing the
// attack again.
void RunnerControllerManager::TryDestroyRoadBlock(RoadBlockRemoveScript& block) {
    const RunnerType form = GetCurrentRunnerType();
    if ((form == RunnerType::Thing || form == RunnerType::Thanos) && !block.IsRemoved()) {
        block.Remove();
        PlayAttackAnimation();
    }
}

engine::Routine RunnerControllerManager::StartRunner_Process() {
    raceStartRequested = true;
    ShowSelectionBtns();
    // Clearing this flag releases every waiting ShowCasinRandomizing. The loop below then waits a
    // frame at a time until each has shown its icon and lowered the counter, so nobody moves while
    // a form is still hidden.
    isRandomizing = false;
    while (randomizingBtns > 0) co_await engine::WaitFrame{};
    if (RaceGameUi* ui = RaceGameUi::Current()) {
        ui->ShowSpeedBoostBtn();
        ui->ShowFreezeBtn();
    }
    if (Runner* r = runner.Get()) r->canMove = true;
    if (RaceOpponents* ai = RaceOpponents::Current()) ai->StartAiRun();
    ShowTutorialOnBtn();
    // The runner enters its first terrain now; that entry never produces a report.
    ApplyAutopilot();
}

void RunnerControllerManager::StartRunner() { StartRoutine(StartRunner_Process()); }

// Only raises the flags and changes the scene; the payout follows when FixedUpdate calls
// CheckRaceFinished. The confetti and the camera holder lose their parents, so they stop moving
// with the objects that carried them.
void RunnerControllerManager::ActivateFinishCase() {
    if (RaceGameUi* ui = RaceGameUi::Current()) ui->DisableLevelProgress();
    HideSelectionBtns();
    FinishedRace = true;
    EndStopGroundTouched = true;
    if (engine::GameObject* confetti = WinConffette_FinishLine.Get()) {
        confetti->transform().SetParent(nullptr, true);
        confetti->SetActive(true);
    }
    if (engine::GameObject* holder = runnerCameraHolder.Get()) holder->transform().SetParent(nullptr, true);
}

// The payout must happen once per race: isRaceOver is set here and FixedUpdate stops calling once
// it is true.
void RunnerControllerManager::CheckRaceFinished() {
    if (!EndStopGroundTouched) return;
    isRaceOver = true;
    if (RunnerData* model = currentRunner.Get()) {
        // The mute must come first and stay on, because FixedUpdate keeps calling PlayRunnerSFX
        // for as long as the runner can move.
        model->sfxMuted = true;
        model->PlayRunnerSFX(false);
    }
    // With one opponent already in, the position is 2 and the prize 400; an AddCashValue of 50
    // makes TotalEarning 450.
    MyPosition = AiReachedBeforePlayer + 1;
    ResetSpeedBoost();
    int prize = 500;
    if (MyPosition == 2) prize = 400;
    else if (MyPosition == 3) prize = 300;
    TotalEarning = AddCashValue + prize;
    if (WinConffette) WinConffette->SetActive(true);
    if (GameDataHandler* data = GameDataHandler::instance()) {
        data->AddCashValue(TotalEarning, "race");
        data->GotoNextLevel();
    }
    if (RaceGameUi* ui = RaceGameUi::Current()) ui->RaceFinished(MyPosition);
}

// Batman counts as fast while gliding, the other forms while on terrain they are best for. Gliding
// is called on each step, even when false, because the cape opens and closes a little per call.
// The booster suppresses the speed effect but not the sound.
void RunnerControllerManager::FixedUpdate() {
    Runner* r = runner.Get();
    RunnerData* model = currentRunner.Get();
    if (r && r->canMove && model) {
        bool fast = false;
        if (model->TypeIs() == RunnerType::Batman) {
            model->Gliding(r->gliding);
            fast = r->gliding;
        } else {
            fast = model->IsBestFor(currentGroundType);
        }
        model->ShowRunnerPFX(fast && !r->boosterEnabled);
        model->PlayRunnerSFX(fast);
    }
    if (!isRaceOver) CheckRaceFinished();
}

void RunnerControllerManager::Update() {
    if (!speedBoostActive) return;
    speedBoostElapsedTime += engine::Time::deltaTime();
    if (RaceGameUi* ui = RaceGameUi::Current()) ui->UpdateSpeedBoostFill(speedBoostElapsedTime / speedBoostTime);
    if (speedBoostElapsedTime >= speedBoostTime) ResetSpeedBoost();
    if (engine::GameObject* t = trail.Get(); t && runner) {
        const Runner::TrailOrientation o = runner->GetBoosterTrailOrientation();
        t->transform().localPosition = o.localPosition;
        t->transform().localRotation = o.rotation;
    }
}

void RunnerControllerManager::AddNewValue(int NewTotalValue) {
    if (GameDataHandler* data = GameDataHandler::instance()) {
        // The multiplied total replaces the race's earning.
        data->SubCashValue(TotalEarning, "multiplier");
        data->AddCashValue(NewTotalValue, "multiplier");
    }
}

// Sets the elapsed time to zero, so a boost taken during another restarts the full speedBoostTime
// instead of adding to it.
void RunnerControllerManager::AddSpeedBoost() {
    speedBoostActive = true;
    if (speedBoostPfx) speedBoostPfx->SetActive(true);
    if (runner) runner->SetSpeedBoost(true);
    if (RaceCameraShake* shake = RaceCameraShake::Current()) shake->ShakeOnSpeedBoost();
    speedBoostElapsedTime = 0;
}

void RunnerControllerManager::ResetSpeedBoost() {
    speedBoostActive = false;
    if (speedBoostPfx) speedBoostPfx->SetActive(false);
    if (runner) runner->SetSpeedBoost(false);
    if (engine::Camera* cam = runnerCamera.Get()) engine::Tween::KillTarget(cam->transform(), true);
}

// Sets a flag on the model that UpgradeFactor counts as one extra level.
void RunnerControllerManager::AddTemporarySpeedBoost(RunnerType type) {
    for (auto& model : allRunners)
        if (model && model->TypeIs() == type) model->menuSpeedBoost = true;
}

// Hides every drone first, then shows the stored one. The default of -1, or an index outside the
// list, leaves them all hidden.
void RunnerControllerManager::ShowDrone() {
    for (auto& d : allDrones)
        if (d) d->SetActive(false);
    const int index = engine::PlayerPrefs::GetInt(kSelectedDroneIndexKey, -1);
    if (index >= 0 && index < static_cast<int>(allDrones.size()))
        if (auto* d = allDrones[static_cast<std::size_t>(index)].Get()) d->SetActive(true);
}

void RunnerControllerManager::SetDrone(int id) {
    // A negative id is stored too: it is how the shop chooses no drone.
    if (id < static_cast<int>(allDrones.size())) engine::PlayerPrefs::SetInt(kSelectedDroneIndexKey, id);
    ShowDrone();
}

void RunnerControllerManager::PauseRunner() {
    if (runner) runner->canMove = false;
    for (auto& model : allRunners)
        if (model) model->DisableAnimator();
}

void RunnerControllerManager::ResumeRunner() {
    if (runner) runner->canMove = true;
    for (auto& model : allRunners)
        if (model) model->EnableAnimator();
}

void RunnerControllerManager::EnableCamera() {
    if (runnerCamera) runnerCamera->SetEnabled(true);
}

void RunnerControllerManager::DisableCamera() {
    if (runnerCamera) runnerCamera->SetEnabled(false);
}

void RunnerControllerManager::HideSelectionBtns() {
    if (selectionBtnsBase) selectionBtnsBase->SetActive(false);
}

void RunnerControllerManager::ShowSelectionBtns() {
    if (selectionBtnsBase) selectionBtnsBase->SetActive(true);
}

// Without a form this returns -1 cast to the enumeration, so comparisons with a named form such as
// Thing fail.
RunnerType RunnerControllerManager::GetCurrentRunnerType() const {
    return currentRunner ? currentRunner->TypeIs() : static_cast<RunnerType>(-1);
}

void RunnerControllerManager::StopPlayer() {
    if (runner) runner->canMove = false;
}

void RunnerControllerManager::ActivatePlayerIcon(bool active) {
    if (playerIcon) playerIcon->SetActive(active);
}

SelectionButtonData* RunnerControllerManager::GetSelectionButton(RunnerType type) const {
    for (auto& b : selectionBtns)
        if (b && b->runnerType == type) return b.Get();
    return nullptr;
}

void RunnerControllerManager::PlayAttackAnimation() {
    if (currentRunner) currentRunner->Attacking();
}

}  // namespace shiftrace
