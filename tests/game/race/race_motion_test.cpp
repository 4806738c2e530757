/*
 * Checks how a runner moves and how it learns what it stands on. The step tests call the velocity
 * rules directly on a runner without a physics body, the body tests let a full rig run in the
 * physics world, and the terrain tests place tagged trigger volumes and move a checker through
 * them. The terrain found decides the speed and the animation flag, and the upgrade factor then
 * scales the velocity that reaches the rigid body. In the terrain tests the order in which volumes
 * are created is part of the input.
 */
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/animation.h"
#include "engine/physics.h"
#include "engine/runtime.h"
#include "game/race/physics_layers.h"
#include "game/race/race_content.h"
#include "game/race/runner.h"
#include "game/race/runner_controller_manager.h"
#include "game/race/tags.h"
#include "tests/support/engine_fixture.h"
#include "tests/support/speed_tables.h"

using namespace shiftrace;
using shiftrace::testing::EngineTest;

namespace {

using G = RunnerGroundType;
using R = RunnerType;

using shiftrace::testing::DistinctTable;

// Lets a test set the upgrade level by hand. Skin and unique item stay empty, as the speed rules
// under test need only the level.
struct FakeHero : HeroModelRecord {
    int level = 0;
    int UpgradeLevel() const override { return level; }
    std::optional<engine::Color> CurrentSkin() const override { return std::nullopt; }
    std::optional<engine::Color> CurrentUniqueItem() const override { return std::nullopt; }
};

// A runner with one model, no physics body: the rules of the step on their own.
class RunnerStepTest : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        engine::Runtime::BuildScope scope(*rt);
        auto* go = rt->CreateObject("Runner");
        runner = go->AddComponent<Runner>();
        auto* m = rt->CreateObject("Model", &go->transform());
        animator = m->AddComponent<engine::Animator>();
        ConfigureRunnerAnimator(*animator);
        model = m->AddComponent<RunnerData>();
        model->CharacterAnimator = animator;
        // The tests take their expected speeds from this same table, so they check which entry is
        // looked up and do not depend on the tuning of the real forms.
        data.MoveSpeed = DistinctTable();
        data.DropFallSpeed = 500;
        // The model points at the fixture's own data, so a test changes the runner's form by
        // writing data.TypeIs, without building another model.
        model->DataToUse = &data;
        runner->currentRunner = model;
    }
    // Joins the names of all flags that are on. Two flags at once give a text such as "RunSwim"
    // and none gives an empty one, so comparing with a single name also proves that the others are
    // off.
    std::string ActiveFlag() const {
        std::string on;
        for (const char* f : {"Run", "Climb", "Fly", "Swim"})
            if (animator->GetBool(f)) on += f;
        return on;
    }
    Runner* runner = nullptr;
    RunnerData* model = nullptr;
    engine::Animator* animator = nullptr;
    RunnerDataScriptable data;
};

