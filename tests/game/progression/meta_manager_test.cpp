// The meta scene's controller on the real loop: booths opened by the filled reward boxes, the info panel, the
// close-up view, coin and rewarded upgrades, free coins, the visit counter and the way back to the race.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/animation.h"
#include "engine/input.h"
#include "engine/render.h"
#include "engine/resources.h"
#include "game/progression/coins_animation.h"
#include "game/progression/model_container_data.h"
#include "game/race/runner_look.h"
#include "tests/game/progression/meta_fixture.h"

using namespace engine;
using namespace shiftrace;
using nlohmann::json;

namespace {

using Strings = std::vector<std::string>;

// Each test writes the stored progress before Open, because the scene takes its booths, levels and
// balance from there. The helpers then read what is on screen, such as drawn colours and active
// panels, so that it can be checked against the hero assets.
class MetaManagerTest : public shiftrace::testing::MetaTest {
  protected:
    ModelContainerDataSO& Flash() { return *ModelContainerDataLibrary::Current().Get(ModelType::Flash); }
    // Into booth 0 (the first hero) and its close-up view, the camera there.
    void ViewFirstBooth() {
        // The ASSERT in here ends only this helper, not the calling test. The extra 0.1 s makes
        // sure the camera move is over, so callers start with the view at rest.
        EnterBooth(0);
        ASSERT_TRUE(Tap("OnClickViewContainerBtn"));
        RunFor(meta->cameraFocusDuration + 0.1);
    }
    bool OfferShown() const { return Shown(meta->upgradePanel); }
    // The level colour booth i shows: its hero's halo as drawn (nothing when the halo is not drawn).
    Color HeroSkin(int booth) const {
        // An undrawn halo gives the default colour, so a comparison with a hero's skin fails
        // instead of passing on the stale colour of a hidden shape.
        const ShapeRenderer* halo = Booth(booth).containerDisplay.skin.Get();
        return halo && halo->Drawn() ? halo->color : Color{};
    }
    // Folds an empty reference and a shape that is not drawn into null, so callers can compare one
    // pointer with HasUniqueItem.
    static const ShapeRenderer* Drawn(const Ref<ShapeRenderer>& r) {
        return r && r->Drawn() ? r.Get() : nullptr;
    }
    // Booth i's hero as the player sees it: the form's drawing.
    const ArtRenderer& Figure(int booth) const {
        // The booth's model must have a child named Figure that carries an ArtRenderer; both
        // lookups are dereferenced.
        const Transform* figure = Booth(booth).containerDisplay.model->transform().Find("Figure");
        return *figure->gameObject().GetComponent<ArtRenderer>();
    }
    // Reports from index n on. The start is capped at the list's size, so a trace that was cleared
    // in between gives an empty list rather than a range past the end.
    std::vector<json> Since(std::size_t n) const {
        auto all = GameData();
        return {all.begin() + static_cast<long>(std::min(n, all.size())), all.end()};
    }
};

// The number of open booths is boxes + 2, capped at the ten there are: 3 boxes open 5, 8 open 10,
// and 20 would give 22 but still open 10.
TEST_F(MetaManagerTest, TheFilledRewardBoxesOpenTwoBoothsMoreThanTheirCount) {
    struct Case {
        int boxes;
        int open;
    };
    for (const Case c : {Case{0, 2}, Case{3, 5}, Case{8, 10}, Case{20, 10}}) {
        SCOPED_TRACE(c.boxes);
        // Each case needs its own process, since the boxes, the hero assets' listeners and the
        // scene of the case before would otherwise carry over.
        NewProcess();
        Progress(c.boxes, 1000);
        Open();
        ASSERT_EQ(meta->allContainers.size(), 10u);
        Frames(1);
        for (int i = 0; i < 10; ++i) {
            SCOPED_TRACE(i);
            ModelContainer& booth = Booth(i);
            const bool open = i < c.open;
            // Checked both as an active object and, on the next line, as a drawing, because an
            // active figure could still draw nothing.
            EXPECT_EQ(Shown(booth.containerDisplay.model), open);
            EXPECT_EQ(Figure(i).Drawn(), open);
            for (const auto& hidden : booth.hideOnDisable) EXPECT_EQ(Shown(hidden), open);
            // An open booth listens for its hero's upgrades; a locked one hears nothing.
            EXPECT_EQ(booth.modelData->OnUpgrade.size(), open ? 2u : 0u);
            const LockedSign* lock = rt->Find(fmt::format("Stand{}", i))
                                         ->transform()
                                         .Find("Lock")
                                         ->gameObject()
                                         .GetComponent<LockedSign>();
            EXPECT_EQ(lock->renderers.front()->visible, !open);
        }
        // Walking into the last locked booth shows nothing; into the last open one, its hero.
        if (c.open < 10) {
            // Booths count from zero, so index c.open is the first one still locked: with 3 boxes,
            // booths 0 to 4 are open and this is booth 5. With all ten open no such booth exists,
            // hence the condition.
            EnterBooth(c.open);
            EXPECT_FALSE(Shown(meta->infoPanel));
            EXPECT_EQ(meta->activeContainer.Get(), nullptr);
        }
        // The character comes straight from a locked booth here, so a locked booth must not block
        // the next one from becoming active.
        EnterBooth(c.open - 1);
        EXPECT_TRUE(Shown(meta->infoPanel));
        EXPECT_EQ(meta->activeContainer.Get(), &Booth(c.open - 1));
    }
}

// Each booth shows its hero as the drawing its form races in, idling, in front of a halo in its level's
// colour; a hero with an extra item holds it in front, in the item's colour of that level. An upgrade
// recolours both.
TEST_F(MetaManagerTest, EveryHeroStandsAsItsFormsDrawingBeforeAHaloInItsLevelColourWithItsItem) {
    // Eight boxes open all ten booths, so the loop below can expect every hero to be drawn.
    Progress(8, 1000);
    Hero("Aquaman", 2);
    Open();
    Frames(1);
    // Counts the heroes that got past the continue below; without it the item checks could pass by
    // never running.
    int withItem = 0;
    for (int i = 0; i < 10; ++i) {
        const ModelContainerDataSO& data = *Booth(i).modelData;
        SCOPED_TRACE(data.Name());
        const RunnerType form = *RunnerTypeOf(data.Type());
        const ArtRenderer& figure = Figure(i);
        EXPECT_TRUE(figure.Drawn());
        EXPECT_EQ(figure.art, fmt::format("Forms/{}", RunnerTypeName(form)));
        EXPECT_EQ(figure.parts.size(), static_cast<std::size_t>(FormArtOf(form).count));
        EXPECT_EQ(HeroSkin(i), data.GetCurrentLevelSkin());
        EXPECT_LT(Booth(i).containerDisplay.skin->sortingOrder, figure.sortingOrder) << "the halo is behind";
        const ShapeRenderer* item = Drawn(Booth(i).containerDisplay.additionalSkin);
        // Checks presence both ways: an item missing from a hero that has one fails, and so does
        // an item drawn for a hero without one.
        ASSERT_EQ(item != nullptr, data.HasUniqueItem());
        if (!item) continue;
        ++withItem;
        EXPECT_EQ(item->color, *data.GetCurrentLevelUniqueItemMaterial());
        EXPECT_GT(item->sortingOrder, figure.sortingOrder) << "the item is held in front";
    }
    EXPECT_GT(withItem, 0);

    // At rest the drawings idle: arms swing a little and the figure breathes, feet where they stand.
    const ArtRenderer& flash = Figure(0);
    // A copy of the position, not a reference, so the comparison in the loop has a fixed point to
    // hold against.
    const Vec3 feet = flash.transform().position();
    // The lows start far above and the highs far below any real reading, so the first frame sets
    // all four.
    float armLow = 1e9f, armHigh = -1e9f, tallLow = 1e9f, tallHigh = -1e9f;
    for (int frame = 0; frame < 150; ++frame) {
        Frames(1);
        const float arm = flash.parts.back().rotation;  // the front arm, drawn last
        armLow = std::min(armLow, arm);
        armHigh = std::max(armHigh, arm);
        // Breathing shows only in the figure's scale along z; its position is compared exactly
        // each frame, so any drift of the feet fails at once.
        const float tall = flash.transform().lossyScale().z;
        tallLow = std::min(tallLow, tall);
        tallHigh = std::max(tallHigh, tall);
        ASSERT_EQ(flash.transform().position(), feet);
    }
    // The lower bounds prove that the idle is running at all, and the upper ones keep it apart
    // from a race's larger movement.
    EXPECT_GT(armHigh - armLow, 2.f);
    EXPECT_LT(armHigh - armLow, 12.f) << "an idle sway, not a run";
    EXPECT_GT(tallHigh - tallLow, 0.01f);
    EXPECT_LT(tallHigh - tallLow, 0.05f);

    // A level gained recolours the halo and the item together.
    ModelContainerDataSO& aqua = *ModelContainerDataLibrary::Current().Get(ModelType::Aquaman);
    // A booth's place in the list is fixed by the scene, so the next line confirms that index 2
    // really holds Aquaman.
    const int booth = 2;
    ASSERT_EQ(Booth(booth).modelData, &aqua);
    // If two neighbouring steps shared a colour, the recolouring below could not be told from
    // nothing happening, so the content must differ here.
    ASSERT_NE(aqua.upgrades[1].skin.ToColor(), aqua.upgrades[2].skin.ToColor());
    ASSERT_NE(aqua.upgrades[1].uniqueItemMaterial->ToColor(), aqua.upgrades[2].uniqueItemMaterial->ToColor());
    EXPECT_EQ(HeroSkin(booth), aqua.upgrades[1].skin.ToColor());
    // Level 2 wears upgrades[1]; the gain makes it level 3 and upgrades[2]. The call goes to the
    // asset, not the scene, so the booth can learn of it only through its listeners.
    aqua.IncrementUpgradeByLevelOnRewarded();
    Frames(1);
    EXPECT_EQ(HeroSkin(booth), aqua.upgrades[2].skin.ToColor());
    const ShapeRenderer* item = Drawn(Booth(booth).containerDisplay.additionalSkin);
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->color, aqua.upgrades[2].uniqueItemMaterial->ToColor());
    EXPECT_TRUE(Figure(booth).Drawn());
}

