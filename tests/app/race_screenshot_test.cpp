// A race in progress as the screen shows it: the level's track and the player's form drawing where the camera
// puts it.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <cmath>

#include "app/screen.h"
#include "engine/display_list.h"
#include "engine/player_prefs.h"
#include "engine/render.h"
#include "engine/runtime.h"
#include "game/race/drone_follow.h"
#include "game/race/race_session.h"
#include "game/race/runner_ai.h"
#include "game/race/runner.h"
#include "game/race/runner_look.h"
#include "platform/automation.h"
#include "tests/support/screenshot.h"

namespace {

using namespace shiftrace;
using shiftrace::testing::TakeScreenshot;

TEST(RaceScreenshotTest, RaceInProgressShowsTrackAndRunnerAsItsFormDrawing) {
    engine::Runtime rt;
    RaceSession session(rt);
    ASSERT_TRUE(session.Open(3));
    platform::Automation().autopilot = true;
    session.Play();
    const RaceSession::Outcome out = session.Run(4.0);
    ASSERT_FALSE(out.finished) << "still racing when the picture is taken";

    auto shot = TakeScreenshot(rt, "race_level03_in_progress");
    ASSERT_GT(shot.width, 0);
    EXPECT_LT(shot.DominantShare(), 0.8) << "sky alone would fill the screen";

    RunnerControllerManager* controller = session.controller();
    ASSERT_NE(controller, nullptr);
    RunnerData* model = controller->currentRunner.Get();
    ASSERT_NE(model, nullptr);
    auto* look = model->gameObject().GetComponentInChildren<RunnerLook>();
    ASSERT_NE(look, nullptr);
    engine::ArtRenderer* figure = look->art.Get();
    ASSERT_NE(figure, nullptr);
    ASSERT_EQ(figure->art, fmt::format("Forms/{}", RunnerTypeName(model->TypeIs())));

    // The runner is its form's drawing, part by part, where the camera puts the body.
    app::ScreenComposer composer;
    const engine::DisplayList& list = composer.Compose();
    engine::Camera* cam = engine::Camera::Main();
    ASSERT_NE(cam, nullptr);
    const engine::Vec2 screen{list.width(), list.height()};
    const engine::Vec2 feet = cam->WorldToScreenPoint(figure->transform().position() + figure->center, screen);
    const float reach = figure->size.y * cam->PixelsPerUnit(screen);
    // An opponent in the same form may be drawn too, elsewhere; count the parts at the player's place.
    int parts = 0;
    for (const engine::DrawCommand& c : list.commands()) {
        if (c.op != engine::DrawOp::Art || list.Asset(c) != figure->art) continue;
        const engine::Vec2 mid = c.m.Apply({0.5f, 0.5f});
        if (std::abs(mid.x - feet.x) < reach && std::abs((screen.y - mid.y) - feet.y) < reach * 1.5f) ++parts;
    }
    EXPECT_GE(parts, 4) << "body, head, arms and legs are drawn as parts";
}

// Race screens with the props that go along with the runners, as the game sets them up: the drone chosen in
// the shop (by its stored index), the swimmer's fish and the ice a freeze booster puts opponents in.
TEST(RaceScreenshotTest, TheChosenDroneTheSwimmersFishAndTheFrozenOpponentsIceAreDrawn) {
    struct Screen {
        const char* name;
        int level;
        int drone;
        bool swimming;  // taken once the player's runner has been swimming a moment
        bool freeze;    // the opponents frozen when one runs a little way off the player
    };
    const Screen screens[] = {
        {"race_level03_drone_blaze", 3, 2, false, false},
        {"race_level01_swimming_drone_scout", 1, 0, true, false},
        {"race_level03_frozen_opponents_drone_hover", 3, 1, false, true},
    };
    for (const Screen& s : screens) {
        SCOPED_TRACE(s.name);
        engine::Runtime rt;
        engine::PlayerPrefs::SetInt(RunnerControllerManager::kSelectedDroneIndexKey, s.drone);
        RaceSession session(rt);
        ASSERT_TRUE(session.Open(s.level));
        platform::Automation().autopilot = true;
        session.Play();
        RunnerControllerManager* controller = session.controller();
        ASSERT_NE(controller, nullptr);
        int swimFrames = 0, frozenFrames = 0;
        const RaceSession::Outcome out = session.Run(s.swimming || s.freeze ? 30.0 : 4.0, 1.0 / 60.0, [&] {
            swimFrames = controller->runner->swimming ? swimFrames + 1 : 0;
            if (!s.freeze) return !s.swimming || swimFrames < 40;
            // Frozen once an opponent runs a little way off, clear of the player's figure and still in view.
            if (frozenFrames > 0) return ++frozenFrames < 4;
            const float z = controller->runner->transform().position().z;
            for (auto& ai : RunnerAiManager::Instance()->activeAiList) {
                const float apart = std::abs(ai->transform().position().z - z);
                if (apart > 1.1f && apart < 1.6f) {
                    RunnerAiManager::Instance()->FreezeAI();
                    frozenFrames = 1;
                    break;
                }
            }
            return true;
        });
        platform::Automation().autopilot = false;
        ASSERT_FALSE(out.finished) << "still racing when the picture is taken";
        if (s.swimming) {
            ASSERT_GE(swimFrames, 40) << "the runner never swam";
        }
        if (s.freeze) {
            ASSERT_EQ(frozenFrames, 4) << "no opponent came into view";
        }

        auto shot = TakeScreenshot(rt, s.name);
        ASSERT_GT(shot.width, 0);

        app::ScreenComposer composer;
        const engine::DisplayList& list = composer.Compose();
        engine::Camera* cam = engine::Camera::Main();
        ASSERT_NE(cam, nullptr);
        const engine::Vec2 screen{list.width(), list.height()};
        const float unit = cam->PixelsPerUnit(screen);
        // Where a world point shows, in the list's pixel space (y down).
        auto onScreen = [&](engine::Vec3 world) {
            const engine::Vec2 p = cam->WorldToScreenPoint(world, screen);
            return engine::Vec2{p.x, screen.y - p.y};
        };
        auto partsNear = [&](std::string_view art, engine::Vec2 at, float reach) {
            int n = 0;
            for (const engine::DrawCommand& c : list.commands()) {
                if (c.op != engine::DrawOp::Art || list.Asset(c) != art) continue;
                const engine::Vec2 mid = c.m.Apply({0.5f, 0.5f});
                if (std::abs(mid.x - at.x) < reach && std::abs(mid.y - at.y) < reach) ++n;
            }
            return n;
        };

        // The chosen drone flies over the runner as its drawing, body and both rotors, and no other drone.
        engine::GameObject* drone = controller->allDrones[static_cast<std::size_t>(s.drone)].Get();
        ASSERT_NE(drone, nullptr);
        ASSERT_TRUE(drone->activeInHierarchy());
        const engine::Vec3 runnerAt = controller->runner->transform().position();
        const engine::Vec3 droneAt = drone->transform().position();
        EXPECT_GT(droneAt.y, runnerAt.y + 1.5f) << "above the runner's head";
        EXPECT_EQ(partsNear(DroneArtFor(s.drone), onScreen(droneAt), unit), 3);
        // Inside the view with room for its drawing, not trailing off its edge.
        const engine::Vec2 drawn = onScreen(droneAt);
        EXPECT_GT(drawn.x, 0.5f * unit);
        EXPECT_LT(drawn.x, screen.x - 0.5f * unit);
        EXPECT_GT(drawn.y, 0.5f * unit);
        EXPECT_LT(std::abs(drawn.x - onScreen(runnerAt).x), 1.5f * unit);
        for (int other = 0; other < 3; ++other) {
            if (other == s.drone) continue;
            EXPECT_EQ(partsNear(DroneArtFor(other), screen * 0.5f, screen.x + screen.y), 0) << other;
        }

        // The fish swims with a swimming runner only.
        const int fish = partsNear("Items/Fish", onScreen(runnerAt), 2.5f * unit);
        if (s.swimming) {
            EXPECT_GE(fish, 3) << "tail, fin and body";
        } else {
            EXPECT_EQ(fish, 0);
        }

        // Each frozen opponent in view stands in its block of ice, drawn over its figure.
        int frozenInView = 0;
        for (auto& ai : RunnerAiManager::Instance()->activeAiList) {
            const engine::Vec2 at = onScreen(ai->transform().position());
            if (at.x < 0 || at.x > screen.x) continue;
            ++frozenInView;
            const std::string form = fmt::format("Forms/{}", RunnerTypeName(ai->CurrentRunnerType()));
            int figure = -1, ice = -1;
            for (std::size_t i = 0; i < list.commands().size(); ++i) {
                const engine::DrawCommand& c = list.commands()[i];
                if (c.op != engine::DrawOp::Art) continue;
                const engine::Vec2 mid = c.m.Apply({0.5f, 0.5f});
                if (std::abs(mid.x - at.x) > 0.4f * unit || mid.y > at.y || mid.y < at.y - 2 * unit) continue;
                if (list.Asset(c) == form && figure < 0) figure = static_cast<int>(i);
                if (list.Asset(c) == "Effects/IceBlock") ice = static_cast<int>(i);
            }
            if (s.freeze) {
                EXPECT_GT(ice, figure) << "over the figure";
                EXPECT_GE(figure, 0);
            } else {
                EXPECT_LT(ice, 0);
            }
        }
        if (s.freeze) {
            EXPECT_GT(frozenInView, 0) << "an opponent is in the picture";
        }
    }
}

}  // namespace