TEST_F(RunnerStepTest, VelocityAndFlagsPerFormAndTerrain) {
    Frames(1);
    const RunnerMoveSpeedInfo T = DistinctTable();
    const float dt = 0.02f;
    // 500 * 0.02 * 0.02 = 0.2, so a runner that starts a step with vy 0 ends it at -0.2.
    const float fallStep = 500 * dt * dt;  // vy loses F x dt x dt per step
    // Each row gives the state before one step (form, terrain, contact, booster, vertical speed)
    // and the velocity and flag expected after it. The expected values leave out the upgrade
    // factor, which has its own test.
    struct Case {
        R form;
        G ground;
        bool grounded;
        bool booster;
        float vy0;
        float vy, vz;
        const char* flag;  // the one animation flag left on
    } cases[] = {
        // Flying: Shazam rises on the four flying terrains without moving forward.
        {R::Shazam, G::HeliBridge, true, false, 0, T.HeliBridge, 0, "Fly"},
        {R::Shazam, G::WoodBlocksToBreak, true, false, 0, T.HeliBridge, 0, "Fly"},
        {R::Shazam, G::LogToGoUnder, false, false, -1, T.HeliBridge, 0, "Fly"},
        {R::Shazam, G::RockClimbWall, true, true, 0, 2, 0, "Fly"},  // booster: boosterSpeedY
        {R::Shazam, G::Road, true, false, 0, -fallStep, T.Road, "Run"},
        // Anyone else on a heli bridge runs at road speed.
        {R::Flash, G::HeliBridge, true, false, 0, -fallStep, T.Road, "Run"},
        // Climbing: Spiderman goes straight up; the others walk into the wall at its speed.
        {R::Spiderman, G::RockClimbWall, true, false, 0, T.RockClimbWall, 0, "Climb"},
        {R::Spiderman, G::RockClimbWall, false, true, 0, 2, 0, "Climb"},
        {R::Aquaman, G::RockClimbWall, true, false, 0, -fallStep, T.RockClimbWall, "Run"},
        {R::Spiderman, G::Road, false, false, 0, -fallStep, T.Road, "Fly"},  // falling
        {R::Spiderman, G::Water, true, false, 0, -fallStep, T.Water, "Swim"},
        // Gliding: Batman off the ground on road sinks at F and moves at Glider speed.
        {R::Batman, G::Road, false, false, 3, -500, T.Glider, "Fly"},
        {R::Batman, G::Road, false, true, 3, -500, 4, "Fly"},
        {R::Batman, G::Road, true, false, 0, -fallStep, T.Road, "Run"},
        {R::Batman, G::Sand, false, false, 0, -fallStep, T.Sand, "Run"},  // glides on road only
        {R::Batman, G::Water, true, false, 0, -fallStep, T.Water, "Swim"},
        // The terrain speed lookup for the rest, _Miles included.
        {R::_Miles, G::Road, true, false, 0, -fallStep, T.Road, "Run"},
        {R::_Miles, G::UpwardsSlope, true, false, 0, -fallStep, T.UpwardsSlope, "Run"},
        {R::Thing, G::DownwardsSlope, true, false, 0, -fallStep, T.DownwardsSlope, "Run"},
        {R::Snowman, G::Snow, true, false, 0, -fallStep, T.Snow, "Run"},
        {R::Thanos, G::Sand, true, false, 0, -fallStep, T.Sand, "Run"},
        {R::BlackPanther, G::BridgeTree, true, false, 0, -fallStep, T.BridgeTree, "Run"},
        {R::Antman, G::LogToGoUnder, true, false, 0, -fallStep, T.LogToGoUnder, "Run"},
        {R::Thing, G::WoodBlocksToBreak, true, false, 0, -fallStep, T.WoodBlocksToBreak, "Run"},
        {R::Aquaman, G::Water, false, false, 0, -fallStep, T.Water, "Swim"},
        {R::Flash, G::Road, false, false, 0, -fallStep, T.Road, "Fly"},  // falling
        // Booster: fixed forward speeds, Flash slower than the others.
        {R::Flash, G::Road, true, true, 0, -fallStep, 3.5f, "Run"},
        {R::Thing, G::Sand, true, true, 0, -fallStep, 4, "Run"},
        {R::_Miles, G::Water, true, true, 0, -fallStep, 4, "Swim"},
        // Rising speed is halved before the fall; falling carries over.
        {R::Flash, G::Road, false, false, 4, 2 - fallStep, T.Road, "Fly"},
        {R::Flash, G::Road, false, false, -3, -3 - fallStep, T.Road, "Fly"},
        // Grounded clamp: never below -2, whatever was carried over.
        {R::Flash, G::Road, true, false, -7, -2, T.Road, "Run"},
        {R::Batman, G::Water, true, false, -2.5f, -2, T.Water, "Swim"},
        {R::Flash, G::Sand, true, false, -1, -1 - fallStep, T.Sand, "Run"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(RunnerTypeName(c.form)) + " on " + std::string(GroundTypeName(c.ground)) +
                     (c.grounded ? " grounded" : " airborne") + (c.booster ? " booster" : ""));
        data.TypeIs = c.form;
        runner->currentGroundType = c.ground;
        runner->boosterEnabled = c.booster;
        // Velocity is both input and output of the step, so it is set anew for each row; otherwise
        // the result of the row before would be carried over.
        runner->velocity = {0, c.vy0, 0};
        runner->grounded = c.grounded;
        // Motion flags of the previous row must not leak into this one. UpdateStateFlags then sets
        // them from the form, terrain and contact given above, and it runs before SetVelocity, in
        // the order of a real step.
        runner->flying = runner->falling = runner->gliding = runner->swimming = runner->climbing = false;
        runner->UpdateStateFlags();
        runner->SetVelocity();
        EXPECT_NEAR(runner->velocity.y, c.vy, 1e-4f);
        EXPECT_NEAR(runner->velocity.z, c.vz, 1e-4f);
        EXPECT_EQ(runner->velocity.x, 0.f);
        EXPECT_EQ(ActiveFlag(), c.flag);
    }
}