TEST_F(MetaManagerTest, TheInfoPanelOfALevelZeroHeroAndTheRaceButtonWhileInAndAfterLeavingABooth) {
    Progress(0, 1000);
    Open();
    EXPECT_FALSE(Shown(meta->raceBtn));
    // Brackets the opening delay: still hidden after 2.9 s, shown once another 0.2 s has taken it
    // past 3 s.
    RunFor(2.9);
    EXPECT_FALSE(Shown(meta->raceBtn));
    RunFor(0.2);
    EXPECT_TRUE(Shown(meta->raceBtn)) << "3 s after the scene opens";

    EnterBooth(0);
    EXPECT_TRUE(Shown(meta->infoPanel));
    EXPECT_FALSE(Shown(meta->raceBtn));
    EXPECT_EQ(meta->displayName->text(), "ZIP DASHER");
    EXPECT_EQ(meta->currentSpeed->text(), "+0% SPEED");
    // The panel and the booth sign count from 1 while the store counts from 0, so stored level 0
    // reads LEVEL 1. The speed follows the stored level at 10% each: +0% now, +10% next.
    EXPECT_EQ(meta->currentLevel->text(), "LEVEL 1");
    EXPECT_EQ(meta->nextLevelSpeed->text(), "NEXT LEVEL: <color=#00FF00>+10%</color> SPEED");
    EXPECT_EQ(meta->nextLevelSpeed->PlainText(), "NEXT LEVEL: +10% SPEED");
    bool green = false;
    // Looks for the run holding just "+10%". Its expected alpha is the text's own, since the tag
    // sets only red, green and blue.
    for (const TextRun& run : meta->nextLevelSpeed->Runs())
        if (run.text == "+10%") green = run.color == Color{0, 1, 0, meta->nextLevelSpeed->color.a};
    EXPECT_TRUE(green) << "the colour tag is drawn, not shown";
    EXPECT_FLOAT_EQ(meta->progressImage->fillAmount(), 0);
    EXPECT_EQ(meta->displayImage->sprite, "PortraitFlash0");
    EXPECT_EQ(meta->displayFigure->sprite, "Forms/Flash");
    EXPECT_EQ(Booth(0).levelText->text(), "LV. 1");

    LeaveBooth(0);
    EXPECT_FALSE(Shown(meta->infoPanel));
    // LeaveBooth has already run three frames of the one second delay; 0.9 s more stays short of
    // it and the next 0.2 s passes it.
    RunFor(0.9);
    EXPECT_FALSE(Shown(meta->raceBtn));
    RunFor(0.2);
    EXPECT_TRUE(Shown(meta->raceBtn)) << "1 s after leaving";
    // Back in before the second has passed: the button stays away while a booth is active.
    LeaveBooth(1);
    EnterBooth(1);
    EXPECT_EQ(meta->displayFigure->sprite, "Forms/Spiderman") << "the portrait shows the booth's own hero";
    // Longer than the one second delay, so a button wrongly scheduled to return would have
    // appeared by now.
    RunFor(1.5);
    EXPECT_FALSE(Shown(meta->raceBtn));
}

