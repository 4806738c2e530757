#pragma once
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/animation.h"
#include "engine/json_fields.h"
#include "engine/math.h"
#include "engine/object.h"
#include "engine/render.h"
#include "game/flow/forms.h"

namespace engine {
class Random;
class Runtime;
}

namespace shiftrace {

// Content limits: forward, climbing and flying speeds, the fall speed and the label's height above a runner.
inline constexpr double kMaxRunnerSpeed = 100;
inline constexpr double kMaxDropFallSpeed = 5000;
inline constexpr double kMaxIconHeight = 20;
// Longest display name a form button's caption fits.
inline constexpr std::size_t kMaxDisplayNameLength = 16;

// Field rule: a form's display name, one short word or two a player reads under its button.
struct DisplayNameRule {
    std::string operator()(const std::string& name) const;
};

// Speeds in world units per second.
struct RunnerMoveSpeedInfo {
    float Road = 0;
    float UpwardsSlope = 0;
    float DownwardsSlope = 0;
    float Water = 0;
    float Sand = 0;
    float Snow = 0;
    float BridgeTree = 0;
    float RockClimbWall = 0;      // also the climbing speed of a climbing form
    float LogToGoUnder = 0;
    float WoodBlocksToBreak = 0;
    float HeliBridge = 0;         // the flying form's upward speed, never a forward speed
    float Glider = 0;             // the gliding form's forward speed while gliding

    // Forward speed on a terrain: the field named like it; HeliBridge and unknown values give Road.
    float SpeedFor(RunnerGroundType ground) const;

    template <class V>
    void Fields(V& v) {
        v("Road", Road, engine::InRange(0, kMaxRunnerSpeed));
        v("UpwardsSlope", UpwardsSlope, engine::InRange(0, kMaxRunnerSpeed));
        v("DownwardsSlope", DownwardsSlope, engine::InRange(0, kMaxRunnerSpeed));
        v("Water", Water, engine::InRange(0, kMaxRunnerSpeed));
        v("Sand", Sand, engine::InRange(0, kMaxRunnerSpeed));
        v("Snow", Snow, engine::InRange(0, kMaxRunnerSpeed));
        v("BridgeTree", BridgeTree, engine::InRange(0, kMaxRunnerSpeed));
        v("RockClimbWall", RockClimbWall, engine::InRange(0, kMaxRunnerSpeed));
        v("LogToGoUnder", LogToGoUnder, engine::InRange(0, kMaxRunnerSpeed));
        v("WoodBlocksToBreak", WoodBlocksToBreak, engine::InRange(0, kMaxRunnerSpeed));
        v("HeliBridge", HeliBridge, engine::InRange(0, kMaxRunnerSpeed));
        v("Glider", Glider, engine::InRange(0, kMaxRunnerSpeed));
    }
};

// RGBA in 0..1 as an asset field.
struct ColorAsset {
    float r = 1, g = 1, b = 1, a = 1;
    engine::Color ToColor() const { return {r, g, b, a}; }
    template <class V>
    void Fields(V& v) {
        v("r", r);
        v("g", g);
        v("b", b);
        v("a", a);
    }
};

// One form's configuration asset ("Runners/<FormName>", e.g. "Runners/Flash", "Runners/_Miles").
struct RunnerDataScriptable {
    RunnerType TypeIs = RunnerType::_Miles;
    std::vector<RunnerGroundType> BestFor;
    std::vector<RunnerGroundType> canNotPass;
    RunnerMoveSpeedInfo MoveSpeed;
    float DropFallSpeed = 0;
    float iconHeight = 2;
    // How the form shows in buttons: body colour and a one-letter label.
    ColorAsset displayColor;
    std::string label;
    // The name a player reads for the form; the form's enumeration name never reaches the screen.
    std::string displayName;

    // Linear search, first match.
    bool IsBestFor(RunnerGroundType ground) const;
    bool CanPass(RunnerGroundType ground) const;

    template <class V>
    void Fields(V& v) {
        v("TypeIs", TypeIs, KnownRunnerType{});
        v("BestFor", BestFor, KnownGroundTypes{});
        v("canNotPass", canNotPass, KnownGroundTypes{});
        v("MoveSpeed", MoveSpeed);
        v("DropFallSpeed", DropFallSpeed, engine::Positive(kMaxDropFallSpeed));
        v("iconHeight", iconHeight, engine::InRange(0, kMaxIconHeight));
        v("displayColor", displayColor);
        v("label", label);
        v("displayName", displayName, DisplayNameRule{});
    }

