/*
 * Checks how the player's level counter, display number and cash are kept, both in the handler's
 * fields and in the stored preferences. Tests prepare the store if they need earlier progress,
 * make a handler on it, act on the handler and then compare both sides. Replacing the runtime
 * stands for a new process: it drops the shared handler and the held random level, while progress
 * comes back only through a store file or values written again. The last part covers how balances
 * are shortened for display.
 */
#include <gtest/gtest.h>

#include <climits>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "engine/player_prefs.h"
#include "game/feedback/general_utilities.h"
#include "game/flow/game_data_handler.h"
#include "game/flow/mission_data_manager.h"
#include "tests/support/engine_fixture.h"
#include "tests/support/run_binary.h"

using namespace engine;
using shiftrace::GameDataHandler;
using shiftrace::GeneralUtilities;
using shiftrace::MissionDataManager;
using shiftrace::testing::EngineTest;

namespace {

class FlowProgressTest : public EngineTest {
protected:
    // A handler made as the start-up scene makes it, on whatever the store holds now.
    GameDataHandler* Make(int startingCash = 750) {
        // StartingCash is assigned while the build scope is still open, so the handler's start-up
        // code reads this value and not its default. Assigned after the scope, it would come too
        // late for the first balance.
        Runtime::BuildScope scope(*rt);
        auto* handler = rt->CreateObject("GameDataHandler")->AddComponent<GameDataHandler>();
        handler->StartingCash = startingCash;
        return handler;
    }
    // The store as an earlier launch that got as far as `level` left it.
    void StoreProgress(int level, int display, int cash) {
        // Marks the store as already initialised. Without this flag a handler would treat it as a
        // first launch and write its starting values over the three below, so call this before
        // Make.
        PlayerPrefs::SetInt("IniSystemsValues", 1);
        PlayerPrefs::SetInt("_Level", level);
        PlayerPrefs::SetInt("DisplayLevelNumber", display);
        PlayerPrefs::SetInt("Cash_", cash);
    }
};

TEST_F(FlowProgressTest, FirstLaunchStoresStartingValuesAndALaterLaunchKeepsTheStore) {
    shiftrace::testing::TempDir dir;
    rt->OpenStore(dir / "settings.sqlite");
    GameDataHandler* first = Make(750);
    EXPECT_EQ(GameDataHandler::instance(), first);
    EXPECT_EQ(first->GetCashValue(), 750);
    EXPECT_EQ(first->CurrentLevelNumber, 1);
    EXPECT_EQ(first->DisplayLevelNumber(), 1);
    EXPECT_EQ(first->GetCurrentLevel(), 1);
    EXPECT_EQ(PlayerPrefs::GetInt("IniSystemsValues"), 1);
    EXPECT_EQ(PlayerPrefs::GetInt("_Level"), 1);
    EXPECT_EQ(PlayerPrefs::GetInt("Cash_"), 750);
    EXPECT_FALSE(PlayerPrefs::HasKey("DisplayLevelNumber"));  // read with its default until the first win
    first->SetCurrentLevel(12);
    // 750 - 790 leaves -40, a negative balance that must also survive the relaunch.
    first->SubCashValue(790);
    first->SetDisplayLevelNumber(15);

    // A new process on the same store: progress is read back, not reset, whatever StartingCash says now.
    rt.reset();
    // The old runtime is gone before the new one opens the same file, so whatever the new handler
    // knows has come from the store.
    rt = std::make_unique<Runtime>();
    rt->OpenStore(dir / "settings.sqlite");
    // A starting cash of 9999 would show up at once in the balance if the handler reset the stored
    // progress.
    GameDataHandler* later = Make(9999);
    EXPECT_EQ(later->CurrentLevelNumber, 12);
    EXPECT_EQ(later->CurrentCash, -40);
    EXPECT_EQ(later->GetCurrentLevel(), 12);
    EXPECT_EQ(later->DisplayLevelNumber(), 15);
    EXPECT_EQ(PlayerPrefs::GetInt("Cash_"), -40);
}

TEST_F(FlowProgressTest, TheFirstHandlerStaysTheSharedOneAndSurvivesSceneLoads) {
    rt->RegisterScene(0, "A", {});
    rt->RegisterScene(1, "B", {});
    rt->LoadScene(0);
    rt->ApplyPendingLoads();
    GameDataHandler* first = Make();
    GameDataHandler* second = Make();
    EXPECT_EQ(GameDataHandler::instance(), first);
    // The load is only requested here and takes effect in the following frame. The handler lives
    // in the persistent scene, so replacing scene A leaves it alone.
    rt->LoadScene(1);
    Frames(1);
    ASSERT_EQ(GameDataHandler::instance(), first);
    EXPECT_EQ(first->gameObject().scene(), rt->Scenes().front().get());  // the persistent scene
    (void)second;
}

TEST_F(FlowProgressTest, CounterReachesRandomModeAfterTemplate29AndHoldsEachDrawUntilTheNextWin) {
    StoreProgress(29, 29, 0);
    GameDataHandler* data = Make();
    EXPECT_FALSE(data->RandomLevels());
    EXPECT_EQ(data->GetCurrentLevel(), 29);
    // Template 29 is the last one. The win moves the counter to 30, and from there on the level to
    // play is drawn instead of read from the counter.
    data->GotoNextLevel();
    EXPECT_EQ(data->CurrentLevelNumber, 30);
    EXPECT_EQ(PlayerPrefs::GetInt("_Level"), 30);
    EXPECT_EQ(data->DisplayLevelNumber(), 30);
    EXPECT_EQ(PlayerPrefs::GetInt("DisplayLevelNumber"), 30);
    EXPECT_TRUE(data->RandomLevels());

    const int drawn = data->GetCurrentLevel();
    EXPECT_GE(drawn, 3);
    EXPECT_LE(drawn, 29);
    for (int i = 0; i < 20; ++i) ASSERT_EQ(data->GetCurrentLevel(), drawn);  // a restart replays it
    EXPECT_EQ(GameDataHandler::CurrentRandomLevel(), drawn);

    // A win in random mode leaves the counter, raises the display number and drops the draw.
    data->GotoNextLevel();
    // In random mode the counter stays at 30 while the display number goes from 30 to 31. The -1
    // means that no draw is held, so the next GetCurrentLevel makes a new one.
    EXPECT_EQ(data->CurrentLevelNumber, 30);
    EXPECT_EQ(PlayerPrefs::GetInt("_Level"), 30);
    EXPECT_EQ(data->DisplayLevelNumber(), 31);
    EXPECT_EQ(GameDataHandler::CurrentRandomLevel(), -1);
    EXPECT_GE(data->GetCurrentLevel(), 3);

    // The draw belongs to the process: a second handler sees it, a new process draws afresh.
    const int held = data->GetCurrentLevel();
    EXPECT_EQ(Make()->GetCurrentLevel(), held);
    rt.reset();
    rt = std::make_unique<Runtime>();
    EXPECT_EQ(GameDataHandler::CurrentRandomLevel(), -1);
}

TEST_F(FlowProgressTest, RandomDrawsCoverTemplates3To29AndNothingElse) {
    StoreProgress(30, 40, 0);
    GameDataHandler* data = Make();
    std::set<int> seen;
    for (int i = 0; i < 3000; ++i) {
        // Writing -1 through the returned reference drops the held draw. Without it, all 3000
        // rounds would return the first number.
        GameDataHandler::CurrentRandomLevel() = -1;
        seen.insert(data->GetCurrentLevel());
    }
    // Lowest 3, highest 29 and 27 different values: 29 - 3 + 1 = 27, so no template in the range
    // is left out. With even draws each would turn up about 111 times, which makes a chance miss
    // practically impossible.
    EXPECT_EQ(*seen.begin(), 3);
    EXPECT_EQ(*seen.rbegin(), 29);
    EXPECT_EQ(seen.size(), 27u);
}

TEST_F(FlowProgressTest, CashOperationsWriteTheStoreAndOnlyTheCheckedOneRefuses) {
    GameDataHandler* data = Make(300);
    data->AddCashValue(200);
    EXPECT_EQ(PlayerPrefs::GetInt("Cash_"), 500);
    EXPECT_EQ(data->CurrentCash, 500);

    // The check is inclusive: with 500 in hand, 501 is refused and leaves the store untouched,
    // while exactly 500 is accepted and leaves 0.
    EXPECT_FALSE(data->CheckAndSubCashValue(501));
    EXPECT_EQ(PlayerPrefs::GetInt("Cash_"), 500);
    EXPECT_TRUE(data->CheckAndSubCashValue(500));
    EXPECT_EQ(PlayerPrefs::GetInt("Cash_"), 0);
    EXPECT_EQ(data->CurrentCash, 0);

    data->SubCashValue(120);  // never refuses: the balance goes below zero and is shown so
    EXPECT_EQ(data->GetCashValue(), -120);
    EXPECT_EQ(data->GetFormattedCurrencyAmount(), "-120");

    // Someone else changing the store is seen by the next read.
    PlayerPrefs::SetInt("Cash_", 42);
    // GetCashValue reads the store and refreshes CurrentCash on the way, so the field may be
    // checked only after this call.
    EXPECT_EQ(data->GetCashValue(), 42);
    EXPECT_EQ(data->CurrentCash, 42);
}

TEST_F(FlowProgressTest, CheckedSubtractionOfAHugeAmountFromANegativeBalanceRefuses) {
    // In 32-bit arithmetic -10 - INT_MAX wraps to a positive number; the check must not be fooled.
    GameDataHandler* data = Make(-10);
    // The true difference is -2147483657, just below INT_MIN. Wrapped to 32 bits it would be
    // 2147483639, which looks like plenty of cash left.
    EXPECT_FALSE(data->CheckAndSubCashValue(INT_MAX));
    EXPECT_EQ(data->GetCashValue(), -10);
}

// Stored values at the ends of the int range, as an edited or damaged store may hold them: sums stop at the
// ends, and nothing steps past them.
TEST_F(FlowProgressTest, ExtremeStoredValuesStopAtTheEndsOfTheirRange) {
    struct Case {
        const char* name;
        int level, display, cash;
        std::function<void(GameDataHandler&)> act;
        int template_;  // GetCurrentLevel() afterwards
        int displayAfter, cashAfter;
    };
    // Counters below 1 give template 0, not a negative number. Sums stop at the nearer end:
    // INT_MAX - 100 + 500 stays at INT_MAX, and 1 - INT_MIN, which is one more than 2147483648,
    // also ends at INT_MAX. The win at the highest display number still moves the counter from 5
    // to 6.
    const std::vector<Case> cases = {
        {"level counter at the minimum", INT_MIN, 4, 10, [](GameDataHandler&) {}, 0, 4, 10},
        {"level counter below 1", -7, 4, 10, [](GameDataHandler&) {}, 0, 4, 10},
        {"display number at the maximum, then a win", 5, INT_MAX, 10,
         [](GameDataHandler& d) { d.GotoNextLevel(); }, 6, INT_MAX, 10},
        {"a win's prize on a balance near the maximum", 5, 5, INT_MAX - 100,
         [](GameDataHandler& d) { d.AddCashValue(500); }, 5, 5, INT_MAX},
        {"a spend on a balance near the minimum", 5, 5, INT_MIN + 100,
         [](GameDataHandler& d) { d.SubCashValue(500); }, 5, 5, INT_MIN},
        {"a negative amount added near the minimum", 5, 5, -1,
         [](GameDataHandler& d) { d.AddCashValue(INT_MIN); }, 5, 5, INT_MIN},
        {"a negative amount spent near the maximum", 5, 5, 1,
         [](GameDataHandler& d) { d.SubCashValue(INT_MIN); }, 5, 5, INT_MAX},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case needs its own runtime, since the first handler made stays the shared one and
        // would otherwise serve the later cases.
        rt.reset();
        rt = std::make_unique<Runtime>();
        StoreProgress(c.level, c.display, c.cash);
        GameDataHandler* data = Make();
        MissionDataManager* missions;
        {
            Runtime::BuildScope scope(*rt);
            missions = rt->CreateObject("MissionDataManager")->AddComponent<MissionDataManager>();
        }
        c.act(*data);
        EXPECT_EQ(data->GetCurrentLevel(), c.template_);
        // Has to follow the action, because it takes the template number from the handler. For
        // template 0 the index is -1, even when the stored counter is INT_MIN.
        missions->SetCurrentLevel();  // steps back from the template number to an index
        EXPECT_EQ(missions->CurrentMissionIs, c.template_ - 1);
        EXPECT_EQ(data->DisplayLevelNumber(), c.displayAfter);
        EXPECT_EQ(PlayerPrefs::GetInt("Cash_"), c.cashAfter);
        EXPECT_EQ(data->CurrentCash, c.cashAfter);
    }
}

struct AmountCase {
    int balance;
    const char* coinText;
};

class FlowCoinTextTest : public FlowProgressTest, public ::testing::WithParamInterface<AmountCase> {};

TEST_P(FlowCoinTextTest, BalanceIsShownShort) {
    GameDataHandler* data = Make(GetParam().balance);
    EXPECT_EQ(data->GetFormattedCurrencyAmount(), GetParam().coinText);
}

// One decimal is kept and a half rounds up: 1050 is 1.05 thousand and reads "1.1K". The unit is
// chosen before rounding, so 999999 becomes "1000K" and not "1M". Negative balances get no unit,
// and INT_MIN shows the limited precision of a float, with its last digits rounded away.
INSTANTIATE_TEST_SUITE_P(Balances, FlowCoinTextTest,
                         ::testing::Values(AmountCase{0, "0"}, AmountCase{999, "999"}, AmountCase{1000, "1K"},
                                           AmountCase{1500, "1.5K"}, AmountCase{1050, "1.1K"},
                                           AmountCase{1250, "1.3K"}, AmountCase{1949, "1.9K"},
                                           AmountCase{999999, "1000K"}, AmountCase{1000000, "1M"},
                                           AmountCase{123456789, "123.5M"}, AmountCase{INT_MAX, "2.1B"},
                                           AmountCase{-1500, "-1500"}, AmountCase{INT_MIN, "-2147484000"}));

TEST(FlowFormattedAmountTest, ShortAmountsGoUpToTrillions) {
    struct Case {
        float amount;
        const char* text;
    };
    // 999.95 is below 1000 and so gets no unit, though it rounds to "1000". Halves move away from
    // zero on the negative side too, giving "-2.3" for -2.25. Trillions are the largest unit, so
    // 2.5e15 reads "2500T".
    for (const Case& c : {Case{500, "500"}, Case{2000000, "2M"}, Case{999.95f, "1000"}, Case{0.05f, "0.1"},
                          Case{0.04f, "0"}, Case{-2.25f, "-2.3"}, Case{1e12f, "1T"}, Case{2.5e15f, "2500T"}})
        EXPECT_EQ(GeneralUtilities::GetFormattedAmount(c.amount), c.text) << c.amount;
}

}  // namespace
