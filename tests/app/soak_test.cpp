// A long session through the driver: one headless launch plays 100 levels in a row on autopilot the way a
// player's evening goes: rewarded claims and no-thanks in turn, boosters used, upgrades bought, the shop and
// the meta yard visited, the app sent to the background and back, the network dropped and restored. After
// every level the stored coins must be what the trace's `coins` records add up to, and across the session the
// heap and the cost of a frame must stay flat.
#include <gtest/gtest.h>
#include <malloc.h>
#include <time.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <iostream>
#include <map>
#include <nlohmann/json.hpp>
#include <numeric>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "app/driver.h"
#include "app/options.h"
#include "engine/player_prefs.h"
#include "engine/runtime.h"
#include "engine/ui.h"
#include "game/progression/shop.h"
#include "game/progression/shop_button.h"
#include "tests/support/alloc_counter.h"
#include "tests/support/running_app.h"

#if defined(__SANITIZE_ADDRESS__)
#define SHIFTRACE_SOAK_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define SHIFTRACE_SOAK_ASAN 1
#endif
#endif
#ifdef SHIFTRACE_SOAK_ASAN
// The sanitizer's allocator replaces malloc; its own count is the one that sees every allocation. (GCC ships
// no header for it.)
extern "C" std::size_t __sanitizer_get_current_allocated_bytes();
#endif

namespace {

namespace app = shiftrace::app;
using nlohmann::json;

constexpr int kLevels = 100;
// A level that has not ended after this much virtual time is a stuck screen.
constexpr double kLevelTimeout = 300;

// Heap bytes in use by the whole process.
std::size_t HeapInUse() {
#ifdef SHIFTRACE_SOAK_ASAN
    return __sanitizer_get_current_allocated_bytes();
#else
    const struct mallinfo2 m = mallinfo2();
    return m.uordblks + m.hblkhd;
#endif
}

double ThreadCpuSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

// The trace read as it grows, checking the coin balance: every save of "Cash_" after the first must be the
// previous balance plus the `coins` records written since.
class CoinLedger {
  public:
    explicit CoinLedger(std::filesystem::path file) : file_(std::move(file)) {}

    // Reads the records written since the last call; false (with the reason in *why) at the first save that
    // the records do not explain.
    bool Catch(std::string* why) {
        std::ifstream in(file_, std::ios::binary);
        in.seekg(static_cast<std::streamoff>(read_));
        for (std::string line; std::getline(in, line);) {
            if (in.eof()) break;  // a line still being written
            read_ += line.size() + 1;
            const json r = json::parse(line);
            if (r["kind"] == "coins") {
                const long long amount = r["amount"].get<long long>();
                pending_ += amount;
                total_ += amount;
                byReason_[r["reason"].get<std::string>()] += amount;
                if (r["reason"] == "multiplier") ++multiplierRecords_;
            } else if (r["kind"] == "ad" && r["op"] == "load-failed") {
                ++loadFailures_;
            } else if (r["kind"] == "store" && r["key"] == "Cash_" && r.contains("value")) {
                const long long value = r["value"].get<long long>();
                if (!start_) {
                    start_ = value;
                } else if (value != stored_ + pending_) {
                    *why = "at t=" + r["t"].dump() + " Cash_ was saved as " + std::to_string(value) +
                           " after " + std::to_string(stored_) + " and coins records of " +
                           std::to_string(pending_);
                    return false;
                }
                stored_ = value;
                pending_ = 0;
            }
        }
        return true;
    }
    // The balance the records make: the first stored balance plus every amount since.
    long long Expected() const { return start_.value_or(0) + total_; }
    const std::map<std::string, long long>& ByReason() const { return byReason_; }
    int MultiplierRecords() const { return multiplierRecords_; }
    int LoadFailures() const { return loadFailures_; }

  private:
    std::filesystem::path file_;
    std::size_t read_ = 0;
    std::optional<long long> start_;
    long long stored_ = 0, pending_ = 0, total_ = 0;
    std::map<std::string, long long> byReason_;
    int multiplierRecords_ = 0;
    int loadFailures_ = 0;
};

struct LevelFigures {
    std::uint64_t frames = 0;
    double cpuSeconds = 0;        // the main thread's CPU time
    std::size_t allocations = 0;  // heap allocations on the main thread
    std::size_t heapBytes = 0;    // in use at the level's end
    double CpuPerFrame() const { return frames ? cpuSeconds / static_cast<double>(frames) : 0; }
};

template <class F>
double Mean(const std::vector<LevelFigures>& levels, std::size_t from, std::size_t to, F f) {
    double sum = 0;
    for (std::size_t i = from; i < to; ++i) sum += f(levels[i]);
    return sum / static_cast<double>(to - from);
}

class SoakTest : public ::testing::Test, protected shiftrace::testing::RunningApp {
  protected:
    SoakTest() : RunningApp("soak.txt") {}

