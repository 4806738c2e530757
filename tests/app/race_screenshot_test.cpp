// A race in progress as the screen shows it: the level's track and the player's form drawing where the camera
// puts it.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <cmath>

#include "app/screen.h"
#include "engine/display_list.h"
#include "engine/render.h"
#include "engine/runtime.h"
#include "game/race/race_session.h"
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

}  // namespace
