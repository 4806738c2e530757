/*
 * Holds the shipped runner forms, missions and level templates to the rules the race depends on,
 * and feeds the level builder broken JSON to see it refused. SetUp registers the templates, after
 * which a test instantiates a level by its number, reads its trigger volumes as ground types and
 * compares them with the speeds of the mission's forms. Rays and a pushed physics body check that
 * the built track can really be run. Console errors gather in one list shared by the tests, which
 * shows whether a refusal was reported and how often. The checks for a single level repeat for
 * each template number.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fmt/format.h>
#include <set>
#include <string>
#include <vector>

#include "engine/physics.h"
#include "engine/random.h"
#include "engine/render.h"
#include "engine/resources.h"
#include "engine/runtime.h"
#include "game/flow/level_data.h"
#include "game/race/level_builder.h"
#include "game/race/level_props.h"
#include "game/race/runner_data.h"
#include "game/race/tags.h"
#include "tests/support/engine_fixture.h"

using namespace shiftrace;
using shiftrace::testing::EngineTest;

namespace {

using G = RunnerGroundType;

// How fast a form gets through a terrain: a climbing or flying form rises there instead of running, and a
// form that cannot cross does not get through at all.
float ProgressSpeed(const RunnerDataScriptable& f, G g) {
    // Passability outranks the speed table: a form that cannot pass counts as 0 even if a speed is
    // entered for it, so callers can test for progress with "> 0".
    if (!f.CanPass(g)) return 0;
    // On these four terrains the form rises, so its HeliBridge speed stands for all of them and
    // the table entry of the terrain itself is not used.
    if (f.TypeIs == RunnerType::Shazam &&
        (g == G::WoodBlocksToBreak || g == G::HeliBridge || g == G::LogToGoUnder || g == G::RockClimbWall))
        return f.MoveSpeed.HeliBridge;
    // The wall speed is read directly for this form; on other terrains it falls through to the
    // ordinary table.
    if (f.TypeIs == RunnerType::Spiderman && g == G::RockClimbWall) return f.MoveSpeed.RockClimbWall;
    return f.MoveSpeed.SpeedFor(g);
}

// Keeps the order of the types, so an index means the same form in both lists. A form that is not
// found would stay in the result as null, which is why tests assert on the entries before reading
// them.
std::vector<const RunnerDataScriptable*> LoadForms(std::span<const RunnerType> types) {
    std::vector<const RunnerDataScriptable*> out;
    for (RunnerType t : types) out.push_back(RunnerDataLibrary::Current().Get(t));
    return out;
}

// Trigger volumes of a built level, in level space.
struct VolumeInfo {
    // The terrain's name as the level carries it; GroundTypeForTag turns it into a ground type.
    std::string tag;
    // Near and far end along the track, then bottom and top.
    float z0, z1, y0, y1;
};

class ContentTest : public EngineTest {
protected:
    // The sink goes in before the templates are registered, so an error logged during registration
    // is caught as well. Lines below Error level are dropped, and the text is copied because the
    // view need not outlive the call.
    void SetUp() override {
        EngineTest::SetUp();
        rt->console().AddSink([this](engine::LogLevel level, std::string_view line) {
            if (level == engine::LogLevel::Error) errors.emplace_back(line);
        });
        RegisterLevelTemplates(*rt);
    }
    // Syncs the physics poses after building, so rays cast straight after this call meet the new
    // level. The result is null when the level was refused, and tests assert on it.
    engine::GameObject* Spawn(int n) {
        engine::GameObject* level = rt->resources().Instantiate(LevelTemplatePath(n));
        engine::Physics::SyncTransforms();
        return level;
    }
    static std::vector<VolumeInfo> Volumes(engine::GameObject& level) {
        std::vector<engine::BoxCollider*> boxes;
        level.GetComponentsInChildren(boxes, true);
        std::vector<VolumeInfo> out;
        for (auto* b : boxes) {
            // Solid boxes and triggers on other layers, such as those belonging to props, are
            // passed over.
            if (!b->isTrigger() || b->gameObject().layer != engine::LayerMask::NameToLayer("Terrain")) continue;
            // Adding the local centre to the position is right for boxes that are neither turned
            // nor scaled. A centre at z 20 with a size of 10 gives a volume from 15 to 25.
            const engine::Vec3 c = b->transform().position() + b->center();
            out.push_back({b->gameObject().tag, c.z - b->size().z / 2, c.z + b->size().z / 2, c.y - b->size().y / 2,
                           c.y + b->size().y / 2});
        }
        return out;
    }
    // Repeated terrains collapse into one entry, so the size is the number of different kinds.
    // Finish volumes go through the same mapping as the others.
    static std::set<G> Terrains(const std::vector<VolumeInfo>& volumes) {
        std::set<G> out;
        for (auto& v : volumes) out.insert(GroundTypeForTag(v.tag));
        return out;
    }
    // Uses EXPECT because a gtest ASSERT cannot stand in a function that returns a value. After a
    // failed load the test carries on with whatever the mission holds, so callers check the form
    // list themselves.
    MissionDataScriptable Mission(int n) {
        MissionDataScriptable m;
        EXPECT_TRUE(rt->resources().LoadInto(MissionDataPath(n), m)) << MissionDataPath(n);
        return m;
    }
    // Error lines in the order they were logged; tests that try several inputs clear the list
    // before each one.
    std::vector<std::string> errors;
};

TEST_F(ContentTest, EachHeroFormIsClearlyBestSomewhereAndNoneEverywhere) {
    // The heroes compete with one another for terrains, while the full list also holds the neutral
    // form, which has to obey the speed rules further down.
    const auto heroes = LoadForms(kHeroRunnerTypes);
    const auto all = LoadForms(kAllRunnerTypes);
    for (std::size_t i = 0; i < all.size(); ++i) ASSERT_NE(all[i], nullptr) << RunnerTypeName(kAllRunnerTypes[i]);
    // Reading front() is fine here because gtest evaluates the streamed message only on failure,
    // when the list has an entry.
    ASSERT_TRUE(errors.empty()) << errors.front();

    std::set<std::string> labels;
    for (const RunnerDataScriptable* f : heroes) {
        const std::string_view name = RunnerTypeName(f->TypeIs);
        ASSERT_FALSE(f->BestFor.empty()) << name;
        // Best on each terrain it claims, by a clear margin over every other hero.
        for (G g : f->BestFor) {
            // A hero moving at 6 needs the others at 5 or less. The margin also keeps two heroes
            // from claiming the same terrain, since neither could be faster than the other by 1.
            for (const RunnerDataScriptable* o : heroes) {
                if (o == f) continue;
                EXPECT_GE(ProgressSpeed(*f, g), ProgressSpeed(*o, g) + 1.f)
                    << name << " claims " << GroundTypeName(g) << " but " << RunnerTypeName(o->TypeIs) << " is as fast";
            }
        }
        // Somewhere another hero beats it.
        bool beaten = false;
        // One terrain with a strictly faster hero is enough; a tie does not count as being beaten.
        for (G g : kAllGroundTypes)
            for (const RunnerDataScriptable* o : heroes)
                if (o != f && ProgressSpeed(*o, g) > ProgressSpeed(*f, g)) beaten = true;
        EXPECT_TRUE(beaten) << name << " is best everywhere";
        EXPECT_FALSE(f->label.empty()) << name;
        // Inserting into a set reports false for a label that is already there, which catches a
        // duplicate without comparing pairs.
        EXPECT_TRUE(labels.insert(f->label).second) << "label " << f->label << " used twice";
        EXPECT_GT(f->iconHeight, 0.f) << name;
        EXPECT_GT(f->DropFallSpeed, 0.f) << name;
    }
    // Every terrain has its specialist.
    for (G g : kAllGroundTypes) {
        const bool claimed =
            std::any_of(heroes.begin(), heroes.end(), [g](const RunnerDataScriptable* f) { return f->IsBestFor(g); });
        EXPECT_TRUE(claimed) << GroundTypeName(g) << " has no best form";
    }
    // A form that stands still on a terrain must say it cannot pass, or the opponents' random pick parks
    // on it; and the wrong forms are clearly slower than the best one.
    for (const RunnerDataScriptable* f : all) {
        // The neutral form may not claim a terrain; the other forms are free to.
        EXPECT_TRUE(f->BestFor.empty() || f->TypeIs != RunnerType::_Miles);
        for (G g : kAllGroundTypes) {
            // Zero can come from a form that cannot pass or from a zero in its table. The second
            // kind fails here, because the form would count as passable and stand still.
            if (ProgressSpeed(*f, g) <= 0) {
                EXPECT_FALSE(f->CanPass(g)) << RunnerTypeName(f->TypeIs) << " on " << GroundTypeName(g);
            }
            // With the best form at 10, the others may reach 8. For heroes this works together
            // with the fixed margin above: below a speed of 5 the margin of 1 is the stricter
            // rule, above it the 80 percent.
            if (!f->IsBestFor(g)) {
                for (const RunnerDataScriptable* b : heroes) {
                    if (b->IsBestFor(g)) {
                        EXPECT_LE(ProgressSpeed(*f, g), ProgressSpeed(*b, g) * 0.8f)
                            << RunnerTypeName(f->TypeIs) << " on " << GroundTypeName(g);
                    }
                }
            }
        }
    }
    // Index 0 is the first entry of kAllRunnerTypes, so this check depends on the neutral form
    // staying at the head of that list.
    EXPECT_GT(all[0]->MoveSpeed.Road, 0.f) << "the neutral form runs";
}

struct CashSettings {
    // Starts outside the accepted range, so a value that is not filled in from the asset fails the
    // check instead of passing as zero.
    int StartingCash = -1;
    template <class V>
    void Fields(V& v) {
        v("StartingCash", StartingCash);
    }
};

TEST_F(ContentTest, StartingCashIsConfigured) {
    CashSettings s;
    ASSERT_TRUE(rt->resources().LoadInto("Game/GameDataHandler", s));
    EXPECT_GE(s.StartingCash, 0);
}

// The parameter is the template number, counted from 1.
class LevelContentTest : public ContentTest, public ::testing::WithParamInterface<int> {};

TEST_P(LevelContentTest, LoadsWithFinishAndItsFormSetPassesEveryTerrain) {
    const int n = GetParam();
    engine::GameObject* level = Spawn(n);
    // A refused level need not have left an error behind, so the message tests for an empty list
    // before it takes the first entry.
    ASSERT_NE(level, nullptr) << (errors.empty() ? "" : errors.front());
    EXPECT_TRUE(errors.empty()) << errors.front();
    auto* data = level->GetComponent<LevelData>();
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(data->templateNumber, n);
    ASSERT_NE(data->finishLine, nullptr);
    const engine::Vec3 finish = data->finishLine->position();
    EXPECT_GT(finish.z, LevelLayout::StartZ + 40) << "the finish lies ahead along +z";

    const auto volumes = Volumes(*level);
    // The line may lie on the near edge, with a hundredth of tolerance, but has to be strictly
    // before the far edge, so a runner crossing it is inside the volume.
    const bool finishVolume = std::any_of(volumes.begin(), volumes.end(), [&](const VolumeInfo& v) {
        return v.tag == Tags::Finish && v.z0 <= finish.z + 0.01f && finish.z < v.z1;
    });
    EXPECT_TRUE(finishVolume) << "a Finish volume at the finish line";
    for (auto& v : volumes) {
        if (v.tag != Tags::Finish) {
            // Goes from tag to ground type and back. A tag that falls back to some default type
            // returns as that type's tag and so differs from the one in the level.
            EXPECT_EQ(TagForGroundType(GroundTypeForTag(v.tag)), v.tag) << "unknown tag";
        }
    }

    // The runners' start stands on road.
    engine::RaycastHit hit;
    // Triggers are ignored because the terrain volumes would otherwise stop the ray above the
    // road.
    ASSERT_TRUE(engine::Physics::Raycast({0, 10, LevelLayout::StartZ}, {0, -1, 0}, hit, 30,
                                         engine::LayerMask::GetMask("Ground"), engine::QueryTriggers::Ignore));
    EXPECT_NEAR(hit.point.y, 0.f, 0.01f);

    const MissionDataScriptable mission = Mission(n);
    ASSERT_GE(mission.animalsToUse.size(), 3u);
    const auto forms = LoadForms(mission.animalsToUse);
    std::set<RunnerType> distinct(mission.animalsToUse.begin(), mission.animalsToUse.end());
    // A set drops repeats, so a mission naming the same form twice ends up with fewer entries than
    // its list.
    EXPECT_EQ(distinct.size(), forms.size()) << "a form button appears once";
    for (std::size_t i = 0; i < forms.size(); ++i) {
        ASSERT_NE(forms[i], nullptr);
        EXPECT_NE(forms[i]->TypeIs, RunnerType::_Miles);
    }

    const std::set<G> present = Terrains(volumes);
    // Seeded with the level number, so a failing draw comes up again on the next run.
    engine::Random random(static_cast<std::uint64_t>(n));
    for (G g : kAllGroundTypes) {
        const bool inLevel = present.count(g) > 0;
        bool passable = false;
        // One form that gets through is enough; the others of the set may be stuck on this
        // terrain.
        for (const RunnerDataScriptable* f : forms)
            if (ProgressSpeed(*f, g) > 0) passable = true;
        if (inLevel) {
            EXPECT_TRUE(passable) << "Level" << n << ": no form of its set gets through " << GroundTypeName(g);
        }
        // The opponents' random pick ends for every terrain, with a form that gets through wherever one does.
        for (int draw = 0; draw < 20; ++draw) {
            // Where no form gets through, the pick is not examined and it is enough that the call
            // returns. Otherwise the index must be valid and its form must make progress, in each
            // of the 20 draws.
            const int pick = PickPassableRunner(forms, g, random);
            if (passable) {
                ASSERT_GE(pick, 0);
                EXPECT_GT(ProgressSpeed(*forms[static_cast<std::size_t>(pick)], g), 0.f);
            }
        }
    }
}

TEST_P(LevelContentTest, TrackHasFootingEverywhereAndWallsOnlyAClimberGetsOver) {
    const int n = GetParam();
    engine::GameObject* level = Spawn(n);
    ASSERT_NE(level, nullptr);
    const int solid = engine::LayerMask::GetMask("Ground");
    // The scan goes 5 past the finish line, so the ground just behind it is covered too.
    const float end = level->GetComponent<LevelData>()->finishLine->position().z + 5;
    engine::RaycastHit hit;
    // No bottomless hole: a runner that falls anywhere lands on something.
    for (float z = LevelLayout::StartZ - 4; z < end; z += 0.5f)
        ASSERT_TRUE(engine::Physics::Raycast({0, 40, z}, {0, -1, 0}, hit, 80, solid, engine::QueryTriggers::Ignore))
            << "Level" << n << ": hole at z " << z;

    for (const VolumeInfo& v : Volumes(*level)) {
        if (v.tag != Tags::RockClimbWall && v.tag != Tags::HeliBridge) continue;
        // The volume reaches half a unit below the ground at the wall: with y0 at -0.5 the foot is
        // at 0, and the forward ray runs at a height of 0.6.
        const float foot = v.y0 + 0.5f;
        // Running forward from the approach meets the wall before the volume ends.
        ASSERT_TRUE(engine::Physics::Raycast({0, foot + 0.6f, v.z0}, {0, 0, 1}, hit, v.z1 - v.z0 + 0.2f, solid,
                                             engine::QueryTriggers::Ignore))
            << "Level" << n << ": nothing blocks at the " << v.tag << " at z " << v.z0;
        // The one who rises leaves the volume clear above the top and finds footing just beyond.
        ASSERT_TRUE(engine::Physics::Raycast({0, v.y1, v.z1 + 0.6f}, {0, -1, 0}, hit, 5, solid,
                                             engine::QueryTriggers::Ignore));
        // With the foot at 0 and the plateau at 3, the volume has to reach at least 4. A riser
        // keeps its terrain until it is clear of the edge by that unit.
        EXPECT_GE(v.y1 - hit.point.y, 1.f) << "Level" << n << ": " << v.tag << " top too close to the plateau";
        // More than 2 of height between foot and plateau makes this a wall that running forward
        // does not get over.
        EXPECT_GT(hit.point.y - foot, 2.f) << "Level" << n << ": " << v.tag << " too low to stop anyone";
    }
}

// Pushes a runner-sized body forward and into the ground every physics step, as the runners' motion does.
class Pusher : public engine::Component {
public:
    // Set for each ramp before the body moves; the default applies where nothing is assigned.
    float speed = 3;
    // Belongs to the same object and has to be assigned before the first physics step, as
    // FixedUpdate uses it unchecked.
    engine::Rigidbody* body = nullptr;
    // Replaces the whole velocity on each step, so speed gained or lost on the slope does not
    // build up. The -2 is the same figure the climb estimate in the ramp test uses.
    void FixedUpdate() override { body->SetVelocity({0, -2, speed}); }
};

TEST_P(LevelContentTest, RisingRampsCarryAPressedBodyOverTheirTop) {
    const int n = GetParam();
    engine::GameObject* level = Spawn(n);
    ASSERT_NE(level, nullptr);
    std::vector<engine::ConvexCollider*> ramps;
    // Ramps are the level's convex colliders; inactive ones are included.
    level->GetComponentsInChildren(ramps, true);
    int checked = 0;
    for (engine::ConvexCollider* ramp : ramps) {
        // The ramp's extent from its points; the high edge is where the top points stand.
        float z0 = 1e9f, z1 = -1e9f, yLow = 1e9f, yHigh = -1e9f, highZ = 0;
        // The points are local to the collider, so they are moved into world space before the
        // extent is taken.
        for (engine::Vec3 p : ramp->points()) {
            const engine::Vec3 w = ramp->transform().TransformPoint(p);
            z0 = std::min(z0, w.z);
            z1 = std::max(z1, w.z);
            yLow = std::min(yLow, w.y);
            // The strict comparison keeps the first of several equally high points. On a rising
            // ramp the top points stand at z1, on a falling one at z0, and highZ is compared with
            // z1 below to tell them apart.
            if (w.y > yHigh) yHigh = w.y, highZ = w.z;
        }
        // Half-way along, the surface is half-way up: the ramp really slopes.
        engine::RaycastHit hit;
        // A ramp from z 10 to 16 that rises from 0 to 2 must be hit at a height of 1 when the ray
        // comes down at z 13; a plain box would be hit at its top.
        ASSERT_TRUE(engine::Physics::Raycast({0, yHigh + 5, (z0 + z1) / 2}, {0, -1, 0}, hit, 20,
                                             engine::LayerMask::GetMask("Ground"), engine::QueryTriggers::Ignore));
        EXPECT_NEAR(hit.point.y, (yLow + yHigh) / 2, 0.05f) << "Level" << n << ": ramp at z " << z0;
        if (highZ < z1 - 0.01f) continue;  // going down: nothing to climb
        // Ramps under a "Basin" object lead out of water, where the body is pushed at half the
        // speed used on land.
        const bool water = ramp->gameObject().parentObject()->name.starts_with("Basin");
        // A runner's round foot; the slowest form that still gets through runs about this fast there.
        engine::GameObject* go = rt->CreateObject("Body");
        go->layer = engine::LayerMask::NameToLayer("Runner");
        // Starts 1.2 before the ramp and slightly above its low edge, so it meets the slope
        // already moving and does not begin inside the ground.
        go->transform().SetPosition({0, yLow + 0.02f, z0 - 1.2f});
        auto* body = go->AddComponent<engine::Rigidbody>();
        body->SetFreezeRotation(true);
        // The centre is one radius up, which puts the lowest point of the ball at the object's
        // origin. Without friction the climb depends on the pushed velocity alone.
        go->AddComponent<engine::SphereCollider>(engine::Vec3{0, 0.45f, 0}, 0.45f)->SetFriction(0);
        auto* push = go->AddComponent<Pusher>();
        push->body = body;
        push->speed = water ? 1.5f : 3.f;
        // Pressed down at 2 while pushed forward, the body climbs at what is left along the slope.
        const float angle = std::atan2(yHigh - yLow, z1 - z0);
        // The part of the velocity that points up the slope. At 30 degrees and a speed of 3 that
        // is 2.6 - 1 = 1.6; in water at 1.5 it is 1.3 - 1 = 0.3, just above the limit.
        const float climb = push->speed * std::cos(angle) - 2 * std::sin(angle);
        ASSERT_GT(climb, 0.2f) << "Level" << n << ": ramp at " << z0 << " too steep for a slow form";
        // The distance of 1.7 is the 1.2 of approach plus the 0.5 required past the top. For a
        // ramp 6 long and 2 high at speed 3, that is 0.57 s plus 6.32 / 2.21 = 2.86 s, and half as
        // much again makes about 5.1 s.
        RunFor(1.5 * ((1.7f / push->speed) + (z1 - z0) / std::cos(angle) / climb), 0.02);
        EXPECT_GT(go->transform().position().z, z1 + 0.5f)
            << "Level" << n << ": stuck on the ramp " << z0 << ".." << z1 << " at z " << go->transform().position().z;
        // The frame lets the destruction take effect, so the next ramp's body does not run into
        // this one.
        rt->Destroy(go);
        Frames(1);
        ++checked;
    }
    // Falling ramps are skipped by the loop, so without this count a level with no rising ramp
    // would pass untested.
    EXPECT_GT(checked, 0) << "Level" << n << " has no ramp to climb";
}

// The end of Range is exclusive, hence the + 1. The two-digit names keep the cases in order when
// they are listed.
INSTANTIATE_TEST_SUITE_P(AllTemplates, LevelContentTest, ::testing::Range(1, kTotalLevelTemplates + 1),
                         [](const ::testing::TestParamInfo<int>& p) { return fmt::format("Level{:02d}", p.param); });

TEST_F(ContentTest, FirstLevelsTeachTheThreeButtons) {
    // The hints point at button 0 on walls, 1 on road and slopes, 2 on water, and vanish when the active
    // form is best: so those levels hold only those terrains, and the buttons' forms are best there.
    const std::vector<RunnerType> order{RunnerType::Spiderman, RunnerType::Flash, RunnerType::Aquaman};
    for (int n : {1, 2}) {
        const MissionDataScriptable m = Mission(n);
        // Compares the order as well as the members, because a hint names its button by position
        // in this list.
        ASSERT_EQ(m.animalsToUse, order) << "Level" << n;
        const auto forms = LoadForms(m.animalsToUse);
        engine::GameObject* level = Spawn(n);
        ASSERT_NE(level, nullptr);
        // Volumes reads the children of the level passed to it, so the level left over from the
        // first pass does not mix in.
        for (G g : Terrains(Volumes(*level))) {
            // Stays at -1 for a terrain without a hint, which the assertion below reports by name.
            int button = -1;
            if (g == G::RockClimbWall) button = 0;
            if (g == G::Road || g == G::UpwardsSlope || g == G::DownwardsSlope) button = 1;
            if (g == G::Water) button = 2;
            ASSERT_GE(button, 0) << "Level" << n << " has " << GroundTypeName(g) << ", which no hint covers";
            EXPECT_TRUE(forms[static_cast<std::size_t>(button)]->IsBestFor(g))
                << "Level" << n << ": button " << button << " is hinted on " << GroundTypeName(g);
        }
    }
}

TEST_F(ContentTest, LaterLevelsAreLongerAndRicher) {
    std::vector<float> length;
    std::vector<std::size_t> kinds;
    std::vector<std::size_t> forms;
    for (int n = 1; n <= kTotalLevelTemplates; ++n) {
        engine::GameObject* level = Spawn(n);
        ASSERT_NE(level, nullptr);
        // The z of the finish line serves as the length, since the levels are built from the same
        // place.
        length.push_back(level->GetComponent<LevelData>()->finishLine->position().z);
        kinds.push_back(Terrains(Volumes(*level)).size());
        forms.push_back(Mission(n).animalsToUse.size());
        // Each level is gone before the next one is built, so the templates do not pile up in the
        // scene.
        rt->Destroy(level);
        Frames(1);
    }
    // Casts each element, because the lambda serves both the float lengths and the unsigned
    // counts.
    auto mean = [](auto first, auto last) {
        double s = 0;
        for (auto it = first; it != last; ++it) s += static_cast<double>(*it);
        return s / static_cast<double>(last - first);
    };
    // Compares the last ten templates with the first ten, so there must be at least ten or the
    // iterators leave the vector. With fewer than twenty the two groups would overlap.
    EXPECT_GT(mean(length.end() - 10, length.end()), 1.5 * mean(length.begin(), length.begin() + 10));
    EXPECT_GT(mean(kinds.end() - 10, kinds.end()), mean(kinds.begin(), kinds.begin() + 10));
    // The number of forms may stay equal, unlike length and terrain kinds, which have to grow.
    EXPECT_GE(mean(forms.end() - 10, forms.end()), mean(forms.begin(), forms.begin() + 10));
    EXPECT_GT(length.back(), 2 * length.front());
}

// ---- props and malformed templates ----

TEST_F(ContentTest, PropBuildersReceiveTheirObjectsAndUnregisteredKindsStayShapes) {
    std::vector<std::string> seen;
    // The builder is called once the block's children exist, which lets it look them up by name.
    // An ASSERT that fails in here leaves the builder, not the test.
    RegisterPropBuilder(std::string(PropKinds::RoadBlock), [&](engine::GameObject& go, const nlohmann::json& j) {
        seen.push_back("RoadBlock");
        EXPECT_EQ(j.value("kind", ""), PropKinds::RoadBlock);
        EXPECT_EQ(go.tag, Tags::WoodBlocksToBreak);
        auto* trigger = go.GetComponent<engine::BoxCollider>();
        ASSERT_NE(trigger, nullptr);
        EXPECT_TRUE(trigger->isTrigger());
        engine::Transform* block = go.transform().Find("Block");
        ASSERT_NE(block, nullptr);
        ASSERT_NE(block->gameObject().GetComponent<engine::BoxCollider>(), nullptr);
        EXPECT_FALSE(block->gameObject().GetComponent<engine::BoxCollider>()->isTrigger());
        // The four fragments are there from the start but held back: kinematic bodies with their
        // colliders off, leaving "Block" as the solid in the way.
        for (int i = 0; i < 4; ++i) {
            engine::Transform* part = go.transform().Find(fmt::format("Parts/Part{}", i));
            ASSERT_NE(part, nullptr);
            auto* body = part->gameObject().GetComponent<engine::Rigidbody>();
            ASSERT_NE(body, nullptr);
            EXPECT_TRUE(body->isKinematic());
            EXPECT_FALSE(part->gameObject().GetComponent<engine::BoxCollider>()->enabled());
        }
        EXPECT_NE(go.transform().Find("ExplosionPoint"), nullptr);
    });
    RegisterPropBuilder(std::string(PropKinds::Enemy), [&](engine::GameObject& go, const nlohmann::json&) {
        seen.push_back("Enemy");
        EXPECT_NE(go.transform().Find("Gfx"), nullptr);
        EXPECT_NE(go.transform().Find("AttackTrigger"), nullptr);
        EXPECT_NE(go.transform().Find("DeathTrigger"), nullptr);
    });
    // Throws on purpose. The level must still be returned, and the failure must turn up as one
    // console error.
    RegisterPropBuilder(std::string(PropKinds::KeyPickup), [&](engine::GameObject&, const nlohmann::json&) {
        throw std::runtime_error("bad key");
    });
    engine::GameObject* level = Spawn(3);
    ASSERT_NE(level, nullptr) << "a throwing prop builder does not take the level down";
    // These counts, and the single error below, come from the contents of template 3 and change
    // with them.
    EXPECT_EQ(std::count(seen.begin(), seen.end(), "RoadBlock"), 2);
    EXPECT_EQ(std::count(seen.begin(), seen.end(), "Enemy"), 1);
    EXPECT_EQ(errors.size(), 1u) << "the throwing builder is reported";

    // Without builders a block is still a solid in the way.
    rt->Destroy(level);
    Frames(1);
    // Registering a null builder takes the kind out of the registry, as the lookup below confirms.
    // The builders for the other two kinds stay in place.
    LevelPropRegistry::Current().RegisterPropBuilder(std::string(PropKinds::RoadBlock), nullptr);
    EXPECT_EQ(LevelPropRegistry::Current().Find(PropKinds::RoadBlock), nullptr);
    level = Spawn(3);
    ASSERT_NE(level, nullptr);
    std::vector<engine::ShapeRenderer*> renderers;
    level->GetComponentsInChildren(renderers, true);
    EXPECT_GT(renderers.size(), 30u);
}

TEST_F(ContentTest, MalformedTemplatesAreRefusedWithoutLeftovers) {
    // In order: a root that is no object, segments that are no list, an empty list, a missing
    // finish, an unknown type, a negative length, a wall without a height, and a gap as deep as it
    // is long.
    const char* cases[] = {
        R"([1, 2])",
        R"({"segments": "road"})",
        R"({"segments": []})",
        R"({"segments": [{"type": "Road", "length": 10}]})",
        R"({"segments": [{"type": "Lava", "length": 10}, {"type": "Finish"}]})",
        R"({"segments": [{"type": "Road", "length": -3}, {"type": "Finish"}]})",
        R"({"segments": [{"type": "RockClimbWall"}, {"type": "Finish"}]})",
        R"({"segments": [{"type": "Gap", "length": 3, "depth": 3}, {"type": "Finish"}]})",
    };
    // A frame passes before counting, so that work left from SetUp does not shift the object
    // count.
    Frames(1);
    const std::size_t before = rt->ObjectCount();
    for (const char* text : cases) {
        errors.clear();
        const nlohmann::json j = nlohmann::json::parse(text);
        // The JSON is handed over directly; the 5 is the template number, which is why the error
        // has to name "Levels/Level05".
        EXPECT_EQ(BuildLevel(*rt, nullptr, &j, 5), nullptr) << text;
        ASSERT_EQ(errors.size(), 1u) << text;
        EXPECT_NE(errors[0].find("Levels/Level05"), std::string::npos) << errors[0];
    }
    errors.clear();
    // A missing template is refused like a malformed one, with a null result and one error.
    EXPECT_EQ(BuildLevel(*rt, nullptr, nullptr, 5), nullptr);
    EXPECT_EQ(errors.size(), 1u);
    // Destruction takes effect at the end of a frame, so half-built objects are given one before
    // the counts are compared.
    Frames(1);
    EXPECT_EQ(rt->ObjectCount(), before);

    // A prop list of the wrong shape is reported but the level still builds.
    errors.clear();
    // Two faults, two errors: the first segment has an object where a list belongs, and the second
    // has a prop without a kind.
    const nlohmann::json odd = nlohmann::json::parse(
        R"({"segments": [{"type": "Road", "length": 10, "props": {"kind": "Enemy"}},
                         {"type": "Road", "length": 10, "props": [{"at": 2}]}, {"type": "Finish"}]})");
    EXPECT_NE(BuildLevel(*rt, nullptr, &odd, 5), nullptr);
    EXPECT_EQ(errors.size(), 2u);
}

// Numbers past any sane track reached Box2D, which aborts on a wall 3e38 high; they are refused with the
// field named, and the launch check sees the same fault in the file.
TEST_F(ContentTest, ExtremeNumbersAreRefusedWithTheFieldNamed) {
    struct Extreme {
        const char* segments;  // between a leading Road and the Finish
        // Path and reason as the message must contain them. Index 1 is the segment under test,
        // behind the leading Road at 0.
        const char* field;
    };
    // Covers finite numbers far out of range in both directions, for segments, single props and
    // the props object of a block, along with values of the wrong type, which are refused the same
    // way.
    const std::vector<Extreme> cases = {
        {R"({"type": "RockClimbWall", "height": 3, "top": 3e38})", "segments[1].top: 3e+38 is out of range"},
        {R"({"type": "RockClimbWall", "height": 3e38})", "segments[1].height: 3e+38 is out of range"},
        {R"({"type": "Road", "length": 1e30})", "segments[1].length: 1e+30 is out of range"},
        {R"({"type": "Gap", "length": 20, "depth": 3e38})", "segments[1].depth: 3e+38 is out of range"},
        {R"({"type": "Drop", "height": 1e9})", "segments[1].height: 1000000000 is out of range"},
        {R"({"type": "Road", "length": 10, "props": [{"kind": "KeyPickup", "at": 1e30}]})",
         "segments[1].props[0].at: 1e+30 is out of range"},
        {R"({"type": "Road", "length": 10, "props": [{"kind": "Enemy"}, {"kind": "Enemy", "height": -1e9}]})",
         "segments[1].props[1].height: -1000000000 is out of range"},
        {R"({"type": "Road", "length": 10, "props": [{"kind": "Enemy", "at": "far"}]})",
         "segments[1].props[0].at: expected number"},
        {R"({"type": "Road", "length": 10, "props": [{"kind": "Enemy", "flashOnly": "yes"}]})",
         "segments[1].props[0].flashOnly: expected boolean"},
        {R"({"type": "WoodBlocksToBreak", "props": {"explosionForce": 3e38}})",
         "segments[1].props.explosionForce: 3e+38 is out of range"},
        {R"({"type": "WoodBlocksToBreak", "props": {"destroyFXDelay": 1e30}})",
         "segments[1].props.destroyFXDelay: 1e+30 is out of range"},
    };
    Frames(1);
    const std::size_t before = rt->ObjectCount();
    for (const Extreme& c : cases) {
        SCOPED_TRACE(c.segments);
        // Doubled braces are fmt's escape for single ones; the lone pair takes the segment, giving
        // Road, the case, then Finish.
        const nlohmann::json level = nlohmann::json::parse(fmt::format(
            R"({{"segments": [{{"type": "Road", "length": 10}}, {}, {{"type": "Finish"}}]}})", c.segments));
        errors.clear();
        EXPECT_EQ(BuildLevel(*rt, nullptr, &level, 5), nullptr);
        ASSERT_EQ(errors.size(), 1u);
        EXPECT_NE(errors[0].find("Levels/Level05"), std::string::npos) << errors[0];
        EXPECT_NE(errors[0].find(c.field), std::string::npos) << errors[0];
        // The launch check gets the same JSON without building anything and has to name the same
        // field.
        EXPECT_NE(LevelAssetFault(level).find(c.field), std::string::npos) << LevelAssetFault(level);
    }
    // These two numbers belong to the level and not to a segment, so they need their own JSON. One
    // error is expected, and its wording is left open.
    for (const char* level : {R"({"startZ": -3e38, "segments": [{"type": "Finish"}]})",
                              R"({"runoff": 3e38, "segments": [{"type": "Finish"}]})"}) {
        errors.clear();
        const nlohmann::json j = nlohmann::json::parse(level);
        EXPECT_EQ(BuildLevel(*rt, nullptr, &j, 5), nullptr) << level;
        EXPECT_EQ(errors.size(), 1u) << level;
    }
    Frames(1);
    EXPECT_EQ(rt->ObjectCount(), before);
}

// What the builder passes over with a console error still fails the launch check.
TEST_F(ContentTest, LaunchCheckRefusesPropsTheBuilderPassesOver) {
    // The segment under test comes first here, so the paths begin at segments[0].
    const std::vector<std::pair<const char*, const char*>> cases = {
        {R"({"type": "Road", "length": 10, "props": {"kind": "Enemy"}})",
         "segments[0].props: expected array"},
        {R"({"type": "Road", "length": 10, "props": [{"at": 2}]})",
         "segments[0].props[0].kind: expected string"},
        {R"({"type": "Road", "length": 10, "props": [3]})", "segments[0].props[0].kind: expected string"},
        {R"({"type": "WoodBlocksToBreak", "props": []})", "segments[0].props: expected object"},
    };
    for (const auto& [segment, fault] : cases) {
        const nlohmann::json level =
            nlohmann::json::parse(fmt::format(R"({{"segments": [{}, {{"type": "Finish"}}]}})", segment));
        // Compares the whole message, where the test of extreme numbers looks for a part of it.
        EXPECT_EQ(LevelAssetFault(level), fault) << segment;
    }
    for (int n = 1; n <= kTotalLevelTemplates; ++n) {
        const nlohmann::json* shipped = rt->resources().Load(LevelTemplatePath(n));
        ASSERT_NE(shipped, nullptr);
        // An empty string means no fault was found, so each shipped template has to pass the same
        // check that refuses the cases above.
        EXPECT_EQ(LevelAssetFault(*shipped), "") << LevelTemplatePath(n);
    }
}

TEST_F(ContentTest, LevelFollowsAMovedParent) {
    engine::GameObject* holder = rt->CreateObject("Holder");
    holder->transform().SetPosition({0, 5, 100});
    engine::GameObject* level = rt->resources().Instantiate(LevelTemplatePath(1), &holder->transform());
    ASSERT_NE(level, nullptr);
    // Read before the level is destroyed, as the finish line goes with it.
    const float z = level->GetComponent<LevelData>()->finishLine->position().z;
    rt->Destroy(level);
    Frames(1);
    engine::GameObject* plain = Spawn(1);
    // The same template without a parent gives the reference: a finish at z 250 has to appear at
    // 350 under the holder.
    EXPECT_NEAR(z - plain->GetComponent<LevelData>()->finishLine->position().z, 100.f, 1e-3f);
}

}  // namespace