    static int Stored(const char* key) { return engine::PlayerPrefs::GetInt(key, -1); }
    // The level the menu shows; 1 until the first win stores it.
    static int DisplayLevel() { return engine::PlayerPrefs::GetInt("DisplayLevelNumber", 1); }
    // Whether a button of the handler would take a tap now. One walk of the UI per step finds the handlers of
    // the buttons present; only those are asked about.
    bool Visible(const std::string& handler) {
        if (present_.empty()) {
            present_.insert("");
            engine::UI::Visit([this](const engine::UIDrawNode& n) {
                if (const auto* b = n.object->GetComponent<engine::Button>())
                    for (std::string& h : b->BoundHandlers()) present_.insert(std::move(h));
            });
        }
        return present_.contains(handler) && !engine::UI::FindButtons(handler).empty();
    }
    bool InScene(const char* name) const { return launch->runtime().IsSceneLoaded(name); }
    double Now() const { return launch->runtime().time().unscaledTime; }
    void Run(const std::string& script) {
        RunningApp::Run(script);
        present_.clear();
    }
    void Wait(double seconds) { Run("wait " + std::to_string(seconds) + "\n"); }
    void Tap(const std::string& handler, int index = 0) {
        Run("tap " + handler + " " + std::to_string(index) + "\n");
        ++taps_[handler];
    }
    // What is on screen, for a failure message.
    std::string Describe() {
        std::string out = "scenes:";
        for (const char* s : {"Splash", "Gameplay", "UI", "Meta"})
            if (InScene(s)) out += std::string(" ") + s;
        out += "; buttons:";
        for (const char* h : kWatched)
            if (Visible(h)) out += std::string(" ") + h;
        return out;
    }

    // One look at the screen and one action (or a short wait), the level's habits chosen by its number.
    void Step(int level) {
        const bool claimTurn = level % 2 == 1;
        if (Visible("AdClose")) return Wait(0.5);  // full-screen ads close by themselves
        for (const char* h : {"ReviewClose", "DismissStorePrompt", "ConsentFormClose", "Accept"})
            if (Visible(h)) return Tap(h);
        if (Visible("PanelRetryButton")) return Tap("PanelRetryButton");
        // The reward box: the unlock ad on claim turns, otherwise whatever leads on.
        if (claimTurn && Visible("OnBtnOkClicked_Reward")) return TapThenWaitForAd("OnBtnOkClicked_Reward");
        for (const char* h : {"BtnNoThanks", "OnBtnOkClicked"})
            if (Visible(h)) return Tap(h);
        if (Visible("OnLevelCompelte_NoThanks")) {
            if (!claimTurn) return Tap("OnLevelCompelte_NoThanks");
            Wait(0.7);  // let the needle swing
            if (Visible("OnLevelCompelte_ClaimBtn")) return TapThenWaitForAd("OnLevelCompelte_ClaimBtn");
            return;
        }
        if (InScene("Meta")) return Yard(level);
        if (Visible("OnClickBackBtn")) return Tap("OnClickBackBtn");  // a shop opened by an empty booster
        if (Visible("OnPlayBtnClick")) return Menu(level);
        // The race: each booster once, a little after the start.
        if (Visible("OnClickSpeedBoostBtn") && boosted_ < level) {
            boosted_ = level;
            return Tap("OnClickSpeedBoostBtn");
        }
        if (Visible("OnClickFreezeBtn") && froze_ < level) {
            froze_ = level;
            return Tap("OnClickFreezeBtn");
        }
        if (level % 10 == 4 && dropped_ < level && Now() > raceStart_ + 2) return DropTheNetwork(level);
        Wait(0.25);
    }

    void TapThenWaitForAd(const std::string& handler) {
        Tap(handler);
        Run("wait 0.5\n");
    }

    // The menu's habits, once per level, then Play.
    void Menu(int level) {
        if (menuDone_ < level) {
            menuDone_ = level;
            if (level % 5 == 2 && Visible("OnClickOpenShopBtn")) ShopVisit();
            if (HasFatalFailure()) return;
            if (level % 3 == 0 && Visible("OnClickBuyWithCashBtn")) Tap("OnClickBuyWithCashBtn");
            if (level % 7 == 3) {
                Run("app background\nwait 3\napp foreground\nwait 1\n");
                ++backgrounded_;
            }
            return;  // look again: the return may have brought an ad
        }
        Tap("OnPlayBtnClick");
        raceStart_ = Now();
    }

