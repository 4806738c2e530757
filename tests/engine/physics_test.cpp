/*
 * Drives the engine's physics through its public calls and checks motion, forces, spatial queries,
 * trigger messages and the character mover. The fixtures create objects in the runtime `rt`,
 * advance time with Steps or Frames, then read back transforms, velocities, query results or a
 * shared log of trigger lines. In the default plane z is forward, y is up and x is the off-plane
 * axis; the character tests switch their scene to XZ. Order matters throughout: a moved static
 * collider reaches queries only after a step or SyncTransforms, and objects that are destroyed get
 * a further frame before the world is checked again.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "engine/physics.h"
#include "engine/physics_internal.h"
#include "engine/runtime.h"
#include "tests/support/alloc_counter.h"
#include "tests/support/engine_fixture.h"

using namespace engine;
using shiftrace::testing::AllocationCounter;
using shiftrace::testing::EngineTest;

namespace {

// Fifty of these make one second, and the step counts below are chosen on that basis: Steps(150)
// is 3 s.
constexpr double kStep = 0.02;  // one physics step per frame

// Sets the body's forward speed every physics step and keeps the vertical part, as the runner does.
class Mover : public Component {
public:
    // Must be set before the first physics step, because FixedUpdate uses it unchecked. MakeRunner
    // fills it in right after adding the component.
    Rigidbody* rb = nullptr;
    float speedZ = 0;
    void FixedUpdate() override {
        // The current velocity is read first so that only z is replaced. Writing a fresh vector
        // would wipe the fall speed gravity has built up, and the body would no longer drop or
        // settle.
        Vec3 v = rb->velocity();
        v.z = speedZ;
        rb->SetVelocity(v);
    }
};

// Writes "<self>+<other>" on entry and "<self>-<other>" on exit.
class TriggerLog : public Component {
public:
    // Borrowed, and null means silent. Several components may share one vector, which is how the
    // tests check the order of messages between objects.
    std::vector<std::string>* log = nullptr;
    std::function<void(Collider&)> onEnter;
    void OnTriggerEnter(Collider& other) override {
        // The line is written before the hook runs, so a hook that destroys or creates objects
        // still finds its own entry already logged.
        if (log) log->push_back(gameObject().name + "+" + other.gameObject().name);
        if (onEnter) onEnter(other);
    }
    void OnTriggerExit(Collider& other) override {
        if (log) log->push_back(gameObject().name + "-" + other.gameObject().name);
    }
};

// Base for the tests below. The helpers create objects in the current runtime and return borrowed
// pointers, which are not to be used once the object has been destroyed.
class PhysicsTest : public EngineTest {
protected:
    // The engine presets none of these; the cases name them as a game would.
    void SetUp() override {
        EngineTest::SetUp();
        const char* names[] = {"Ground", "Terrain", "Runner", "Wall", "Pickup"};
        // Ground gets layer 8, Terrain 9, Runner 10, Wall 11 and Pickup 12. The 5 has to match the
        // length of `names`; a name added to the array alone would never be registered.
        for (int i = 0; i < 5; ++i) Physics::SetLayerName(8 + i, names[i]);
    }
    // Position and layer are set before the caller adds a collider, so the shape starts out at its
    // final pose and no sync is needed before the first query.
    GameObject* Make(const std::string& name, Vec3 pos, int layer = 0) {
        GameObject* go = rt->CreateObject(name);
        go->transform().localPosition = pos;
        go->layer = layer;
        return go;
    }
    // `pos` is the centre and `size` the full extents. No Rigidbody is added, so the result is a
    // static collider, which is what the sync and layer tests depend on.
    BoxCollider* Box(const std::string& name, Vec3 pos, Vec3 size, bool trigger = false, int layer = 0) {
        auto* box = Make(name, pos, layer)->AddComponent<BoxCollider>(Vec3{}, size);
        box->SetIsTrigger(trigger);
        return box;
    }
    // Flat ground with its top at y = 0 along z in [-20, 20].
    void Ground(float fromZ = -20, float toZ = 20) {
        // Height 1 centred at y -0.5 puts the top at 0, and width 2 covers x from -1 to 1.
        // Ground(-20, 5) gives a box 25 long centred at z -7.5.
        Box("ground", {0, -0.5f, (fromZ + toZ) / 2}, {2, 1, toZ - fromZ}, false, LayerMask::NameToLayer("Ground"));
    }
    // Borrowed pointers to one object and two of its components. Copying the struct refers to the
    // same runner.
    struct Runner {
        GameObject* go;
        Rigidbody* rb;
        Mover* mover;
    };
    // Builds a sphere of radius 0.25 driven along z at `speed`. On level ground its centre
    // therefore settles at y 0.25, the figure many checks below use. The "Runner" layer must
    // already be named.
    Runner MakeRunner(Vec3 pos, float speed, bool gravity = true) {
        GameObject* go = Make("runner", pos, LayerMask::NameToLayer("Runner"));
        auto* rb = go->AddComponent<Rigidbody>();
        rb->SetFreezeRotation(true);
        rb->SetUseGravity(gravity);
        // Without friction, contact with the ground or a wall does not work against the speed that
        // Mover sets each step.
        go->AddComponent<SphereCollider>(Vec3{}, 0.25f)->SetFriction(0);
        auto* mover = go->AddComponent<Mover>();
        mover->rb = rb;
        mover->speedZ = speed;
        return {go, rb, mover};
    }
    void Steps(int n) { Frames(n, kStep); }
    // Collects lines from each TriggerLog pointed at it. Tests clear it after the approach phase
    // so that only the messages under test remain.
    std::vector<std::string> log;
};

// ---- motion ----

using PhysicsMotionTest = PhysicsTest;

TEST_F(PhysicsMotionTest, BodyDrivenByVelocityRestsOnGroundAndKeepsItsLane) {
    Ground();
    // At x 3 this sphere is a full lane away from the ground box, which ends at x 1. If the
    // off-plane axis were ignored, the two boxes could not be told apart here.
    Runner r = MakeRunner({3, 1, 0}, 0);
    Box("lane", {3, -0.5f, 0}, {2, 1, 40});  // the runner's own lane; the ground at x=0 is out of reach
    Steps(150);
    const Vec3 p = r.go->transform().position();
    // The lane's top is at y 0, so a resting centre sits one radius above it.
    EXPECT_NEAR(p.y, 0.25f, 0.03f);
    EXPECT_NEAR(r.rb->velocity().y, 0, 0.05f);
    EXPECT_EQ(p.x, 3.f);  // the off-plane axis is carried along untouched
    EXPECT_NEAR(p.z, 0, 1e-3f);
}

TEST_F(PhysicsMotionTest, BodyFallsPastGroundInAnotherLane) {
    Ground();  // spans x in [-1, 1]
    Runner r = MakeRunner({5, 1, 0}, 0);
    // One second of free fall covers about 4.9 units, so the body should be near y -3.9, well
    // below the underside of the ground at y -1.
    Steps(50);
    EXPECT_LT(r.go->transform().position().y, -1.f);
}

struct SlopeCase {
    // Also becomes the suffix of the generated test name, so it must be made of letters and
    // digits, without spaces.
    const char* name;
    bool wedge;
};

class PhysicsSlopeTest : public PhysicsTest, public ::testing::WithParamInterface<SlopeCase> {};

TEST_P(PhysicsSlopeTest, BodyDrivenForwardClimbsTheSlope) {
    const float deg = 20, rad = deg * Quat::kDegToRad, len = 10;
    // The ground stops at z 5, exactly where both kinds of slope begin, so the runner meets the
    // foot of the slope at height 0.
    Ground(-20, 5);
    if (GetParam().wedge) {
        // A rise of 10 * tan(20°), about 3.64, over a run of 10 gives the wedge the same 20 degree
        // surface as the turned box.
        const float h = len * std::tan(rad);
        Make("slope", {0, h / 2, 5 + len / 2})->AddComponent<WedgeCollider>(Vec3{}, Vec3{2, h, len});
    } else {
        // A thin box turned about the plane normal so that its top surface starts at (z 5, y 0) and rises.
        const Vec3 dir{0, std::sin(rad), std::cos(rad)}, up{0, std::cos(rad), -std::sin(rad)};
        // From the foot of the slope, go half the length along the surface, then half the
        // thickness (0.1) down its normal. That puts the centre near y 1.62, z 9.73 and leaves the
        // top surface passing through (z 5, y 0).
        GameObject* go = Make("slope", Vec3{0, 0, 5} + dir * (len / 2) - up * 0.1f);
        // A negative turn about x lifts the +z end. With the sign flipped the box would dive below
        // the ground instead of rising from it.
        go->transform().SetEulerAngles({-deg, 0, 0});
        go->AddComponent<BoxCollider>(Vec3{}, Vec3{2, 0.2f, len});
    }
    Runner r = MakeRunner({0, 0.3f, 0}, 2);
    Steps(200);  // 4 s at 2 units/s: well onto the slope
    // The centre lies radius / cos(20°), about 0.266, straight above the surface, not 0.25. At z 8
    // the surface is at 3 * tan(20°) = 1.092, so y should be about 1.358.
    const Vec3 p = r.go->transform().position();
    ASSERT_GT(p.z, 7.f);
    // The turned box ends at 5 + 10 * cos(20°), about 14.4, a little before the wedge's end at 15,
    // so this bound keeps the height formula valid for both shapes.
    ASSERT_LT(p.z, 5 + len * std::cos(rad));
    // A sphere on the slope keeps its radius from the surface.
    EXPECT_NEAR(p.y, (p.z - 5) * std::tan(rad) + 0.25f / std::cos(rad), 0.05f);
}

INSTANTIATE_TEST_SUITE_P(Physics, PhysicsSlopeTest,
                         ::testing::Values(SlopeCase{"RotatedBox", false}, SlopeCase{"Wedge", true}),
                         [](const auto& p) { return std::string(p.param.name); });

// A ramp turned about the up axis faces the other way; about the plane normal it tilts. Rays from above read
// its surface at three points along the track.
TEST_F(PhysicsTest, WedgeSurfaceFollowsItsFullRotation) {
    struct Case {
        const char* name;
        Vec3 euler;
        // The ramp climbs 2 over z from -2 to 2, half a unit per unit: z -1.5 gives 0.5 * 0.5 =
        // 0.25 and z 1.5 gives 1.75. A half turn about y mirrors the list.
        float heights[3];  // at z -1.5, 0, 1.5
    };
    const Case cases[] = {
        {"rising", {0, 0, 0}, {0.25f, 1.f, 1.75f}},
        {"turned about y", {0, 180, 0}, {1.75f, 1.f, 0.25f}},
        {"turned about y, scaled", {0, 180, 0}, {1.75f, 1.f, 0.25f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GameObject* go = Make(c.name, {0, 0, 0});
        go->transform().SetEulerAngles(c.euler);
        // The case name selects the set-up, so renaming a case can change what it tests. Here a y
        // scale of 2 turns centre 0.5 and height 1 into centre 1 and height 2, the same ramp as
        // the unscaled one, so the expected heights are equal.
        if (std::string_view(c.name).ends_with("scaled")) {
            go->transform().localScale = {1, 2, 1};
            go->AddComponent<WedgeCollider>(Vec3{0, 0.5f, 0}, Vec3{2, 1, 4});
        } else {
            go->AddComponent<WedgeCollider>(Vec3{0, 1, 0}, Vec3{2, 2, 4});
        }
        const float zs[3] = {-1.5f, 0, 1.5f};
        for (int i = 0; i < 3; ++i) {
            RaycastHit hit;
            ASSERT_TRUE(Physics::Raycast({0, 5, zs[i]}, {0, -1, 0}, hit)) << "z " << zs[i];
            EXPECT_NEAR(hit.point.y, c.heights[i], 0.01f) << "z " << zs[i];
        }
        // The ramps share one spot. This one has to be gone before the next case, or the rays
        // could hit the old surface.
        rt->Destroy(go);
        Steps(1);
    }
}

TEST_F(PhysicsMotionTest, BodyDrivenIntoWallStopsAtItsFace) {
    Ground();
    Box("wall", {0, 1.5f, 5}, {2, 3, 1});  // face at z = 4.5
    Runner r = MakeRunner({0, 0.3f, 0}, 3);
    float maxZ = 0;
    // The peak is sampled after each step because the final position alone would hide a brief push
    // into the wall. At 0.06 per step the runner arrives after about 71 steps and keeps pressing
    // for the rest.
    for (int i = 0; i < 150; ++i) {
        Steps(1);
        maxZ = std::max(maxZ, r.go->transform().position().z);
    }
    // The face at 4.5 less the radius 0.25 leaves the centre at 4.25. The limit on the peak allows
    // only 0.01 of penetration on the way.
    EXPECT_NEAR(r.go->transform().position().z, 4.25f, 0.03f);
    EXPECT_LT(maxZ, 4.26f);
    EXPECT_NEAR(r.go->transform().position().y, 0.25f, 0.03f);
}

TEST_F(PhysicsMotionTest, KinematicPieceFollowsItsTransformUntilMadeDynamic) {
    Ground();
    GameObject* piece = Make("piece", {0, 2, 0});
    auto* rb = piece->AddComponent<Rigidbody>();
    rb->SetKinematic(true);
    piece->AddComponent<BoxCollider>(Vec3{}, Vec3{0.5f, 0.5f, 0.5f});
    Steps(20);
    EXPECT_EQ(piece->transform().position().y, 2.f);
    piece->transform().localPosition = {0, 3, 1};  // code moves it; the body follows at the next step
    Steps(1);
    RaycastHit hit;
    ASSERT_TRUE(Physics::Raycast({0, 3, -5}, {0, 0, 1}, hit, 10));
    EXPECT_EQ(hit.collider->gameObject().name, "piece");
    // The piece is centred at z 1 with a half depth of 0.25, so the ray meets its near face at
    // 0.75. A body left at the old pose, y 2, would be missed altogether.
    EXPECT_NEAR(hit.point.z, 0.75f, 1e-3f);

    rb->SetKinematic(false);
    // Two seconds is ample: the 2.75 units from y 3 down to resting height take about 0.75 s. The
    // z check shows that the fall starts from the place code moved it to.
    Steps(100);
    EXPECT_NEAR(piece->transform().position().y, 0.25f, 0.03f);
    EXPECT_NEAR(piece->transform().position().z, 1.f, 0.01f);
}

TEST_F(PhysicsMotionTest, FreeBodySpinsOnlyAboutThePlaneNormal) {
    GameObject* go = Make("spinner", {0, 5, 0});
    auto* rb = go->AddComponent<Rigidbody>();
    rb->SetUseGravity(false);
    // With no drag the rate stays at 45 degrees per second, so one second gives a turn of 45
    // degrees and an unchanged angular velocity.
    rb->SetAngularDrag(0);
    go->AddComponent<BoxCollider>(Vec3{}, Vec3{1, 1, 1});
    rb->SetAngularVelocity({45, 0, 0});
    Steps(50);  // one second
    const Quat q = go->transform().rotation();
    EXPECT_NEAR(q.y, 0, 1e-4f);
    EXPECT_NEAR(q.z, 0, 1e-4f);
    EXPECT_NEAR(go->transform().eulerAngles().x, 45, 0.5f);
    EXPECT_NEAR(rb->angularVelocity().x, 45, 1e-3f);
    EXPECT_EQ(go->transform().position(), (Vec3{0, 5, 0}));
}

TEST_F(PhysicsMotionTest, PositionConstraintsHoldTheirAxisAndTeleportMovesAtOnce) {
    GameObject* go = Make("slider", {0, 5, 0});
    auto* rb = go->AddComponent<Rigidbody>();
    // Gravity is left on deliberately for this body: the frozen y axis has to cancel both it and
    // the upward velocity set below, while z still moves freely.
    rb->SetConstraints(RigidbodyConstraints::FreezePositionY | RigidbodyConstraints::FreezeRotation);
    go->AddComponent<SphereCollider>(Vec3{}, 0.25f);
    rb->SetVelocity({0, 3, 2});
    Steps(50);
    EXPECT_EQ(go->transform().position().y, 5.f);  // gravity and the upward push are both held off
    EXPECT_NEAR(go->transform().position().z, 2.f, 1e-3f);
    rb->SetPosition({0, 7, 10});
    // Read before a step is taken, so the new position must be visible at once and not only after
    // the next sync.
    EXPECT_EQ(rb->position(), (Vec3{0, 7, 10}));
    Steps(1);
    EXPECT_EQ(go->transform().position().y, 7.f);
    // The teleport keeps the velocity: 2 units/s for one 0.02 s step adds 0.04 to the new z of 10.
    EXPECT_NEAR(go->transform().position().z, 10.04f, 1e-3f);
}

// ---- forces ----

using PhysicsForceTest = PhysicsTest;

// With gravity off and rotation frozen, only the push under test changes the velocity. The radius
// of 0.1 enters the explosion sums, where distance is measured to the surface.
Rigidbody* FloatingBall(GameObject* go, float mass) {
    auto* rb = go->AddComponent<Rigidbody>();
    rb->SetUseGravity(false);
    rb->SetFreezeRotation(true);
    rb->SetMass(mass);
    go->AddComponent<SphereCollider>(Vec3{}, 0.1f);
    return rb;
}

TEST_F(PhysicsForceTest, ForceModesScaleWithMassAndTime) {
    struct Case {
        ForceMode mode;
        float expected;  // forward speed after one step for 4 units of force on 2 units of mass
    };
    // Impulse divides by mass, 4 / 2 = 2, and VelocityChange does not, giving 4. Force divides by
    // mass and scales with the step, 4 / 2 * 0.02 = 0.04, while Acceleration only scales with the
    // step, 0.08.
    const Case cases[] = {
        {ForceMode::Impulse, 2.f},
        {ForceMode::VelocityChange, 4.f},
        {ForceMode::Force, 4.f / 2 * 0.02f},
        {ForceMode::Acceleration, 4.f * 0.02f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.mode));
        Rigidbody* rb = FloatingBall(Make("ball", {0, 0, 0}), 2);
        Steps(1);
        rb->AddForce({0, 0, 4}, c.mode);
        // Force and Acceleration act over time, so the speed is read only after a step has run.
        // Exactly one step is taken, as a second would double the result if the push were not
        // cleared.
        Steps(1);
        EXPECT_NEAR(rb->velocity().z, c.expected, 1e-4f);
        EXPECT_EQ(rb->velocity().x, 0.f);
        // Each case puts its ball at the origin, so the last one must be gone first or the two
        // would overlap and push each other apart.
        Destroy(&rb->gameObject());
        Steps(1);
    }
}

TEST_F(PhysicsForceTest, ExplosionPushesAwayAndUpAndFallsOffLinearly) {
    const Vec3 center{0, 0, 0};
    const float force = 4, radius = 2;
    // Surface distances 0.5 and 1.0 (sphere radius 0.1), both level with the centre.
    Rigidbody* near = FloatingBall(Make("near", {0, 0, 0.6f}), 1);
    Rigidbody* far = FloatingBall(Make("far", {0, 0, -1.1f}), 1);
    // Its surface is 2.4 from the centre, beyond the radius of 2, so it must receive nothing at
    // all.
    Rigidbody* out = FloatingBall(Make("out", {0, 0, 2.5f}), 1);
    Rigidbody* lifted = FloatingBall(Make("lifted", {0, 10, 0.6f}), 1);
    Steps(1);
    // The velocities are read straight afterwards with no step between, so an impulse has to
    // change them within the call itself.
    for (Rigidbody* rb : {near, far, out}) rb->AddExplosionForce(force, center, radius, 0, ForceMode::Impulse);
    lifted->AddExplosionForce(force, {0, 10, 0}, radius, 0.5f, ForceMode::Impulse);

    EXPECT_GT(near->velocity().z, 0);
    EXPECT_LT(far->velocity().z, 0);
    EXPECT_NEAR(near->velocity().y, 0, 1e-5f);
    // Surface distance 0.5 within radius 2 leaves 4 * (1 - 0.25) = 3, and mass 1 makes that the
    // speed. The far ball at distance 1.0 gets 4 * 0.5 = 2, hence the ratio of 2/3 checked next.
    EXPECT_NEAR(near->velocity().Length(), force * (1 - 0.5f / radius), 1e-3f);
    EXPECT_NEAR(far->velocity().Length() / near->velocity().Length(), (1 - 1.0f / radius) / (1 - 0.5f / radius), 1e-3f);
    EXPECT_EQ(out->velocity().Length(), 0.f);
    // Centre moved 0.5 down for the direction: the push gains an upward part, the strength stays.
    EXPECT_GT(lifted->velocity().y, 0);
    EXPECT_GT(lifted->velocity().z, 0);
    // The direction runs from the lowered centre to the nearest surface point, 0.5 up and 0.5
    // along z, so both parts are equal. Measured to the ball's own centre at z 0.6, the ratio
    // would be 0.83.
    EXPECT_NEAR(lifted->velocity().y / lifted->velocity().z, 0.5f / 0.5f, 1e-3f);
    EXPECT_NEAR(lifted->velocity().Length(), near->velocity().Length(), 1e-3f);
}

TEST_F(PhysicsForceTest, ExplosionWithZeroRadiusHasFullStrengthAtAnyDistanceAndSkipsKinematic) {
    Rigidbody* far = FloatingBall(Make("far", {0, 0, 50}), 1);
    Rigidbody* pinned = FloatingBall(Make("pinned", {0, 0, 1}), 1);
    pinned->SetKinematic(true);
    Steps(1);
    // A radius of 0 switches the falloff off: at 50 units the ball still gets the full 3, where a
    // linear falloff would have no valid divisor.
    far->AddExplosionForce(3, {0, 0, 0}, 0, 0, ForceMode::Impulse);
    pinned->AddExplosionForce(3, {0, 0, 0}, 0, 0, ForceMode::Impulse);
    EXPECT_NEAR(far->velocity().z, 3, 1e-4f);
    // A kinematic body could hide a stored push until it is next stepped, so several steps run
    // before its position is compared exactly.
    Steps(5);
    EXPECT_EQ(pinned->transform().position(), (Vec3{0, 0, 1}));
}

TEST_F(PhysicsForceTest, BreakawayPartsFlyApartWhenReleased) {
    Ground();
    std::vector<Rigidbody*> parts;
    for (float z : {-0.3f, 0.3f}) {
        GameObject* go = Make("part", {0, 0.25f, z});
        auto* rb = go->AddComponent<Rigidbody>();
        rb->SetKinematic(true);
        auto* box = go->AddComponent<BoxCollider>(Vec3{}, Vec3{0.2f, 0.2f, 0.2f});
        // While the parts are kinematic their boxes are off, so they touch neither the ground nor
        // each other until they are released.
        box->SetEnabled(false);
        parts.push_back(rb);
    }
    Steps(5);
    for (Rigidbody* rb : parts) {  // the block-smash sequence
        // The release has to come before the push, since a kinematic body ignores explosions, as
        // the previous test shows.
        rb->SetKinematic(false);
        rb->gameObject().GetComponent<BoxCollider>()->SetEnabled(true);
        rb->AddExplosionForce(4, {0, 0.25f, 0}, 0.5f, 0.5f, ForceMode::Impulse);
    }
    // After 0.2 s the parts must have moved outwards past 0.4 from their start at 0.3, and be
    // above their starting height of 0.25.
    Steps(10);
    EXPECT_LT(parts[0]->transform().position().z, -0.4f);
    EXPECT_GT(parts[1]->transform().position().z, 0.4f);
    for (Rigidbody* rb : parts) EXPECT_GT(rb->transform().position().y, 0.3f);
}

// ---- queries ----

using PhysicsQueryTest = PhysicsTest;

TEST_F(PhysicsQueryTest, OverlapReportsCreationOrderAndKeepsTheEarliestWhenFull) {
    // Created in this order but laid out so that space does not sort them the same way.
    std::vector<Collider*> vols;
    // Each box is 8 long, so all of them cover the origin whatever their centre: the one at 3.0
    // spans z -1 to 7. The mixed order makes a result sorted by position differ from one sorted by
    // creation.
    const float zs[] = {2.0f, -1.5f, 0.5f, -2.5f, 1.0f, 0.0f, -0.5f, 2.5f, -2.0f, 1.5f, -1.0f, 3.0f};
    for (int i = 0; i < 12; ++i)
        vols.push_back(Box("v" + std::to_string(i), {0, 0, zs[i]}, {1, 1, 8}, /*trigger=*/i % 2 == 0));
    Collider* buf[12] = {};
    ASSERT_EQ(Physics::OverlapSphereNonAlloc({0, 0, 0}, 0.1f, buf, 12), 12);
    for (int i = 0; i < 12; ++i) EXPECT_EQ(buf[i], vols[i]) << i;

    Collider* ten[11];
    ten[10] = reinterpret_cast<Collider*>(0x1);  // sentinel past the capacity
    // Twelve boxes match but the count returned is the 10 that fit, and those are the ten created
    // first, not whichever the search met first.
    ASSERT_EQ(Physics::OverlapSphereNonAlloc({0, 0, 0}, 0.1f, ten, 10), 10);
    for (int i = 0; i < 10; ++i) EXPECT_EQ(ten[i], vols[i]) << i;
    EXPECT_EQ(ten[10], reinterpret_cast<Collider*>(0x1));

    // Off and on again: it keeps its place.
    vols[0]->SetEnabled(false);
    Collider* two[2];
    // With the first box off, the earliest two are v1 and v2. Once it is back on it must lead
    // again, so its rank comes from creation and not from when it last entered the world.
    ASSERT_EQ(Physics::OverlapSphereNonAlloc({0, 0, 0}, 0.1f, two, 2), 2);
    EXPECT_EQ(two[0], vols[1]);
    vols[0]->SetEnabled(true);
    ASSERT_EQ(Physics::OverlapSphereNonAlloc({0, 0, 0}, 0.1f, two, 2), 2);
    EXPECT_EQ(two[0], vols[0]);
    EXPECT_EQ(two[1], vols[1]);
}

