// The reward screens as the player sees them: the box filling and full, the level-complete meter stopped
// on a segment, the small multiplier meter, and coins flying to the counter.
#include <gtest/gtest.h>

#include "engine/player_prefs.h"
#include "game/progression/filler_screen.h"
#include "game/progression/reward_claim_animation.h"
#include "game/progression/reward_multiplier.h"
#include "game/progression/rewards_scroller_script.h"
#include "tests/game/progression/reward_screens_fixture.h"
#include "tests/support/screenshot.h"
#include "tests/support/ui_widgets.h"

namespace {

using namespace engine;
using namespace shiftrace;
using shiftrace::testing::Describe;
using shiftrace::testing::Near;
using shiftrace::testing::TakeScreenshot;

// Expected colours are read from the live components through Colour, so a recoloured screen needs
// no change here. Centre picks the spot to sample from the laid-out rectangle.
class RewardScreensScreenshotTest : public shiftrace::testing::RewardScreensTest {
  protected:
    Rgba8 Colour(Image* image) const { return ToRgba8(image->color); }
    Vec2 Centre(GameObject& go) const { return RectTransform::Of(go)->WorldRect().center(); }
};

TEST_F(RewardScreensScreenshotTest, TheBoxFillsFromTheBottomAndAFullFirstBoxOffersClaim) {
    FillerScreen* screen = nullptr;
    {
        Runtime::BuildScope scope(*rt);
        screen = BuildFillerScreen(canvas->transform());
    }
    screen->gameObject().SetActive(true);
    RunFor(1.25 + 0.75);  // about half of this win's half box
    const FillerScreenItem& box = screen->AllRewardsList[0];
    ASSERT_TRUE(box.fillBase->activeSelf());
    // Held by value, because the second half of the test samples the new screen with it after this
    // screen is destroyed. That works only while both screens lay the first box out in the same
    // place.
    const UIRect body = RectTransform::Of(box.fillImage->gameObject())->WorldRect();
    const float fill = box.fillImage->fillAmount();
    // The bounds keep the fill line well inside the body, so the two samples fall on either side
    // of it. With a fill of 0.25 they are taken at 0.125 and 0.625 of the height.
    ASSERT_GT(fill, 0.1f);
    ASSERT_LT(fill, 0.45f);
    auto shot = TakeScreenshot(*rt, "reward_box_filling");
    // Left of the band: the bright colour below the fill line, the dim body above it.
    const float x = body.xMin + body.width() * 0.2f;
    const Rgba8 below = shot.AtScreen({x, body.yMin + body.height() * fill * 0.5f});
    const Rgba8 above = shot.AtScreen({x, body.yMin + body.height() * (fill + 1) * 0.5f});
    EXPECT_TRUE(Near(below, Colour(box.fillImage.Get()), 6)) << Describe(below);
    EXPECT_LT(above.r + above.g + above.b, (below.r + below.g + below.b) / 2) << Describe(above);

    // The next win fills the first box: the celebration, then CLAIM!.
    Destroy(&screen->gameObject());
    // The level advances before the second screen is built, so that screen shows the following
    // win. The reference box points into the destroyed screen and must not be read from here on.
    data->GotoNextLevel();
    {
        Runtime::BuildScope scope(*rt);
        screen = BuildFillerScreen(canvas->transform());
    }
    screen->gameObject().SetActive(true);
    // CLAIM! becomes tappable only once the celebration is over, so the test polls for its
    // handler, with a limit, instead of waiting a fixed time.
    ASSERT_TRUE(RunUntil([&] { return CanTap("OnBtnOkClicked"); }, 10));
    // Nothing has been tapped yet, so the stored value must already be 1 when the claim is merely
    // offered.
    EXPECT_EQ(PlayerPrefs::GetInt(FillerScreen::kRewardsListValueKey), 1);
    auto full = TakeScreenshot(*rt, "reward_box_first_full_claim");
    const Vec2 ok = Centre(screen->BtnOk->gameObject());
    const Rgba8 okColour = full.AtScreen(ok + Vec2{0, 50});
    EXPECT_TRUE(Near(okColour, Colour(screen->BtnOk->gameObject().GetComponent<Image>()), 6))
        << Describe(okColour);
    Image* fullBox = screen->AllRewardsList[0].fillImage.Get();
    // This point is 85% of the way up the body, which only a nearly full box can colour.
    const Rgba8 top =
        full.AtScreen({body.center().x + body.width() * 0.3f, body.yMax - body.height() * 0.15f});
    EXPECT_TRUE(Near(top, Colour(fullBox), 6)) << "full to the top: " << Describe(top);
}

TEST_F(RewardScreensScreenshotTest, TheLevelCompleteMeterStoppedOnX3AndTheSmallMeterOnX5) {
    RewardsScrollerScript* scroller = nullptr;
    RewardMultiplier* small = nullptr;
    {
        Runtime::BuildScope scope(*rt);
        Image* backdrop =
            UI::CreateImage(levelCompletePanel->transform(), "Backdrop", {0.04f, 0.05f, 0.12f, 1});
        (void)backdrop;
        scroller = BuildRewardsScroller(levelCompletePanel->transform(), {0, 400});
        // The two base values are chosen to pay the same: 250 on x3 and 150 on x5 both come to
        // 750.
        scroller->TotalValue = 250;
        small = BuildRewardMultiplier(levelCompletePanel->transform(), {0, -450}, 150);
    }
    levelCompletePanel->SetActive(true);
    ASSERT_TRUE(RunUntil([&] { return scroller->MultiValue == 3; }, 3));
    // The needle runs on a little after the segment is first reported, so it does not stop right
    // on the boundary. A longer wait could carry it into the next segment and change the 750.
    RunFor(0.05);
    scroller->OnBtnGiveRewardShow(nullptr);
    // The big meter is already stopped while this one keeps running, so its 750 below also shows
    // that it stayed on x3.
    ASSERT_TRUE(RunUntil([&] { return small->multiplier == 5; }, 3));
    RunFor(0.05);
    small->OnClickMultiplyRewardBtn();
    Frames(2);
    auto shot = TakeScreenshot(*rt, "level_complete_meter_stopped");
    EXPECT_EQ(scroller->MultiValueText->text(), "750");
    EXPECT_EQ(small->rewardText->text(), "750");
    // The needle is drawn where it stopped, over an x3 segment.
    Transform* needle = levelCompletePanel->transform().Find("RewardsScroller/MultiplierBar/Needle");
    ASSERT_NE(needle, nullptr);
    const UIRect n = RectTransform::Of(needle->gameObject())->WorldRect();
    const Rgba8 onNeedle = shot.AtScreen({n.center().x, n.yMin + 8});
    EXPECT_TRUE(Near(onNeedle, Rgba8{255, 255, 255, 255}, 6)) << Describe(onNeedle);
    // Just right of the needle, at mid height, the segment itself shows. Only blue against red is
    // compared, so the exact shade is free to change.
    const Rgba8 beside = shot.AtScreen({n.xMax + 12, n.center().y});
    EXPECT_GT(beside.b, beside.r) << "an x3 segment is blue: " << Describe(beside);
}

TEST_F(RewardScreensScreenshotTest, ClaimedCoinsFlyToTheCoinCounterWhileTheEarningsCount) {
    UserEngagementKit::RewardClaimAnimation* anim = nullptr;
    GameObject* counter = nullptr;
    {
        Runtime::BuildScope scope(*rt);
        UI::CreateImage(canvas->transform(), "Backdrop", {0.04f, 0.05f, 0.12f, 1});
        counter = shiftrace::testing::PlacedWidget(canvas->transform(), 980, 1790, 140, 80);
        counter->AddComponent<Image>()->color = {0.1f, 0.1f, 0.15f, 1};
        anim = UserEngagementKit::BuildRewardClaimAnimation(canvas->transform(), RectTransform::Of(*counter),
                                                            20);
    }
    Frames(1);
    anim->BurstAnimation(750, 0, {540, 700, 0}, "Coin");
    // One second lands in mid-flight: enough icons must still be active, and the counted value
    // must lie strictly between 0 and 750.
    RunFor(1.0);
    auto shot = TakeScreenshot(*rt, "reward_burst_in_flight");
    const Rgba8 coin = ToRgba8(anim->burstIcons[0]->color);
    int flying = 0;
    for (auto& icon : anim->burstIcons)
        if (icon->gameObject().activeSelf()) {
            const Rgba8 at = shot.AtCentre(RectTransform::Of(icon->gameObject())->WorldRect());
            // Icons that are no longer active are skipped above, and one that is active but not
            // visible at its centre adds nothing. The tally therefore counts icons really drawn,
            // not merely switched on.
            flying += Near(at, coin, 8) ? 1 : 0;
        }
    EXPECT_GE(flying, 10) << "icons still on their way are drawn";
    const int shown = std::stoi(anim->valueText->text());
    EXPECT_GT(shown, 0);
    EXPECT_LT(shown, 750);
    const UIRect box = RectTransform::Of(anim->earningBaseAnimation->gameObject())->WorldRect();
    // 0.7 of the 1920 height is 1344, so the box must lie wholly between that line and the top
    // edge.
    EXPECT_GT(box.yMin, 1920 * 0.7f) << "the earnings box has slid in near the top";
    EXPECT_LT(box.yMax, 1920.f);
}

}  // namespace