    // Coins for an ad in the shop, then back to the menu.
    void ShopVisit() {
        Tap("OnClickOpenShopBtn");
        Run("wait-for button OnClickAdBtn 5\n");
        const auto buttons = engine::UI::FindButtons(shiftrace::ShopButton::kHandler);
        for (std::size_t i = 0; i < buttons.size(); ++i) {
            const auto* b = buttons[i].button->gameObject().GetComponentInParent<shiftrace::ShopButton>();
            if (b && b->Key().starts_with("coin")) {
                Tap(shiftrace::ShopButton::kHandler, static_cast<int>(i));
                Run("wait-for button AdClose 10\nwait-for button OnClickBackBtn 15\nwait 0.5\n");
                break;
            }
        }
        Tap("OnClickBackBtn");
        Wait(0.5);
        ++shopVisits_;
    }

    // Mid-race the phone loses the network for a while; ads fail to load, then recover.
    void DropTheNetwork(int level) {
        dropped_ = level;
        Run("net off\nwait 4\nnet on\n");
        ++networkDrops_;
    }

    // The yard: free coins for an ad every other visit, then back to the race.
    void Yard(int level) {
        if (yardDone_ < level) {
            yardDone_ = level;
            ++yardVisits_;
            Run("wait-for button OnClickRaceBtn 10\n");
            if (yardVisits_ % 2 == 1 && Visible("OnClickWatchAdForFreeCoinsBtn"))
                return TapThenWaitForAd("OnClickWatchAdForFreeCoinsBtn");
        }
        for (const char* h :
             {"OnClickUpgradePanelNoThanksBtn", "OnClickCloseContainerViewBtn", "OnClickRaceBtn"})
            if (Visible(h)) return Tap(h);
        Wait(0.25);
    }

    static constexpr const char* kWatched[] = {"AdClose",
                                               "ReviewClose",
                                               "DismissStorePrompt",
                                               "ConsentFormClose",
                                               "Accept",
                                               "PanelRetryButton",
                                               "OnBtnOkClicked_Reward",
                                               "BtnNoThanks",
                                               "OnBtnOkClicked",
                                               "OnLevelCompelte_ClaimBtn",
                                               "OnLevelCompelte_NoThanks",
                                               "OnClickBackBtn",
                                               "OnPlayBtnClick",
                                               "OnClickSpeedBoostBtn",
                                               "OnClickFreezeBtn",
                                               "OnClickRaceBtn",
                                               "OnClickWatchAdForFreeCoinsBtn",
                                               "OnClickUpgradePanelNoThanksBtn"};