TEST_F(MetaManagerTest, AThreePurchaseStepFillsItsBarThenRaisesTheLevelWithSkinEffectAndSound) {
    Progress(0, 1000);
    Hero("Flash", 2, 0);  // the step to level 3: three purchases at 200
    Open();
    ViewFirstBooth();
    ModelContainerDataSO& flash = Flash();
    // The sums below rest on these two content values: three purchases at 200 take 1000 coins to
    // 800, 600 and 400, and fill the bar by a third each.
    ASSERT_EQ(flash.RequiredUpgradesToLevelUp(), 3);
    ASSERT_EQ(flash.UpgradePrice(), 200);
    const Color level2Skin = flash.upgrades[1].skin.ToColor(), level3Skin = flash.upgrades[2].skin.ToColor();
    EXPECT_EQ(HeroSkin(0), level2Skin);
    EXPECT_EQ(Booth(0).levelText->text(), "LV. 3");
    // Taken after the view is open, so the reports of the visit's start stay out of the
    // comparison.
    const std::size_t before = GameData().size();

    struct Purchase {
        int cash;
        float fill;
        int smallEffects;
    };
    // The effect count is a running total, not one per purchase. Level, skin and level-up effect
    // must stay untouched until the third purchase.
    for (const Purchase p : {Purchase{800, 1.f / 3, 1}, Purchase{600, 2.f / 3, 2}}) {
        ASSERT_TRUE(Tap("OnClickUpgradeModelBtn"));
        RunFor(0.7);  // the coins and the effect of one purchase play out
        EXPECT_EQ(Cash(), p.cash);
        EXPECT_EQ(meta->currencyCount->text(), std::to_string(p.cash));
        EXPECT_NEAR(meta->progressImage->fillAmount(), p.fill, 1e-5f);
        EXPECT_EQ(Booth(0).upgradePfx->playCount(), p.smallEffects);
        EXPECT_EQ(Booth(0).levelUpPfx->playCount(), 0);
        EXPECT_EQ(flash.UpgradeLevel(), 2);
        EXPECT_EQ(HeroSkin(0), level2Skin);
    }
    EXPECT_EQ(Played("MetaLevelUp"), 0);
    ASSERT_TRUE(Tap("OnClickUpgradeModelBtn"));
    Frames(1);
    EXPECT_EQ(Cash(), 400);
    EXPECT_EQ(flash.UpgradeLevel(), 3);
    // Progress starts over with the new level instead of staying at 3, which the empty bar below
    // shows as well.
    EXPECT_EQ(flash.UpgradeProgress(), 0);
    EXPECT_EQ(Booth(0).levelText->text(), "LV. 4");
    EXPECT_EQ(HeroSkin(0), level3Skin);
    EXPECT_EQ(Booth(0).levelUpPfx->playCount(), 1);
    // The purchase that completes a step plays the level-up effect in place of the small one, so
    // this stays at 2, while the purchase sound below does reach 3.
    EXPECT_EQ(Booth(0).upgradePfx->playCount(), 2);
    EXPECT_EQ(Played("MetaLevelUp"), 1);
    EXPECT_EQ(Played("MetaUpgrade"), 3);
    EXPECT_EQ(meta->currentLevel->text(), "LEVEL 4");
    EXPECT_EQ(meta->currentSpeed->text(), "+30% SPEED");
    EXPECT_FLOAT_EQ(meta->progressImage->fillAmount(), 0);
    const json fill = Reported(1, {{"ProgressFill", {{"Flash", "OnCash"}}}});
    // Order matters in this list: the third purchase reports the level gained, under the new
    // stored level 3, before its own ProgressFill.
    EXPECT_EQ(
        Since(before),
        (std::vector<json>{fill, fill, Reported(1, {{"Upgraded", {{"Flash", {{"3", "OnCash"}}}}}}), fill}));
    // Each purchase flies five coins from the counter to the upgrade button.
    int flying = 0;
    for (const auto& icon : CoinsAnimation::Instance()->burstIcons)
        flying += icon->gameObject().activeSelf() ? 1 : 0;
    // Only the third purchase's coins are in the air here; those of the first two had 0.7 s each
    // to land and go back to the pool.
    EXPECT_EQ(flying, 5);
    RunFor(0.6);
    // Five coins for each of three purchases, one pick sound per coin, so 15 once the last burst
    // has landed.
    EXPECT_EQ(Played("MetaCoinPick"), 15);
}