    // displayName, or the label for a form without one.
    const std::string& ShownName() const { return displayName.empty() ? label : displayName; }
};

// The opponents' choice among a level's forms (null entries never count). First: the first form best on
// `ground`, -1 when none is. Passable: uniform among the forms that can cross `ground` -- the same
// distribution as drawing again until one can, but it ends even for a set without any, giving -1 then.
int FirstBestRunner(std::span<const RunnerDataScriptable* const> forms, RunnerGroundType ground);
int PickPassableRunner(std::span<const RunnerDataScriptable* const> forms, RunnerGroundType ground,
                       engine::Random& random);

// Resource path of a form's asset: "Runners/Flash".
std::string RunnerDataPath(RunnerType type);

// Process-wide cache of the form assets, loaded on first use through engine resources.
class RunnerDataLibrary {
public:
    // The form's asset, or null when its file is missing or unreadable (the reason goes to the console once).
    const RunnerDataScriptable* Get(RunnerType type);
    // Shorthand on the current runtime's library.
    static RunnerDataLibrary& Current();

private:
    struct Entry {
        RunnerType type;
        bool loaded = false;
        std::optional<RunnerDataScriptable> data;
    };
    std::deque<Entry> entries_;  // handed-out pointers stay valid as forms are added
};

// What a runner model needs from the meta mode's hero record (its upgrade level and current looks).
class HeroModelRecord {
public:
    virtual ~HeroModelRecord() = default;
    virtual int UpgradeLevel() const = 0;
    // The body colour of the hero's current level; none keeps the renderer as it is.
    virtual std::optional<engine::Color> CurrentSkin() const = 0;
    // The extra item's colour at the current level; none when the hero has no extra item.
    virtual std::optional<engine::Color> CurrentUniqueItem() const = 0;
};

// Where a form model finds the hero record of its form. The meta mode installs the lookup once per process;
// without one, or for a form without a hero, a model carries none and runs without an upgrade.
using HeroRecordLookup = std::function<const HeroModelRecord*(RunnerType)>;
void SetHeroRecordLookup(HeroRecordLookup lookup);
const HeroModelRecord* FindHeroRecord(RunnerType type);

// Animation flag names and their hashes.
struct RunnerAnimationIds {
    static constexpr std::string_view Run = "Run";
    static constexpr std::string_view Climb = "Climb";
    static constexpr std::string_view Fly = "Fly";
    static constexpr std::string_view Swim = "Swim";
    static constexpr std::string_view Attack = "Attack";
    static int RunId() { return engine::Animator::StringToHash(Run); }
    static int ClimbId() { return engine::Animator::StringToHash(Climb); }
    static int FlyId() { return engine::Animator::StringToHash(Fly); }
    static int SwimId() { return engine::Animator::StringToHash(Swim); }
};

// One form model of a runner; every runner carries one per form and exactly one is active.
class RunnerData : public engine::Component {
public:
    const RunnerDataScriptable* DataToUse = nullptr;
    engine::Ref<engine::Animator> CharacterAnimator;
    engine::Ref<engine::GameObject> runnerPFX;
    engine::Ref<engine::GameObject> runnerSFX;
    bool sfxMuted = false;
    int lastID = 0;
    // Owned by the meta mode; outlives every race.
    const HeroModelRecord* modelData = nullptr;
    engine::Ref<engine::ShapeRenderer> skin;
    engine::Ref<engine::ShapeRenderer> uniqueItem;
    engine::Ref<engine::GameObject> ekMachli;
    engine::Ref<engine::GameObject> danda;
    engine::Ref<engine::BlendShapes> chadar;
    bool menuSpeedBoost = false;

    void Running(bool value);
    void Climbing(bool value);
    void Swimming(bool value);
    void FlyOrFall(bool value);
    // Opens or closes the cape by one step of 10 (0..100).
    void Gliding(bool gliding);
    void Attacking();

    void SetAnimationBool(int id);
    void ResetParameter(int id);
    void ResetAllParameters();
    bool HaveThisParameter(int id) const;
    void ToggleFish(bool show);

    void ShowRunnerPFX(bool isFast);
    void PlayRunnerSFX(bool isFast);
    void UpdateSkin();
    void DisableAnimator();
    void EnableAnimator();

    // 1 + L / 10 with L = menu boost + hero upgrade level; exactly 1 when L is 0.
    float UpgradeFactor() const;
    RunnerType TypeIs() const { return DataToUse ? DataToUse->TypeIs : RunnerType::_Miles; }
    bool IsBestFor(RunnerGroundType ground) const { return DataToUse && DataToUse->IsBestFor(ground); }
};

// Adds the flags "Run", "Climb", "Fly", "Swim" and the states the runner code plays ("Idle" default,
// "Run", "Climb", "Fly", "Swim", "Attack") to a bare animator, for models built in code.
void ConfigureRunnerAnimator(engine::Animator& animator);

}  // namespace shiftrace