TEST_F(PhysicsQueryTest, OverlapMeasuresInThreeDimensions) {
    Box("box", {0, 0, 0}, {1, 1, 1});  // x, y, z in [-0.5, 0.5]
    Make("ball", {0, 0, 5})->AddComponent<SphereCollider>(Vec3{}, 0.5f);
    struct Case {
        Vec3 center;
        float radius;
        int expected;
    };
    // Radii come in pairs either side of the true distance. The top face is at 0.5, so a centre at
    // 0.9 is 0.4 away: 0.41 touches and 0.39 does not. For the ball, 0.849 less its radius 0.5
    // leaves 0.349, between 0.35 and 0.33.
    const Case cases[] = {
        {{0, 0, 0}, 0.01f, 1},         // inside
        {{0, 0.9f, 0}, 0.41f, 1},      // above the top face
        {{0, 0.9f, 0}, 0.39f, 0},
        {{0.9f, 0, 0}, 0.41f, 1},      // beside it on the off-plane axis
        {{0.9f, 0, 0}, 0.39f, 0},
        {{0.8f, 0.8f, 0}, 0.43f, 1},   // near an edge running along z: sqrt(0.18) = 0.424
        {{0.8f, 0.8f, 0}, 0.41f, 0},
        {{0.6f, 0, 5.6f}, 0.35f, 1},   // sphere: centre distance 0.849
        {{0.6f, 0, 5.6f}, 0.33f, 0},
    };
    for (const Case& c : cases) {
        Collider* buf[4];
        EXPECT_EQ(Physics::OverlapSphereNonAlloc(c.center, c.radius, buf, 4), c.expected)
            << c.center.x << "," << c.center.y << "," << c.center.z << " r " << c.radius;
    }
}