TEST_F(MetaManagerTest, TooFewCoinsOfferTheRewardedUpgradeWithItsPreviewAndItDiscardsTheProgress) {
    Progress(0, 150);
    // Two of three purchases are already done and one more costs 200, so 150 coins fall short
    // while there is progress to lose.
    Hero("Flash", 2, 2);
    Open();
    StartAds();
    ViewFirstBooth();
    ModelContainerDataSO& flash = Flash();
    const Color level3Skin = flash.upgrades[2].skin.ToColor();
    const std::size_t before = GameData().size();

    ASSERT_TRUE(Tap("OnClickUpgradeModelBtn"));
    EXPECT_EQ(Cash(), 150) << "nothing is charged";
    EXPECT_EQ(Toasts(), Strings{"NOT ENOUGH COINS!!!"});
    EXPECT_TRUE(OfferShown());
    EXPECT_FALSE(Shown(meta->menuPanel));
    // The info panel is not deactivated but made transparent and deaf to input, so all three
    // settings have to come back when the offer closes.
    EXPECT_EQ(meta->infoPanelCanvasGroup->alpha, 0);
    EXPECT_FALSE(meta->infoPanelCanvasGroup->interactable);
    EXPECT_FALSE(meta->infoPanelCanvasGroup->blocksRaycasts);
    EXPECT_EQ(meta->upgradeDescription->text(), "<color=#00FF00>+30%</color> SPEED");
    // A preview only: the booth wears upgrades[2] although the stored level is still 2.
    EXPECT_EQ(HeroSkin(0), level3Skin) << "the next level's preview";
    EXPECT_EQ(Camera::Main(), meta->upgradeCamera.Get());
    EXPECT_FALSE(CanTap("OnClickUpgradeModelBtn"));
    // Neither the refused purchase nor the offer counts as an upgrade, so analytics hears nothing
    // yet.
    EXPECT_EQ(Since(before), std::vector<json>{});

    // No ad ready: the ads manager says so and the offer stays until declined.
    ASSERT_TRUE(Tap("OnClickRewardedUpgradeBtn"));
    RunFor(1);
    EXPECT_TRUE(OfferShown());
    // The tap without a loaded ad must not grant the level or close the offer.
    EXPECT_EQ(flash.UpgradeLevel(), 2);

    max.rewarded->ready = true;
    ASSERT_TRUE(Tap("OnClickRewardedUpgradeBtn"));
    EXPECT_EQ(journal.back(), "max rewarded show UpgradeSuperhero");
    // Time spent with the ad open changes nothing; the level comes with the earned callback alone.
    RunFor(2);
    EXPECT_EQ(flash.UpgradeLevel(), 2) << "nothing before the reward is earned";
    max.rewarded->Earn();
    Frames(2);
    EXPECT_EQ(flash.UpgradeLevel(), 3);
    // Taken from 2 to 0: the rewarded path gives a whole level and does not carry paid purchases
    // over to the next step.
    EXPECT_EQ(flash.UpgradeProgress(), 0) << "the progress of the step is dropped";
    EXPECT_EQ(Cash(), 150);
    EXPECT_FALSE(OfferShown());
    EXPECT_TRUE(Shown(meta->menuPanel));
    EXPECT_EQ(meta->infoPanelCanvasGroup->alpha, 1);
    EXPECT_NE(Camera::Main(), meta->upgradeCamera.Get());
    EXPECT_EQ(meta->currentLevel->text(), "LEVEL 4");
    EXPECT_FLOAT_EQ(meta->progressImage->fillAmount(), 0);
    EXPECT_EQ(HeroSkin(0), level3Skin);
    EXPECT_EQ(Booth(0).levelText->text(), "LV. 4");
    EXPECT_EQ(Booth(0).levelUpPfx->playCount(), 1);
    // A single report marked OnRewarded. Unlike a coin purchase, the rewarded level sends no
    // ProgressFill.
    EXPECT_EQ(Since(before),
              std::vector<json>{Reported(1, {{"Upgraded", {{"Flash", {{"3", "OnRewarded"}}}}}})});

    // Declining the next offer ends its preview on the booth.
    ASSERT_TRUE(Tap("OnClickUpgradeModelBtn"));
    ASSERT_TRUE(OfferShown());
    // The hero is at level 3 now, so the new preview is the step after it, upgrades[3].
    EXPECT_EQ(HeroSkin(0), flash.upgrades[3].skin.ToColor());
    ASSERT_TRUE(Tap("OnClickUpgradePanelNoThanksBtn"));
    EXPECT_FALSE(OfferShown());
    EXPECT_TRUE(Shown(meta->menuPanel));
    // Back to the look of the level really owned; a preview left standing would show a level the
    // player never got.
    EXPECT_EQ(HeroSkin(0), level3Skin);
    EXPECT_EQ(flash.UpgradeLevel(), 3);
}

