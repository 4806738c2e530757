#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <vector>

#include "game/feedback/vibration_manager.h"
#include "game/progression/reward_multiplier.h"
#include "game/progression/rewards_scroller_script.h"
#include "game/race/runner_controller_manager.h"
#include "tests/game/progression/reward_screens_fixture.h"
#include "tests/support/alloc_counter.h"

using namespace engine;
using namespace shiftrace;

namespace {

class RewardsScrollerTest : public shiftrace::testing::RewardScreensTest {
  protected:
    // The meter on the level-complete panel with a pulsing claim button, as the game UI builds them; the
    // panel opens once `earnings` are known.
    void Build(int earnings, bool withPlayer = false) {
        {
            Runtime::BuildScope scope(*rt);
            if (withPlayer) {
                // Only the payout matters here: the controller stays disabled, so no race is set up.
                player = rt->CreateObject("Player")->AddComponent<RunnerControllerManager>();
                player->SetEnabled(false);
                player->TotalEarning = earnings;
            }
            scroller = BuildRewardsScroller(levelCompletePanel->transform(), {0, 120});
            if (!withPlayer) scroller->TotalValue = earnings;
            claim = UI::CreateButton(levelCompletePanel->transform(), "CLAIM", "OnLevelCompelte_ClaimBtn",
                                     {0, -250}, {640, 190}, {0.2f, 0.7f, 0.3f, 1}, [] {});
            pulse = AddClaimButtonPulse(claim->gameObject());
        }
        levelCompletePanel->SetActive(true);
    }
    float NeedleX() {
        return levelCompletePanel->transform()
            .Find("RewardsScroller/MultiplierBar/Needle")
            ->gameObject()
            .GetComponent<RectTransform>()
            ->anchoredPosition()
            .x;
    }
    // One entry per multiplier change: the time since the panel opened (ms), the multiplier and the total.
    struct Change {
        int ms;
        int multi;
        int total;
        std::string text;
        bool operator==(const Change&) const = default;
    };
    void RecordChanges() {
        opened = rt->time().time;
        rt->AddFrameEndHook([this] {
            if (!scroller || (!changes.empty() && changes.back().multi == scroller->MultiValue)) return;
            if (changes.empty() && scroller->MultiValue == 1) return;
            changes.push_back({static_cast<int>(std::lround((rt->time().time - opened) * 1000)),
                               scroller->MultiValue, scroller->NewTotalValue,
                               scroller->MultiValueText->text()});
        });
    }

