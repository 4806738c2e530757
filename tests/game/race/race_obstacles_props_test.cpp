/*
 * Checks the props on the track: enemies, keys with their screen widget, event triggers and the
 * follower drone. Most tests build a short track from JSON or single objects and send an opponent
 * or a plain physics body through them. Spy brackets the listeners an enemy already has, clearing
 * old reactions before they run and recording the new ones after. The last test repeats the enemy
 * and key checks in a whole race, where the expected reactions come from the level's own data.
 * Props must be registered and the level built before Spy can find its triggers.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "engine/physics.h"
#include "engine/render.h"
#include "engine/resources.h"
#include "engine/runtime.h"
#include "game/race/drone_follow.h"
#include "game/race/enemy_controller.h"
#include "game/race/event_trigger_3d.h"
#include "game/race/key_pick_screen_anim_helper.h"
#include "game/race/key_pickup.h"
#include "game/race/level_builder.h"
#include "game/race/obstacle_content.h"
#include "game/race/race_content.h"
#include "game/race/race_session.h"
#include "platform/automation.h"
#include "tests/support/engine_fixture.h"

using namespace shiftrace;
using shiftrace::testing::EngineTest;

namespace {

using R = RunnerType;

// A moving sphere that carries a tag and the Runner layer but no runner components. Gravity is
// off, so it keeps its height and its place follows from speed and time: from z 6 at speed 8 it is
// at z 26 after 2.5 s. The sphere is centred one radius above the origin, so the given position is
// its lowest point.
engine::GameObject* Body(engine::Runtime& rt, std::string tag, engine::Vec3 at, engine::Vec3 velocity) {
    engine::GameObject* go = rt.CreateObject("Body");
    go->tag = std::move(tag);
    go->layer = engine::LayerMask::NameToLayer("Runner");
    go->transform().SetPosition(at);
    go->AddComponent<engine::SphereCollider>(engine::Vec3{0, 0.45f, 0}, 0.45f);
    auto* rb = go->AddComponent<engine::Rigidbody>();
    rb->SetUseGravity(false);
    rb->SetVelocity(velocity);
    return go;
}

// Reactions as a listener after the level's own wiring sees them.
struct Reaction {
    std::string tag;
    R form = R::_Miles;
    bool modelAttacks = false;
    bool enemyAnswers = false;
};

// Call it after the level is built, since the recording listener must come after those already
// there. out is kept by reference and has to stay alive, and in place, as long as the trigger can
// fire. A failed assert leaves only this function; the caller then fails on its empty list.
void Spy(EnemyController& enemy, std::vector<Reaction>& out) {
    engine::Transform* t = enemy.transform().Find("AttackTrigger");
    ASSERT_NE(t, nullptr);
    auto* trigger = t->gameObject().GetComponent<EventTrigger3D>();
    ASSERT_NE(trigger, nullptr);
    engine::Ref<EnemyController> self(&enemy);
    // Before the wiring: clear what an earlier reaction left, so each one is seen on its own.
    trigger->OnEnter.insert(trigger->OnEnter.begin(), [self](engine::Collider& other) {
        self->animator->ResetTrigger(engine::Animator::StringToHash("Attack"));
        // A runner may still be in its Attack state from the enemy before. Back in Idle, it is
        // seen attacking only if this enemy caused it.
        if (RunnerData* model = EnemyController::RunnerModelOf(other)) model->CharacterAnimator->Play("Idle");
    });
    trigger->OnEnter.emplace_back([self, &out](engine::Collider& other) {
        Reaction r;
        r.tag = other.gameObject().tag;
        if (RunnerData* model = EnemyController::RunnerModelOf(other)) {
            r.form = model->TypeIs();
            r.modelAttacks = model->CharacterAnimator->CurrentStateName() == "Attack";
        }
        // The trigger is read while it is still set, in the same event that the enemy's own
        // listener handled.
        r.enemyAnswers = self->animator->IsTriggerSet(engine::Animator::StringToHash("Attack"));
        out.push_back(r);
    });
}

// A short straight track built by the level builder with the props under test.
class RaceObstaclesTest : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        // Registered before any Track call, as the level builder meets these kinds by name in the
        // JSON.
        RegisterObstacleProps();
        ConfigureRaceWorld();
    }
    // Wraps the props in a road segment of length 40 followed by a finish of length 4. "at" is not
    // the world position: an enemy at 16 stands at z 10 and one at 30 stands at z 24, so 6 is
    // taken off.
    engine::GameObject* Track(nlohmann::json props) {
        const nlohmann::json asset = {
            {"segments",
             {{{"type", "Road"}, {"length", 40}, {"props", std::move(props)}}, {{"type", "Finish"}, {"length", 4}}}}};
        engine::Runtime::BuildScope scope(*rt);
        return BuildLevel(*rt, nullptr, &asset, 0);
    }
    template <class T>
    std::vector<T*> All() {
        std::vector<T*> out;
        rt->FindObjectsOfType(out, true);
        return out;
    }
    RunnerAi* Opponent(R form) {
        RunnerAi* ai = nullptr;
        {
            engine::Runtime::BuildScope scope(*rt);
            ai = BuildOpponent(*rt);
        }
        // With a single form in its list the opponent has nothing to change to, so the test knows
        // which form meets each prop. Setup comes before the start, which sets it running.
        ai->SetupAi(0.01f, std::vector<R>{form});
        ai->StartAiRunner();
        return ai;
    }
};

// The enemy at z 10 answers everyone, the one at z 24 only the Flash form.
TEST_F(RaceObstaclesTest, EnemyReactsToAnOpponentPassingByItsForm) {
    struct Case {
        R form;
        bool flashEnemyReacts;
    } cases[] = {{R::Flash, true}, {R::Aquaman, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(RunnerTypeName(c.form));
        engine::GameObject* level = Track({{{"kind", "Enemy"}, {"at", 16}, {"flashOnly", false}},
                                           {{"kind", "Enemy"}, {"at", 30}, {"flashOnly", true}}});
        ASSERT_NE(level, nullptr);
        std::vector<EnemyController*> enemies = All<EnemyController>();
        ASSERT_EQ(enemies.size(), 2u);
        // The search order is not relied on: sorted by z, index 0 is the enemy for everyone and
        // index 1 the Flash-only one.
        if (enemies[0]->transform().position().z > enemies[1]->transform().position().z) std::swap(enemies[0], enemies[1]);
        std::vector<Reaction> normal, flashOnly;
        Spy(*enemies[0], normal);
        Spy(*enemies[1], flashOnly);

        RunnerAi* ai = Opponent(c.form);
        // -1 means that it has not happened. Each time is written once, on the first frame that
        // shows the change, and the checks below read a value above 0 as "it happened".
        double deathAt[2] = {-1, -1}, goneAt[2] = {-1, -1};
        for (int i = 0; i < 1200; ++i) {
            Frames(1);
            const double now = rt->time().time;
            for (int e = 0; e < 2; ++e) {
                if (deathAt[e] < 0 && !enemies[e]->death_trigger->enabled()) deathAt[e] = now;
                if (goneAt[e] < 0 && !enemies[e]->gfx->activeSelf()) goneAt[e] = now;
            }
            // Ends early once the opponent is past z 36 and the figures have had time to go: 3 s
            // of hide delay and 0.2 s to spare. An enemy that was not killed keeps -1 and so does
            // not affect the maximum.
            if (ai->transform().position().z > 36 && now > std::max(deathAt[0], deathAt[1]) + 3.2) break;
        }
        ASSERT_GT(ai->transform().position().z, 36) << "the opponent ran past both enemies";
        ASSERT_EQ(ai->CurrentRunnerType(), c.form);

        ASSERT_EQ(normal.size(), 1u);
        EXPECT_EQ(normal[0].tag, kAiRunnerTag);
        EXPECT_TRUE(normal[0].modelAttacks);
        EXPECT_TRUE(normal[0].enemyAnswers);
        ASSERT_EQ(flashOnly.size(), 1u);
        EXPECT_EQ(flashOnly[0].modelAttacks, c.flashEnemyReacts);
        EXPECT_EQ(flashOnly[0].enemyAnswers, c.flashEnemyReacts);

        // Passing through it kills the enemy; its figure goes 3 s later. The Flash-only one stands for others.
        ASSERT_GT(deathAt[0], 0);
        EXPECT_EQ(enemies[0]->animator->CurrentStateName(), "Death");
        // Both times are sampled once per frame, so their difference may be off by one frame of
        // 1/60 s.
        EXPECT_NEAR(goneAt[0] - deathAt[0], EnemyController::kGfxHideDelay, 1.0 / 60 + 1e-6);
        EXPECT_EQ(deathAt[1] > 0, c.flashEnemyReacts);
        EXPECT_EQ(goneAt[1] > 0, c.flashEnemyReacts);
        if (c.flashEnemyReacts) {
            EXPECT_NEAR(goneAt[1] - deathAt[1], EnemyController::kGfxHideDelay, 1.0 / 60 + 1e-6);
        }

        // The objects must be gone before the next case, otherwise All would find four enemies
        // instead of two. The frame afterwards lets the destruction take effect.
        engine::Destroy(level);
        engine::Destroy(&ai->gameObject());
        Frames(1);
    }
}

TEST_F(RaceObstaclesTest, EnemyIgnoresBodiesThatAreNotRaceRunners) {
    ASSERT_NE(Track({{{"kind", "Enemy"}, {"at", 16}, {"flashOnly", false}}}), nullptr);
    EnemyController* enemy = All<EnemyController>().at(0);
    std::vector<Reaction> seen;
    Spy(*enemy, seen);
    // Tagged like the player, but no runner of the race.
    Body(*rt, "Player", {0, 0.2f, 6}, {0, 0, 8});
    // In 2.5 s the body covers 20 units, from z 6 to z 26, and so passes the enemy at z 10.
    RunFor(2.5);
    ASSERT_EQ(seen.size(), 1u) << "the trigger saw it";
    EXPECT_FALSE(seen[0].enemyAnswers);
    EXPECT_NE(enemy->animator->CurrentStateName(), "Attack");
}

TEST_F(RaceObstaclesTest, KeyIsPickedOnceAndOnlyByThePlayer) {
    // Stands in for the device vibration and counts the pulses. It is a component as well as the
    // vibration interface, which is why Register gets the same object twice.
    class Pulses : public engine::Component, public RaceKeyVibration {
    public:
        void VibrateOnKeyPickup() override { ++count; }
        int count = 0;
    };
    auto* pulses = rt->CreateObject("Vibration")->AddComponent<Pulses>();
    RaceKeyVibration::Register(*pulses, *pulses);
    ASSERT_NE(Track({{{"kind", "KeyPickup"}, {"at", 12}}}), nullptr);
    KeyPickup* key = All<KeyPickup>().at(0);
    ASSERT_TRUE(key->gfx->activeSelf());

    // The opponent goes first: after the player's body has passed, the key would be picked already
    // and the check would prove nothing.
    RunnerAi* ai = Opponent(R::Flash);
    for (int i = 0; i < 600 && ai->transform().position().z < 14; ++i) Frames(1);
    ASSERT_GT(ai->transform().position().z, 14);
    EXPECT_FALSE(key->isPicked) << "opponents leave keys alone";

    Body(*rt, "Player", {0, 0.2f, 2}, {0, 0, 8});
    // 2 s at speed 8 lead from z 2 to z 18, past the key at z 6.
    RunFor(2);
    EXPECT_TRUE(key->isPicked);
    EXPECT_FALSE(key->gfx->activeSelf());
    EXPECT_FALSE(key->m_collider->enabled());
    EXPECT_EQ(pulses->count, 1);
    // Called directly, as the switched-off collider no longer lets a body reach it. This shows
    // that Pick itself refuses a second time.
    key->Pick();
    EXPECT_EQ(pulses->count, 1) << "a picked key never pulses again";
}

TEST_F(RaceObstaclesTest, KeyWidgetShowsTheKeysAlreadyCollectedThenTheNewOne) {
    engine::GameObject* go = rt->CreateObject("Widget");
    go->SetActive(false);
    auto* widget = go->AddComponent<KeyPickScreenAnimHelper>();
    for (int i = 0; i < 3; ++i) widget->KeyObjects.emplace_back(rt->CreateObject(fmt::format("Key{}", i)));
    // have is the number of keys owned before the new one, so it is also the index of the new
    // icon, up to the last: 1 gives icon 1, while 3 and 7 both give icon 2.
    struct Case {
        int have;
        int keytoShow;
        std::vector<bool> afterShowKey;
    } cases[] = {
        {0, 0, {true, false, false}},
        {1, 1, {true, true, false}},
        {2, 2, {true, true, true}},
        {3, 2, {true, true, true}},  // more than the icons: the last one is the new key
        {7, 2, {true, true, true}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.have);
        // Icons left on by the case before would hide a missing activation, so each case starts
        // with all of them off.
        for (auto& k : widget->KeyObjects) k->SetActive(false);
        widget->Startup(c.have);
        EXPECT_TRUE(go->activeSelf());
        EXPECT_EQ(widget->KeytoShow, c.keytoShow);
        // Startup must leave the new icon hidden and ShowKey reveals it, so that the new key
        // appears after those already owned.
        EXPECT_FALSE(widget->KeyObjects[static_cast<std::size_t>(c.keytoShow)]->activeSelf()) << "not before ShowKey";
        widget->ShowKey();
        for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(widget->KeyObjects[i]->activeSelf(), c.afterShowKey[i]) << i;
    }
}

TEST_F(RaceObstaclesTest, EventTriggerReactsToTheFirstListedTagOnly) {
    struct Case {
        std::string tag;
        bool hide;
        int reactions;
        bool stillShown;
    } cases[] = {
        {"Player", false, 1, true},
        {"AiRunner", false, 1, true},
        {"Untagged", false, 0, true},
        {"Finish", false, 0, true},
        {"Player", true, 1, false},
    };
    float lane = -2;
    for (const Case& c : cases) {
        SCOPED_TRACE(fmt::format("{} hide={}", c.tag, c.hide));
        // Each case has its own lane, because triggers of earlier cases stay in the scene. A body
        // reaches 0.45 to the side and a trigger 0.4, which leaves a gap of 0.15 between
        // neighbours. Without it a later body could fire an old listener, whose counter is gone by
        // then.
        lane += 1;
        engine::GameObject* go = rt->CreateObject("Trigger");
        go->transform().SetPosition({lane, 0.5f, 5});
        go->AddComponent<engine::BoxCollider>(engine::Vec3{}, engine::Vec3{0.8f, 2, 1})->SetIsTrigger(true);
        auto* trigger = go->AddComponent<EventTrigger3D>();
        // "Player" is listed twice on purpose: a body with that tag must still cause one reaction,
        // not two.
        trigger->tagsToCompare = {"Player", "AiRunner", "Player"};
        trigger->disableOnTrigger = c.hide;
        int reactions = 0;
        trigger->OnEnter.emplace_back([&reactions](engine::Collider&) { ++reactions; });
        // Two bodies pass one after the other: a hiding trigger reacts to the first only.
        Body(*rt, c.tag, {lane, 0, 0}, {0, 0, 6});
        // Starts 3 units behind the first at the same speed, so it arrives half a second later,
        // when the first has already left the trigger.
        Body(*rt, c.tag, {lane, 0, -3}, {0, 0, 6});
        RunFor(2.5);
        // reactions in the table is per body: two bodies give 2 for a trigger that stays and 1 for
        // one that hides after the first.
        EXPECT_EQ(reactions, c.reactions * (c.hide ? 1 : 2));
        EXPECT_EQ(go->activeSelf(), c.stillShown);
    }
}

TEST_F(RaceObstaclesTest, DroneTrailsItsTargetWithoutOvershootAndWithinItsSpeed) {
    engine::GameObject* target = rt->CreateObject("Target");
    engine::GameObject* drone = rt->CreateObject("Drone");
    auto* follow = drone->AddComponent<DroneFollow>();
    Frames(2);
    EXPECT_EQ(drone->transform().position().z, 0) << "no target: stays";
    follow->target = target;

    // The target runs at 4 (below the limit of 5): the drone settles at a steady lag behind it.
    float maxStep = 0;
    for (int i = 0; i < 300; ++i) {
        // 4 units per second in frames of 1/60 s. The target moves before the frame runs, so the
        // drone follows the position of the same frame.
        target->transform().Translate({0, 0, 4.f / 60.f});
        const float before = drone->transform().position().z;
        Frames(1);
        maxStep = std::max(maxStep, drone->transform().position().z - before);
        EXPECT_LE(drone->transform().position().z, target->transform().position().z + 1e-4f);
    }
    const float lag = target->transform().position().z - drone->transform().position().z;
    // Smoothed following settles at a distance of speed times smoothing time: a smoothTime of 0.5,
    // for instance, would give 4 * 0.5 = 2.
    EXPECT_NEAR(lag, 4 * follow->smoothTime, 0.3f);
    // The largest step of a single frame, turned into units per second. Staying under 4.5 shows
    // that the drone never rushes to catch up with a target running at 4.
    EXPECT_LT(maxStep * 60, 4.5f);

    // It stops: the drone closes in and never passes it.
    for (int i = 0; i < 300; ++i) {
        Frames(1);
        EXPECT_LE(drone->transform().position().z, target->transform().position().z + 1e-4f);
    }
    EXPECT_NEAR(drone->transform().position().z, target->transform().position().z, 0.05f);

    // A target far faster than the limit: the drone falls behind at about its top speed.
    const float z0 = drone->transform().position().z;
    for (int i = 0; i < 180; ++i) {
        target->transform().Translate({0, 0, 20.f / 60.f});
        Frames(1);
    }
    // 180 frames are 3 s. The average includes the run-up from standstill, which is why the lower
    // bound is well under the limit: with a limit of 5 the range is 3.5 to 5.5.
    const float speed = (drone->transform().position().z - z0) / 3;
    EXPECT_GT(speed, 0.7f * follow->maxSpeed);
    EXPECT_LT(speed, 1.1f * follow->maxSpeed);
}

// A whole race of a level with both kinds of enemy and two keys, with the player on autopilot and the
// opponents running: every reaction follows the runner's form, the player's keys land on the widget.
TEST(RaceObstaclesRaceTest, EnemiesAndKeysReactToThePlayerAndTheOpponentsInARace) {
    engine::Runtime rt;
    RaceSession session(rt);  // with its opponents
    ASSERT_TRUE(session.Open(10));
    // The level's enemies in track order, with their flag from the template.
    std::vector<bool> flashOnly;
    const nlohmann::json* asset = rt.resources().Load("Levels/Level10");
    ASSERT_NE(asset, nullptr);
    // Reads the flags from the same asset the level was built from, so a change to the level does
    // not need a change here. An enemy without the flag counts as one that answers everyone.
    for (const nlohmann::json& segment : asset->at("segments"))
        if (segment.contains("props") && segment["props"].is_array())
            for (const nlohmann::json& prop : segment["props"])
                if (prop.value("kind", "") == "Enemy") flashOnly.push_back(prop.value("flashOnly", false));
    std::vector<EnemyController*> enemies;
    rt.FindObjectsOfType(enemies);
    ASSERT_EQ(enemies.size(), flashOnly.size());
    // flashOnly is in track order, so the enemies are sorted by z to make the same index mean the
    // same enemy in both lists.
    std::sort(enemies.begin(), enemies.end(), [](EnemyController* a, EnemyController* b) {
        return a->transform().position().z < b->transform().position().z;
    });
    // Sized once before the loop: Spy keeps a reference to each inner list, and growing the outer
    // one later would move them.
    std::vector<std::vector<Reaction>> seen(enemies.size());
    for (std::size_t i = 0; i < enemies.size(); ++i) Spy(*enemies[i], seen[i]);
    platform::Automation().autopilot = true;
    session.Play();
    const RaceSession::Outcome out = session.Run(240);
    // Reset before the assert, so that a race that does not finish does not leave the switch on
    // for the next test.
    platform::Automation().autopilot = false;
    ASSERT_TRUE(out.finished);

    int playerAttacks = 0;
    for (std::size_t i = 0; i < enemies.size(); ++i) {
        SCOPED_TRACE(fmt::format("enemy {} flashOnly={}", i, static_cast<bool>(flashOnly[i])));
        EXPECT_FALSE(seen[i].empty());
        for (const Reaction& r : seen[i]) {
            // An enemy for everyone must always cause an attack and an answer, a Flash-only one
            // just when the runner passes as Flash. The form is the one recorded at that moment,
            // as runners change it during the race.
            const bool expected = !flashOnly[i] || r.form == R::Flash;
            EXPECT_EQ(r.modelAttacks, expected) << r.tag << " as " << RunnerTypeName(r.form);
            EXPECT_EQ(r.enemyAnswers, expected) << r.tag << " as " << RunnerTypeName(r.form);
            if (r.tag == "Player" && r.modelAttacks) ++playerAttacks;
        }
    }
    // Without a player attack in the record, the loop above could pass on the opponents' reactions
    // alone.
    EXPECT_GE(playerAttacks, 1);

    std::vector<KeyPickup*> keys;
    rt.FindObjectsOfType(keys);
    // Picked keys are still found, because picking hides their figure and collider and not the
    // component's own object.
    ASSERT_EQ(keys.size(), 2u);
    for (KeyPickup* k : keys) EXPECT_TRUE(k->isPicked);
    KeyPickScreenAnimHelper* widget = rt.FindObjectOfType<KeyPickScreenAnimHelper>(true);
    ASSERT_NE(widget, nullptr);
    EXPECT_TRUE(widget->gameObject().activeSelf());
    // The second key was picked with one already owned, so the widget last showed icon 1. Icons 0
    // and 1 are on, and the third stays off.
    EXPECT_EQ(widget->KeytoShow, 1);
    EXPECT_TRUE(widget->KeyObjects[0]->activeSelf());
    EXPECT_TRUE(widget->KeyObjects[1]->activeSelf());
    EXPECT_FALSE(widget->KeyObjects[2]->activeSelf());
}

}  // namespace