TEST_F(MetaManagerTest, AtTheMaximumLevelThePanelReadsMaxAndTheUpgradeOnlySaysSo) {
    Progress(0, 5000);
    Hero("Flash", 5);
    Open();
    ViewFirstBooth();
    ASSERT_TRUE(Flash().IsAtMaxLevel());
    EXPECT_EQ(meta->currentLevel->text(), "MAX");
    // The stored progress is 0, yet the bar is full: the last level has no step ahead to divide by
    // and is handled as a case of its own.
    EXPECT_FLOAT_EQ(meta->progressImage->fillAmount(), 1);
    EXPECT_EQ(meta->nextLevelSpeed->text(), "");
    EXPECT_EQ(meta->currentSpeed->text(), "+50% SPEED");
    const std::size_t before = GameData().size();
    ASSERT_TRUE(Tap("OnClickUpgradeModelBtn"));
    EXPECT_EQ(Toasts(), Strings{"ALREADY MAX LEVEL!!!"});
    // 5000 coins were on hand, so it is the level and not the balance that stops the purchase, and
    // the toast must name that reason.
    EXPECT_EQ(Cash(), 5000);
    EXPECT_FALSE(OfferShown());
    EXPECT_EQ(Since(before), std::vector<json>{});
    RunFor(2);
    EXPECT_EQ(Toasts(), Strings{}) << "the toast removes itself";
}