    RewardsScrollerScript* scroller = nullptr;
    RunnerControllerManager* player = nullptr;
    Button* claim = nullptr;
    Animation* pulse = nullptr;
    std::vector<Change> changes;
    double opened = 0;
};

TEST_F(RewardsScrollerTest, BeforeTheNeedlesFirstEventTheClaimIsTheRaceEarningsNotZero) {
    Build(250);
    EXPECT_EQ(scroller->NewTotalValue, 0);
    EXPECT_EQ(scroller->ClaimTotal(), 250) << "a claim before the first event keeps the race's coins";
    scroller->StopMultiplierAnimation();  // frozen before any event
    Frames(30);
    EXPECT_EQ(scroller->MultiValue, 1);
    EXPECT_EQ(scroller->NewTotalValue, 250);
    EXPECT_EQ(scroller->ClaimTotal(), 250);
    EXPECT_EQ(scroller->MultiValueText->text(), "250");
    EXPECT_EQ(scroller->WinScreenAmmount->text(), "+250");
}

TEST_F(RewardsScrollerTest, TheNeedleClipSweepsTheSegmentsAndItsEventsSetTheTotal) {
    {
        Runtime::BuildScope scope(*rt);
        rt->CreateObject("VibrationManager")->AddComponent<VibrationManager>();
    }
    Build(500, true);
    RecordChanges();
    std::vector<float> needleAtChange;
    rt->AddFrameEndHook([&] {
        if (needleAtChange.size() < changes.size()) needleAtChange.push_back(NeedleX());
    });
    RunFor(4.05);
    EXPECT_EQ(scroller->TotalValue, 500) << "the player's race earnings";
    EXPECT_EQ(scroller->WinScreenAmmount->text(), "+500");
    // Events at these clip times (ms); the clip loops every 2 s and its lap-start x2 repeats the value.
    const std::vector<Change> expected{
        {0, 2, 1000, "1000"},    {200, 3, 1500, "1500"},  {400, 4, 2000, "2000"},  {600, 3, 1500, "1500"},
        {800, 2, 1000, "1000"},  {1200, 3, 1500, "1500"}, {1400, 4, 2000, "2000"}, {1600, 3, 1500, "1500"},
        {1800, 2, 1000, "1000"}, {2200, 3, 1500, "1500"}, {2400, 4, 2000, "2000"}, {2600, 3, 1500, "1500"},
        {2800, 2, 1000, "1000"}, {3200, 3, 1500, "1500"}, {3400, 4, 2000, "2000"}, {3600, 3, 1500, "1500"},
        {3800, 2, 1000, "1000"}};
    ASSERT_EQ(changes.size(), expected.size());
    auto segment = [](float x) { return std::clamp(static_cast<int>(std::floor((x + 400) / 160)), 0, 4); };
    constexpr std::array<int, 5> kBar{2, 3, 4, 3, 2};
    for (std::size_t i = 0; i < changes.size(); ++i) {
        SCOPED_TRACE(i);
        // Each on the first frame at or past its clip time; the clip starts as the panel opens.
        EXPECT_GE(changes[i].ms, expected[i].ms - 1);
        EXPECT_LE(changes[i].ms, expected[i].ms + 18);
        EXPECT_EQ(changes[i].multi, expected[i].multi);
        EXPECT_EQ(changes[i].total, expected[i].total);
        EXPECT_EQ(changes[i].text, expected[i].text);
        // The needle stands in (or on the edge of) the segment the event named.
        const float x = needleAtChange[i];
        EXPECT_TRUE(kBar[segment(x - 0.5f)] == changes[i].multi ||
                    kBar[segment(x + 0.5f)] == changes[i].multi)
            << x;
    }
    // Events at 0, 2 and 4 s are the silent x2: a tick on every other event, a haptic on every event.
    EXPECT_EQ(Audio("MultiplierTick").size(), changes.size() - 1);
    EXPECT_EQ(trace.Of("haptic").size(), changes.size() + 2);
}

TEST_F(RewardsScrollerTest, TheSweepingNeedleAllocatesNothingBetweenItsEvents) {
    Build(250);
    RunFor(2.21);  // a lap and a little: the x3 event of the second lap has just fired
    std::size_t allocations = 0;
    const float before = NeedleX();
    {
        shiftrace::testing::AllocationCounter counter;
        Frames(9);  // up to 2.36 s, short of the x4 event at 2.4 s
        allocations = counter.Count();
    }
    EXPECT_GT(NeedleX(), before) << "the needle moved meanwhile";
    EXPECT_EQ(allocations, 0u);
}

TEST_F(RewardsScrollerTest, TheClaimPressFreezesTheNeedleAndTheTotalAndStillsTheButton) {
    Build(250);
    ASSERT_TRUE(RunUntil([&] { return scroller->MultiValue == 3; }, 2));
    Frames(3);
    scroller->OnBtnGiveRewardShow(claim);
    const float needle = NeedleX();
    EXPECT_EQ(scroller->NewTotalValue, 750);
    EXPECT_FALSE(claim->interactable);
    EXPECT_FALSE(pulse->enabled());
    EXPECT_EQ(claim->transform().localScale, (Vec3{1, 1, 1}));
    RunFor(6);  // the rewarded ad plays
    EXPECT_EQ(scroller->NewTotalValue, 750);
    EXPECT_EQ(scroller->ClaimTotal(), 750);
    EXPECT_EQ(scroller->MultiValueText->text(), "750");
    EXPECT_EQ(NeedleX(), needle);
    EXPECT_EQ(claim->transform().localScale, (Vec3{1, 1, 1}));
}

TEST_F(RewardsScrollerTest, TheClaimButtonPulsesUntilPressed) {
    Build(100);
    float smallest = 2, largest = 0;
    for (int i = 0; i < 60; ++i) {
        Frames(1);
        smallest = std::min(smallest, claim->transform().localScale.x);
        largest = std::max(largest, claim->transform().localScale.x);
    }
    EXPECT_LT(smallest, 0.97f);
    EXPECT_GT(largest, 1.03f);
}

// The small meter: its own clip's events set the multiplier; the multiply button stops it, the claim
// button is spent once.
TEST_F(RewardsScrollerTest, RewardMultiplierMeterStopsAndClaimsThroughItsButtons) {
    RewardMultiplier* m = nullptr;
    {
        Runtime::BuildScope scope(*rt);
        m = BuildRewardMultiplier(canvas->transform(), {0, 0}, 120);
    }
    EXPECT_EQ(m->GetRewardValue(), 120) << "before the first event the reward is the base value";
    std::vector<int> seen;
    rt->AddFrameEndHook([&] {
        if (seen.empty() || seen.back() != m->multiplier) seen.push_back(m->multiplier);
    });
    RunFor(2.6);
    // x2 x3 x5 x3 x2 out and back over 2.5 s; the first event fires as the meter starts.
    EXPECT_EQ(seen, (std::vector<int>{2, 3, 5, 3, 2, 3, 5, 3, 2}));
    ASSERT_TRUE(RunUntil([&] { return m->multiplier == 5; }, 3));
    Tap("OnClickMultiplyRewardBtn");
    EXPECT_EQ(m->GetRewardValue(), 600);
    EXPECT_EQ(m->rewardText->text(), "600");
    RunFor(3);
    EXPECT_EQ(m->multiplier, 5) << "the meter stays stopped";
    Tap("GiveReward");
    EXPECT_FALSE(CanTap("GiveReward"));
    EXPECT_FALSE(m->claimButton->interactable);
}

}  // namespace
