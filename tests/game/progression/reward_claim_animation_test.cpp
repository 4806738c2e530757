/*
 * Plays the reward screens' coin bursts, count-up text and rocking shine in a simulated runtime
 * and checks their timing frame by frame. The fixture builds one claim animation on the canvas
 * with a coin counter as its target. A test that needs a timeline calls Record before it starts
 * the animation; a hook then logs text changes and icon arrivals at the end of each frame into the
 * fixture's vectors, which the test reads after running the clock. Times in those logs count from
 * the Record call, so the animation has to start in the same frame for the expected delays to
 * hold.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <string>
#include <vector>

#include "game/progression/user_engagement_kit.h"
#include "tests/game/progression/reward_screens_fixture.h"
#include "tests/support/ui_widgets.h"

using namespace engine;
using namespace shiftrace;
using namespace shiftrace::UserEngagementKit;

namespace {

class RewardClaimAnimationTest : public shiftrace::testing::RewardScreensTest {
  protected:
    void SetUp() override {
        RewardScreensTest::SetUp();
        Runtime::BuildScope scope(*rt);
        coinCounter =
            RectTransform::Of(*shiftrace::testing::PlacedWidget(canvas->transform(), 900, 1800, 120, 80));
        anim = BuildRewardClaimAnimation(canvas->transform(), coinCounter, 20);
    }
    // Per frame: the earnings text when it changes, and each icon's arrival (where it was when hidden).
    void Record() {
        start = rt->time();
        // Sized from the pool that exists now, so Record has to follow SetUp; the hook indexes
        // this vector by icon number.
        wasActive.assign(anim->burstIcons.size(), false);
        rt->AddFrameEndHook([this] {
            const std::string& t = anim->valueText->text();
            // The first text seen is logged even if it never changes, so a count-up of n steps
            // leaves n + 1 entries.
            if (texts.empty() || texts.back().text != t)
                texts.push_back({rt->time().frameCount, rt->time().time - start.time, t});
            for (std::size_t i = 0; i < anim->burstIcons.size(); ++i) {
                GameObject& icon = anim->burstIcons[i]->gameObject();
                if (icon.activeSelf()) used.insert(static_cast<int>(i));
                // An arrival is the change from active to inactive between two frame ends. An icon
                // shown and hidden within one frame would go unnoticed.
                if (wasActive[i] && !icon.activeSelf())
                    arrivals.push_back(
                        {static_cast<int>(i), rt->time().time - start.time, icon.transform().position()});
                // Updated last, because the test above needs the state from the previous frame.
                wasActive[i] = icon.activeSelf();
            }
        });
    }
    struct Shown {
        std::uint64_t frame;
        double at;
        std::string text;
    };
    struct Arrival {
        int icon;
        double at;
        Vec3 where;
    };
    RectTransform* coinCounter = nullptr;
    RewardClaimAnimation* anim = nullptr;
    TimeState start;
    std::vector<Shown> texts;
    std::vector<Arrival> arrivals;
    std::vector<bool> wasActive;
    std::set<int> used;
};

// Compares x and y separately and ignores z, so the tolerance describes a square, not a circle.
bool Near(Vec3 a, Vec3 b, float tolerance = 0.5f) {
    return std::abs(a.x - b.x) <= tolerance && std::abs(a.y - b.y) <= tolerance;
}

TEST_F(RewardClaimAnimationTest, BurstsUseOneIconPerUnitUpToThePoolAndCountTheTextUpFrameByFrame) {
    // For 1234 the step is 50: 24 steps make 1200 and the remaining 34 is added without being
    // shown, so the first text is 34 + 50 = 84 and 23 more steps reach 1234. For 750 the step of 5
    // divides evenly, so the first text is just 5.
    struct Case {
        int value;
        int icons;
        int step;
        int steps;
        int firstShown;  // the silent remainder plus one step
    } cases[] = {
        {750, 20, 5, 150, 5},
        {1234, 20, 50, 24, 84},
        {2, 2, 1, 2, 1},
        {1, 1, 1, 1, 1},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.value);
        // Each case gets a new runtime and a new animation. The logs belong to the fixture and
        // outlive the runtime, so they are emptied by hand before Record hooks into the new one.
        rt.reset();
        SetUp();
        texts.clear();
        arrivals.clear();
        used.clear();
        Record();
        const Vec3 origin{540, 500, 0};
        anim->BurstAnimation(k.value, 0, origin, "Coin");
        EXPECT_EQ(anim->valueText->text(), "0");
        EXPECT_EQ(anim->earningBaseAnimation->CurrentClip(), RewardClaimAnimation::kMoveIn);
        RunFor(4);

        EXPECT_EQ(static_cast<int>(used.size()), k.icons);
        // The set is ordered and holds distinct indices from 0 up, so a size of n with a largest
        // entry of n - 1 means exactly icons 0 to n - 1.
        EXPECT_EQ(used.empty() ? -1 : *used.rbegin(), k.icons - 1) << "the first icons of the pool";
        // Count-up: 0.8 s after the burst, then one step on each following frame.
        ASSERT_EQ(static_cast<int>(texts.size()), k.steps + 1);
        EXPECT_GE(texts[1].at, 0.8 - 1e-6);
        EXPECT_LE(texts[1].at, 0.8 + 2.0 / 60);
        EXPECT_EQ(texts[1].text, std::to_string(k.firstShown));
        for (std::size_t i = 2; i < texts.size(); ++i) {
            // Consecutive frame numbers prove that no frame is skipped; the next check proves that
            // the step stays the same to the end.
            ASSERT_EQ(texts[i].frame, texts[i - 1].frame + 1) << i;
            ASSERT_EQ(std::stoi(texts[i].text) - std::stoi(texts[i - 1].text), k.step) << i;
        }
        EXPECT_EQ(texts.back().text, std::to_string(k.value));

        // Every icon flies to the coin counter, one after another, and the last one sends the box out.
        ASSERT_EQ(static_cast<int>(arrivals.size()), k.icons);
        for (std::size_t i = 0; i < arrivals.size(); ++i) {
            EXPECT_TRUE(Near(arrivals[i].where, coinCounter->transform().position())) << i;
            if (i > 0) {
                EXPECT_GE(arrivals[i].at, arrivals[i - 1].at);
            }
        }
        EXPECT_EQ(Audio("CoinPick").size(), static_cast<std::size_t>(k.icons));
        EXPECT_EQ(Audio("RewardBurst").size(), 1u);
        EXPECT_EQ(anim->earningBaseAnimation->CurrentClip(), RewardClaimAnimation::kMoveOut);
    }
}

TEST_F(RewardClaimAnimationTest, ManyIconsScatterAroundTheOriginWhileASingleIconGrowsInPlace) {
    const Vec3 origin{540, 600, 0};
    anim->BurstAnimation(5, 0, origin, "Coin");
    RunFor(0.45);  // still scattering
    float farthest = 0;
    const float scale = canvas->scaleFactor();
    for (int i = 0; i < 5; ++i) {
        const Vec3 p = anim->burstIcons[static_cast<std::size_t>(i)]->transform().position();
        // Takes the larger of the x and y offsets, so the limit below is a square around the
        // origin.
        farthest = std::max({farthest, std::abs(p.x - origin.x), std::abs(p.y - origin.y)});
    }
    EXPECT_GT(farthest, 10 * scale);
    // The radius is in canvas units and the positions are on screen, hence the scale factor; the
    // extra 1 absorbs rounding.
    EXPECT_LE(farthest, anim->burstRadius * scale + 1);

    // Lets the first burst finish before icon 0 is used again.
    RunFor(3);
    Transform& icon = anim->burstIcons[0]->transform();
    anim->BurstAnimation(1, 0, origin, "Coin");
    EXPECT_EQ(icon.localScale, (Vec3{0, 0, 0}));
    RunFor(0.25);
    EXPECT_GT(icon.localScale.x, 0.2f);
    EXPECT_LT(icon.localScale.x, 1.f);
    EXPECT_TRUE(Near(icon.position(), origin)) << "it grows where it is";
    RunFor(0.3);
    EXPECT_EQ(icon.localScale, (Vec3{1, 1, 1}));
}

TEST_F(RewardClaimAnimationTest, AnUpgradeOnButtonTwoFliesIconsTenToFourteenOneAfterAnother) {
    Record();
    const Vec3 from = coinCounter->transform().position();
    const Vec3 button{300, 400, 0};
    anim->UpgradeCoinsReductionAnim(from, button, "Coin", 2);
    RunFor(1);
    EXPECT_EQ(used, (std::set<int>{10, 11, 12, 13, 14}));
    ASSERT_EQ(arrivals.size(), 5u);
    for (std::size_t i = 0; i < 5; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(arrivals[i].icon, static_cast<int>(10 + i));
        EXPECT_TRUE(Near(arrivals[i].where, button));
        // Expected arrivals run from 0.30 s for the first icon to 0.50 s for the fifth. The
        // tolerance of a frame and a half is 0.025 s, half the gap between icons, so one icon
        // can't pass for its neighbour.
        EXPECT_NEAR(arrivals[i].at, 0.25 + 0.05 * static_cast<double>(i + 1),
                    1.5 / 60);  // after a staggered delay
    }
    EXPECT_EQ(Audio("CoinPick").size(), 5u);
    EXPECT_EQ(texts.size(), 1u) << "a reduction counts nothing";
}

TEST_F(RewardClaimAnimationTest, ACashRewardClaimCountsFromTheOldBalanceToTheNewAndPaysOnce) {
    {
        Runtime::BuildScope scope(*rt);
        ui->currencyText = UI::CreateText(canvas->transform(), "", {0, 0}, {200, 60}, 40);
    }
    // Adds the difference, which brings the balance to 1000 whatever the fixture started with.
    data->AddCashValue(1000 - data->GetCashValue());
    Record();
    Reward reward;
    reward.value = 100;
    reward.icon = "Coin";
    reward.Claim(ui->currencyText->transform(), 2);
    // No frame has run yet: the balance and its label already hold 1000 + 100 * 2, while the
    // animated text still shows the old 1000.
    EXPECT_EQ(data->GetCashValue(), 1200);
    EXPECT_EQ(ui->currencyText->text(), "1.2K");
    EXPECT_EQ(anim->valueText->text(), "1000");
    RunFor(3);
    EXPECT_EQ(texts.back().text, "1200");
    EXPECT_EQ(texts.size(), 41u) << "200 in 40 steps of 5";
    // Checked again after the animation, which must not add the reward a second time.
    EXPECT_EQ(data->GetCashValue(), 1200);
}

TEST_F(RewardClaimAnimationTest, ASecondAnimatorInTheSceneRemovesItself) {
    RewardClaimAnimation* second = nullptr;
    {
        Runtime::BuildScope scope(*rt);
        second = BuildRewardClaimAnimation(canvas->transform());
    }
    // Taken while the object still exists; after the frame the raw pointer may dangle, but the
    // reference can still be tested.
    Ref<RewardClaimAnimation> ref(second);
    Frames(1);
    EXPECT_EQ(RewardClaimAnimation::Instance(), anim);
    EXPECT_FALSE(ref);
}

TEST_F(RewardClaimAnimationTest, ASelfContainedBurstPlaysOnEveryEnableAndSwitchesItselfOff) {
    RewardBurstAnimation* burst = nullptr;
    GameObject* target = nullptr;
    int pops = 0;
    {
        Runtime::BuildScope scope(*rt);
        target = shiftrace::testing::PlacedWidget(canvas->transform(), 800, 1500, 100, 100);
        GameObject* go = shiftrace::testing::PlacedWidget(canvas->transform(), 300, 600, 10, 10);
        // Switched off before the component is added, so the target, sound and coins are all set
        // by the time the first round enables it.
        go->SetActive(false);
        burst = go->AddComponent<RewardBurstAnimation>();
        burst->Target = target;
        auto* pop = target->AddComponent<Animation>();
        // The clip must start only when a coin arrives, or the count of pops would be too high.
        // Its event sits at time 0, so each start counts even if the next coin restarts the clip
        // early.
        pop->playAutomatically = false;
        pop->AddClip("Pop", 0.2f).AddEvent(0, [&pops] { ++pops; });
        burst->popAnimation = pop;
        auto* sound = go->AddComponent<AudioSource>();
        sound->clip = AudioClip::Tone("Burst", 500, 0.1f);
        burst->brustsound = sound;
        for (int i = 0; i < 6; ++i) {
            Image* coin = UI::CreateImage(go->transform(), "Coin", {1, 0.8f, 0.1f, 1}, {40, 40});
            coin->gameObject().SetActive(false);
            burst->Coins.emplace_back(&coin->gameObject());
        }
    }
    for (int round = 1; round <= 2; ++round) {
        SCOPED_TRACE(round);
        burst->gameObject().SetActive(true);
        RunFor(0.4);
        for (auto& coin : burst->Coins) {
            EXPECT_TRUE(coin->activeSelf());
            const Vec3 local = coin->transform().localPosition;
            // Local positions are already in canvas units, so the radius needs no scale factor
            // here.
            EXPECT_LE(std::max(std::abs(local.x), std::abs(local.y)), burst->burstRadius);
        }
        RunFor(1.5);
        for (auto& coin : burst->Coins) EXPECT_FALSE(coin->activeSelf()) << "arrived at the target";
        EXPECT_EQ(pops, 6 * round);
        EXPECT_TRUE(burst->gameObject().activeSelf());
        // Brings the round to 0.4 + 1.5 + 1.2 = 3.1 s, just past the switch-off; the check before
        // it, at 1.9 s, still finds the object on.
        RunFor(1.2);
        EXPECT_FALSE(burst->gameObject().activeSelf()) << "off 3 s after it started";
        EXPECT_EQ(Audio("Burst").size(), static_cast<std::size_t>(round));
    }
}

TEST_F(RewardClaimAnimationTest, RotateAroundAlternateRocksBackAndForthAroundZ) {
    for (bool clockwise : {true, false}) {
        SCOPED_TRACE(clockwise);
        GameObject* go = nullptr;
        {
            Runtime::BuildScope scope(*rt);
            go = rt->CreateObject("Shine");
            auto* r = go->AddComponent<RotateAroundAlternate>();
            r->startClockwise = clockwise;
            r->time = r->_time = 1;
            r->rotation = r->_rotation = 90;
        }
        // Brings the angle into the range above -180 up to 180, so a clockwise quarter turn
        // reported as 270 reads as -90.
        auto z = [go] {
            float a = std::fmod(go->transform().localEulerAngles().z, 360.f);
            if (a > 180) a -= 360;
            if (a <= -180) a += 360;
            return a;
        };
        // Clockwise is negative z. With a time of 1 s and a rotation of 90, the angle goes from 0
        // to -90 at 1 s, back to 0 at 2 s and to -90 again at 3 s.
        const float first = clockwise ? -90.f : 90.f;
        RunFor(0.5);
        EXPECT_NEAR(z(), first / 2, 2);
        RunFor(0.5);
        EXPECT_NEAR(z(), first, 2);
        RunFor(1);
        EXPECT_NEAR(z(), 0, 2);
        RunFor(1);
        EXPECT_NEAR(z(), first, 2) << "and again";
        Destroy(go);
        Frames(1);
    }
}

}  // namespace