TEST_F(PhysicsQueryTest, CapsuleIsRoundedAtItsEnds) {
    // Upright: a core from y -0.75 to 0.75 rounded by 0.25.
    Make("capsule", {0, 0, 10})->AddComponent<CapsuleCollider>(Vec3{}, 0.25f, 2.f);
    struct Case {
        Vec3 center;
        float radius;
        bool hit;
    };
    // The last case is the telling one: from the core's end at y 0.75 the point is sqrt(0.25² +
    // 0.2²) = 0.320 away, so 0.07 outside the cap. A box-shaped test would report a hit there.
    const Case cases[] = {
        {{0, 1.2f, 10}, 0.21f, true},  // 0.2 above the top cap
        {{0, 1.2f, 10}, 0.19f, false},
        {{0, 0, 10.5f}, 0.26f, true},  // 0.25 from the side
        {{0, 0, 10.5f}, 0.24f, false},
        {{0, 1.0f, 10.2f}, 0.05f, false},  // inside the box around the cap, outside the cap
    };
    for (const Case& c : cases)
        EXPECT_EQ(Physics::CheckSphere(c.center, c.radius), c.hit) << c.center.y << "," << c.center.z << " r " << c.radius;

    RaycastHit hit;
    ASSERT_TRUE(Physics::Raycast({0, 0, 8}, {0, 0, 1}, hit));
    // The side facing the ray is at z 10 - 0.25 = 9.75, which is 1.75 from the start at 8.
    EXPECT_NEAR(hit.distance, 1.75f, 1e-4f);
    ASSERT_TRUE(Physics::Raycast({0, 3, 10.1f}, {0, -1, 0}, hit));
    // At 0.1 off the axis the cap is sqrt(0.0625 - 0.01) = 0.229 above the core's end, so the hit
    // is at y 0.979. The normal is the offset from that end divided by the radius: z 0.4 and y
    // about 0.917.
    const float capY = 0.75f + std::sqrt(0.25f * 0.25f - 0.1f * 0.1f);
    EXPECT_NEAR(hit.point.y, capY, 1e-4f);
    EXPECT_NEAR(hit.normal.z, 0.1f / 0.25f, 1e-4f);
    EXPECT_NEAR(hit.normal.y, (capY - 0.75f) / 0.25f, 1e-4f);
}

