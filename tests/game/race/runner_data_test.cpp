/*
 * Checks the data a runner's model carries, how a form is picked from a set, and how forms and
 * missions are read from JSON. The tests run from plain table lookups, through a live model with
 * animator and props, to files written into a temporary folder and loaded through the engine's
 * resources. On the model, calls such as Swimming or Climbing end in one animation flag, and the
 * last id applied decides whether a call does anything. Assets pass a range and identity check on
 * loading, and a refused form comes back as null with an error in the console.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "engine/animation.h"
#include "engine/random.h"
#include "engine/resources.h"
#include "engine/runtime.h"
#include "game/race/runner_data.h"
#include "game/race/tags.h"
#include "tests/support/alloc_counter.h"
#include "tests/support/engine_fixture.h"
#include "tests/support/speed_tables.h"

using namespace shiftrace;
using shiftrace::testing::EngineTest;

namespace {

using G = RunnerGroundType;

// Each row pairs a terrain with the table field expected for it, so a swapped pair in SpeedFor
// shows up only as long as the values in the table differ from one another.
TEST(RunnerMoveSpeedInfoTest, TerrainSpeedLookupTakesTheFieldNamedLikeTheTerrain) {
    const RunnerMoveSpeedInfo t = shiftrace::testing::DistinctTable();
    struct Case {
        G ground;
        float speed;
    } cases[] = {
        {G::Road, t.Road},
        {G::UpwardsSlope, t.UpwardsSlope},
        {G::DownwardsSlope, t.DownwardsSlope},
        {G::Water, t.Water},
        {G::Sand, t.Sand},
        {G::Snow, t.Snow},
        {G::BridgeTree, t.BridgeTree},
        {G::RockClimbWall, t.RockClimbWall},
        {G::LogToGoUnder, t.LogToGoUnder},
        {G::WoodBlocksToBreak, t.WoodBlocksToBreak},
        // The flying speed is never a forward speed: a form that does not fly runs its road speed there.
        {G::HeliBridge, t.Road},
        // Values outside the table (a stored number from a newer build) fall back to road.
        {static_cast<G>(2), t.Road},
        {static_cast<G>(99), t.Road},
        {static_cast<G>(-1), t.Road},
    };
    // The terrain is printed as a number because some rows hold values that have no enumerator to
    // name.
    for (const Case& c : cases)
        EXPECT_FLOAT_EQ(t.SpeedFor(c.ground), c.speed) << "terrain " << static_cast<int>(c.ground);
}

// A hero record with a fixed level; looks are optional.
struct FakeHero : HeroModelRecord {
    // Open to the test, so one record can be moved from level to level between checks.
    int level = 0;
    std::optional<engine::Color> skinColor, itemColor;
    int UpgradeLevel() const override { return level; }
    std::optional<engine::Color> CurrentSkin() const override { return skinColor; }
    std::optional<engine::Color> CurrentUniqueItem() const override { return itemColor; }
};

// Builds a model with a configured animator and two child props. Both props start switched off, so
// one found active in a test was switched on by a call in that test.
class RunnerDataTest : public EngineTest {
protected:
    // The base set-up has to come first, since the lines after it create objects through the
    // runtime. The animator is configured before the data component is given it, so the flags
    // exist by the time a test asks for one.
    void SetUp() override {
        EngineTest::SetUp();
        model = rt->CreateObject("Flash");
        animator = model->AddComponent<engine::Animator>();
        ConfigureRunnerAnimator(*animator);
        data = model->AddComponent<RunnerData>();
        data->CharacterAnimator = animator;
        fish = rt->CreateObject("Fish", &model->transform());
        stick = rt->CreateObject("Stick", &model->transform());
        data->ekMachli = fish;
        data->danda = stick;
        fish->SetActive(false);
        stick->SetActive(false);
        Frames(1);
    }
    bool Flag(std::string_view name) const { return animator->GetBool(name); }
    // Lists the flags that are on, in the fixed order Run, Climb, Fly, Swim. Comparing the result
    // with a one-entry list therefore proves two things at once: that flag is on and the other
    // three are off.
    std::vector<std::string> OnFlags() const {
        std::vector<std::string> on;
        for (auto f : {"Run", "Climb", "Fly", "Swim"})
            if (Flag(f)) on.emplace_back(f);
        return on;
    }

    engine::GameObject* model = nullptr;
    engine::Animator* animator = nullptr;
    RunnerData* data = nullptr;
    engine::GameObject* fish = nullptr;
    engine::GameObject* stick = nullptr;
};

// The bonuses are added, not multiplied: menu boost with hero level 2 gives 1 + 0.1 + 0.2 = 1.3,
// where multiplying 1.1 by 1.2 would give 1.32 and fail. A missing hero record counts the same as
// level 0.
TEST_F(RunnerDataTest, UpgradeFactorAddsTenPercentPerLevel) {
    FakeHero hero;
    struct Case {
        bool menuBoost;
        std::optional<int> heroLevel;  // none: the model has no hero record
        float factor;
    } cases[] = {
        {false, std::nullopt, 1.0f}, {false, 0, 1.0f}, {true, std::nullopt, 1.1f},
        {true, 0, 1.1f},             {false, 1, 1.1f}, {true, 2, 1.3f},
        {false, 5, 1.5f},
    };
    for (const Case& c : cases) {
        data->menuSpeedBoost = c.menuBoost;
        hero.level = c.heroLevel.value_or(0);
        data->modelData = c.heroLevel ? &hero : nullptr;
        // A level of -1 in the failure text marks a row without a hero record, which would
        // otherwise read like level 0.
        EXPECT_FLOAT_EQ(data->UpgradeFactor(), c.factor)
            << "boost " << c.menuBoost << " level " << c.heroLevel.value_or(-1);
    }
}

// The fish serves as the witness for the reset. A reset hides it, so finding it still shown after
// a repeated request proves the call returned early, and finding it hidden after a new flag proves
// the reset ran.
TEST_F(RunnerDataTest, SetAnimationBoolKeepsExactlyOneFlagAndIgnoresTheActiveOne) {
    const int run = RunnerAnimationIds::RunId(), climb = RunnerAnimationIds::ClimbId();
    data->SetAnimationBool(run);
    EXPECT_EQ(OnFlags(), std::vector<std::string>{"Run"});
    EXPECT_EQ(data->lastID, run);

    // Asking again for the active flag must not run the reset: the props shown meanwhile stay.
    data->ToggleFish(true);
    data->SetAnimationBool(run);
    EXPECT_TRUE(fish->activeSelf());
    EXPECT_EQ(OnFlags(), std::vector<std::string>{"Run"});

    // Another flag resets the others first (and hides the fish).
    data->SetAnimationBool(climb);
    EXPECT_EQ(OnFlags(), std::vector<std::string>{"Climb"});
    EXPECT_EQ(data->lastID, climb);
    EXPECT_FALSE(fish->activeSelf());

    // Changing from Climb to Swim runs the reset that hides the fish, so Swimming must show the
    // props after it switches the flag. The other way round the fish would vanish at once.
    data->Swimming(true);
    EXPECT_EQ(OnFlags(), std::vector<std::string>{"Swim"});
    EXPECT_TRUE(fish->activeSelf());
    EXPECT_TRUE(stick->activeSelf());
    // False arguments never change anything.
    data->Running(false);
    data->FlyOrFall(false);
    data->Climbing(false);
    EXPECT_EQ(OnFlags(), std::vector<std::string>{"Swim"});
    // Leaving the water needs no Swimming(false) call: the switch to Fly clears the Swim flag and
    // hides the fish by itself.
    data->FlyOrFall(true);
    EXPECT_EQ(OnFlags(), std::vector<std::string>{"Fly"});
    EXPECT_FALSE(fish->activeSelf());
}

// A lastID of 0 means that no flag is active. The reset has to clear it together with the flags,
// or the next request for the same flag would be taken for a repeat and ignored.
TEST_F(RunnerDataTest, ResetAllParametersClearsFlagsAndSkipsAStoppedAnimator) {
    data->SetAnimationBool(RunnerAnimationIds::SwimId());
    data->ToggleFish(true);
    data->ResetAllParameters();
    EXPECT_TRUE(OnFlags().empty());
    EXPECT_EQ(data->lastID, 0);
    EXPECT_FALSE(fish->activeSelf());

    // A disabled animator reports no parameters: its flags keep their values and nothing is set, but the
    // last id is forgotten so the same flag is applied again once it runs.
    data->SetAnimationBool(RunnerAnimationIds::RunId());
    data->DisableAnimator();
    EXPECT_FALSE(data->HaveThisParameter(RunnerAnimationIds::RunId()));
    // Climb differs from the last id, so the call gets as far as the reset, which sets lastID to
    // 0. The animator then reports no such parameter, so the new id is not stored either.
    data->SetAnimationBool(RunnerAnimationIds::ClimbId());
    EXPECT_EQ(data->lastID, 0);
    EXPECT_TRUE(animator->GetBool("Run"));
    EXPECT_FALSE(animator->GetBool("Climb"));
    data->EnableAnimator();
    // The Run flag is still on from before the stop. The request goes through only because lastID
    // was set to 0, and it stores the id again.
    data->SetAnimationBool(RunnerAnimationIds::RunId());
    EXPECT_EQ(data->lastID, RunnerAnimationIds::RunId());
    EXPECT_TRUE(data->HaveThisParameter(RunnerAnimationIds::RunId()));
    // The animator is running here, so a false answer comes from the unknown id and not from a
    // stopped animator.
    EXPECT_FALSE(data->HaveThisParameter(engine::Animator::StringToHash("Jump")));
}

// The weight must stop at both ends. Twelve opening calls reach 100, and three closing calls take
// off 10 each, leaving 70; had the weight run on to 120, they would leave 90. Nine more would
// reach -20 without the lower limit, but the weight stays at 0.
TEST_F(RunnerDataTest, CapeOpensAndClosesInTenStepsAndBareModelsIgnoreEverything) {
    auto* cape = model->AddComponent<engine::BlendShapes>(std::vector<std::string>{"Open"});
    data->chadar = cape;
    for (int i = 0; i < 12; ++i) data->Gliding(true);
    EXPECT_FLOAT_EQ(cape->GetBlendShapeWeight(0), 100.f);
    for (int i = 0; i < 3; ++i) data->Gliding(false);
    EXPECT_FLOAT_EQ(cape->GetBlendShapeWeight(0), 70.f);
    for (int i = 0; i < 9; ++i) data->Gliding(false);
    EXPECT_FLOAT_EQ(cape->GetBlendShapeWeight(0), 0.f);

    auto* fx = rt->CreateObject("Speed");
    auto* sfx = rt->CreateObject("Whoosh");
    data->runnerPFX = fx;
    data->runnerSFX = sfx;
    data->ShowRunnerPFX(false);
    data->PlayRunnerSFX(true);
    EXPECT_FALSE(fx->activeSelf());
    EXPECT_TRUE(sfx->activeSelf());
    // Muting does more than ignore the request: asking for the sound while muted switches off an
    // object that was already playing.
    data->sfxMuted = true;
    data->PlayRunnerSFX(true);
    EXPECT_FALSE(sfx->activeSelf());

    // A model without animator, props, effects, cape or hero record.
    auto* bare = rt->CreateObject("Bare")->AddComponent<RunnerData>();
    // None of the pointers on this component has been set, so each call below must get by without
    // its target. The last id stays 0 because there is no animator to own the parameter, and the
    // factor stays 1 without boost or hero.
    bare->SetAnimationBool(RunnerAnimationIds::RunId());
    bare->Swimming(true);
    bare->Gliding(true);
    bare->Attacking();
    bare->ShowRunnerPFX(true);
    bare->PlayRunnerSFX(true);
    bare->UpdateSkin();
    bare->DisableAnimator();
    EXPECT_EQ(bare->lastID, 0);
    EXPECT_FLOAT_EQ(bare->UpgradeFactor(), 1.f);
}

TEST_F(RunnerDataTest, UpdateSkinAppliesTheHeroLooksThatExist) {
    auto* body = model->AddComponent<engine::ShapeRenderer>();
    auto* item = rt->CreateObject("Hat")->AddComponent<engine::ShapeRenderer>();
    // Both start colours differ from the hero's skin colour, so a skin left unpainted and an item
    // painted by mistake would each be noticed.
    body->color = {1, 1, 1, 1};
    item->color = {0, 0, 0, 1};
    data->skin = body;
    data->uniqueItem = item;
    FakeHero hero;
    hero.skinColor = engine::Color{0.2f, 0.3f, 0.4f, 1};
    data->modelData = &hero;
    data->UpdateSkin();
    EXPECT_EQ(body->color, (engine::Color{0.2f, 0.3f, 0.4f, 1}));
    EXPECT_EQ(item->color, (engine::Color{0, 0, 0, 1})) << "a hero without an extra item leaves it alone";
}

// The two frames let the Run flag take effect in the state machine. No frame passes between
// Attacking and the check after it, so the state has to change inside the call itself.
TEST_F(RunnerDataTest, AttackingPlaysTheAttackStateAtOnce) {
    data->SetAnimationBool(RunnerAnimationIds::RunId());
    Frames(2);
    EXPECT_TRUE(animator->IsInState("Run"));
    data->Attacking();
    EXPECT_TRUE(animator->IsInState("Attack"));
}

TEST_F(RunnerDataTest, PerStepCallsAllocateNothing) {
    // The motion calls these every physics step.
    RunnerDataScriptable form;
    // Road is in the list and Sand is not, so the effect object is switched on and off in turn
    // during the loop.
    form.BestFor = {G::Road, G::UpwardsSlope};
    form.MoveSpeed.Road = 8;
    data->DataToUse = &form;
    data->chadar = model->AddComponent<engine::BlendShapes>(std::vector<std::string>{"Open"});
    data->runnerPFX = rt->CreateObject("Speed");
    data->SetAnimationBool(RunnerAnimationIds::FlyId());
    float sink = 0;
    // Created after the set-up, whose strings, lists and objects do allocate; only the loop is
    // meant to be counted.
    shiftrace::testing::AllocationCounter counter;
    // The different divisors mix repeated requests, real flag changes and false arguments. At step
    // 0 all three motions are asked for in turn, while at step 1 none is.
    for (int i = 0; i < 50; ++i) {
        data->Running(i % 2 == 0);
        data->FlyOrFall(i % 3 == 0);
        data->Swimming(i % 5 == 0);
        data->Gliding(i % 2 == 0);
        data->ShowRunnerPFX(data->IsBestFor(i % 2 ? G::Road : G::Sand));
        // Summing the speeds gives the lookup a result that is used afterwards. Each step adds 8
        // times 1, so the sum ends near 400.
        sink += form.MoveSpeed.SpeedFor(G::Road) * data->UpgradeFactor();
    }
    EXPECT_EQ(counter.Count(), 0u);
    EXPECT_GT(sink, 0.f);
}

// ---- the opponents' choice among the form set ----

RunnerDataScriptable Form(RunnerType type, std::vector<G> best, std::vector<G> cannot) {
    RunnerDataScriptable f;
    f.TypeIs = type;
    f.BestFor = std::move(best);
    f.canNotPass = std::move(cannot);
    return f;
}

// The empty slot in the set must be skipped yet still counted, because the results are positions
// in the set: panther is 3, not 2. A result of -1 means that no form fits.
TEST(RunnerPickTest, FirstBestAndPassablePickFollowTheSet) {
    const RunnerDataScriptable spider = Form(RunnerType::Spiderman, {G::RockClimbWall}, {G::WoodBlocksToBreak});
    const RunnerDataScriptable flash = Form(RunnerType::Flash, {G::Road, G::UpwardsSlope}, {G::RockClimbWall});
    const RunnerDataScriptable panther = Form(RunnerType::BlackPanther, {G::Road}, {G::RockClimbWall});
    const RunnerDataScriptable* set[] = {&spider, &flash, nullptr, &panther};

    EXPECT_EQ(FirstBestRunner(set, G::Road), 1) << "first match in set order";
    EXPECT_EQ(FirstBestRunner(set, G::RockClimbWall), 0);
    EXPECT_EQ(FirstBestRunner(set, G::Sand), -1);

    // A fixed seed makes the draws the same on every run, so the counts below cannot fail by
    // chance now and then.
    engine::Random random(7);
    int seen[4] = {};
    for (int i = 0; i < 300; ++i) {
        const int pick = PickPassableRunner(set, G::WoodBlocksToBreak, random);
        // Spider cannot pass the blocks and slot 2 is empty, which leaves 1 and 3. This has to
        // stop the test on failure, since a pick of -1 would index outside the array on the next
        // line.
        ASSERT_TRUE(pick == 1 || pick == 3) << pick;
        ++seen[pick];
    }
    // An even choice gives about 150 of the 300 draws to each form. The limit of 100 leaves room
    // for chance but catches a pick that strongly favours one of them.
    EXPECT_GT(seen[1], 100);
    EXPECT_GT(seen[3], 100);
    for (int i = 0; i < 20; ++i) EXPECT_EQ(PickPassableRunner(set, G::RockClimbWall, random), 0);

    // A set that cannot cross a terrain ends the pick instead of drawing for ever.
    const RunnerDataScriptable* stuck[] = {&flash, &panther};
    EXPECT_EQ(PickPassableRunner(stuck, G::RockClimbWall, random), -1);
    EXPECT_EQ(PickPassableRunner(std::span<const RunnerDataScriptable* const>{}, G::Road, random), -1);
}

// ---- form assets ----

class RunnerAssetTest : public EngineTest {
protected:
    // Points the engine's resources at a folder of the test's own and collects the error lines
    // from the console. The folder name holds the test's name, so tests of this fixture do not
    // read each other's files.
    void SetUp() override {
        EngineTest::SetUp();
        root = std::filesystem::temp_directory_path() /
               ("runner_assets_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "_" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(root / "Runners");
        rt->resources().SetContentRoot(root);
        rt->console().AddSink([this](engine::LogLevel level, std::string_view line) {
            if (level == engine::LogLevel::Error) errors.emplace_back(line);
        });
    }
    // The engine is taken down before the folder is deleted, so the content root still exists
    // while the base class finishes.
    void TearDown() override {
        EngineTest::TearDown();
        std::filesystem::remove_all(root);
    }
    // The stream is a temporary, so the file is flushed and closed when the statement ends and a
    // load right after it sees the whole text.
    void Write(const std::string& name, const std::string& text) {
        std::ofstream(root / "Runners" / (name + ".json")) << text;
    }
    std::filesystem::path root;
    std::vector<std::string> errors;
};

TEST_F(RunnerAssetTest, LibraryLoadsOnceAndRefusesMisnamedOrMissingForms) {
    Write("Flash", R"({"TypeIs": 1, "BestFor": [0, 8], "canNotPass": [3], "MoveSpeed": {"Road": 8, "Water": 1.5},
                      "DropFallSpeed": 500, "iconHeight": 2.2, "label": "F"})");
    // Copied from Flash and never fixed: it would hand Aquaman Flash's table.
    Write("Aquaman", R"({"TypeIs": 1, "MoveSpeed": {"Water": 7}})");
    auto& lib = RunnerDataLibrary::Current();
    const RunnerDataScriptable* flash = lib.Get(RunnerType::Flash);
    ASSERT_NE(flash, nullptr);
    EXPECT_FLOAT_EQ(flash->MoveSpeed.SpeedFor(G::Road), 8.f);
    EXPECT_FLOAT_EQ(flash->MoveSpeed.SpeedFor(G::Water), 1.5f);
    EXPECT_TRUE(flash->IsBestFor(G::UpwardsSlope));
    EXPECT_FALSE(flash->CanPass(G::RockClimbWall));
    EXPECT_EQ(flash->label, "F");
    EXPECT_EQ(lib.Get(RunnerType::Flash), flash) << "cached";

    // The file exists and parses, but its TypeIs is the number Flash's own file uses, so the form
    // is refused for not matching the one asked for.
    EXPECT_EQ(lib.Get(RunnerType::Aquaman), nullptr);
    EXPECT_EQ(lib.Get(RunnerType::Thing), nullptr);
    // Flash adds no error, so the first entry belongs to Aquaman and the second to Thing. The size
    // must hold before the entries are read.
    ASSERT_EQ(errors.size(), 2u);
    EXPECT_NE(errors[0].find("Runners/Aquaman"), std::string::npos) << errors[0];
    EXPECT_NE(errors[1].find("Runners/Thing"), std::string::npos) << errors[1];
    // The failure is remembered as well: the second request gives null again without adding a line
    // to the log.
    EXPECT_EQ(lib.Get(RunnerType::Thing), nullptr);
    EXPECT_EQ(errors.size(), 2u) << "a missing form is reported once";
}

// Values a form or a form set cannot run with are refused where they are read, with the field named.
TEST_F(RunnerAssetTest, BrokenFormsAndFormSetsAreRefusedWithTheFieldNamed) {
    struct Broken {
        const char* file;  // under the content root
        std::string text;
        const char* error;
    };
    // Left open after the last comma on purpose; a row that uses it adds one more field and the
    // closing brace.
    const std::string flash = R"({"TypeIs": 1, "MoveSpeed": {"Road": 8}, "DropFallSpeed": 500, )";
    // The value 3e38 still fits in a float, so only the range check can refuse it. Entries in
    // lists are named by position from zero, so BestFor[1] is the 5 in [0, 5].
    const std::vector<Broken> cases = {
        {"Runners/Flash", flash + R"("iconHeight": 3e38})", "iconHeight: 3e+38 is out of range (0 to 20)"},
        {"Runners/Flash", R"({"TypeIs": 1, "MoveSpeed": {"Road": 1e30}})",
         "MoveSpeed.Road: 1e+30 is out of range (0 to 100)"},
        {"Runners/Flash", R"({"TypeIs": 1, "MoveSpeed": {"Water": -2}})",
         "MoveSpeed.Water: -2 is out of range (0 to 100)"},
        // Without a fall speed a runner in the air never lands.
        {"Runners/Flash", R"({"TypeIs": 1, "DropFallSpeed": 0})",
         "DropFallSpeed: 0 is out of range (above 0, at most 5000)"},
        {"Runners/Flash", flash + R"("BestFor": [0, 5]})", "BestFor[1]: 5 is no terrain"},
        {"Runners/Flash", flash + R"("canNotPass": [99]})", "canNotPass[0]: 99 is no terrain"},
        {"Runners/Flash", R"({"TypeIs": 7})", "TypeIs: 7 is no form"},
        {"Missions/Mission01", R"({"animalsToUse": [0, 42, 2]})", "animalsToUse[1]: 42 is no hero form"},
        {"Missions/Mission01", R"({"animalsToUse": [0, -1]})", "animalsToUse[1]: -1 is no hero form"},
        {"Missions/Mission01", R"({"animalsToUse": []})", "animalsToUse: no forms"},
    };
    std::filesystem::create_directories(root / "Missions");
    for (const Broken& c : cases) {
        SCOPED_TRACE(c.text);
        std::ofstream(root / (std::string(c.file) + ".json")) << c.text;
        rt->resources().SetContentRoot(root);  // drops the cached copy
        errors.clear();
        std::string error;
        if (std::string_view(c.file).starts_with("Runners/")) {
            // A new library for each row, so nothing remembered from the row before can answer in
            // place of the changed file.
            RunnerDataLibrary library;
            EXPECT_EQ(library.Get(RunnerType::Flash), nullptr);
            ASSERT_EQ(errors.size(), 1u);
            error = errors[0];
        } else {
            MissionDataScriptable mission;
            // Filled beforehand to show that a refused load writes nothing. In [0, 42, 2] the
            // first entry is valid, and it must not reach the list before 42 is found.
            mission.animalsToUse = {RunnerType::Flash};
            error = rt->resources().LoadInto(c.file, mission).error;
            EXPECT_EQ(mission.animalsToUse, std::vector<RunnerType>{RunnerType::Flash}) << "left as it was";
        }
        EXPECT_NE(error.find(c.error), std::string::npos) << error;
    }
}

// Runners keep the pointer they were handed for the whole race while other forms load after it.
TEST(RunnerLibraryTest, EarlierFormsStayPutWhileLaterOnesLoad) {
    // No content root is set here, so the forms come from the default content. Every type in
    // kAllRunnerTypes therefore needs an asset that loads, and adding a type without one fails
    // this test.
    engine::Runtime rt;
    auto& lib = RunnerDataLibrary::Current();
    const RunnerDataScriptable* first = lib.Get(RunnerType::Spiderman);
    ASSERT_NE(first, nullptr);
    const float climb = first->MoveSpeed.RockClimbWall;
    for (RunnerType t : kAllRunnerTypes) ASSERT_NE(lib.Get(t), nullptr) << RunnerTypeName(t);
    EXPECT_EQ(lib.Get(RunnerType::Spiderman), first);
    EXPECT_FLOAT_EQ(first->MoveSpeed.RockClimbWall, climb);
    // Rules out a form whose climbing speed is simply zero, for which the comparison above would
    // prove little.
    EXPECT_GT(climb, 0.f);
}

// Terrain tags and terrain names are the same text, so changing one without the other breaks the
// lookup by tag. Unknown form names give no value, while unknown tags fall back to road. Mission
// numbers are padded to two digits, so 7 becomes 07.
TEST(RunnerNamesTest, NamesAndTagsRoundTrip) {
    for (RunnerType t : kAllRunnerTypes) EXPECT_EQ(RunnerTypeFromName(RunnerTypeName(t)), t);
    EXPECT_EQ(RunnerTypeFromName("Superman"), std::nullopt);
    EXPECT_EQ(RunnerDataPath(RunnerType::_Miles), "Runners/_Miles");
    EXPECT_EQ(MissionDataPath(7), "Missions/Mission07");
    for (G g : kAllGroundTypes) {
        EXPECT_EQ(GroundTypeForTag(TagForGroundType(g)), g);
        EXPECT_EQ(TagForGroundType(g), GroundTypeName(g));
    }
    EXPECT_EQ(GroundTypeForTag(Tags::Finish), G::Road);
    EXPECT_EQ(GroundTypeForTag("Untagged"), G::Road);
}

}  // namespace
