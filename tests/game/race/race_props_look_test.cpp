// The props that go along with the player's runner as drawings: the drone chosen in the shop and the fish a
// swimmer brings.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "engine/animation.h"
#include "engine/player_prefs.h"
#include "engine/render.h"
#include "engine/resources.h"
#include "engine/runtime.h"
#include "game/race/obstacle_content.h"
#include "game/race/race_session.h"
#include "game/race/runner_ai.h"
#include "game/race/runner.h"
#include "platform/automation.h"
#include "tests/support/race_fixture.h"

using namespace shiftrace;

namespace {

std::string ReadArt(const std::string& name) {
    std::ifstream in(engine::Resources::DefaultContentRoot() / "Art" / (name + ".svg"));
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

class RacePropsLookTest : public shiftrace::testing::RaceSessionTest {
protected:
    // The drone drawings drawn this frame.
    static std::vector<std::string> DronesDrawn() {
        std::vector<std::string> out;
        for (const engine::ArtRenderer* a : engine::ArtRenderer::All())
            if (a->Drawn() && a->art.starts_with("Items/Drone")) out.push_back(a->art);
        return out;
    }
    static const engine::ArtRenderer* DrawingOf(engine::GameObject* go) {
        return go ? go->GetComponent<engine::ArtRenderer>() : nullptr;
    }
};

TEST_F(RacePropsLookTest, TheStoredDroneChoiceFliesAsThatDronesDrawingWithItsPartsPosed) {
    struct Case {
        int stored;
        const char* drawing;  // none: no drone flies
    };
    const Case cases[] = {
        {0, "Items/DroneScout"}, {1, "Items/DroneHover"}, {2, "Items/DroneBlaze"},
        {-1, nullptr},  // no drone chosen
        {3, nullptr},   // past the list
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.stored);
        engine::PlayerPrefs::SetInt(RunnerControllerManager::kSelectedDroneIndexKey, k.stored);
        ASSERT_TRUE(session->Open(3));
        Frames(2);
        if (!k.drawing) {
            EXPECT_TRUE(DronesDrawn().empty());
            continue;
        }
        EXPECT_EQ(DronesDrawn(), std::vector<std::string>{k.drawing});
        const std::string svg = ReadArt(k.drawing);
        ASSERT_FALSE(svg.empty()) << k.drawing << " is missing";
        const engine::ArtRenderer* drone =
            DrawingOf(c()->allDrones[static_cast<std::size_t>(k.stored)].Get());
        ASSERT_NE(drone, nullptr);
        ASSERT_EQ(drone->parts.size(), 3u);
        for (const engine::ArtPart& p : drone->parts) {
            EXPECT_NE(svg.find(fmt::format("id=\"{}\"", p.element)), std::string::npos) << p.element;
        }
        // No flat box under the drawing.
        if (const auto* box = drone->gameObject().GetComponent<engine::ShapeRenderer>()) {
            EXPECT_FALSE(box->Drawn());
        }
    }

    // In the race the drone bobs, its rotors blur through their turn and it leans into the run.
    engine::PlayerPrefs::SetInt(RunnerControllerManager::kSelectedDroneIndexKey, 1);
    ASSERT_TRUE(session->Open(3));
    platform::Automation().autopilot = true;
    session->Play();
    session->Run(1.5);
    const engine::ArtRenderer* drone = DrawingOf(c()->allDrones[1].Get());
    ASSERT_NE(drone, nullptr);
    float low = 1, high = -1, narrow = 2, wide = 0, lean = 0, behind = 0;
    session->Run(3.5, 1.0 / 60.0, [&] {
        behind = std::max(behind, c()->runner->transform().position().z - drone->transform().position().z);
        low = std::min(low, drone->center.y);
        high = std::max(high, drone->center.y);
        const float blade = drone->parts[1].scale.x;
        narrow = std::min(narrow, blade);
        wide = std::max(wide, blade);
        lean += drone->rotation / 120.f;
        return true;
    });
    ASSERT_GT(c()->runner->velocity.z, 2.f) << "the runner is running";
    EXPECT_GT(high - low, 0.08f) << "hovers up and down";
    EXPECT_LT(high - low, 0.3f) << "only a little";
    EXPECT_LT(narrow, 0.4f);
    EXPECT_GT(wide, 0.9f);
    EXPECT_LT(lean, -4.f) << "nose down into the way it flies";
    // The view shows under two units behind the runner; the drone keeps up well inside that.
    EXPECT_LT(behind, 1.2f);
}

TEST_F(RacePropsLookTest, TheFishSwimsAlongOnlyWhileItsRunnerSwims) {
    ASSERT_TRUE(session->Open(1));
    platform::Automation().autopilot = true;
    session->Play();
    // Per runner (the player's and every opponent's): whether it swims, since when, and whether a fish of
    // one of its forms is drawn. Going in or out of the water, the form's props follow within a few frames.
    struct Seen {
        bool swimming = false;
        double since = 0;
        bool fish = false;
    };
    constexpr double kSettle = 0.25;
    std::map<const Runner*, Seen> runners;
    int playerSwimFrames = 0, playerFishFrames = 0, wrongFrames = 0;
    float tailLow = 0, tailHigh = 0;
    session->Run(40.0, 1.0 / 60.0, [&] {
        const double now = rt->time().time;
        for (auto& [runner, seen] : runners) seen.fish = false;
        for (const engine::ArtRenderer* a : engine::ArtRenderer::All()) {
            if (a->art != "Items/Fish") continue;
            const engine::Transform* body = a->transform().parent();
            while (body && !body->gameObject().GetComponent<Runner>()) body = body->parent();
            if (!body) continue;
            Seen& seen = runners[body->gameObject().GetComponent<Runner>()];
            if (!a->Drawn()) continue;
            seen.fish = true;
            tailLow = std::min(tailLow, a->parts.front().rotation);
            tailHigh = std::max(tailHigh, a->parts.front().rotation);
        }
        for (auto& [runner, seen] : runners) {
            if (runner->swimming != seen.swimming) {
                seen.swimming = runner->swimming;
                seen.since = now;
            }
            if (now - seen.since > kSettle && seen.fish != seen.swimming) ++wrongFrames;
            if (runner == c()->runner.Get()) {
                playerSwimFrames += seen.swimming;
                playerFishFrames += seen.fish;
            }
        }
        return true;
    });
    EXPECT_GT(runners.size(), 1u) << "opponents raced too";
    ASSERT_GT(playerSwimFrames, 60) << "the level's water was swum";
    EXPECT_GE(playerFishFrames, playerSwimFrames - kSettle * 60);
    EXPECT_EQ(wrongFrames, 0);
    EXPECT_GT(tailHigh - tailLow, 30.f) << "the tail wags";
}

TEST_F(RacePropsLookTest, AFrozenOpponentStandsInIceThatShattersWhenItBreaks) {
    ASSERT_TRUE(session->Open(3));
    platform::Automation().autopilot = true;
    session->Play();
    session->Run(1.0);
    RunnerAiManager* manager = RunnerAiManager::Instance();
    ASSERT_NE(manager, nullptr);
    ASSERT_FALSE(manager->activeAiList.empty());
    auto shardsOf = [](RunnerAi& ai) {
        return ai.freezeAnimator->gameObject().GetComponent<engine::ParticleSystem>();
    };
    for (auto& ai : manager->activeAiList) {
        EXPECT_FALSE(DrawingOf(ai->freezePfx.Get())->Drawn());
        ai->freezeTime = 1;
    }
    manager->FreezeAI();
    Frames(2);
    for (auto& ai : manager->activeAiList) {
        const engine::ArtRenderer* ice = DrawingOf(ai->freezePfx.Get());
        ASSERT_NE(ice, nullptr);
        EXPECT_TRUE(ice->Drawn());
        EXPECT_EQ(ice->art, "Effects/IceBlock");
        EXPECT_FALSE(ReadArt(ice->art).empty());
        EXPECT_FALSE(ai->freezePfx->GetComponent<engine::ShapeRenderer>()->Drawn()) << "no flat box";
        // Stands on the ground at the opponent's feet, taller and wider than its figure, and drawn over it.
        const engine::ArtRenderer* figure =
            ai->currentRunner->gameObject().GetComponent<engine::ArtRenderer>();
        ASSERT_NE(figure, nullptr);
        const float bottom = ice->transform().position().y + ice->center.y - ice->anchor.y * ice->size.y;
        EXPECT_NEAR(bottom, ai->transform().position().y, 0.1f);
        EXPECT_GT(ice->size.y, figure->size.y);
        EXPECT_GT(ice->size.x, figure->size.x);
        // Sorted with the figures, just nearer than its own: over it, and under a runner a lane nearer.
        EXPECT_EQ(ice->sortingOrder, figure->sortingOrder);
        const engine::Camera* cam = engine::Camera::Main();
        ASSERT_NE(cam, nullptr);
        const float own = cam->ViewDistance(figure->transform().position() + figure->center);
        const float drawn = cam->ViewDistance(ice->transform().position() + ice->center);
        EXPECT_LT(drawn, own);
        EXPECT_GT(drawn, own - std::abs(kAiSlots[0].spawn.x) / 2);
        ASSERT_NE(shardsOf(*ai), nullptr);
        EXPECT_EQ(shardsOf(*ai)->particleCount(), 0) << "no shards while the ice holds";
    }

    // The ice breaks when the freeze ends: the block goes and its shards fly, then settle away.
    int most = 0;
    session->Run(4.0, 1.0 / 60.0, [&] {
        for (auto& ai : manager->activeAiList) {
            EXPECT_EQ(DrawingOf(ai->freezePfx.Get())->Drawn(), ai->freezeActive);
            most = std::max(most, shardsOf(*ai)->particleCount());
        }
        return true;
    });
    for (auto& ai : manager->activeAiList) {
        EXPECT_FALSE(ai->freezeActive);
        EXPECT_EQ(shardsOf(*ai)->playCount(), 1) << "one burst per break";
        EXPECT_EQ(shardsOf(*ai)->particleCount(), 0);
    }
    EXPECT_GT(most, 6);
}

}  // namespace