TEST_F(PhysicsQueryTest, LayerMaskAndTriggerFilters) {
    const int ground = LayerMask::NameToLayer("Ground"), terrain = LayerMask::NameToLayer("Terrain");
    ASSERT_GE(ground, 0);
    ASSERT_GE(terrain, 0);
    // The three boxes share one place and size, so only layer and trigger state can decide which
    // of them a query returns.
    Collider* floor = Box("floor", {0, 0, 0}, {1, 1, 1}, false, ground);
    Collider* sand = Box("sand", {0, 0, 0}, {1, 1, 1}, true, terrain);
    ASSERT_TRUE(Physics::SetLayerName(20, "Custom"));
    Collider* custom = Box("custom", {0, 0, 0}, {1, 1, 1}, false, 20);
    Collider* buf[4];
    struct Case {
        int mask;
        QueryTriggers q;
        std::vector<Collider*> expected;
    };
    // UseGlobal follows the switch set by SetQueriesHitTriggers, which still lets triggers through
    // at this point. A mask built from an unknown layer name is empty and matches nothing, rather
    // than falling back to all layers.
    const std::vector<Case> cases = {
        {Physics::AllLayers, QueryTriggers::UseGlobal, {floor, sand, custom}},
        {LayerMask::GetMask("Terrain"), QueryTriggers::UseGlobal, {sand}},
        {LayerMask::GetMask("Ground", "Custom"), QueryTriggers::UseGlobal, {floor, custom}},
        {LayerMask::GetMask("Terrain"), QueryTriggers::Ignore, {}},
        {Physics::AllLayers, QueryTriggers::Ignore, {floor, custom}},
        {LayerMask::GetMask("NoSuchLayer"), QueryTriggers::Collide, {}},
    };
    for (const Case& c : cases) {
        const int n = Physics::OverlapSphereNonAlloc({0, 0, 0}, 0.1f, buf, 4, c.mask, c.q);
        EXPECT_EQ(std::vector<Collider*>(buf, buf + n), c.expected) << "mask " << c.mask;
    }
    Physics::SetQueriesHitTriggers(false);
    EXPECT_EQ(Physics::OverlapSphereNonAlloc({0, 0, 0}, 0.1f, buf, 4), 2);
    // An explicit Collide overrides the global switch, so the trigger box is counted again: 3
    // instead of 2.
    EXPECT_EQ(Physics::OverlapSphereNonAlloc({0, 0, 0}, 0.1f, buf, 4, Physics::AllLayers, QueryTriggers::Collide), 3);
    EXPECT_EQ(LayerMask::LayerToName(20), "Custom");
    EXPECT_EQ(LayerMask::NameToLayer("Default"), 0);
    // Layers are bits of an int mask, so 31 is the highest number that fits and 32 must be
    // refused.
    EXPECT_FALSE(Physics::SetLayerName(32, "Bad"));
}

TEST_F(PhysicsQueryTest, BadQueryArgumentsGiveNothing) {
    Box("box", {0, 0, 0}, {1, 1, 1});
    Collider* buf[2];
    const float nan = std::nanf("");
    // A null buffer, zero capacity, a negative radius and a NaN centre each give a count of 0. The
    // box does lie in range, so an argument slipping through would show up as a hit.
    EXPECT_EQ(Physics::OverlapSphereNonAlloc({0, 0, 0}, 1, nullptr, 2), 0);
    EXPECT_EQ(Physics::OverlapSphereNonAlloc({0, 0, 0}, 1, buf, 0), 0);
    EXPECT_EQ(Physics::OverlapSphereNonAlloc({0, 0, 0}, -1, buf, 2), 0);
    EXPECT_EQ(Physics::OverlapSphereNonAlloc({nan, 0, 0}, 1, buf, 2), 0);
    EXPECT_FALSE(Physics::CheckSphere({0, 0, 0}, nan));
    RaycastHit hit;
    // A direction of zero length has nothing to normalise, a negative distance has no reach and a
    // NaN component has no direction. After all three refusals the hit must still name no
    // collider.
    EXPECT_FALSE(Physics::Raycast({0, 0, -5}, {0, 0, 0}, hit, 10));
    EXPECT_FALSE(Physics::Raycast({0, 0, -5}, {0, 0, 1}, hit, -1));
    EXPECT_FALSE(Physics::Raycast({0, 0, -5}, {0, nan, 1}, hit, 10));
    EXPECT_EQ(hit.collider, nullptr);
}

