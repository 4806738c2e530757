#pragma once
#include <span>
#include <vector>

#include "engine/runtime.h"
#include "game/race/runner_data.h"

namespace shiftrace {

// Opponent difficulty, picked from the display level.
enum class AiLevel { easy = 0, medium = 1, hard = 2 };

// The race reaches screens and services that live outside the race code (game UI, opponents, vibration,
// camera shake) through these calls. Each is registered by its implementer when it is created; a slot reads
// as empty once its owner is destroyed, and the race checks for absence before every call.
template <class I>
class RaceSlot {
public:
    static I* Current() {
        if (!engine::Runtime::HasCurrent()) return nullptr;
        auto& h = engine::Runtime::Current().Static<Holder>();
        return h.owner.Get() ? h.impl : nullptr;
    }
    // `owner` is the component whose life the registration follows (normally the implementer itself).
    static void Register(engine::Component& owner, I& impl) {
        auto& h = engine::Runtime::Current().Static<Holder>();
        h.owner = engine::Ref<engine::Component>(&owner);
        h.impl = &impl;
    }

private:
    struct Holder {
        engine::Ref<engine::Component> owner;
        I* impl = nullptr;
    };
};

// The game UI's side of a race.
class RaceGameUi : public RaceSlot<RaceGameUi> {
public:
    virtual ~RaceGameUi() = default;
    virtual void ShowSpeedBoostBtn() = 0;
    virtual void ShowFreezeBtn() = 0;
    virtual void DisableLevelProgress() = 0;
    virtual void RaceFinished(int position) = 0;
    virtual void UpdateSpeedBoostFill(float value) = 0;
};

// The opponents of the race (their manager).
class RaceOpponents : public RaceSlot<RaceOpponents> {
public:
    virtual ~RaceOpponents() = default;
    // The opponents' runner transforms in slot order.
    virtual std::vector<engine::Transform*> SpawnAi(AiLevel aiLevel, std::span<const RunnerType> animalTypesInLevel) = 0;
    virtual void StartAiRun() = 0;
};

// The vibration manager's race pulses.
class RaceVibration : public RaceSlot<RaceVibration> {
public:
    virtual ~RaceVibration() = default;
    virtual void VibrateOnShifterChange() = 0;
    virtual void VibrateOnBreakingObstacles() = 0;
};

// The race camera's shake while the speed booster runs; ending it kills the camera transform's tweens.
class RaceCameraShake : public RaceSlot<RaceCameraShake> {
public:
    virtual ~RaceCameraShake() = default;
    virtual void ShakeOnSpeedBoost() = 0;
};

}  // namespace shiftrace
