/*
 * Supplies what a form is and how its model looks. RunnerDataLibrary loads each form's record on
 * first request and keeps it, and the two pick functions choose among such records for a terrain.
 * RunnerData drives one model: the movement methods go through SetAnimationBool, which keeps at
 * most one flag set and remembers it in lastID. ConfigureRunnerAnimator builds the state graph
 * those flags steer.
 */
#include "game/race/runner_data.h"

#include <fmt/format.h>

#include <algorithm>

#include "engine/random.h"
#include "engine/resources.h"
#include "engine/runtime.h"

namespace shiftrace {

// Road's speed is also the fallback, used for HeliBridge and for values outside the enumeration.
float RunnerMoveSpeedInfo::SpeedFor(RunnerGroundType ground) const {
    switch (ground) {
        case RunnerGroundType::UpwardsSlope: return UpwardsSlope;
        case RunnerGroundType::DownwardsSlope: return DownwardsSlope;
        case RunnerGroundType::Water: return Water;
        case RunnerGroundType::Sand: return Sand;
        case RunnerGroundType::Snow: return Snow;
        case RunnerGroundType::BridgeTree: return BridgeTree;
        case RunnerGroundType::RockClimbWall: return RockClimbWall;
        case RunnerGroundType::LogToGoUnder: return LogToGoUnder;
        case RunnerGroundType::WoodBlocksToBreak: return WoodBlocksToBreak;
        case RunnerGroundType::Road:
        case RunnerGroundType::HeliBridge: break;
    }
    return Road;
}

// A name of exactly kMaxDisplayNameLength is accepted. The length is size(), which counts bytes,
// so an accented letter in UTF-8 uses up more than one.
std::string DisplayNameRule::operator()(const std::string& name) const {
    if (name.size() > kMaxDisplayNameLength)
        return fmt::format("\"{}\" is longer than {} characters", name, kMaxDisplayNameLength);
    return {};
}

bool RunnerDataScriptable::IsBestFor(RunnerGroundType ground) const {
    return std::find(BestFor.begin(), BestFor.end(), ground) != BestFor.end();
}

// The list names the exceptions, so a form with an empty canNotPass can cross every terrain.
bool RunnerDataScriptable::CanPass(RunnerGroundType ground) const {
    return std::find(canNotPass.begin(), canNotPass.end(), ground) == canNotPass.end();
}

// The order of `forms` settles ties. Null entries are skipped but still counted, so the result
// indexes the caller's own list; -1 means no form is best.
int FirstBestRunner(std::span<const RunnerDataScriptable* const> forms, RunnerGroundType ground) {
    for (std::size_t i = 0; i < forms.size(); ++i)
        if (forms[i] && forms[i]->IsBestFor(ground)) return static_cast<int>(i);
    return -1;
}

// Counts the passable forms, draws one of them, then walks the list again to find it, giving each
// an equal chance. With four forms of which 0 and 3 can pass, the draw is 0 or 1; a 1 steps over
// form 0 and returns 3. The result is an index into `forms`, null entries included.
int PickPassableRunner(std::span<const RunnerDataScriptable* const> forms, RunnerGroundType ground,
                       engine::Random& random) {
    int passable = 0;
    for (const RunnerDataScriptable* f : forms)
        if (f && f->CanPass(ground)) ++passable;
    // Leaves before the draw, so a terrain nobody can pass takes no number from the generator and
    // never asks it for an empty range.
    if (passable == 0) return -1;
    int nth = random.Range(0, passable);
    for (std::size_t i = 0; i < forms.size(); ++i) {
        if (!forms[i] || !forms[i]->CanPass(ground)) continue;
        if (nth-- == 0) return static_cast<int>(i);
    }
    return -1;
}

// A form without a name uses its number, so a type with value 42 and no name gives "Runners/42".
std::string RunnerDataPath(RunnerType type) {
    std::string_view name = RunnerTypeName(type);
    if (name.empty()) return fmt::format("Runners/{}", static_cast<int>(type));
    return fmt::format("Runners/{}", name);
}

namespace {
struct HeroRecordSource {
    HeroRecordLookup lookup;
};
}  // namespace

// Needs a current Runtime, which holds the lookup; a later call replaces the earlier one.
void SetHeroRecordLookup(HeroRecordLookup lookup) {
    engine::Runtime::Current().Static<HeroRecordSource>().lookup = std::move(lookup);
}

// Gives null when there is no Runtime, when no lookup was set, or when the lookup itself returns
// null, so callers must handle null.
const HeroModelRecord* FindHeroRecord(RunnerType type) {
    if (!engine::Runtime::HasCurrent()) return nullptr;
    const HeroRecordLookup& lookup = engine::Runtime::Current().Static<HeroRecordSource>().lookup;
    return lookup ? lookup(type) : nullptr;
}

RunnerDataLibrary& RunnerDataLibrary::Current() { return engine::Runtime::Current().Static<RunnerDataLibrary>(); }

// Returns null for a form whose file is unreadable or names another form.
const RunnerDataScriptable* RunnerDataLibrary::Get(RunnerType type) {
    auto it = std::find_if(entries_.begin(), entries_.end(), [type](const Entry& e) { return e.type == type; });
    if (it == entries_.end()) {
        entries_.push_back(Entry{type, false, std::nullopt});
        it = entries_.end() - 1;
    }
    if (!it->loaded) {
        // Set before the attempt, so a failing file is read and logged once; later calls return
        // null without trying again.
        it->loaded = true;
        auto& rt = engine::Runtime::Current();
        const std::string path = RunnerDataPath(type);
        RunnerDataScriptable data;
        if (engine::JsonResult r = rt.resources().LoadInto(path, data); !r) {
            rt.console().Write(engine::LogLevel::Error, fmt::format("RunnerData: {}: {}", path, r.error));
        } else if (data.TypeIs != type) {
            // A copied file left with the wrong form would silently give one form another's speeds.
            rt.console().Write(engine::LogLevel::Error,
                               fmt::format("RunnerData: {}: TypeIs {} does not match", path,
                                           static_cast<int>(data.TypeIs)));
        } else {
            it->data = std::move(data);
        }
    }
    return it->data ? &*it->data : nullptr;
}

// ---- RunnerData ----

void RunnerData::Running(bool value) {
    if (value) SetAnimationBool(RunnerAnimationIds::RunId());
}

void RunnerData::Climbing(bool value) {
    if (value) SetAnimationBool(RunnerAnimationIds::ClimbId());
}

void RunnerData::Swimming(bool value) {
    if (!value) return;
    SetAnimationBool(RunnerAnimationIds::SwimId());
    // Must follow SetAnimationBool, whose reset hides the fish props.
    ToggleFish(true);
}

void RunnerData::FlyOrFall(bool value) {
    if (value) SetAnimationBool(RunnerAnimationIds::FlyId());
}

// Moves the weight by 10 per call within 0 to 100, so opening from 0 takes ten calls. The caller
// must keep calling with false for the cape to close again.
void RunnerData::Gliding(bool gliding) {
    engine::BlendShapes* cape = chadar.Get();
    if (!cape || cape->blendShapeCount() == 0) return;
    const float w = std::clamp(cape->GetBlendShapeWeight(0) + (gliding ? 10.f : -10.f), 0.f, 100.f);
    cape->SetBlendShapeWeight(0, w);
}

void RunnerData::Attacking() {
    if (engine::Animator* a = CharacterAnimator.Get()) a->Play(RunnerAnimationIds::Attack);
}

// Clears all the flags before setting the new one, so two movements are never set together. lastID
// is recorded only if the animator took the flag; a call made while it is disabled is therefore
// tried again the next time.
void RunnerData::SetAnimationBool(int id) {
    if (id == lastID) return;
    ResetAllParameters();
    engine::Animator* a = CharacterAnimator.Get();
    if (a && a->isActiveAndEnabled()) {
        a->SetBool(id, true);
        lastID = id;
    }
}

void RunnerData::ResetParameter(int id) {
    if (HaveThisParameter(id)) CharacterAnimator.Get()->SetBool(id, false);
}

void RunnerData::ResetAllParameters() {
    lastID = 0;
    ToggleFish(false);
    ResetParameter(RunnerAnimationIds::RunId());
    ResetParameter(RunnerAnimationIds::ClimbId());
    ResetParameter(RunnerAnimationIds::FlyId());
    ResetParameter(RunnerAnimationIds::SwimId());
}

// Also false for a disabled or inactive animator, which lets ResetParameter use the animator
// without a null test of its own.
bool RunnerData::HaveThisParameter(int id) const {
    const engine::Animator* a = CharacterAnimator.Get();
    if (!a || !a->isActiveAndEnabled()) return false;
    return a->HasParameter(id);
}

void RunnerData::ToggleFish(bool show) {
    if (engine::GameObject* fish = ekMachli.Get()) fish->SetActive(show);
    if (engine::GameObject* stick = danda.Get()) stick->SetActive(show);
}

void RunnerData::ShowRunnerPFX(bool isFast) {
    if (engine::GameObject* fx = runnerPFX.Get()) fx->SetActive(isFast);
}

// sfxMuted wins over isFast, so a muted model stays silent however often this is called.
void RunnerData::PlayRunnerSFX(bool isFast) {
    if (engine::GameObject* s = runnerSFX.Get()) s->SetActive(isFast && !sfxMuted);
}

// A missing record or an absent colour leaves the renderer's present colour alone.
void RunnerData::UpdateSkin() {
    if (!modelData) return;
    if (engine::ShapeRenderer* r = skin.Get())
        if (auto c = modelData->CurrentSkin()) r->color = *c;
    if (engine::ShapeRenderer* r = uniqueItem.Get())
        if (auto c = modelData->CurrentUniqueItem()) r->color = *c;
}

void RunnerData::DisableAnimator() {
    if (engine::Animator* a = CharacterAnimator.Get()) a->SetEnabled(false);
}

void RunnerData::EnableAnimator() {
    if (engine::Animator* a = CharacterAnimator.Get()) a->SetEnabled(true);
}

// Each level adds a tenth, and the menu boost counts as one level: upgrade level 3 with the boost
// gives 1.4. Totals below 1 give a neutral factor of 1.
float RunnerData::UpgradeFactor() const {
    const int level = (menuSpeedBoost ? 1 : 0) + (modelData ? modelData->UpgradeLevel() : 0);
    if (level < 1) return 1.f;
    return 1.f + static_cast<float>(level) / 10.f;
}

// Each flag leads from any state to the state of the same name, and clearing it leads back to
// Idle, so the names in RunnerAnimationIds must match the state names. No transition leads into
// Attack; RunnerData::Attacking plays it directly.
void ConfigureRunnerAnimator(engine::Animator& animator) {
    animator.AddState("Idle");
    animator.AddState("Run");
    animator.AddState("Climb");
    animator.AddState("Fly");
    animator.AddState("Swim");
    animator.AddState("Attack", 0.6f, false);
    for (std::string_view flag : {RunnerAnimationIds::Run, RunnerAnimationIds::Climb, RunnerAnimationIds::Fly,
                                  RunnerAnimationIds::Swim}) {
        animator.AddBool(std::string(flag));
        animator.AddAnyStateTransition(flag).If(flag);
        animator.AddTransition(flag, "Idle").IfNot(flag);
    }
    // After an attack the model returns to whatever its flags say (Idle when none).
    animator.AddTransition("Attack", "Idle").AfterExitTime(1);
}

}  // namespace shiftrace