// Walking out of a booth while its view is open (the stick still held) leaves the view on screen with its
// buttons: Upgrade must do nothing, and Back must still close the view and give the joystick back.
TEST_F(MetaManagerTest, AfterLeavingTheBoothWithItsViewOpenUpgradeDoesNothingAndBackStillClosesTheView) {
    Progress(0, 1000);
    Open();
    // Lets the 3 s opening delay run out first, so the race button's first appearance does not
    // fall into the steps below.
    RunFor(3.1);
    ViewFirstBooth();
    // These three conditions are what Back has to undo, so they are asserted first; otherwise the
    // checks at the end could pass without any change.
    ASSERT_FALSE(Shown(meta->inputCanvas));
    ASSERT_EQ(Camera::Main(), meta->containerFocusCamera.Get());
    ASSERT_TRUE(Booth(0).containerPfx->isPlaying());

    Walk(1, 0, 1);  // east, out of the pad
    // Leaving the pad clears the active booth and hides the info panel, but the view stays open.
    // From here on the active booth and the viewed one differ.
    ASSERT_EQ(meta->activeContainer.Get(), nullptr);
    ASSERT_FALSE(Shown(meta->infoPanel));
    ASSERT_TRUE(CanTap("OnClickUpgradeModelBtn"));
    ASSERT_TRUE(CanTap("OnClickCloseContainerViewBtn"));
    const std::size_t reports = GameData().size();

    ASSERT_TRUE(Tap("OnClickUpgradeModelBtn"));
    // 1000 coins would pay for a step, so nothing but the missing active booth holds the purchase
    // back.
    EXPECT_EQ(Cash(), 1000);
    EXPECT_EQ(Flash().UpgradeProgress(), 0);
    EXPECT_EQ(Toasts(), Strings{});
    EXPECT_FALSE(OfferShown());
    EXPECT_EQ(GameData().size(), reports);

    ASSERT_TRUE(Tap("OnClickCloseContainerViewBtn"));
    // Closing has to work from the viewed booth, as the active one is already null: booth 0 still
    // gets its closing clip and its effect stopped.
    EXPECT_EQ(meta->infoPanelBase->CurrentClip(), MetaManager::kInfoBaseOut);
    EXPECT_EQ(Booth(0).containerAnimation->CurrentClip(), ModelContainer::kContainerClose);
    EXPECT_FALSE(Booth(0).containerPfx->isPlaying());
    EXPECT_FALSE(CanTap("OnClickUpgradeModelBtn"));
    RunFor(meta->cameraFocusDuration + 0.1);
    EXPECT_TRUE(Shown(meta->inputCanvas)) << "the joystick is back";
    EXPECT_TRUE(Shown(meta->homeBtn));
    EXPECT_TRUE(meta->infoPanelViewBtn->activeSelf()) << "ready for the next booth";
    EXPECT_EQ(Camera::Main(), Player().followCamera.Get());
    // The focus camera ends switched off and back at its local origin, so the next view starts
    // from the same place as the first.
    EXPECT_FALSE(meta->containerFocusCamera->enabled());
    EXPECT_EQ(meta->containerFocusCamera->transform().localPosition, (Vec3{0, 0, 0}));
    // Released once the camera is back, so the finished view no longer holds on to its booth.
    EXPECT_EQ(meta->ViewedContainer(), nullptr);
    const Vec3 at = PlayerAt();
    // A shown joystick is not enough; the character must also take its input again, so it is
    // walked west and its x has to fall.
    Walk(-1, 0, 0.5);
    EXPECT_LT(PlayerAt().x, at.x) << "walking again";
}

