#pragma once
#include <string>
#include <string_view>

#include "engine/runtime.h"

namespace shiftrace {

// The player's stored progress: level counter, display level and the coin balance. One per process, made in
// the start-up scene and kept across scene loads. Every value is written to the settings store at once.
class GameDataHandler : public engine::Component, public engine::SharedInstance<GameDataHandler> {
public:
    static constexpr int TOTAL_LEVELS = 29;
    // Level counter value from which templates are drawn at random.
    static constexpr int RANDOM_LEVELS_FROM = TOTAL_LEVELS + 1;

    static GameDataHandler* instance() { return Instance(); }

    int CurrentLevelNumber = -1;  // mirror of "_Level"; -1 until the start-up load
    int CurrentCash = 0;          // the balance as last read from "Cash_"
    int StartingCash = 100;       // balance of the first run; configured by "Game/GameDataHandler"

    // The template number to play now (1..29): the counter, or in random-level mode a held draw in 3..29.
    // 0 when the counter is below 1 and names no template.
    int GetCurrentLevel();
    // After a won race: raises the display number (it stops at the largest int) and moves the counter on (or
    // drops the held draw).
    void GotoNextLevel();
    void SetCurrentLevel(int levelIndex);

    int DisplayLevelNumber() const;
    void SetDisplayLevelNumber(int value);
    bool RandomLevels() const { return CurrentLevelNumber >= RANDOM_LEVELS_FROM; }

    // Sums stop at the ends of the int range instead of wrapping. Each change is traced as a `coins` record
    // with its reason ("race", "upgrade" ...), so a ledger of the trace adds up to the stored balance.
    void AddCashValue(int amount, std::string_view reason = {});
    // No check: callers that must not overdraw use CheckAndSubCashValue.
    void SubCashValue(int amount, std::string_view reason = {});
    bool CheckAndSubCashValue(int amount, std::string_view reason = {});
    int GetCashValue();
    std::string GetFormattedCurrencyAmount();  // "999", "1.5K", "2.1B"

    void ExitGame();

    // The template held for random-level mode, one per process; -1 when none is drawn yet.
    static int& CurrentRandomLevel();

    void Awake() override;

    // The configured fields, as the asset lists them.
    template <class V>
    void Fields(V& v) {
        v("StartingCash", StartingCash);
    }

private:
    void SetCash(int value);
    void TraceCoins(long long amount, std::string_view reason);
};

}  // namespace shiftrace