TEST_F(PhysicsQueryTest, DegenerateShapesStayOutWithAWarningInsteadOfFailing) {
    std::vector<std::string> warnings;
    rt->console().AddSink([&](LogLevel level, std::string_view line) {
        if (level == LogLevel::Warning) warnings.emplace_back(line);
    });
    using Points = std::vector<Vec3>;
    std::vector<Vec3> circle;  // twelve corners: more than a plane outline may have
    // Steps of 0.5236 radians are 30 degrees, so twelve points go once round. Box2D's polygons
    // take at most eight corners by default.
    for (int i = 0; i < 12; ++i)
        circle.push_back({0, std::sin(i * 0.5236f), std::cos(i * 0.5236f)});
    const std::vector<Points> bad = {
        {},
        {{0, 0, 0}, {0, 1, 0}},
        {{0, 0, 0}, {0, 1, 1}, {0, 2, 2}},  // on one line
        {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}},  // all on the off-plane axis: a point in the plane
        circle,
    };
    for (const Points& pts : bad) {
        auto* c = Make("bad", {0, 0, 0})->AddComponent<ConvexCollider>(pts);
        // The component itself is still created; it merely has no shape in the world, so game code
        // may keep the pointer and correct the outline later.
        EXPECT_FALSE(c->registered());
    }
    // One warning for each bad outline, neither silence nor repeats.
    EXPECT_EQ(warnings.size(), bad.size());
    EXPECT_FALSE(Physics::CheckSphere({0, 0, 0}, 5));

    // Zero and bad sizes still give something small and valid, never an abort.
    auto* flat = Make("flat", {0, 0, 10})->AddComponent<BoxCollider>(Vec3{}, Vec3{0, 0, 0});
    auto* dot = Make("dot", {0, 0, 20})->AddComponent<SphereCollider>(Vec3{}, 0.f);
    // The whole size is rejected because of its one NaN part. The good values in y and z are not
    // taken over either, so the size stays at zero.
    flat->SetSize({std::nanf(""), 1, 1});  // ignored
    EXPECT_TRUE(flat->registered());
    EXPECT_TRUE(dot->registered());
    EXPECT_EQ(flat->size(), (Vec3{0, 0, 0}));

    // A bad outline made good comes into the world.
    auto* fixed = Make("fixed", {0, 0, 30})->AddComponent<ConvexCollider>(Points{});
    // In the plane this is a triangle whose slanted edge is y = z. The point at z 0.9, y 0.5 lies
    // below that edge and inside; the one at z 0.1, y 0.9 lies well above it.
    fixed->SetPoints({{0, 0, 0}, {0, 0, 1}, {0, 1, 1}});
    EXPECT_TRUE(fixed->registered());
    EXPECT_TRUE(Physics::CheckSphere({0, 0.5f, 30.9f}, 0.05f));
    EXPECT_FALSE(Physics::CheckSphere({0, 0.9f, 30.1f}, 0.05f));  // outside the triangle
}

TEST_F(PhysicsQueryTest, RaycastHonoursDistanceMaskAndStartInside) {
    Collider* nearWall = Box("near", {0, 0, 5}, {1, 2, 1}, false, LayerMask::NameToLayer("Wall"));
    Collider* farWall = Box("far", {0, 0, 9}, {1, 2, 1});
    RaycastHit hit;
    EXPECT_FALSE(Physics::Raycast({0, 0, 0}, {0, 0, 1}, hit, 4.4f));
    // The direction has length 2, yet the distance comes back as 4.5: it is normalised first, and
    // both limit and result are in world units. The face at z 4.5 lies between the two limits 4.4
    // and 4.6.
    ASSERT_TRUE(Physics::Raycast({0, 0, 0}, {0, 0, 2}, hit, 4.6f));
    EXPECT_EQ(hit.collider, nearWall);
    EXPECT_NEAR(hit.distance, 4.5f, 1e-4f);
    EXPECT_NEAR(hit.point.z, 4.5f, 1e-4f);
    EXPECT_NEAR(hit.normal.z, -1, 1e-5f);
    // The inverted mask drops only the near wall's layer, so the ray passes through it and reports
    // the far face at 8.5.
    ASSERT_TRUE(Physics::Raycast({0, 0, 0}, {0, 0, 1}, hit, 20, ~LayerMask::GetMask("Wall")));
    EXPECT_EQ(hit.collider, farWall);
    EXPECT_NEAR(hit.distance, 8.5f, 1e-4f);
    // Starting inside the near wall: it is not seen, the far one is.
    ASSERT_TRUE(Physics::Raycast({0, 0, 5}, {0, 0, 1}, hit));
    EXPECT_EQ(hit.collider, farWall);
    // Beside the walls on the off-plane axis: nothing.
    EXPECT_FALSE(Physics::Raycast({2, 0, 0}, {0, 0, 1}, hit));
    // Down onto the top face.
    ASSERT_TRUE(Physics::Raycast({0, 10, 5}, {0, -1, 0}, hit));
    EXPECT_EQ(hit.collider, nearWall);
    // The wall is 2 high about y 0, so its top is at y 1, nine units below the start.
    EXPECT_NEAR(hit.distance, 9, 1e-4f);
    EXPECT_NEAR(hit.normal.y, 1, 1e-5f);
}

TEST_F(PhysicsQueryTest, QueriesDoNotAllocate) {
    for (int i = 0; i < 200; ++i) Box("v", {0, 0, i * 0.5f}, {1, 1, 1}, i % 2 == 0);
    Collider* buf[10];
    RaycastHit hit;
    // One query of each main kind runs before counting starts, so buffers set up on first use are
    // not charged to the loop.
    Physics::OverlapSphereNonAlloc({0, 0, 10}, 0.1f, buf, 10);  // first use
    Physics::Raycast({0, 0, -1}, {0, 0, 1}, hit);
    AllocationCounter counter;
    int found = 0;
    for (int i = 0; i < 1000; ++i) {
        found += Physics::OverlapSphereNonAlloc({0, 0, i * 0.05f}, 0.6f, buf, 10);
        found += Physics::CheckSphere({0, 0, i * 0.05f}, 0.1f) ? 1 : 0;
        found += Physics::Raycast({0, 5, i * 0.05f}, {0, -1, 0.1f}, hit, 10) ? 1 : 0;
    }
    EXPECT_EQ(counter.Count(), 0u);
    // Guards against an empty success: 1000 passes of three queries must find more than 3000
    // things, which cannot happen if the queries return early.
    EXPECT_GT(found, 3000);
}

// Sphere queries settle most distances without Box2D's distance solve; their answers must be the solve's at
// every radius, the ones a hair either side of the distance included.
TEST_F(PhysicsQueryTest, SphereQueriesAgreeWithTheDistanceSolveAtEveryRadius) {
    // The shapes stand 100 apart along z, so a query around one cannot reach the next and a
    // correct hit is exactly one result.
    std::vector<Collider*> shapes;
    GameObject* tilted = Make("tilted", {0, 0, 0});
    tilted->transform().SetEulerAngles({30, 0, 0});
    shapes.push_back(tilted->AddComponent<BoxCollider>(Vec3{0.2f, 0, 0}, Vec3{1, 2, 3}));
    shapes.push_back(Make("capsule", {0, 0, 100})->AddComponent<CapsuleCollider>(Vec3{}, 0.4f, 2.f));
    GameObject* lying = Make("lying", {0, 0, 200});
    lying->transform().SetEulerAngles({70, 0, 0});
    shapes.push_back(lying->AddComponent<CapsuleCollider>(Vec3{}, 0.3f, 3.f));
    shapes.push_back(Make("across", {0, 0, 300})->AddComponent<CapsuleCollider>(Vec3{}, 0.5f, 2.f, 0));
    shapes.push_back(Make("wedge", {0, 0, 400})->AddComponent<WedgeCollider>(Vec3{}, Vec3{1, 1, 2}));
    shapes.push_back(Make("ball", {0, 0, 500})->AddComponent<SphereCollider>(Vec3{}, 0.6f));
    auto* world = physics_detail::Sys().FindWorld(shapes[0]->gameObject().scene());
    ASSERT_NE(world, nullptr);
    Collider* found[4];
    int checked = 0;
    for (Collider* c : shapes) {
        const Vec3 at = c->transform().position();
        for (float x : {0.f, 0.3f, 0.9f})
            for (float y = -2.f; y <= 2.f; y += 0.37f)
                for (float z = -2.5f; z <= 2.5f; z += 0.41f) {
                    const Vec3 p = at + Vec3{x, y, z};
                    // The reference value from the distance solve; the queries below must agree
                    // with it for each radius tried.
                    const float d = world->PointDistance(*c, p);
                    // For a distance of 1 this tries about 0.989, 0.999999, 1, 1.000001 and 1.011.
                    // The outer two may be settled by a quick bound, while the inner ones need the
                    // exact answer.
                    for (float r : {d * 0.99f - 1e-3f, d - 1e-6f, d, d + 1e-6f, d * 1.01f + 1e-3f}) {
                        // Inside a shape the distance is 0 and the two smaller radii turn
                        // negative. Those would be refused as bad arguments and say nothing about
                        // distance.
                        if (r < 0) continue;
                        const int n = Physics::OverlapSphereNonAlloc(p, r, found, 4);
                        const bool hit = n == 1 && found[0] == c;
                        // Equality counts as a hit: a sphere that just touches overlaps.
                        ASSERT_EQ(hit, d <= r) << c->gameObject().name << " at " << p.x << ", " << p.y << ", " << p.z
                                               << " radius " << r << " distance " << d;
                        ASSERT_EQ(Physics::CheckSphere(p, r), d <= r) << c->gameObject().name << " radius " << r;
                        ++checked;
                    }
                }
    }
    // The grid has 3 * 11 * 13 = 429 points for each of six shapes, and each point keeps at least
    // three radii, so about 7700 checks is the least to expect. Falling below 5000 would mean the
    // loops were cut short.
    EXPECT_GT(checked, 5000);
}

