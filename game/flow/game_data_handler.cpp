/*
 * Keeps the player's level counter, display level and coin balance, with the settings store as the
 * source of truth and the public fields as mirrors. Awake loads or seeds the store, and must run
 * before the level counter is used. Balance changes go through SetCash, which writes and reads
 * back; sums are made in long long and clamped first.
 */
#include "game/flow/game_data_handler.h"

#include <algorithm>
#include <limits>

#include "engine/player_prefs.h"
#include "game/feedback/general_utilities.h"

namespace shiftrace {

namespace {
constexpr const char* kIniSystemsValues = "IniSystemsValues";
constexpr const char* kLevel = "_Level";
constexpr const char* kCash = "Cash_";
constexpr const char* kDisplayLevelNumber = "DisplayLevelNumber";
// Random-level mode never draws the first two templates.
constexpr int kFirstRandomTemplate = 3;

// Held in memory only, so a restart in random-level mode draws anew.
struct RandomLevelSlot {
    int value = -1;
};

// Stored counters and the balance stop at the ends of the int they are kept in instead of wrapping.
int Saturated(long long value) {
    return static_cast<int>(
        std::clamp<long long>(value, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
}
}  // namespace

using engine::PlayerPrefs::GetInt;
using engine::PlayerPrefs::SetInt;

int& GameDataHandler::CurrentRandomLevel() { return engine::Runtime::Current().Static<RandomLevelSlot>().value; }

void GameDataHandler::Awake() {
    if (ClaimInstance()) engine::DontDestroyOnLoad(&gameObject());
    // This marker tells a first run from a later one; without it the starting cash would be
    // granted at every launch.
    if (GetInt(kIniSystemsValues, 0) != 0) {
        CurrentLevelNumber = GetInt(kLevel);
    } else {
        SetInt(kIniSystemsValues, 1);
        SetInt(kCash, StartingCash);
        CurrentLevelNumber = 1;
        SetInt(kLevel, 1);
    }
    CurrentCash = GetInt(kCash, 0);
}

int GameDataHandler::GetCurrentLevel() {
    // Callers step back to a template index; every counter below 1 names no template, as 0 does.
    if (CurrentLevelNumber < RANDOM_LEVELS_FROM) return std::max(CurrentLevelNumber, 0);
    int& held = CurrentRandomLevel();
    // The upper bound is exclusive, so the draw is 3 to 29. Since held is a reference, the draw is
    // kept and a retry gets the same template.
    if (held == -1) held = runtime().random().Range(kFirstRandomTemplate, RANDOM_LEVELS_FROM);
    return held;
}

void GameDataHandler::GotoNextLevel() {
    SetDisplayLevelNumber(Saturated(static_cast<long long>(DisplayLevelNumber()) + 1));
    // From 29 the counter moves to 30 and random mode begins. There it stays, and only the held
    // draw is dropped so that the next call draws again.
    if (CurrentLevelNumber < RANDOM_LEVELS_FROM)
        SetCurrentLevel(CurrentLevelNumber + 1);
    else
        CurrentRandomLevel() = -1;
}

void GameDataHandler::SetCurrentLevel(int levelIndex) {
    CurrentLevelNumber = levelIndex;
    SetInt(kLevel, levelIndex);
}

int GameDataHandler::DisplayLevelNumber() const { return GetInt(kDisplayLevelNumber, 1); }
void GameDataHandler::SetDisplayLevelNumber(int value) { SetInt(kDisplayLevelNumber, value); }

void GameDataHandler::SetCash(int value) {
    SetInt(kCash, value);
    CurrentCash = GetInt(kCash, 0);
}

void GameDataHandler::TraceCoins(long long amount, std::string_view reason) {
    const engine::Trace& trace = runtime().trace();
    if (trace.Enabled()) trace.Emit("coins", engine::TraceFields{{"amount", amount}, {"reason", reason}});
}

void GameDataHandler::AddCashValue(int amount, std::string_view reason) {
    TraceCoins(amount, reason);
    SetCash(Saturated(static_cast<long long>(GetInt(kCash, 0)) + amount));
}

void GameDataHandler::SubCashValue(int amount, std::string_view reason) {
    // Widened before negating, because the smallest int has no positive counterpart in an int.
    TraceCoins(-static_cast<long long>(amount), reason);
    SetCash(Saturated(static_cast<long long>(GetInt(kCash, 0)) - amount));
}

bool GameDataHandler::CheckAndSubCashValue(int amount, std::string_view reason) {
    const long long left = static_cast<long long>(GetInt(kCash, 0)) - amount;
    // Spending the exact balance is allowed: 100 of 100 leaves 0, while 101 returns false with
    // nothing stored or traced.
    if (left < 0) return false;
    SubCashValue(amount, reason);
    return true;
}

int GameDataHandler::GetCashValue() {
    // Refreshes the mirror too, so CurrentCash matches the store after each call.
    CurrentCash = GetInt(kCash, 0);
    return CurrentCash;
}

std::string GameDataHandler::GetFormattedCurrencyAmount() {
    // Coins stop at "B": a 32-bit balance never reaches a trillion.
    return GeneralUtilities::GetFormattedAmount(static_cast<float>(GetCashValue()), 3);
}

void GameDataHandler::ExitGame() { runtime().Quit(); }

}  // namespace shiftrace