TEST_F(RunnerStepTest, UpgradeFactorScalesTheWholeVelocity) {
    FakeHero hero;
    model->modelData = &hero;
    struct Case {
        int level;
        bool menuBoost;
        // Each upgrade level adds 0.1 and the menu boost another 0.1, so level 2 with the boost
        // gives 1 + 0.2 + 0.1 = 1.3.
        float factor;
    } cases[] = {{0, false, 1.f}, {0, true, 1.1f}, {2, true, 1.3f}, {5, false, 1.5f}};
    for (const Case& c : cases) {
        hero.level = c.level;
        model->menuSpeedBoost = c.menuBoost;
        // The method multiplies the stored velocity in place, so without this reset the factors of
        // successive cases would pile up. At 1.3 the expected result is 7.8 forward and -1.95
        // down: falling is scaled along with running.
        runner->velocity = {0, -1.5f, 6};
        runner->ApplyUpgradeSpeedValue();
        EXPECT_FLOAT_EQ(runner->velocity.z, 6 * c.factor) << c.level << " " << c.menuBoost;
        EXPECT_FLOAT_EQ(runner->velocity.y, -1.5f * c.factor) << c.level << " " << c.menuBoost;
    }
}

TEST_F(RunnerStepTest, BoosterTrailFollowsTheMotion) {
    runner->grounded = true;
    auto o = runner->GetBoosterTrailOrientation();
    EXPECT_FLOAT_EQ(o.localPosition.y, 0.2f);
    // Turning the forward vector by the rotation checks where the trail points, whichever way the
    // rotation is built.
    EXPECT_NEAR((o.rotation * engine::Vec3::Forward()).z, 1, 1e-5f);
    runner->grounded = false;
    runner->climbing = true;
    // Climbing and swimming are set together on purpose: the trail must still point straight up,
    // so swimming may not turn it away from the climb.
    runner->swimming = true;
    o = runner->GetBoosterTrailOrientation();
    EXPECT_FLOAT_EQ(o.localPosition.y, 0.f);
    EXPECT_NEAR((o.rotation * engine::Vec3::Forward()).y, 1, 1e-4f);
}

// A runner body in a physics world: the rigid body gets the scaled velocity, or zero while it may not move.
class RunnerBodyTest : public EngineTest {
protected:
    // Shows the rig's model of `type` and makes it the runner's active form; null when the rig has none.
    static RunnerData* Wear(RunnerRig& rig, R type) {
        // Only the chosen model is switched on and the others are left as they are. A second call
        // on the same rig with another form would therefore leave the first model showing too.
        for (RunnerData* m : rig.models)
            if (m->TypeIs() == type) {
                m->gameObject().SetActive(true);
                rig.runner->currentRunner = m;
                return m;
            }
        return nullptr;
    }
};

TEST_F(RunnerBodyTest, RigidBodyTakesTheStepVelocityOnlyWhileMoving) {
    ConfigureRaceWorld();
    FakeHero hero;
    hero.level = 2;
    RunnerRig rig;
    {
        engine::Runtime::BuildScope scope(*rt);
        auto* floor = rt->CreateObject("Floor");
        floor->layer = engine::LayerMask::NameToLayer("Ground");
        floor->transform().SetPosition({0, -0.5f, 0});
        // The box is 1 high and centred at -0.5, so its top lies at y 0, where the rig starts.
        // Without friction the floor cannot slow the body, and the measured speed is the one the
        // runner sets.
        floor->AddComponent<engine::BoxCollider>(engine::Vec3{}, engine::Vec3{6, 1, 400})->SetFriction(0);
        rig = BuildRunnerRig(*rt, "Runner", {0, 0, 0});
    }
    RunnerData* flash = Wear(rig, R::Flash);
    ASSERT_NE(flash, nullptr);
    ASSERT_NE(flash->DataToUse, nullptr);
    // Level 2 and the menu boost together give the factor 1.3 used in the speed checks below.
    flash->modelData = &hero;
    flash->menuSpeedBoost = true;
    // A value the runner would not reach by itself here: if a step ran while the runner may not
    // move, the 9 would be overwritten and the second check would fail.
    rig.runner->velocity = {0, 0, 9};

    Frames(30);
    EXPECT_EQ(rig.runner->runnerMover->velocity().z, 0.f) << "standing before the start";
    EXPECT_EQ(rig.runner->velocity.z, 9.f) << "the stored velocity is left alone";

    rig.runner->SetMoveable(true);
    Frames(30);
    EXPECT_TRUE(rig.runner->grounded);
    EXPECT_NEAR(rig.runner->runnerMover->velocity().z, flash->DataToUse->MoveSpeed.Road * 1.3f, 1e-3f);
    const float z = rig.root->transform().position().z;
    EXPECT_GT(z, 0.5f);
    rig.runner->SetMoveable(false);
    Frames(10);
    // One physics step of travel is allowed, since a step may still run at the old speed. With a
    // road speed of 5, for example, that is 5 * 1.3 * 0.02 = 0.13.
    EXPECT_LE(rig.root->transform().position().z - z, flash->DataToUse->MoveSpeed.Road * 1.3f * 0.02f + 1e-3f)
        << "stops within a step";
}

