// The meta yard's character, see-through walls, pickups and coin transfers, in the yard the game builds.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "engine/input.h"
#include "engine/physics.h"
#include "engine/render.h"
#include "game/progression/coins_animation.h"
#include "game/progression/collectable.h"
#include "game/progression/transparent_wall.h"
#include "game/progression/wall_detector.h"
#include "game/race/physics_layers.h"
#include "tests/game/progression/meta_fixture.h"
#include "tests/support/alloc_counter.h"

using namespace engine;
using namespace shiftrace;

namespace {

constexpr float kDt = 1.f / 60.f;

class MetaYardTest : public shiftrace::testing::MetaTest {
  protected:
    void SetUp() override {
        MetaTest::SetUp();
        Progress(0, 1000);
        Open();
        player = &Player();
        player->OnMove.Add([this](Vec3) { ++moves; });
    }
    TransparentWall* WallNamed(std::string_view name) const {
        GameObject* go = rt->Find(name);
        return go ? go->GetComponent<TransparentWall>() : nullptr;
    }
    std::vector<std::string> SeeThrough() const {
        std::vector<TransparentWall*> walls;
        rt->FindObjectsOfType(walls);
        std::vector<std::string> out;
        for (TransparentWall* w : walls)
            if (w->IsTransparent()) out.push_back(w->gameObject().name);
        return out;
    }
    // One frame with the stick held, then let go.
    void Step(float h, float v) {
        Input::SetJoystick(h, v);
        Frames(1);
        Input::SetJoystick(0, 0);
    }

