// A race in progress as the screen shows it: the level's shapes and the player's figure in its form colour
// where the camera puts it.
#include <gtest/gtest.h>

#include "engine/render.h"
#include "engine/runtime.h"
#include "game/race/race_session.h"
#include "game/race/runner.h"
#include "platform/automation.h"
#include "tests/support/screenshot.h"

namespace {

using namespace shiftrace;
using shiftrace::testing::TakeScreenshot;

TEST(RaceScreenshotTest, RaceInProgressShowsTrackAndRunnerInItsFormColour) {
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
    auto* figure = model->gameObject().GetComponentInChildren<engine::ShapeRenderer>();
    ASSERT_NE(figure, nullptr);
    engine::Camera* cam = engine::Camera::Main();
    ASSERT_NE(cam, nullptr);
    const engine::Vec2 screen{static_cast<float>(shot.width), static_cast<float>(shot.height)};
    // Sample a little below the shape's middle, clear of the centred form letter.
    engine::Vec3 at = figure->transform().position() + figure->center;
    at.y -= figure->size.y * 0.3f;
    const engine::Vec2 p = cam->WorldToScreenPoint(at, screen);
    EXPECT_TRUE(shiftrace::testing::Near(shot.AtScreen(p), engine::ToRgba8(figure->color), 12))
        << shiftrace::testing::Describe(shot.AtScreen(p)) << " vs "
        << shiftrace::testing::Describe(engine::ToRgba8(figure->color));
}

}  // namespace