TEST_F(MetaManagerTest, TheViewMovesTheCameraToTheBoothAndBackTheJoystickReturnsWhenItArrives) {
    Progress(0, 1000);
    Open();
    EXPECT_TRUE(Shown(meta->tutorialItems));
    EnterBooth(1);
    ASSERT_TRUE(Tap("OnClickViewContainerBtn"));
    // Opening a first view ends the booth hint for good: the key is stored at the tap, before the
    // camera has arrived.
    EXPECT_EQ(engine::PlayerPrefs::GetInt(MetaManager::kMetaTutorial2ShownKey, 0), 1);
    EXPECT_FALSE(Shown(meta->tutorialItems));
    EXPECT_FALSE(Shown(meta->homeBtn));
    EXPECT_FALSE(Shown(meta->inputCanvas));
    EXPECT_FALSE(Shown(meta->infoPanelViewBtn));
    EXPECT_EQ(meta->infoPanelBase->CurrentClip(), MetaManager::kInfoBaseIn);
    EXPECT_EQ(Booth(1).containerAnimation->CurrentClip(), ModelContainer::kContainerOpen);
    EXPECT_EQ(Played("MetaContainer"), 1);
    RunFor(meta->cameraFocusDuration + 0.1);
    const Vec3 point = Booth(1).GetCameraFocusPoint()->position();
    // Compared with a small tolerance, because the camera gets there by an animated move.
    EXPECT_LT(Vec3::Distance(meta->containerFocusCamera->transform().position(), point), 1e-3f);
    EXPECT_EQ(Camera::Main(), meta->containerFocusCamera.Get());
    // For an orthographic camera a smaller size means a narrower picture, so this is the zoom.
    EXPECT_LT(meta->containerFocusCamera->orthographicSize, Player().followCamera->orthographicSize)
        << "closer to the booth";

    ASSERT_TRUE(Tap("OnClickCloseContainerViewBtn"));
    EXPECT_EQ(Played("MetaContainer"), 2);
    // Halfway back the joystick must still be away; the remaining half and a margin of 0.1 s then
    // bring it. Giving it back at the tap would let the player walk while the camera is still
    // travelling.
    RunFor(meta->cameraFocusDuration * 0.5);
    EXPECT_FALSE(Shown(meta->inputCanvas)) << "not before the camera is back";
    RunFor(meta->cameraFocusDuration * 0.5 + 0.1);
    EXPECT_TRUE(Shown(meta->inputCanvas));
    // Closing the view does not leave the booth, so its panel stays, in contrast to walking out
    // with the view open.
    EXPECT_TRUE(Shown(meta->infoPanel)) << "still in the booth";
    EXPECT_EQ(Camera::Main(), Player().followCamera.Get());
}

TEST_F(MetaManagerTest, EveryVisitCountsAndReportsItsStartTheTutorialShowsOnTheFirstOnly) {
    Progress(0, 1000);
    Open();
    EXPECT_EQ(MetaManager::MetaLevelNumber(), 1);
    EXPECT_EQ(GameData().front(), Reported(1, {{"Start", ""}}));
    EXPECT_TRUE(Shown(meta->tutorial));
    // Stored as soon as the tutorial shows, not when it is finished, so a visit cut short still
    // counts as its one showing.
    EXPECT_EQ(engine::PlayerPrefs::GetInt(MetaManager::kMetaTutorialShownKey, 0), 1);
    RunFor(1);
    EXPECT_TRUE(Shown(meta->tutorial)) << "until the first step";
    // The first movement ends the tutorial; a tenth of a second with the stick held is enough.
    Walk(0, 1, 0.1);
    EXPECT_FALSE(Shown(meta->tutorial));

    // Opened again in the same process, so the managers and the trace live on: the visit number
    // goes from 1 to 2 and the new start report is the last in the list, not the first.
    Open();  // the next visit
    EXPECT_EQ(MetaManager::MetaLevelNumber(), 2);
    EXPECT_EQ(GameData().back(), Reported(2, {{"Start", ""}}));
    EXPECT_FALSE(Shown(meta->tutorial));
    EXPECT_TRUE(Shown(meta->tutorialItems)) << "the booth hint stays until a view is opened";
    // A new scene's booths take the hero's upgrades over; the old ones hear nothing more.
    EXPECT_EQ(Flash().OnUpgrade.size(), 2u);
}