// Queries keep lists of the static shapes near where they looked; a shape that comes or goes there counts at
// once.
TEST_F(PhysicsQueryTest, StaticShapesComingAndGoingWhereQueriesLookedAreSeenAtOnce) {
    Collider* found[4];
    // Looks along the empty stretch first, so that any remembered "nothing here" is in place
    // before the box arrives and has to be discarded.
    for (float z = 0; z < 3; z += 0.1f) EXPECT_FALSE(Physics::CheckSphere({0, 0, z}, 0.2f));
    BoxCollider* box = Box("box", {0, 0, 1}, {1, 1, 1});
    EXPECT_TRUE(Physics::CheckSphere({0, 0, 1}, 0.2f));
    EXPECT_EQ(Physics::OverlapSphereNonAlloc({0, 0, 1.4f}, 0.2f, found, 4), 1);
    box->SetEnabled(false);
    EXPECT_FALSE(Physics::CheckSphere({0, 0, 1}, 0.2f));
    box->SetEnabled(true);
    box->SetSize({1, 1, 3});
    // With depth 3 about z 1 the box now reaches 2.5, so a point at 2.4 is inside; the original
    // box ended at 1.5.
    EXPECT_TRUE(Physics::CheckSphere({0, 0, 2.4f}, 0.2f));
    rt->Destroy(&box->gameObject());
    Steps(1);
    EXPECT_FALSE(Physics::CheckSphere({0, 0, 1}, 0.2f));
    EXPECT_EQ(Physics::OverlapSphereNonAlloc({0, 0, 2.4f}, 0.2f, found, 4), 0);
}

TEST_F(PhysicsQueryTest, MovedStaticColliderIsSeenAfterTheNextStep) {
    Collider* box = Box("box", {0, 0, 0}, {1, 1, 1});
    box->transform().localPosition = {0, 0, 10};
    EXPECT_TRUE(Physics::CheckSphere({0, 0, 0}, 0.1f));  // not synced yet
    Steps(1);
    EXPECT_FALSE(Physics::CheckSphere({0, 0, 0}, 0.1f));
    EXPECT_TRUE(Physics::CheckSphere({0, 0, 10}, 0.1f));
    box->transform().localScale = {1, 1, 4};
    // Does the sync without a step. The z scale of 4 stretches the box to span 8 to 12, which puts
    // 11.9 inside and the closest point to z 20 at 12.
    Physics::SyncTransforms();
    EXPECT_TRUE(Physics::CheckSphere({0, 0, 11.9f}, 0.05f));
    const Vec3 closest = box->ClosestPoint({0, 3, 20});
    EXPECT_NEAR(closest.y, 0.5f, 1e-4f);
    EXPECT_NEAR(closest.z, 12, 1e-4f);
}

// Static colliders are only looked at when something wrote their pose: every way of moving one must be seen.
struct StaticMoveCase {
    const char* name;
    // Moves the box (on "leaf", under "mid", under "root", all at the origin) to z = 10.
    std::function<void(Transform& root, Transform& mid, Transform& leaf, Transform& elsewhere)> move;
    // GoogleTest picks this up when it prints a parameter. Without it a failure would show the raw
    // bytes of the struct instead of the case name.
    friend void PrintTo(const StaticMoveCase& c, std::ostream* os) { *os << c.name; }
};

class PhysicsStaticMoveTest : public PhysicsTest, public ::testing::WithParamInterface<StaticMoveCase> {};

TEST_P(PhysicsStaticMoveTest, StaticColliderFollowsEveryWriteThatMovesIt) {
    GameObject* root = Make("root", {});
    GameObject* mid = rt->CreateObject("mid", &root->transform());
    GameObject* leaf = rt->CreateObject("leaf", &mid->transform());
    GameObject* elsewhere = Make("elsewhere", {0, 0, 10});
    leaf->AddComponent<BoxCollider>(Vec3{}, Vec3{1, 1, 1});
    Box("bystander", {0, 0, -10}, {1, 1, 1});
    // The first pose is fully settled here, so the later move can be noticed only through the
    // write itself and not through first-time set-up.
    Steps(2);
    ASSERT_TRUE(Physics::CheckSphere({0, 0, 0}, 0.1f));
    GetParam().move(root->transform(), mid->transform(), leaf->transform(), elsewhere->transform());
    Steps(1);
    EXPECT_FALSE(Physics::CheckSphere({0, 0, 0}, 0.1f));
    EXPECT_TRUE(Physics::CheckSphere({0, 0, 10}, 0.1f));
    // The bystander was never written and must stay where it is, so a sync must not disturb
    // colliders whose pose did not change.
    EXPECT_TRUE(Physics::CheckSphere({0, 0, -10}, 0.1f));
    // From there it keeps following its transform, under whichever ancestors it has now.
    root->transform().localPosition = {0, 0, 30};
    // Root and leaf are both written, and the result is compared with the leaf's own world
    // position because each case leaves a different hierarchy. For "OwnPosition" that is 30 + 11 =
    // 41; for "NewParent" root no longer matters and it is 10 + 1 = 11.
    leaf->transform().localPosition = leaf->transform().localPosition + Vec3{0, 0, 1};
    Steps(1);
    EXPECT_FALSE(Physics::CheckSphere({0, 0, 10}, 0.1f));
    EXPECT_TRUE(Physics::CheckSphere(leaf->transform().position(), 0.1f));
}

INSTANTIATE_TEST_SUITE_P(
    Physics, PhysicsStaticMoveTest,
    ::testing::Values(
        StaticMoveCase{"OwnPosition", [](auto&, auto&, auto& l, auto&) { l.localPosition = {0, 0, 10}; }},
        StaticMoveCase{"OwnWorldPosition", [](auto&, auto&, auto& l, auto&) { l.SetPosition({0, 0, 10}); }},
        StaticMoveCase{"ParentPosition", [](auto&, auto& m, auto&, auto&) { m.localPosition = {0, 0, 10}; }},
        StaticMoveCase{"GrandparentTranslate", [](auto& r, auto&, auto&, auto&) { r.Translate({0, 0, 10}); }},
        StaticMoveCase{"GrandparentRotation",
                       [](auto& r, auto& m, auto&, auto&) {
                           m.localPosition = {0, 10, 0};  // turned 90 degrees about x, up becomes forward
                           r.localRotation = Quat::AngleAxis(90, Vec3::Right());
                       }},
        StaticMoveCase{"AncestorScale",
                       [](auto& r, auto&, auto& l, auto&) {
                           // The offset alone would place the box at z 5; root's z scale of 2
                           // carries it to 10.
                           l.localPosition = {0, 0, 5};
                           r.localScale = {1, 1, 2};
                       }},
        StaticMoveCase{"NewParent", [](auto&, auto&, auto& l, auto& e) { l.SetParent(&e, false); }},
        StaticMoveCase{"AncestorsNewParent", [](auto&, auto& m, auto&, auto& e) { m.SetParent(&e, false); }}),
    [](const ::testing::TestParamInfo<StaticMoveCase>& p) { return std::string(p.param.name); });

