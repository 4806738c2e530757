// Every kind of terrain as a player sees it in a real race: levels raced on autopilot in order, a picture
// taken once the player's runner is well inside each kind the first time it meets it, and one just past the
// finish line. Each picture has to show the runner's form drawing and the terrain's own art around it.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <limits>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <string_view>

#include "app/screen.h"
#include "engine/display_list.h"
#include "engine/physics.h"
#include "engine/render.h"
#include "engine/resources.h"
#include "engine/runtime.h"
#include "game/flow/forms.h"
#include "game/race/race_session.h"
#include "game/race/runner.h"
#include "game/race/runner_look.h"
#include "platform/automation.h"
#include "tests/support/screenshot.h"

namespace {

using namespace shiftrace;
using shiftrace::testing::ScreenPixels;
using shiftrace::testing::TakeScreenshot;

// A segment type of the level assets, its picture and the drawing that shows it on screen.
struct Terrain {
    std::string_view segment;
    const char* shot;
    std::string_view art;
    bool step;  // the runner drops: the road shows at two heights
};
constexpr Terrain kTerrains[] = {
    {"Road", "race_terrain_road", "Terrain/Road", false},
    {"RockClimbWall", "race_terrain_rock_climb_wall", "Terrain/RockClimbWall", false},
    {"Water", "race_terrain_water", "Terrain/Water", false},
    {"UpwardsSlope", "race_terrain_upwards_slope", "Terrain/Slope", false},
    {"DownwardsSlope", "race_terrain_downwards_slope", "Terrain/SlopeDown", false},
    {"Drop", "race_terrain_drop", "Terrain/DropSign", true},
    {"Gap", "race_terrain_gap", "Terrain/Road", true},
    {"WoodBlocksToBreak", "race_terrain_wood_blocks_to_break", "Terrain/WoodBlock", false},
    {"Snow", "race_terrain_snow", "Terrain/Snow", false},
    {"Sand", "race_terrain_sand", "Terrain/Sand", false},
    {"LogToGoUnder", "race_terrain_log_to_go_under", "Terrain/Log", false},
    {"HeliBridge", "race_terrain_heli_bridge", "Terrain/HeliBridge", false},
    {"BridgeTree", "race_terrain_bridge_tree", "Terrain/BridgeTree", false},
    {"Finish", "race_finish", "Terrain/FinishLine", false},
};
const Terrain& TerrainOf(std::string_view segment) {
    for (const Terrain& t : kTerrains)
        if (t.segment == segment) return t;
    ADD_FAILURE() << "no picture for segment type " << segment;
    return kTerrains[0];
}

// Seconds a runner spends in a terrain before its picture, so it stands inside the stretch, not on its edge.
constexpr double kInside = 0.4;
// Open air below an airborne runner's feet this deep: it is dropping (a step down or a pit), not hopping.
constexpr float kDropping = 1.5f;
// Seconds after leaving the edge, so the drop shows with the edge still in view.
constexpr double kOffTheEdge = 0.1;
constexpr double kFrame = 1.0 / 60.0;
constexpr int kLastLevel = 23;

std::set<std::string> SegmentTypes(engine::Runtime& rt, int level) {
    std::ifstream in(rt.resources().ContentRoot() / fmt::format("Levels/Level{:02d}.json", level));
    std::set<std::string> types;
    if (!in) return types;
    const nlohmann::json asset = nlohmann::json::parse(in, nullptr, false);
    if (!asset.contains("segments")) return types;
    for (const nlohmann::json& s : asset["segments"])
        if (s.contains("type") && s["type"].is_string()) types.insert(s["type"].get<std::string>());
    return types;
}

// A drawing's box in list pixels (y down).
struct Box {
    float x0 = std::numeric_limits<float>::max(), y0 = std::numeric_limits<float>::max();
    float x1 = std::numeric_limits<float>::lowest(), y1 = std::numeric_limits<float>::lowest();
    void Add(engine::Vec2 p) {
        x0 = std::min(x0, p.x), y0 = std::min(y0, p.y);
        x1 = std::max(x1, p.x), y1 = std::max(y1, p.y);
    }
    float DistanceTo(engine::Vec2 p) const {
        const float dx = std::max({x0 - p.x, 0.f, p.x - x1}), dy = std::max({y0 - p.y, 0.f, p.y - y1});
        return std::hypot(dx, dy);
    }
};
Box BoxOf(const engine::DisplayList& list, const engine::DrawCommand& c) {
    Box b;
    if (c.op == engine::DrawOp::ArtPolygon) {
        for (engine::Vec2 p : list.Points(c)) b.Add(p);
    } else {
        for (engine::Vec2 u : {engine::Vec2{0, 0}, {1, 0}, {0, 1}, {1, 1}}) b.Add(c.m.Apply(u));
    }
    return b;
}

// What one picture must show: the player's runner as its form drawing and the terrain's art beside it.
void ExpectShows(const Terrain& terrain, const ScreenPixels& shot, RunnerControllerManager& controller) {
    SCOPED_TRACE(terrain.shot);
    EXPECT_EQ(shot.width, 1080);
    EXPECT_EQ(shot.height, 1920);
    EXPECT_LT(shot.DominantShare(), 0.8) << "one colour fills the screen";
    EXPECT_EQ(shot.Count({255, 0, 255, 255}), 0) << "a drawing is missing and shows as its placeholder";

    RunnerData* model = controller.currentRunner.Get();
    ASSERT_NE(model, nullptr);
    auto* look = model->gameObject().GetComponentInChildren<RunnerLook>();
    ASSERT_NE(look, nullptr);
    engine::ArtRenderer* figure = look->art.Get();
    ASSERT_NE(figure, nullptr);
    ASSERT_EQ(figure->art, fmt::format("Forms/{}", RunnerTypeName(model->TypeIs())));

    const engine::DisplayList& list = app::Screen().list();
    engine::Camera* cam = engine::Camera::Main();
    ASSERT_NE(cam, nullptr);
    const engine::Vec2 screen{list.width(), list.height()};
    const float unit = cam->PixelsPerUnit(screen);
    const engine::Vec2 feetUp =
        cam->WorldToScreenPoint(figure->transform().position() + figure->center, screen);
    const engine::Vec2 feet{feetUp.x, screen.y - feetUp.y};
    ASSERT_GT(feet.x, 0);
    ASSERT_LT(feet.x, screen.x);
    ASSERT_GT(feet.y, 0);
    ASSERT_LT(feet.y, screen.y);

    // The runner: its form's parts where the camera puts its body (an opponent in the same form stands
    // elsewhere).
    const float reach = figure->size.y * unit;
    int parts = 0;
    for (const engine::DrawCommand& c : list.commands()) {
        if (c.op != engine::DrawOp::Art || list.Asset(c) != figure->art) continue;
        const engine::Vec2 mid = c.m.Apply({0.5f, 0.5f});
        if (std::abs(mid.x - feet.x) < reach && std::abs(mid.y - feet.y) < reach * 1.5f) ++parts;
    }
    EXPECT_GE(parts, 4) << "body, head, arms and legs of " << figure->art;

    // The terrain: its drawing on screen, within a few units of the runner; for a drop, road at two heights
    // at least two units apart, the runner no lower than the lower one.
    bool art = false;
    float highestRoad = screen.y, lowestRoad = 0;
    for (const engine::DrawCommand& c : list.commands()) {
        if (c.op != engine::DrawOp::Art && c.op != engine::DrawOp::ArtPolygon) continue;
        const std::string_view asset = list.Asset(c);
        const Box b = BoxOf(list, c);
        if (b.x1 < 0 || b.x0 > screen.x || b.y1 < 0 || b.y0 > screen.y) continue;
        if (asset == terrain.art && b.DistanceTo(feet) < 3 * unit) art = true;
        if (asset == "Terrain/Road" && c.op == engine::DrawOp::ArtPolygon) {
            highestRoad = std::min(highestRoad, b.y0);
            lowestRoad = std::max(lowestRoad, b.y0);
        }
    }
    EXPECT_TRUE(art) << terrain.art << " near the runner";
    if (terrain.step) {
        EXPECT_GT(lowestRoad - highestRoad, 2 * unit) << "the road above and below the step";
        EXPECT_LT(feet.y, lowestRoad) << "the runner over the lower road";
    }
}

TEST(TerrainScreenshotTest, EveryTerrainAndTheFinishShowTheRunnerOnTheTerrainsArt) {
    std::set<std::string> missing;
    for (const Terrain& t : kTerrains) missing.insert(std::string(t.segment));

    for (int level = 1; level <= kLastLevel && !missing.empty(); ++level) {
        engine::Runtime rt;
        std::set<std::string> wanted;
        for (const std::string& type : SegmentTypes(rt, level))
            if (missing.contains(type)) wanted.insert(type);
        if (wanted.empty()) continue;
        SCOPED_TRACE(fmt::format("level {}", level));

        RaceSession session(rt);
        ASSERT_TRUE(session.Open(level));
        platform::Automation().autopilot = true;
        session.Play();
        RunnerControllerManager* controller = session.controller();
        ASSERT_NE(controller, nullptr);
        Runner* runner = controller->runner.Get();
        ASSERT_NE(runner, nullptr);
        auto* checker = runner->gameObject().GetComponentInChildren<RunnerGroundTriggerChecker>();
        ASSERT_NE(checker, nullptr);

        auto shoot = [&](std::string_view segment) {
            const Terrain& t = TerrainOf(segment);
            ExpectShows(t, TakeScreenshot(rt, t.shot), *controller);
            wanted.erase(std::string(segment));
            missing.erase(std::string(segment));
        };
        // A drop is the step behind a drop sign; any other fall over road is a gap.
        auto dropSignBehind = [&](float z) {
            for (const engine::ArtRenderer* a : engine::ArtRenderer::All())
                if (a->art == "Terrain/DropSign" && a->Drawn()) {
                    const float signZ = a->transform().position().z;
                    if (signZ < z + 0.5f && signZ > z - 4) return true;
                }
            return false;
        };

        // The finish's picture is taken past the line, once the race has ended.
        const bool finishWanted = wanted.erase("Finish") > 0;
        std::string pending;  // the terrain whose picture is due
        double dueAt = 0;
        engine::GameObject* feet = runner->groundCheck.Get();
        ASSERT_NE(feet, nullptr);
        auto perFrame = [&] {
            const double now = rt.time().time;
            // Between two stretches' volumes the checker finds none and counts road, as the race does.
            std::string on;
            if (!checker->FinishReached) on = std::string(GroundTypeName(checker->GroundPatchIs));
            const bool dropping =
                runner->canMove && !runner->grounded && on == "Road" &&
                !engine::Physics::Raycast(feet->transform().position(), engine::Vec3{0, -1, 0}, kDropping,
                                          runner->groundCheckLayers, engine::QueryTriggers::Ignore);
            if (dropping) on = dropSignBehind(feet->transform().position().z) ? "Drop" : "Gap";
            // Taken once the runner is well inside, or as it leaves a short stretch.
            if (!pending.empty() && on != pending) dueAt = now;
            if (pending.empty() && wanted.contains(on) && runner->canMove) {
                pending = on;
                dueAt = now + (dropping ? kOffTheEdge : kInside);
            }
            // A form being switched to shows once the switch is over.
            RunnerData* model = controller->currentRunner.Get();
            if (!pending.empty() && now >= dueAt && model && model->gameObject().activeInHierarchy()) {
                shoot(pending);
                pending.clear();
            }
            return !wanted.empty() || finishWanted;
        };
        const RaceSession::Outcome out = session.Run(120, kFrame, perFrame);
        if (!pending.empty()) shoot(pending);
        if (finishWanted) {
            EXPECT_TRUE(out.finished) << "the race never ended";
            if (out.finished) {
                for (double t = 0; t < kInside; t += kFrame) rt.Frame(kFrame);
                shoot("Finish");
            }
        }
        platform::Automation().autopilot = false;
        for (const std::string& type : wanted) ADD_FAILURE() << "the runner never met " << type;
    }
    for (const std::string& type : missing)
        ADD_FAILURE() << "no level up to " << kLastLevel << " shows " << type;
}

}  // namespace