    PlayerController* player = nullptr;
    int moves = 0;
};

TEST_F(MetaYardTest, TheCharacterSpeedsUpBrakesTwiceAsFastAndStopsAtOnceWhenTheStickIsReleased) {
    PutCharacter({0, 0, -5});
    const float z0 = PlayerAt().z;
    Input::SetJoystick(0, 1);
    Frames(15);
    // Each step moves by the speed of the frame before: 0, 1/6, 2/6 ... 14/6 units per second.
    EXPECT_NEAR(player->speed, 15 * 10 * kDt, 1e-4f);
    EXPECT_NEAR(PlayerAt().z - z0, 10 * kDt * kDt * (14 * 15 / 2), 1e-4f);
    EXPECT_NEAR(player->animator->GetFloat(PlayerController::kSpeedParameter), player->speed / 5, 1e-5f);
    Frames(30);
    EXPECT_FLOAT_EQ(player->speed, 5);  // capped at maxSpeed
    EXPECT_EQ(moves, 45);

    Input::SetJoystick(0, 0);
    const float released = PlayerAt().z;
    Frames(6);
    EXPECT_FLOAT_EQ(PlayerAt().z, released) << "a released stick stops the character at once";
    EXPECT_NEAR(player->speed, 5 - 6 * 20 * kDt, 1e-4f) << "braking is twice the acceleration";
    EXPECT_EQ(moves, 45) << "standing raises no move";

    // Pushing again within a moment resumes at the speed that is left.
    Input::SetJoystick(0, 1);
    Frames(1);
    EXPECT_NEAR(PlayerAt().z - released, 3.f * kDt, 1e-4f);
    Input::SetJoystick(0, 0);
    Frames(30);
    EXPECT_FLOAT_EQ(player->speed, 0);
    EXPECT_FLOAT_EQ(player->animator->GetFloat(PlayerController::kSpeedParameter), 0);
}

TEST_F(MetaYardTest, TheModelTurnsTowardsTheStickAndTheFollowCameraKeepsTheCharacterInView) {
    PutCharacter({0, 0, -5});
    Input::SetJoystick(1, 0);
    Frames(60);
    Input::SetJoystick(0, 0);
    const Vec3 facing = player->model->transform().forward();
    EXPECT_NEAR(facing.x, 1, 1e-3f);
    EXPECT_NEAR(facing.z, 0, 0.03f);
    Frames(1);
    const Camera* shown = Camera::Main();
    ASSERT_EQ(shown, player->followCamera.Get());
    const Vec2 onScreen = shown->WorldToScreenPoint(PlayerAt(), UI::ScreenSize());
    EXPECT_NEAR(onScreen.x, 540, 1);
    EXPECT_GT(onScreen.y, 960);  // a little above the middle, with the yard ahead
    EXPECT_LT(onScreen.y, 1250);
}

TEST_F(MetaYardTest, AWallCoveringTheCharacterTurnsSeeThroughUntilTheCharacterMovesOutFromBehindIt) {
    // Just north of the east garden wall: its face, leaning up the screen, covers the character.
    PutCharacter({3, 0, -0.3f});
    EXPECT_EQ(SeeThrough(), std::vector<std::string>{});
    Step(1, 0);
    EXPECT_EQ(SeeThrough(), std::vector<std::string>{"GardenWallEast"});
    TransparentWall* wall = WallNamed("GardenWallEast");
    ASSERT_NE(wall, nullptr);
    EXPECT_LT(wall->_renderer->color.a, 0.5f);
    RunFor(2);
    EXPECT_EQ(SeeThrough(), std::vector<std::string>{"GardenWallEast"})
        << "standing still keeps it see-through";

    // Behind the west part instead: one wall at a time.
    PutCharacter({-3, 0, -0.3f});
    Step(-1, 0);
    EXPECT_EQ(SeeThrough(), std::vector<std::string>{"GardenWallWest"});
    EXPECT_EQ(wall->_renderer->color, wall->normalMaterials.front());

    // Out from behind it (past the top of its face), and south of it, the walls are solid.
    for (float z : {2.5f, -2.5f}) {
        PutCharacter({-3, 0, z});
        Step(0, z > 0 ? 1.f : -1.f);
        EXPECT_EQ(SeeThrough(), std::vector<std::string>{}) << "at z " << z;
    }
}

TEST_F(MetaYardTest, ARayStoppedByAWallThatCannotTurnSeeThroughLeavesNoneSeeThrough) {
    PutCharacter({3, 0, -0.3f});
    Step(1, 0);
    ASSERT_EQ(SeeThrough(), std::vector<std::string>{"GardenWallEast"});
    // A plain wall between the camera side and the character, in front of the garden wall.
    GameObject* plain = rt->CreateObject("PlainWall");
    plain->layer = GameLayers::Wall;
    plain->transform().SetPosition({3, 0, -1.9f});
    plain->AddComponent<BoxCollider>(Vec3{0, 1.5f, 0}, Vec3{3, 3, 0.3f});
    Frames(1);
    Step(1, 0);
    EXPECT_EQ(SeeThrough(), std::vector<std::string>{});
    WallDetector* detector = player->wallDetector.Get();
    ASSERT_NE(detector->wallHit.collider, nullptr);
    EXPECT_EQ(detector->wallHit.collider->gameObject().name, "PlainWall");
}

TEST_F(MetaYardTest, WalkingIntoAPickupCollectsItOnce) {
    Collectable* gem = rt->Find("Gem1")->GetComponent<Collectable>();
    std::vector<Vec3> collected;
    gem->OnCollect.Add([&](Vec3 at) { collected.push_back(at); });
    PutCharacter({0, 0, 4.2f});
    Walk(0, 1, 0.8);
    EXPECT_FALSE(gem->gfx->activeSelf());
    EXPECT_FALSE(gem->_collider->enabled());
    EXPECT_EQ(gem->pfx->playCount(), 1);
    EXPECT_EQ(Played("MetaPickup"), 1);
    ASSERT_EQ(collected.size(), 1u);
    EXPECT_EQ(collected[0], (Vec3{0, 0, 6}));
    Walk(0, -1, 0.8);  // back over the spot
    EXPECT_EQ(collected.size(), 1u);
    EXPECT_EQ(Played("MetaPickup"), 1);
}

TEST_F(MetaYardTest, ATransferFliesExactlyFiveIconsTheLastLeavingAFifthOfASecondAfterTheFirst) {
    CoinsAnimation* coins = CoinsAnimation::Instance();
    ASSERT_NE(coins, nullptr);
    const Vec3 from{900, 1800, 0}, to{300, 400, 0};
    coins->Transfer(from, to, "Coin");
    std::vector<double> left(coins->burstIcons.size(), -1), arrived(coins->burstIcons.size(), -1);
    for (int frame = 0; frame < 60; ++frame) {
        Frames(1);
        for (std::size_t i = 0; i < coins->burstIcons.size(); ++i) {
            Image& icon = *coins->burstIcons[i];
            const Vec3 at = icon.transform().position();
            if (left[i] < 0 && icon.gameObject().activeSelf() && Vec3::Distance(at, from) > 1e-3f)
                left[i] = rt->time().time;
            if (arrived[i] < 0 && left[i] >= 0 && !icon.gameObject().activeSelf())
                arrived[i] = rt->time().time;
        }
    }
    ASSERT_EQ(left.size(), 5u);
    for (std::size_t i = 0; i < 5; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(coins->burstIcons[i]->sprite, "Coin");
        EXPECT_NEAR(left[i] - left[0], 0.05 * static_cast<double>(i), 1.5 / 60);
        EXPECT_NEAR(arrived[i] - left[i], 0.25, 1.5 / 60);
        EXPECT_LT(Vec3::Distance(coins->burstIcons[i]->transform().position(), to), 0.01f);
    }
    EXPECT_NEAR(left[4] - left[0], 0.2, 1.5 / 60);
    EXPECT_EQ(Played("MetaCoinPick"), 5);
}

TEST_F(MetaYardTest, WalkingBehindWallsAndPastThemAllocatesNothingAfterWarmUp) {
    PutCharacter({-3, 0, -0.3f});
    Walk(1, 0, 0.3);  // once behind a wall and out: every path has run
    PutCharacter({-3, 0, -0.3f});
    std::size_t count = 0;
    std::vector<std::string> seen;
    {
        shiftrace::testing::AllocationCounter counter;
        Input::SetJoystick(1, 0);
        Frames(60);  // east behind both garden walls, the see-through one changing on the way
        Input::SetJoystick(0, 1);
        Frames(30);  // north out from behind them
        Input::SetJoystick(0, 0);
        Frames(10);
        count = counter.Count();
    }
    EXPECT_EQ(count, 0u);
    EXPECT_GT(moves, 90);
}

// The character is its drawing, posed by parts: still it stands at rest; walking swings its legs and arms
// against each other; it faces the way it last walked across the screen, and the body colour the walls fade
// over stays the capsule's.
TEST_F(MetaYardTest, TheCharacterDrawingWalksByPartsAndFacesItsWay) {
    ArtRenderer* art = player->transform().Find("Figure")->gameObject().GetComponent<ArtRenderer>();
    ASSERT_NE(art, nullptr);
    ASSERT_EQ(art->parts.size(), 6u);
    const auto* torso = player->transform().Find("Body")->gameObject().GetComponent<ShapeRenderer>();
    EXPECT_FALSE(torso->visible) << "the drawing stands in for the capsule";
    PutCharacter({0, 0, -5});
    Frames(30);
    for (const ArtPart& p : art->parts) {
        EXPECT_EQ(p.rotation, 0.f) << p.element;
        EXPECT_EQ(p.offset, Vec2{}) << p.element;
    }

    Input::SetJoystick(-1, 0);
    float widestArm = 0;
    bool legsApart = false;
    for (int i = 0; i < 60; ++i) {
        Frames(1);
        widestArm = std::max(widestArm, std::abs(art->parts[2].rotation));
        EXPECT_EQ(art->parts[2].rotation, -art->parts[3].rotation) << "the arms swing against each other";
        legsApart |= art->parts[0].offset != art->parts[1].offset;
    }
    EXPECT_GT(widestArm, 10.f);
    EXPECT_TRUE(legsApart);
    EXPECT_TRUE(art->flipX) << "walking left faces left";
    Input::SetJoystick(0, 1);
    Frames(10);
    EXPECT_TRUE(art->flipX) << "walking up the screen keeps the last facing";
    Input::SetJoystick(1, 0);
    Frames(2);
    EXPECT_FALSE(art->flipX);

    // Let go: it slows to a stop and its parts come back to rest.
    Input::SetJoystick(0, 0);
    Frames(120);
    EXPECT_NEAR(art->parts[2].rotation, 0.f, 1e-3f);
    EXPECT_NEAR(art->parts[5].offset.y, 0.f, 1e-4f);
    // Drawn in the character's place among the yard's upright things, after its own shapes.
    EXPECT_GT(art->sortingOrder, torso->sortingOrder);
}

}  // namespace