TEST_F(PhysicsMotionTest, LayerChangeOfAStaticColliderTakesEffectAtTheNextStep) {
    Ground();
    Runner r = MakeRunner({0, 0.3f, 0}, 0);
    Steps(20);  // settled, not yet asleep
    ASSERT_NEAR(r.go->transform().position().y, 0.25f, 0.02f);  // resting on the ground
    // Harmless so far, as the ground is still on its own layer. It takes effect only when the
    // ground is moved to "Wall" below, so the layer change alone must end a contact that already
    // exists.
    Physics::IgnoreLayerCollision(LayerMask::NameToLayer("Runner"), LayerMask::NameToLayer("Wall"));
    GameObject* ground = rt->Find("ground");
    ground->layer = LayerMask::NameToLayer("Wall");
    // In 0.6 s a free fall covers about 1.8 units, taking the runner from 0.25 to roughly -1.5,
    // past the limit of -1.
    Steps(30);
    EXPECT_LT(r.go->transform().position().y, -1.f) << "the ground no longer holds it";
    ground->layer = LayerMask::NameToLayer("Ground");
    // No step has run since the layer was set back, so mask filtering in queries sees the new
    // layer at once, unlike contacts.
    EXPECT_TRUE(Physics::CheckSphere({0, -0.5f, 0}, 0.1f, LayerMask::GetMask("Ground")));
}

TEST_F(PhysicsQueryTest, StaticColliderWrittenThenDestroyedBeforeTheStepIsForgotten) {
    Collider* box = Box("box", {0, 0, 0}, {1, 1, 1});
    GameObject* parent = Make("parent", {});
    GameObject* childObject = rt->CreateObject("child", &parent->transform());
    Collider* child = childObject->AddComponent<BoxCollider>(Vec3{}, Vec3{1, 1, 1});
    Steps(1);
    // The moves are written first and the colliders destroyed afterwards, so a move is still
    // waiting to be synced for shapes that are about to disappear.
    box->transform().localPosition = {0, 0, 5};
    parent->transform().localPosition = {0, 0, 7};
    Destroy(&box->gameObject());
    // Only the component goes here and its object lives on, so the watch on the parent's transform
    // has to be dropped by the collider's removal and not by the object's.
    Destroy(child);
    // Time scale 0 lets a frame pass, and so the destruction, while no physics step handles the
    // waiting moves. The later steps must then cope with entries whose colliders are already
    // freed.
    rt->SetTimeScale(0);  // a frame without a physics step frees them
    Steps(1);
    rt->SetTimeScale(1);
    Steps(2);
    EXPECT_FALSE(Physics::CheckSphere({0, 0, 5}, 0.1f));
    EXPECT_FALSE(Physics::CheckSphere({0, 0, 7}, 0.1f));
    parent->transform().localPosition = {0, 0, 9};  // nothing watched below it any more
    Steps(1);
    EXPECT_EQ(parent->transform().watchers(), 0);
}

// ---- triggers ----

class PhysicsTriggerTest : public PhysicsTest {
protected:
    // A runner crossing a trigger volume at z = 3 without gravity.
    void SetUp() override {
        // Must come first: MakeRunner looks up the "Runner" layer, which the base set-up names.
        PhysicsTest::SetUp();
        // The volume spans z 2.5 to 3.5, so with a radius of 0.25 the runner is inside while its
        // centre is between 2.25 and 3.75. The distances passed to RunTo are chosen around these
        // two values.
        volume = Box("volume", {0, 0, 3}, {1, 1, 1}, true);
        volumeLog = volume->gameObject().AddComponent<TriggerLog>();
        volumeLog->log = &log;
        // Its log stays null, hence silent, until a test sets it, so the other tests see one line
        // from the volume per event.
        secondLog = volume->gameObject().AddComponent<TriggerLog>();  // every component hears it
        runner = MakeRunner({0, 0, 0}, 2, false);
        runnerLog = runner.go->AddComponent<TriggerLog>();
        runnerLog->log = &log;
    }
    // Steps until the runner is at least at z.
    void RunTo(float z) {
        // Capped so that a runner which is stopped or destroyed short of z fails a check instead
        // of looping for ever. At 0.04 per step, 1000 steps cover 40 units. If it is already past
        // z, no step runs.
        for (int i = 0; i < 1000 && runner.go->transform().position().z < z; ++i) Steps(1);
    }
    Collider* volume = nullptr;
    TriggerLog* volumeLog = nullptr;
    TriggerLog* secondLog = nullptr;
    Runner runner{};
    TriggerLog* runnerLog = nullptr;
};

using Lines = std::vector<std::string>;

TEST_F(PhysicsTriggerTest, EntryAndExitReachEveryComponentOfBothObjects) {
    std::vector<std::string> second;
    secondLog->log = &second;
    RunTo(2.0f);
    EXPECT_TRUE(log.empty());
    RunTo(2.4f);
    // The order is part of the check: the volume, created first, hears before the runner. At 2.0
    // the runner was still short of the entry point at 2.25.
    EXPECT_EQ(log, (Lines{"volume+runner", "runner+volume"}));
    EXPECT_EQ(second, (Lines{"volume+runner"}));
    RunTo(3.6f);
    EXPECT_EQ(log.size(), 2u);  // no repeats while inside
    RunTo(4.0f);
    EXPECT_EQ(log, (Lines{"volume+runner", "runner+volume", "volume-runner", "runner-volume"}));
}

TEST_F(PhysicsTriggerTest, SwitchingColliderOffInsideSendsExitAndOnAgainSendsEntry) {
    RunTo(3.0f);
    log.clear();
    // Both are needed to stop it. Clearing only the velocity would last until Mover's next
    // FixedUpdate, and clearing only speedZ would leave the old motion until then.
    runner.mover->speedZ = 0;
    runner.rb->SetVelocity({});
    runner.go->GetComponent<SphereCollider>()->SetEnabled(false);
    EXPECT_TRUE(log.empty());  // delivered from the next step
    Steps(1);
    EXPECT_EQ(log, (Lines{"volume-runner", "runner-volume"}));
    Steps(5);
    EXPECT_EQ(log.size(), 2u);
    runner.go->GetComponent<SphereCollider>()->SetEnabled(true);
    Steps(1);
    // The sphere never moved, so this entry comes purely from the collider being switched on while
    // already overlapping.
    EXPECT_EQ(log, (Lines{"volume-runner", "runner-volume", "volume+runner", "runner+volume"}));
}

TEST_F(PhysicsTriggerTest, SwitchingTheVolumeOffInsideSendsExit) {
    RunTo(3.0f);
    log.clear();
    volume->SetEnabled(false);  // the smashed block turns its volume off
    Steps(1);
    EXPECT_EQ(log, (Lines{"volume-runner", "runner-volume"}));
    // The runner goes on through the place where the volume was, and neither a second exit nor a
    // new entry may follow.
    RunTo(5.0f);
    EXPECT_EQ(log.size(), 2u);
}

TEST_F(PhysicsTriggerTest, DeactivatedObjectInsideSendsExitToTheOtherSide) {
    RunTo(3.0f);
    log.clear();
    runner.go->SetActive(false);
    Steps(1);
    // Deactivation counts as leaving for the side that is still active. Destruction, tested next,
    // sends no exit to either side.
    EXPECT_EQ(log, (Lines{"volume-runner"}));  // the inactive runner hears nothing
}

TEST_F(PhysicsTriggerTest, DestroyedInsideSendsNoExit) {
    RunTo(3.0f);
    log.clear();
    Destroy(runner.go);
    Steps(3);
    EXPECT_TRUE(log.empty());
    // Silence in the log is not enough: the runner's shape must have left the world as well.
    EXPECT_FALSE(Physics::CheckSphere({0, 0, 3}, 0.5f, LayerMask::GetMask("Runner")));
}

TEST_F(PhysicsTriggerTest, HandlerMayDestroyAndCreateObjects) {
    GameObject* spawned = nullptr;
    volumeLog->onEnter = [&](Collider& other) {
        // The handler runs in the middle of delivery, with the runner's own half of the same event
        // still to come. That half must be dropped once the runner is destroyed.
        Destroy(&other.gameObject());
        // A new volume right where the runner is; it hears the runner only if the runner lives on.
        auto* box = Make("spawned", {0, 0, 2.3f})->AddComponent<BoxCollider>(Vec3{}, Vec3{1, 1, 1});
        box->SetIsTrigger(true);
        box->gameObject().AddComponent<TriggerLog>()->log = &log;
        spawned = &box->gameObject();
    };
    // Entry is due after about 57 steps, so the cap of 200 only matters if the handler is never
    // called.
    for (int i = 0; i < 200 && !spawned; ++i) Steps(1);
    ASSERT_NE(spawned, nullptr);
    // The runner, destroyed by the first handler, hears nothing more.
    EXPECT_EQ(log, (Lines{"volume+runner"}));
    EXPECT_EQ(rt->Find("runner"), nullptr);
    Steps(5);
    EXPECT_EQ(log.size(), 1u);
    Collider* buf[4];
    // At z 2.5 the probe touches the volume (2.5 to 3.5) and the new box (1.8 to 2.8), and nothing
    // of the runner. The results come in creation order, volume first.
    ASSERT_EQ(Physics::OverlapSphereNonAlloc({0, 0, 2.5f}, 0.1f, buf, 4), 2);
    EXPECT_EQ(buf[0], volume);
    EXPECT_EQ(&buf[1]->gameObject(), spawned);
}