TEST_F(MetaManagerTest, TheRaceButtonShowsAnInterstitialWhenOneIsDueReportsAndLoadsTheRace) {
    struct Case {
        const char* what;
        double wait;  // after the ads start; the interstitial pause is 10 s
        Strings shown;
        std::vector<json> reports;
    };
    const std::vector<Case> cases{
        {"in the pause", 1, {}, {Reported(1, {{"Win", ""}})}},
        {"after the pause",
         11,
         {"max interstitial show MetaToGameplay"},
         {Reported(1, {{"Interstitial", "OnExitMeta"}}), Reported(1, {{"Win", ""}})}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case needs a first visit, as the expected reports carry visit number 1, and fake
        // networks whose pause starts anew.
        NewProcess();
        Progress(0, 1000);
        Open();
        StartAds();
        // Loaded in both cases, so the pause alone decides whether the interstitial shows.
        max.interstitial->ready = true;
        RunFor(c.wait);
        // The race button needs 3 s from the opening. StartAds has used up 2.1 s of them, so even
        // the case that waits only 1 s gets past it, at 3.1 s.
        ASSERT_TRUE(CanTap("OnClickRaceBtn"));
        // Cleared after the wait, so the journal and the trace hold only what the tap itself
        // causes.
        journal.clear();
        trace.Clear();
        ASSERT_TRUE(Tap("OnClickRaceBtn"));
        EXPECT_EQ(journal, c.shown);
        // The interstitial is reported before the win, and the win is reported with or without an
        // ad.
        EXPECT_EQ(GameData(), c.reports);
        ASSERT_FALSE(trace.Of("scene").empty());
        EXPECT_EQ(trace.Of("scene").front()["scene"], "Gameplay");
    }
}

TEST_F(MetaManagerTest, FreeCoinsComeOnlyWithTheEarnedRewardAndFlyToTheCounter) {
    Progress(0, 1000);
    Open();
    StartAds();
    max.rewarded->ready = true;
    ASSERT_TRUE(Tap("OnClickWatchAdForFreeCoinsBtn"));
    EXPECT_EQ(journal.back(), "max rewarded show MetaFreeCoins");
    RunFor(1);
    EXPECT_EQ(Cash(), 1000);
    // Counted while the ad is open, so the comparison at the end covers only what the reward
    // sends.
    const std::size_t before = GameData().size();
    max.rewarded->Earn();
    Frames(2);
    // The reward is worth 500 coins, and the counter shortens the new balance of 1500 to 1.5K.
    EXPECT_EQ(Cash(), 1500);
    EXPECT_EQ(meta->currencyCount->text(), "1.5K");
    const auto& icons = CoinsAnimation::Instance()->burstIcons;
    EXPECT_TRUE(icons.front()->gameObject().activeSelf());
    EXPECT_EQ(icons.front()->sprite, meta->currencyIcon->sprite);
    // By then the last icon of the burst must have reached the counter, not just the first one.
    RunFor(0.6);
    EXPECT_LT(
        Vec3::Distance(icons.back()->transform().position(), meta->currencyIcon->transform().position()),
        0.01f);
    // Written out by hand because this report has no visit number: MenuScreen stands directly
    // under meta, a shape that Reported cannot build.
    EXPECT_EQ(Since(before),
              (std::vector<json>{{{"meta", {{"MenuScreen", {{"FreeCoins", "OnRewarded"}}}}}}}));
}

// A misspelt icon name shows a plain panel instead of the icon; the yard's screens and world name only
// drawings there are (the heroes' portraits are panels in their own colours, named in their content).
TEST_F(MetaManagerTest, EverySpriteAndDrawingTheYardNamesExists) {
    // Three boxes leave five booths open and five locked, so the scene holds both kinds when its
    // images are collected.
    Progress(3, 1000);
    ASSERT_NE(Open(), nullptr);
    const std::filesystem::path art = rt->resources().ContentRoot() / "Art";
    std::vector<Image*> images;
    rt->FindObjectsOfType(images, true);
    for (const Image* image : images) {
        const std::string& sprite = image->sprite;
        // These names are panels without a drawing of their own, so no file is looked up for them.
        // A new plain panel in the yard has to be added here or the test will ask for its SVG.
        if (sprite.empty() || sprite == "Panel" || sprite == "Button" || sprite == "CounterPill" ||
            sprite == "Ribbon" || sprite == "Header" || sprite.starts_with("Portrait"))
            continue;
        // A sprite naming a folder is that drawing; a bare name is a UI drawing.
        const std::filesystem::path file =
            sprite.find('/') == std::string::npos ? art / "UI" / (sprite + ".svg") : art / (sprite + ".svg");
        // So a sprite Forms/Flash is looked up as Art/Forms/Flash.svg, and a bare name X as
        // Art/UI/X.svg. The message names the object, since the same sprite may be used in several
        // places.
        EXPECT_TRUE(std::filesystem::exists(file))
            << image->gameObject().name << " names the sprite \"" << sprite << "\", which has no drawing";
    }
    std::vector<ArtRenderer*> drawings;
    rt->FindObjectsOfType(drawings, true);
    // An empty search would let the loop below pass without checking a single drawing.
    EXPECT_FALSE(drawings.empty());
    for (const ArtRenderer* d : drawings)
        EXPECT_TRUE(std::filesystem::exists(art / (d->art + ".svg")))
            << d->gameObject().name << ": " << d->art;
}

}  // namespace