// A runner held in the air (a climber frozen on its wall, a paused flyer) stays where it is: its step is its
// whole fall model, with no world gravity pulling on top.
TEST_F(RunnerBodyTest, RunnerThatMayNotMoveHangsStillInTheAir) {
    ConfigureRaceWorld();
    RunnerRig rig;
    {
        engine::Runtime::BuildScope scope(*rt);
        // No floor is built, so nothing can hold the runner at height 3 except its own zero
        // velocity.
        rig = BuildRunnerRig(*rt, "Runner", {0, 3, 0});
    }
    ASSERT_NE(Wear(rig, R::Spiderman), nullptr);
    rig.runner->currentGroundType = G::RockClimbWall;
    Frames(60);
    EXPECT_NEAR(rig.root->transform().position().y, 3.f, 1e-4f);
    EXPECT_EQ(rig.runner->runnerMover->velocity().y, 0.f);
}

// Records what a terrain checker reports, as an opponent would receive it.
class RecordingAi : public RunnerAiLink {
public:
    // Keeps each call in order and without merging repeats, so a test sees a report sent twice as
    // well as one that is missing.
    void ChangeGroundType(RunnerGroundType g) override { reports.push_back(g); }
    void TryDestroyRoadBlock(RoadBlockRemoveScript&) override { ++blocks; }
    std::vector<G> reports;
    int blocks = 0;
};

class TerrainCheckTest : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        // The layer names must be registered before Volume and Probe look them up.
        GameLayers::Register();
    }
    // Covers z0 to z1 along the track and 0 to 3 in height: Volume(tag, 10, 20) is centred at z 15
    // with length 10. The probes stand at height 0.8 and so are well inside. Calls must be made in
    // the order the test depends on, because creation order decides which overlapping volume wins.
    engine::GameObject* Volume(std::string_view tag, float z0, float z1) {
        engine::Runtime::BuildScope scope(*rt);
        auto* v = rt->CreateObject(std::string(tag));
        v->tag = std::string(tag);
        v->layer = engine::LayerMask::NameToLayer("Terrain");
        v->transform().SetPosition({0, 1.5f, (z0 + z1) / 2});
        v->AddComponent<engine::BoxCollider>(engine::Vec3{}, engine::Vec3{6, 3, z1 - z0})->SetIsTrigger(true);
        return v;
    }
    // Builds a checker that reports to a RecordingAi, the way an opponent's does. The recorder is
    // handed back through ai and belongs to the probe's object.
    RunnerGroundTriggerChecker* Probe(float z, RecordingAi** ai) {
        engine::Runtime::BuildScope scope(*rt);
        auto* go = rt->CreateObject("Probe");
        go->transform().SetPosition({0, 0.8f, z});
        auto* checker = go->AddComponent<RunnerGroundTriggerChecker>();
        checker->GroundPatchCheckLayers = engine::LayerMask::GetMask("Terrain");
        *ai = go->AddComponent<RecordingAi>();
        checker->runnerAiScript = *ai;
        return checker;
    }
    // Jumps to the new place without passing through the volumes in between, then runs one frame
    // so that the checker looks again.
    void MoveTo(RunnerGroundTriggerChecker* c, float z) {
        c->transform().SetPosition({0, 0.8f, z});
        Frames(1);
    }
};

TEST_F(TerrainCheckTest, LastOverlappingVolumeInQueryOrderDecides) {
    // Sand is created first and so comes first in the query; the water overlapping it decides.
    Volume(Tags::Road, 0, 10);
    Volume(Tags::Sand, 10, 20);
    Volume(Tags::Water, 15, 25);
    Volume(Tags::HeliBridge, 30, 40);
    Volume(Tags::Sand, 35, 45);
    Volume("Untagged", 50, 60);
    RecordingAi* ai = nullptr;
    auto* c = Probe(5, &ai);
    Frames(2);
    EXPECT_TRUE(ai->reports.empty()) << "starting on road reports nothing";
    MoveTo(c, 12);
    MoveTo(c, 17);
    MoveTo(c, 18);  // still water: no second report
    // Both the heli bridge and the sand cover z 37. The sand was created later, so the expected
    // report is Sand.
    MoveTo(c, 37);
    MoveTo(c, 55);  // an untagged volume counts as road
    MoveTo(c, 47);  // nothing at all: road, no report since it is unchanged
    MoveTo(c, 32);
    // Seven moves give five reports, because z 18 and z 47 find the terrain unchanged.
    std::vector<G> expected = {G::Sand, G::Water, G::Sand, G::Road, G::HeliBridge};
    EXPECT_EQ(ai->reports, expected);
    EXPECT_TRUE(c->GroundPatchFound);
    MoveTo(c, 47);
    // Bare ground and a road volume both give G::Road; GroundPatchFound is what tells them apart.
    EXPECT_FALSE(c->GroundPatchFound);
    EXPECT_EQ(c->GroundPatchIs, G::Road);
}