TEST_F(PhysicsTriggerTest, IgnoredLayersNeitherTriggerNorTouch) {
    const int runnerLayer = LayerMask::NameToLayer("Runner");
    volume->gameObject().layer = LayerMask::NameToLayer("Terrain");
    Box("wall", {0, 0, 6}, {1, 2, 1}, false, LayerMask::NameToLayer("Wall"));
    Physics::IgnoreLayerCollision(runnerLayer, LayerMask::NameToLayer("Terrain"));
    Physics::IgnoreLayerCollision(runnerLayer, LayerMask::NameToLayer("Wall"));
    // The pair was set as (runner, wall) and is asked for the other way round, so ignoring has to
    // be symmetric.
    EXPECT_TRUE(Physics::GetIgnoreLayerCollision(LayerMask::NameToLayer("Wall"), runnerLayer));
    // The wall occupies z 5.5 to 6.5, so reaching 7 is possible only by passing through it.
    RunTo(7.0f);
    EXPECT_TRUE(log.empty());
    EXPECT_GT(runner.go->transform().position().z, 7.0f);  // went through the wall
}

TEST_F(PhysicsTriggerTest, StaticCollidersNeverTriggerEachOther) {
    Box("static", {0, 0, 3}, {1, 1, 1})->gameObject().AddComponent<TriggerLog>()->log = &log;
    // In ten steps the runner gets only to z 0.4, far short of the volume, so a line in the log
    // could come only from the two static boxes.
    Steps(10);
    EXPECT_TRUE(log.empty());
}

// ---- character mover and scenes ----

class PhysicsCharacterTest : public PhysicsTest {
protected:
    void SetUp() override {
        PhysicsTest::SetUp();
        // The builder runs when the scene is loaded, not here. It is what fills `cc`, so the
        // pointer is null until the load has been applied.
        rt->RegisterScene(3, "Yard", [this](Runtime&, Scene& scene) {
            Physics::SetScenePlane(scene, PhysicsPlane::XZ);
            Box("wall", {3, 1, 0}, {1, 2, 10}, false, LayerMask::NameToLayer("Wall"));  // face at x = 2.5
            GameObject* pick = Make("pickup", {0, 0.5f, 3}, LayerMask::NameToLayer("Pickup"));
            pick->AddComponent<SphereCollider>(Vec3{}, 0.5f)->SetIsTrigger(true);
            pick->AddComponent<TriggerLog>()->log = &log;
            GameObject* hero = Make("hero", {0, 0, 0});
            // Height 2 about a centre at y 1 puts the feet at the object's own position, y 0. The
            // radius of 0.5 sets how close it gets to the wall.
            cc = hero->AddComponent<CharacterController>(Vec3{0, 1, 0}, 0.5f, 2.f);
            hero->AddComponent<TriggerLog>()->log = &log;
        });
        rt->LoadScene(3);
        // LoadScene only queues the load. Applying it here means the tests start with the yard in
        // place and `cc` valid, without running a frame.
        rt->ApplyPendingLoads();
    }
    CharacterController* cc = nullptr;
};

TEST_F(PhysicsCharacterTest, MoveStopsAtWallAndSlidesAlongIt) {
    ASSERT_EQ(Physics::ScenePlane(*rt->ActiveScene()), PhysicsPlane::XZ);
    EXPECT_EQ(Physics::Gravity(*rt->ActiveScene()), Vec3{});
    CollisionFlags last = CollisionFlags::None;
    // The moves ask for 4 units in x and 2 in z. The wall face at 2.5 less the radius stops x at
    // 2.0, while z gets its full 40 * 0.05.
    for (int i = 0; i < 40; ++i) {
        last = cc->Move({0.1f, 0, 0.05f});
        Frames(1, 1.0 / 60);
    }
    const Vec3 p = cc->transform().position();
    EXPECT_NEAR(p.x, 2.0f, 0.03f);
    EXPECT_LE(p.x, 2.0f);
    EXPECT_NEAR(p.z, 2.0f, 1e-3f);  // the sideways part carries on
    EXPECT_EQ(p.y, 0.f);
    // Taken from the last move, made when the character was already against the wall, so steady
    // pressing must go on reporting the side contact.
    EXPECT_TRUE(HasFlag(last, CollisionFlags::Sides));
    // Backing away is free.
    EXPECT_EQ(cc->Move({-1, 0, 0}), CollisionFlags::None);
    EXPECT_NEAR(cc->transform().position().x, p.x - 1, 1e-4f);
}

TEST_F(PhysicsCharacterTest, MoverSetsOffTriggersAndDoesNothingWhileOff) {
    // Thirty moves of 0.1 end at z 3, the middle of the pickup. Entry happens near z 2, where the
    // two radii of 0.5 meet, and no exit is due yet.
    for (int i = 0; i < 30; ++i) {
        cc->Move({0, 0, 0.1f});
        Frames(1, kStep);
    }
    EXPECT_EQ(log, (Lines{"pickup+hero", "hero+pickup"}));
    cc->SetEnabled(false);
    const Vec3 before = cc->transform().position();
    EXPECT_EQ(cc->Move({0, 0, 1}), CollisionFlags::None);
    EXPECT_EQ(cc->transform().position(), before);
}

TEST_F(PhysicsCharacterTest, RayFromAboveSeesOnlyWallsTallEnoughToHideTheCharacter) {
    // Camera high behind the character: a 2-high wall is passed over, a 5-high one is hit.
    const Vec3 camera{-10, 10, 0}, target{0, 0, 0};
    Box("low", {-3, 1, 0}, {1, 2, 4}, false, LayerMask::NameToLayer("Wall"));
    // Makes the new wall known to queries without a frame. The ray falls one unit per unit of x,
    // so it is still 2.5 high at the wall's last edge, x -2.5, and clears its height of 2.
    Physics::SyncTransforms();
    RaycastHit hit;
    const int walls = LayerMask::GetMask("Wall");
    // The limit of 20 reaches past the target, which is only about 14.1 away. By the yard wall at
    // x 2.5 the ray is already at y -2.5, below that wall's base, so it does not count as a hit.
    EXPECT_FALSE(Physics::Raycast(camera, target - camera, hit, 20, walls));
    // Over the side face of a 5-high wall at x -5.5 (ray height 5.5) and down into its top at x -5.
    Box("tall", {-5, 2.5f, 0}, {1, 5, 4}, false, LayerMask::NameToLayer("Wall"));
    ASSERT_TRUE(Physics::Raycast(camera, target - camera, hit, 20, walls));
    EXPECT_EQ(hit.collider->gameObject().name, "tall");
    EXPECT_NEAR(hit.point.x, -5.f, 1e-3f);
    EXPECT_NEAR(hit.point.y, 5.f, 1e-3f);
    EXPECT_NEAR(hit.normal.y, 1.f, 1e-5f);
    // From (-10, 10) to (-5, 5) is sqrt(50), about 7.07. The direction passed in is not of unit
    // length, so this also checks that the distance is in world units.
    EXPECT_NEAR(hit.distance, std::sqrt(50.f), 1e-3f);
}

TEST_F(PhysicsCharacterTest, NextSceneStartsInTheDefaultPlane) {
    rt->RegisterScene(2, "Race", [this](Runtime&, Scene&) { Box("ground", {0, -0.5f, 0}, {2, 1, 10}); });
    rt->LoadScene(2);
    // Here an ordinary frame carries out the queued load, where the fixture applied it directly.
    Frames(1, kStep);
    Scene* race = rt->ActiveScene();
    ASSERT_EQ(race->name, "Race");
    // The yard chose XZ and has no gravity. Neither setting may carry over, because plane and
    // gravity belong to the scene.
    EXPECT_EQ(Physics::ScenePlane(*race), PhysicsPlane::ZY);
    EXPECT_NEAR(Physics::Gravity(*race).y, -9.81f, 1e-5f);
    Collider* buf[4];
    // The yard's wall is gone with its scene; the race ground is there.
    EXPECT_EQ(Physics::OverlapSphereNonAlloc({3, 1, 0}, 0.1f, buf, 4), 0);
    ASSERT_EQ(Physics::OverlapSphereNonAlloc({0, -0.5f, 0}, 0.1f, buf, 4), 1);
    EXPECT_EQ(buf[0]->gameObject().name, "ground");
}

}  // namespace
