/*
 * Declares the player's side of a race: the row of form buttons and the manager that acts on them.
 * A button keeps its form and passes taps to the manager's SetupRunner; the manager keeps the
 * active form, the terrain, the booster and the finish state. The fields are public and the two
 * classes change each other's directly, so the reveal counters and the selected button must be
 * kept in step by both.
 */
#pragma once
#include <string>
#include <vector>

#include "engine/animation.h"
#include "engine/render.h"
#include "engine/routine.h"
#include "engine/runtime.h"
#include "engine/ui.h"
#include "game/race/race_services.h"
#include "game/race/runner.h"
#include "game/race/runner_data.h"

namespace shiftrace {

class LevelManager;
class RunnerControllerManager;

// One form button of the race's button row.
class SelectionButtonData : public engine::Component {
public:
    engine::Ref<engine::GameObject> mainParent;  // scaled while pressed
    float animationScale = 0.8f;
    engine::Ref<engine::Button> Button;
    engine::Ref<engine::Image> MainBaseImage;
    std::string NotSelectedSprite = "FormButton";
    std::string SelectedSprite = "FormButtonSelected";
    std::vector<engine::Ref<engine::GameObject>> runnerIcons;  // one per form, by GetIndex
    engine::Ref<engine::GameObject> randomizerBase;
    engine::Ref<engine::GameObject> RandomSliderContent;
    // Whole seconds the strip stays up after the race start has released it.
    int randomizerDisplayTime = 2;
    engine::Ref<engine::GameObject> TutorialBase;
    RunnerType runnerType = RunnerType::_Miles;

    // Icon index of a form; _Miles and unknown values give 0.
    static int GetIndex(RunnerType type);

    void SetUpButton(RunnerType type, bool isRandomizing);
    // The slot-machine reveal; run by the player controller.
    engine::Routine ShowCasinRandomizing();
    void SelectThisBtn(bool selected);
    void SetActive(bool active) { gameObject().SetActive(active); }
    void ShowTutorial(bool show);
    bool IsSelected() const { return selected_; }

    void Start() override;

private:
    void ShowIcon(int index);
    bool selected_ = false;
    // Set once the listeners are attached, so that they are attached only once.
    bool bound_ = false;
};

// The player's side of the race: buttons, form switching, race start and finish, payout, speed booster,
// drone, pause. One per load of the gameplay scene.
class RunnerControllerManager : public engine::Component,
                                public engine::SharedInstance<RunnerControllerManager>,
                                public RunnerGroundReports {
public:
    // Holds the number of the last level whose buttons were set up; a reveal plays only for a
    // higher level.
    static constexpr const char* kRandomShowIndexKey = "@_RandomShowIndex_";
    // Index into allDrones; a negative value means no drone.
    static constexpr const char* kSelectedDroneIndexKey = "SelectedDroneIndex";
    static constexpr float kShapeShiftSeconds = 0.15f;

    engine::Ref<LevelManager> levelManager;
    engine::Ref<Runner> runner;
    std::vector<engine::Ref<RunnerData>> allRunners;
    std::vector<engine::Ref<SelectionButtonData>> selectionBtns;
    engine::Ref<engine::GameObject> selectionBtnsBase;
    engine::Ref<engine::GameObject> playerIcon;
    engine::Ref<engine::Animator> shapeShiftAnimator;
    engine::Ref<engine::ParticleSystem> shapeShiftPFX;
    engine::Ref<engine::GameObject> WinConffette;
    engine::Ref<engine::GameObject> WinConffette_FinishLine;
    engine::Ref<engine::GameObject> runnerCameraHolder;
    engine::Ref<engine::Camera> runnerCamera;
    engine::Ref<engine::GameObject> speedBoostPfx;
    engine::Ref<engine::GameObject> trail;
    // Length of one boost in seconds; also the divisor for the fill shown in the UI.
    float speedBoostTime = 15;
    std::vector<engine::Ref<engine::GameObject>> allDrones;
    // Added to the prize for the finishing place when the race is paid out.
    int AddCashValue = 0;

    // The form chosen last. During a switch it is ahead of the visible model by
    // kShapeShiftSeconds.
    engine::Ref<RunnerData> currentRunner;
    RunnerGroundType currentGroundType = RunnerGroundType::Road;
    // The button highlighted last, kept so the next switch can clear its highlight.
    engine::Ref<SelectionButtonData> oldButtonClicked;
    std::vector<RunnerType> levelRunnerType;
    // Reveals still unfinished; raised by ShowRandomizerOnBtn, lowered by each button's routine,
    // and awaited at race start.
    int randomizingBtns = 0;
    // True from button set-up until the start routine clears it; meanwhile the strips stay up and
    // tutorial hints are held back.
    bool isRandomizing = false;
    bool IsTutorial = false;
    bool FinishedRace = false;
    // Asks FixedUpdate for the payout; isRaceOver then records that it was made.
    bool EndStopGroundTouched = false;
    bool isRaceOver = false;
    bool raceStartRequested = false;  // the start routine has begun (by any caller)
    // The player's place is this count plus one, read at the moment of the payout.
    int AiReachedBeforePlayer = 0;
    // Stays -1 until the payout sets the finishing place.
    int MyPosition = -1;
    int TotalEarning = 0;
    bool speedBoostActive = false;
    float speedBoostElapsedTime = 0;

    int RunHash = 0, ClimbHash = 0, FlyHash = 0, SwimHash = 0, AttackHash = 0;

    // IsStart skips the effect, the wait and the sound. ButtonClicked may be null when no button
    // caused the switch.
    void SetupRunner(RunnerType runnerTypeX, bool IsStart, SelectionButtonData* ButtonClicked);
    engine::Routine StartRunner_Process();
    void StartRunner();

    void ChangeGroundType(RunnerGroundType ground) override;
    void TryDestroyRoadBlock(RoadBlockRemoveScript& block) override;
    void ActivateFinishCase();

    void AddNewValue(int NewTotalValue);
    void AddSpeedBoost();
    void ResetSpeedBoost();
    void AddTemporarySpeedBoost(RunnerType type);
    void SetDrone(int id);
    void ShowDrone();

    void PauseRunner();
    void ResumeRunner();
    void EnableCamera();
    void DisableCamera();
    void HideSelectionBtns();
    void ShowSelectionBtns();
    RunnerType GetCurrentRunnerType() const;

    void StopPlayer();
    void ActivatePlayerIcon(bool active);
    // The first button that holds the form, or null, which SetupRunner accepts.
    SelectionButtonData* GetSelectionButton(RunnerType type) const;
    void PlayAttackAnimation();

    // Steps of the scene set-up, public for the tests.
    void SetupButtons();
    // Not a plain query: a true result also raises isRandomizing and randomizingBtns.
    bool ShowRandomizerOnBtn(int btnIndex, int missionIndex);
    void SetupRunnerController();
    void ShowTutorialOnBtn();
    void CheckRaceFinished();
    static AiLevel SetupAiLevel(int displayLevel);

    void Awake() override;
    void Start() override;
    void Update() override;
    void FixedUpdate() override;
    void OnDestroy() override;

private:
    engine::Routine SetupRunner_Process(engine::Ref<RunnerData> oldRunner, bool IsStart);
    void ApplyAutopilot();
    bool TapForm(int index, std::string* error);
};

}  // namespace shiftrace