    std::set<std::string> present_;
    std::map<std::string, int> taps_;
    int boosted_ = 0, froze_ = 0, dropped_ = 0, menuDone_ = 0, yardDone_ = 0;
    int shopVisits_ = 0, yardVisits_ = 0, backgrounded_ = 0, networkDrops_ = 0;
    double raceStart_ = 0;
};

TEST_F(SoakTest, AHundredLevelsInOneLaunchKeepTheCoinLedgerTheHeapAndTheFrameCostFlat) {
    // A session far longer than the default --max-seconds.
    app::Options options;
    options.headless = true;
    options.dataDir = dir / "phone";
    options.traceFile = (dir / "trace.jsonl").string();
    options.maxSeconds = 24 * 3600;
    std::string error;
    launch = app::Launch::Create(options, {}, &error);
    ASSERT_TRUE(launch) << error;
    Run("autopilot on\n");
    CoinLedger ledger(dir / "trace.jsonl");
    shiftrace::testing::AllocationCounter allocations;
    std::vector<LevelFigures> levels;
    std::string why;
    const int first = DisplayLevel();
    int level = first;
    std::uint64_t frames0 = launch->runtime().time().frameCount;
    double cpu0 = ThreadCpuSeconds(), since = Now();
    std::size_t allocs0 = allocations.Count();
    while (static_cast<int>(levels.size()) < kLevels) {
        Step(level - first + 1);
        if (HasFatalFailure()) return;
        ASSERT_LT(Now() - since, kLevelTimeout) << "level " << level << " stuck; " << Describe();
        const int now = DisplayLevel();
        if (now == level) continue;
        ASSERT_EQ(now, level + 1) << "one level at a time";
        level = now;
        // The finish has paid; run on to the next menu so the claim or no-thanks of this level is in the
        // books before the next level's figures start.
        LevelFigures f;
        f.frames = launch->runtime().time().frameCount - frames0;
        f.cpuSeconds = ThreadCpuSeconds() - cpu0;
        f.allocations = allocations.Count() - allocs0;
        f.heapBytes = HeapInUse();
        levels.push_back(f);
        ASSERT_TRUE(ledger.Catch(&why)) << why;
        EXPECT_EQ(Stored("Cash_"), ledger.Expected()) << "after level " << level - 1;
        frames0 = launch->runtime().time().frameCount;
        cpu0 = ThreadCpuSeconds();
        allocs0 = allocations.Count();
        since = Now();
    }
    // The last level's claim or no-thanks, up to the next menu.
    for (int i = 0; i < 400 && !Visible("OnPlayBtnClick"); ++i) {
        Step(level - first + 1);
        if (HasFatalFailure()) return;
    }
    ASSERT_TRUE(ledger.Catch(&why)) << why;
    EXPECT_EQ(Stored("Cash_"), ledger.Expected()) << "at the end";
    EXPECT_GE(Stored("Cash_"), 0);

    // The habits all happened.
    const auto& byReason = ledger.ByReason();
    for (const char* reason : {"race", "multiplier", "menuUpgrade", "shopAd", "yardAd"})
        EXPECT_TRUE(byReason.contains(reason)) << "no coins for " << reason;
    EXPECT_GE(ledger.MultiplierRecords(), kLevels / 2 - 5) << "claims every other level";
    EXPECT_GE(taps_["OnLevelCompelte_NoThanks"], kLevels / 2 - 5);
    EXPECT_GE(taps_["OnClickSpeedBoostBtn"] + taps_["OnClickFreezeBtn"], kLevels / 2);
    EXPECT_GE(shopVisits_, 10);
    EXPECT_GE(yardVisits_, 10);
    EXPECT_GE(backgrounded_, 10);
    EXPECT_GE(networkDrops_, 5);
    EXPECT_GE(taps_["PanelRetryButton"], networkDrops_ / 2) << "the no-internet panel came up for the drops";
    EXPECT_GT(ledger.LoadFailures(), 0) << "ads loaded offline";

    // Flat: the last tenth of the session against the first (heap against the second tenth, once the caches
    // of the first levels are filled). CPU time is real time, so its bound is loose.
    const std::size_t tenth = levels.size() / 10, n = levels.size();
    auto heap = [&](std::size_t from, std::size_t to) {
        std::size_t most = 0;
        for (std::size_t i = from; i < to; ++i) most = std::max(most, levels[i].heapBytes);
        return most;
    };
    const double cpuFirst = Mean(levels, 0, tenth, [](const LevelFigures& f) { return f.CpuPerFrame(); });
    const double cpuLast = Mean(levels, n - tenth, n, [](const LevelFigures& f) { return f.CpuPerFrame(); });
    const double allocFirst = Mean(levels, 0, tenth, [](const LevelFigures& f) {
        return static_cast<double>(f.allocations) / static_cast<double>(f.frames);
    });
    const double allocLast = Mean(levels, n - tenth, n, [](const LevelFigures& f) {
        return static_cast<double>(f.allocations) / static_cast<double>(f.frames);
    });
    const std::size_t heapEarly = heap(tenth, 2 * tenth), heapLate = heap(n - tenth, n);
    std::cout << "soak: " << n << " levels, " << Now() << " s virtual; frames per level "
              << Mean(levels, 0, n, [](const LevelFigures& f) { return static_cast<double>(f.frames); })
              << "; CPU per frame " << cpuFirst * 1e6 << " us first tenth, " << cpuLast * 1e6
              << " us last; allocations per frame " << allocFirst << " / " << allocLast << "; heap "
              << heapEarly / 1024 << " KiB second tenth, " << heapLate / 1024 << " KiB last; coins "
              << Stored("Cash_") << "; " << ledger.LoadFailures() << " ad loads failed offline, "
              << taps_["PanelRetryButton"] << " no-internet panels retried; coins by reason:";
    for (const auto& [reason, amount] : byReason) std::cout << " " << reason << " " << amount;
    std::cout << "\n";
    EXPECT_LT(cpuLast, 3 * cpuFirst);
    EXPECT_LT(allocLast, 2 * allocFirst + 1);
    EXPECT_LT(heapLate, heapEarly + heapEarly / 10 + (2u << 20));
}

}  // namespace