// The same two volumes as above, created the other way round. At z 17 the water won there, here
// the sand does, so neither the tag nor the position can be what decides.
TEST_F(TerrainCheckTest, SwappingCreationOrderSwapsTheWinner) {
    Volume(Tags::Water, 15, 25);
    Volume(Tags::Sand, 10, 20);
    RecordingAi* ai = nullptr;
    Probe(17, &ai);
    Frames(1);
    ASSERT_EQ(ai->reports.size(), 1u);
    EXPECT_EQ(ai->reports[0], G::Sand);
}

TEST_F(TerrainCheckTest, ProbeSeesAtMostTenVolumes) {
    // Ten early sand volumes fill the buffer; the eleventh (water, created last) is never seen.
    for (int i = 0; i < 10; ++i) Volume(Tags::Sand, 0, 10);
    // Were it seen, this volume would win as the last one in the query. A report of Sand therefore
    // proves that the search ended after ten.
    Volume(Tags::Water, 0, 10);
    RecordingAi* ai = nullptr;
    Probe(5, &ai);
    Frames(1);
    ASSERT_EQ(ai->reports.size(), 1u);
    EXPECT_EQ(ai->reports[0], G::Sand);
}

TEST_F(TerrainCheckTest, PlayersTerrainFreezesAtTheFinishWhileOpponentsKeepReporting) {
    RunnerControllerManager* player = nullptr;
    RunnerGroundTriggerChecker* probe = nullptr;
    {
        engine::Runtime::BuildScope scope(*rt);
        player = rt->CreateObject("Controller")->AddComponent<RunnerControllerManager>();
        auto* go = rt->CreateObject("PlayerProbe");
        go->transform().SetPosition({0, 0.8f, 5});
        // This checker gets no runnerAiScript, and its terrain shows up on the controller instead:
        // it plays the part of the player's checker.
        probe = go->AddComponent<RunnerGroundTriggerChecker>();
        probe->GroundPatchCheckLayers = engine::LayerMask::GetMask("Terrain");
    }
    Volume(Tags::Sand, 0, 10);
    Volume(Tags::Finish, 10, 14);
    Volume(Tags::Water, 14, 30);
    RecordingAi* ai = nullptr;
    auto* opponent = Probe(5, &ai);
    Frames(1);
    EXPECT_EQ(player->currentGroundType, G::Sand);

    // The order matters from here on: the opponent has to cross first, so that it is counted as
    // ahead when the player arrives.
    MoveTo(opponent, 12);  // ahead of the player
    EXPECT_TRUE(ai->raceFinished);
    EXPECT_EQ(player->AiReachedBeforePlayer, 1);
    EXPECT_EQ(ai->reports.back(), G::Road) << "the finish volume is road to an opponent";
    // Another frame inside the same finish volume, to show that staying there does not raise the
    // count again.
    MoveTo(opponent, 13);
    EXPECT_EQ(player->AiReachedBeforePlayer, 1) << "counted once";

    MoveTo(probe, 12);
    EXPECT_TRUE(probe->FinishReached);
    EXPECT_TRUE(player->FinishedRace);
    EXPECT_EQ(player->currentGroundType, G::Sand) << "no terrain report from the finish on";
    // z 20 lies in the water, which the checker would report before the finish. The player keeps
    // the last terrain from before the line.
    MoveTo(probe, 20);
    EXPECT_EQ(player->currentGroundType, G::Sand);
    MoveTo(opponent, 20);
    EXPECT_EQ(ai->reports.back(), G::Water) << "opponents keep reporting after their finish";
    Frames(2);
    EXPECT_TRUE(player->isRaceOver);
    // One opponent was ahead, so the player comes second.
    EXPECT_EQ(player->MyPosition, 2);
}

}  // namespace
