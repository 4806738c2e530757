/*
 * Plays the opponents: each one picks a form for the terrain it is on after a reaction delay, and
 * a manager spawns and commands them. A ground report starts a fresh decision; when its delay runs
 * out, the chosen form becomes current and a switch routine swaps the visible models. The manager
 * shuffles its slots on waking, SpawnAi turns them into opponents and StartAiRun sets those going,
 * so it has no effect before spawning. A freeze or a finished race holds back decisions, and a
 * freeze is ended by the timer in Update.
 */
#include "game/race/runner_ai.h"

#include <fmt/format.h>

#include <utility>

#include "engine/resources.h"
#include "game/race/road_block_remove_script.h"

namespace shiftrace {

// ---- AiLevelSetting ----

float AiLevelSetting::For(AiLevel level) const {
    switch (level) {
        case AiLevel::medium: return medium;
        case AiLevel::hard: return hard;
        // Easy also serves for any value outside the enum.
        default: return easy;
    }
}

// ---- RunnerAi ----

void RunnerAi::Awake() {
    changeTriggerId = engine::Animator::StringToHash("Change");
    breakIceTriggerId = engine::Animator::StringToHash("BreakIce_Kill");
}

void RunnerAi::SetupAi(float delay, std::span<const RunnerType> levelRunnerTypes) {
    thinkDelay = delay;
    levelRunnerDatas.clear();
    levelForms_.clear();
    for (RunnerType type : levelRunnerTypes) {
        engine::Ref<RunnerData> found;
        for (auto& model : allRunners)
            if (model && model->TypeIs() == type) found = model;  // the last match, as configured
        // Both lists grow together, even when no model matches, because SelectRunner uses an index
        // found in levelForms_ to read levelRunnerDatas. Skipping a missing form would shift every
        // later one.
        levelRunnerDatas.push_back(found);
        levelForms_.push_back(found ? found->DataToUse : nullptr);
    }
    // The start flag shows the first model without the puff or the delay.
    SetupRunnerController(miles.Get(), true);
}

void RunnerAi::SetupRunnerController(RunnerData* model, bool isStart) {
    // Asking for the form already in use does nothing, so no puff or animation plays for it.
    if (!model || currentRunner.Get() == model) return;
    engine::Ref<RunnerData> oldModel = currentRunner;
    // The new form counts at once for speed and decisions, although the old model stays visible
    // until the switch routine's delay has passed.
    currentRunner = model;
    if (Runner* r = runner.Get()) r->currentRunner = currentRunner;
    StartRoutine(SwitchProcess(oldModel, currentRunner, isStart));
}

engine::Routine RunnerAi::SwitchProcess(engine::Ref<RunnerData> oldModel, engine::Ref<RunnerData> newModel,
                                        bool isStart) {
    if (!isStart) {
        if (engine::GameObject* puff = ChangePuffObject.Get()) {
            // Activating an object that is already active changes nothing, so it is turned off
            // first to restart a puff left over from the previous switch.
            puff->SetActive(false);
            puff->SetActive(true);
        }
        if (engine::Animator* anim = ChangeAnimator.Get()) {
            anim->SetEnabled(true);
            anim->SetTrigger(changeTriggerId);
        }
        co_await engine::WaitSeconds{kSetupDelay};
    }
    // A later switch back to the old model may already be active again; it must stay visible then.
    if (RunnerData* old = oldModel.Get(); old && old != currentRunner.Get()) old->gameObject().SetActive(false);
    // Only the model that is still current is shown. If A changes to B and then to C within the
    // delay, the first routine hides A but does not show B, and the second shows C.
    if (RunnerData* now = newModel.Get(); now && now == currentRunner.Get()) now->gameObject().SetActive(true);
}

void RunnerAi::StartAiRunner() {
    if (Runner* r = runner.Get()) r->canMove = true;
    if (RunnerData* model = currentRunner.Get()) model->Running(true);
    // The first decision is requested here, since the opponent may stand on terrain whose report
    // came earlier.
    SwitchRunner();
}

void RunnerAi::ChangeGroundType(RunnerGroundType ground) {
    currentGroundType = ground;
    if (Runner* r = runner.Get()) r->currentGroundType = ground;
    SwitchRunner();
}

void RunnerAi::SwitchRunner() {
    if (raceFinished || freezeActive) return;
    // At most one decision is pending. With a think delay of 0.5 s and terrain changes at 0 and
    // 0.3 s, the only decision falls at 0.8 s.
    if (switchRunner) StopRoutine(switchRunner);
    switchRunner = StartRoutine(SelectRunner());
}

engine::Routine RunnerAi::SelectRunner() {
    co_await engine::WaitRealSeconds{thinkDelay};
    // A decision that was already waiting when the opponent crossed the finish never lands.
    if (freezeActive || raceFinished) co_return;
    // The terrain is read after the wait, so the choice fits where the opponent is now.
    const int best = FirstBestRunner(levelForms_, currentGroundType);
    if (best >= 0) {
        SetupRunnerController(levelRunnerDatas[static_cast<std::size_t>(best)].Get(), false);
        co_return;
    }
    // No form of the set can cross this terrain: a set the levels never use; the opponent keeps its form.
    const int pick = PickPassableRunner(levelForms_, currentGroundType, runtime().random());
    if (pick >= 0) SetupRunnerController(levelRunnerDatas[static_cast<std::size_t>(pick)].Get(), false);
}

void RunnerAi::TryDestroyRoadBlock(RoadBlockRemoveScript& block) {
    const RunnerType form = CurrentRunnerType();
    // Other forms leave the block standing. The IsRemoved test keeps the attack animation from
    // playing again for a block that is already broken.
    if ((form == RunnerType::Thing || form == RunnerType::Thanos) && !block.IsRemoved()) {
        block.Remove();
        PlayAttackAnimation();
    }
}

void RunnerAi::Freeze() {
    freezeActive = true;
    if (engine::GameObject* ice = freezePfx.Get()) ice->SetActive(true);
    // A second freeze restarts the timer: with a freezeTime of 3 s, freezing again after 2 s makes
    // 5 s in all.
    freezeElapsedTime = 0;
    PauseRunner();
}

void RunnerAi::UnFreeze() {
    // The flag must be cleared before ResumeRunner, whose call to SwitchRunner would otherwise
    // return without a decision.
    freezeActive = false;
    if (engine::GameObject* ice = freezePfx.Get()) ice->SetActive(false);
    ResumeRunner();
    if (engine::Animator* anim = freezeAnimator.Get()) anim->SetTrigger(breakIceTriggerId);
}

void RunnerAi::Update() {
    if (!freezeActive) return;
    freezeElapsedTime += engine::Time::deltaTime();
    if (freezeElapsedTime >= freezeTime) UnFreeze();
}

void RunnerAi::PauseRunner() {
    // All models are stopped, not just the current one, because a switch already under way may
    // reveal another model during the pause.
    for (auto& model : allRunners)
        if (model) model->DisableAnimator();
    if (Runner* r = runner.Get()) r->canMove = false;
}

void RunnerAi::ResumeRunner() {
    for (auto& model : allRunners)
        if (model) model->EnableAnimator();
    if (Runner* r = runner.Get()) r->canMove = true;
    // A decision that came due during a freeze was dropped, so a new one is requested for the
    // present terrain.
    SwitchRunner();
}

void RunnerAi::StartupAi() { SetupRunnerController(miles.Get(), false); }

void RunnerAi::PlayAttackAnimation() {
    if (RunnerData* model = currentRunner.Get()) model->Attacking();
}

void RunnerAi::FixedUpdate() {
    Runner* r = runner.Get();
    RunnerData* model = currentRunner.Get();
    // While the runner is stopped, its form effects stay as they were.
    if (!r || !r->canMove || !model) return;
    if (model->TypeIs() == RunnerType::Batman) {
        model->Gliding(r->gliding);
        model->ShowRunnerPFX(r->gliding);
    } else {
        model->ShowRunnerPFX(model->IsBestFor(currentGroundType));
    }
}

// ---- RunnerAiManager ----

void RunnerAiManager::ShuffleSlots(std::vector<RunnerAiData>& slots, engine::Random& random) {
    // Runs from the last slot down to index 1, so three slots give i = 2 and then 1, and an empty
    // or single-slot list is left alone. A slot moves as a whole, keeping its spawn point and
    // think delays together.
    for (std::size_t i = slots.size(); i-- > 1;) {
        const auto r = static_cast<std::size_t>(random.Range(0, static_cast<int>(i)));
        std::swap(slots[i], slots[r]);
    }
}

void RunnerAiManager::Awake() {
    ClaimInstance();
    // Registering makes this manager reachable through RaceOpponents::Current for as long as it
    // lives.
    RaceOpponents::Register(*this, *this);
    ShuffleSlots(aiRunners, runtime().random());
}

std::vector<engine::Transform*> RunnerAiManager::SpawnAi(AiLevel aiLevel, std::span<const RunnerType> animalTypesInLevel) {
    std::vector<engine::Transform*> result;
    engine::Runtime& rt = runtime();
    for (std::size_t i = 0; i < aiRunners.size(); ++i) {
        const RunnerAiData& slot = aiRunners[i];
        engine::GameObject* go = rt.resources().Instantiate(opponentTemplate);
        RunnerAi* ai = go ? go->GetComponent<RunnerAi>() : nullptr;
        if (!ai) {
            rt.console().Write(engine::LogLevel::Error,
                               fmt::format("RunnerAiManager: template '{}' holds no opponent", opponentTemplate));
            if (go) engine::Destroy(go);
            // A slot that fails is skipped and the rest still spawn, so the result can be shorter
            // than the slot list, while the names keep the slot's index.
            continue;
        }
        go->name = fmt::format("RunnerAi{}", i);
        if (engine::GameObject* spawn = slot.spawnPoint.Get()) go->transform().SetPosition(spawn->transform().position());
        go->transform().SetRotation(engine::Quat::Identity());
        ai->SetupAi(slot.thinkDelay.For(aiLevel), animalTypesInLevel);
        activeAiList.emplace_back(ai);
        result.push_back(&go->transform());
    }
    return result;
}

void RunnerAiManager::StartAiRun() {
    // References to opponents that have since been destroyed read as empty and are passed over.
    for (auto& ai : activeAiList)
        if (ai) ai->StartAiRunner();
}

void RunnerAiManager::FreezeAI() {
    for (auto& ai : activeAiList)
        if (ai) ai->Freeze();
}

void RunnerAiManager::PauseRunner() {
    // Unlike a freeze, a pause starts no timer.
    for (auto& ai : activeAiList)
        if (ai) ai->PauseRunner();
}

void RunnerAiManager::ResumeRunner() {
    for (auto& ai : activeAiList)
        if (ai) ai->ResumeRunner();
}

}  // namespace shiftrace
