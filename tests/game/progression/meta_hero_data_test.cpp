// The heroes' assets: their stored level and progress, their looks by level, and how a race's form models
// wear them (the upgrade factor and the skin).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/player_prefs.h"
#include "game/progression/meta_content.h"
#include "game/progression/model_container_data.h"
#include "game/race/race_content.h"
#include "game/race/race_session.h"
#include "platform/automation.h"
#include "tests/support/alloc_counter.h"
#include "tests/support/trace_recorder.h"

using namespace engine;
using namespace shiftrace;

namespace {

// Works on the bare runtime without the meta scene: the heroes come straight from the library, and
// the tests compare what their getters say with the player prefs and the recorded trace.
class MetaHeroDataTest : public shiftrace::testing::TracedEngineTest {
  protected:
    // Dereferences what the library returns, so the type has to be one it holds; for others, such
    // as a zero type, Get returns null.
    static ModelContainerDataSO& Hero(ModelType type) {
        return *ModelContainerDataLibrary::Current().Get(type);
    }
    // Flattens the trace's store records to "key=value" in the order written. The value goes
    // through dump(), so the number 5 reads FlashUpgradeLevel=5, while a string would carry its
    // quotes.
    std::vector<std::string> Stored() const {
        std::vector<std::string> out;
        for (const auto& r : trace.Of("store"))
            out.push_back(r["key"].get<std::string>() + "=" + r["value"].dump());
        return out;
    }
};

TEST_F(MetaHeroDataTest, EveryHeroReadsWithItsOwnTypeAndLevelSteps) {
    for (ModelType type : kAllModelTypes) {
        SCOPED_TRACE(ModelTypeName(type));
        ModelContainerDataSO* hero = ModelContainerDataLibrary::Current().Get(type);
        ASSERT_NE(hero, nullptr);
        EXPECT_EQ(hero->Type(), type);
        EXPECT_FALSE(hero->Name().empty());
        EXPECT_EQ(hero->MaxLevel(), 5);
        // The prefs keys are built from the type's name, so renaming a type would cut players off
        // from the level and progress they have stored.
        EXPECT_EQ(hero->LevelKey(), std::string(ModelTypeName(type)) + "UpgradeLevel");
        EXPECT_EQ(hero->ProgressKey(), std::string(ModelTypeName(type)) + "UpgradeProgress");
        // Level 0 looks as the form does in races before any upgrade.
        const RunnerDataScriptable* form = RunnerDataLibrary::Current().Get(*RunnerTypeOf(type));
        ASSERT_NE(form, nullptr);
        EXPECT_EQ(hero->GetCurrentLevelSkin(), form->displayColor.ToColor());
    }
    // Zero belongs to no hero, so the library answers null rather than falling back to some entry.
    EXPECT_EQ(ModelContainerDataLibrary::Current().Get(static_cast<ModelType>(0)), nullptr);
}

TEST_F(MetaHeroDataTest, LevelWritesAreClampedProgressWritesAreNotAndAStrayStoredLevelReadsInRange) {
    ModelContainerDataSO& flash = Hero(ModelType::Flash);
    struct Case {
        int written;
        int stored;
    };
    for (const Case c : {Case{-3, 0}, Case{2, 2}, Case{5, 5}, Case{99, 5}}) {
        // Cleared for each case, so comparing the whole list also proves that one call makes
        // exactly one store write. The last case clamps 99 to 5 over a stored 5, and that write is
        // still expected.
        trace.Clear();
        flash.SetUpgradeLevel(c.written);
        EXPECT_EQ(Stored(), std::vector<std::string>{"FlashUpgradeLevel=" + std::to_string(c.stored)})
            << c.written;
    }
    // The progress setter has no upper or lower bound of its own; the value lands in the store as
    // given.
    flash.SetUpgradeProgress(7);
    EXPECT_EQ(PlayerPrefs::GetInt("FlashUpgradeProgress"), 7);
    // A value the store holds from other content: the nearest end, so no getter reads past the steps.
    PlayerPrefs::SetInt("FlashUpgradeLevel", 42);
    // Writing the prefs directly went round the setter's clamp, so here the getter has to bring 42
    // down to 5.
    EXPECT_EQ(flash.UpgradeLevel(), 5);
    EXPECT_TRUE(flash.IsAtMaxLevel());
    // Level n wears the look of step n - 1, so level 5 reads upgrades[4], the last of the five; an
    // unclamped 42 would have asked for upgrades[41].
    EXPECT_EQ(flash.GetCurrentLevelSkin(), flash.upgrades[4].skin.ToColor());
    PlayerPrefs::SetInt("FlashUpgradeLevel", -4);
    EXPECT_EQ(flash.UpgradeLevel(), 0);
    // At level 0 there is no step behind the hero, so the asset's own sprite is used instead of
    // upgrades[-1].
    EXPECT_EQ(flash.GetSprite(), flash.sprite);
}

TEST_F(MetaHeroDataTest, LooksFollowTheLevelAndTheNextGettersShowTheStepAhead) {
    ModelContainerDataSO& aqua = Hero(ModelType::Aquaman);
    ASSERT_TRUE(aqua.HasUniqueItem());
    // Stops below the maximum because the next-level getters read the step ahead. At level 2 the
    // current look is upgrades[1], while next look, price and required purchases come from
    // upgrades[2]; at level 5 there would be no upgrades[5].
    for (int level = 0; level < aqua.MaxLevel(); ++level) {
        SCOPED_TRACE(level);
        aqua.SetUpgradeLevel(level);
        const UpgradeData& step = aqua.upgrades[static_cast<std::size_t>(level)];
        const std::string& sprite = level == 0 ? aqua.sprite : aqua.upgrades[level - 1].sprite;
        const Color skin = (level == 0 ? aqua.skin : aqua.upgrades[level - 1].skin).ToColor();
        const Color item =
            (level == 0 ? *aqua.uniqueItemMaterial : *aqua.upgrades[level - 1].uniqueItemMaterial).ToColor();
        EXPECT_EQ(aqua.GetSprite(), sprite);
        EXPECT_EQ(aqua.GetCurrentLevelSkin(), skin);
        EXPECT_EQ(aqua.CurrentSkin(), skin);
        EXPECT_EQ(aqua.GetCurrentLevelUniqueItemMaterial(), item);
        EXPECT_EQ(aqua.CurrentUniqueItem(), item);
        EXPECT_EQ(aqua.GetNextLevelSkin(), step.skin.ToColor());
        EXPECT_EQ(aqua.GetNextLevelUniqueItemMaterial(), step.uniqueItemMaterial->ToColor());
        EXPECT_EQ(aqua.UpgradePrice(), step.price);
        EXPECT_EQ(aqua.RequiredUpgradesToLevelUp(), step.upgradesRequired);
    }
    // The loop left the stored level at 4, so the step being filled is upgrades[4], and one
    // purchase is one part of its requirement.
    aqua.SetUpgradeProgress(1);
    EXPECT_FLOAT_EQ(aqua.UpgradeProgressNormalized(),
                    1.f / static_cast<float>(aqua.upgrades[4].upgradesRequired));
    // A hero without an extra item gives none to the race.
    EXPECT_FALSE(Hero(ModelType::Flash).HasUniqueItem());
    EXPECT_EQ(Hero(ModelType::Flash).CurrentUniqueItem(), std::nullopt);
}

TEST_F(MetaHeroDataTest, ARaceFormModelWearsItsHeroLevelAsItsUpgradeFactorAndItsSkin) {
    RegisterMetaContent(*rt);
    // Each level adds a tenth to the factor, so level 2 gives 1.2 below, while the heroes left at
    // level 0 give 1.
    Hero(ModelType::Flash).SetUpgradeLevel(2);
    RunnerRig rig;
    {
        Runtime::BuildScope scope(*rt);
        rig = BuildRunnerRig(*rt, "Runner", {});
    }
    Frames(1);
    for (RunnerData* model : rig.models) {
        SCOPED_TRACE(RunnerTypeName(model->TypeIs()));
        const std::optional<ModelType> hero = ModelTypeOf(model->TypeIs());
        if (!hero) {
            EXPECT_EQ(model->modelData, nullptr);  // the neutral form has no hero
            EXPECT_FLOAT_EQ(model->UpgradeFactor(), 1);
            continue;
        }
        // Compares addresses: the race model points at the library's own asset, which is why a
        // later level change reaches it without a new rig.
        EXPECT_EQ(model->modelData, &Hero(*hero));
        EXPECT_FLOAT_EQ(model->UpgradeFactor(), *hero == ModelType::Flash ? 1.2f : 1.f);
    }
    RunnerData* flash = rig.models[2];
    // Index 2 is the rig's order of models, not a lookup by type, so the form is confirmed before
    // the skin is judged.
    ASSERT_EQ(flash->TypeIs(), RunnerType::Flash);
    flash->UpdateSkin();
    EXPECT_EQ(flash->skin->color, Hero(ModelType::Flash).upgrades[1].skin.ToColor());
    // The level is read as it is stored now: an upgrade in the yard reaches the next race.
    Hero(ModelType::Flash).IncrementUpgradeByLevelOnRewarded();
    // Level 2 became 3 and the same model answers 1.3 at once, with neither a rebuild nor another
    // UpdateSkin.
    EXPECT_FLOAT_EQ(flash->UpgradeFactor(), 1.3f);
}

TEST_F(MetaHeroDataTest, ARaceFrameOfAnUpgradedFormAllocatesNothing) {
    RegisterMetaContent(*rt);
    Hero(ModelType::Flash).SetUpgradeLevel(2);
    RaceSession session(*rt, false);
    ASSERT_TRUE(session.Open(1));
    // Level 1 starts on road, where the Flash form is best.
    ASSERT_TRUE(platform::Automation().tapForm(1, nullptr));
    session.Play();
    RunnerControllerManager* c = session.controller();
    // Past the first contacts of the track (they allocate once, hero or not), into the road.
    for (int i = 0; i < 240 && c->runner->transform().position().z < 8; ++i) Frames(1);
    // Guards the measurement: with another form or no hero attached, a count of zero would say
    // nothing about the upgraded form.
    ASSERT_EQ(c->runner->currentRunner->TypeIs(), RunnerType::Flash);
    ASSERT_EQ(c->runner->currentRunner->modelData, &Hero(ModelType::Flash));
    std::size_t count = 0;
    {
        // The counter lives in its own block and is read before the block ends, so only the 120
        // frames are counted and not the assertions around them.
        shiftrace::testing::AllocationCounter counter;
        Frames(120);
        count = counter.Count();
    }
    EXPECT_EQ(count, 0u);
}

}  // namespace
