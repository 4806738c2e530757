/*
 * Sets up a race world in a given runtime and drives it frame by frame. The constructor creates
 * the persistent managers that are not there yet, then registers the templates, the props and a
 * builder for the gameplay scene. Open loads a mission and that scene, Play starts the runner and
 * stamps the time from which Run measures its limit, so the calls go in that order. The controller
 * is looked up anew in each of them, because it may be absent.
 */
#include "game/race/race_session.h"

#include "engine/resources.h"
#include "game/flow/game_data_handler.h"
#include "game/flow/game_manager.h"
#include "game/flow/level_manager.h"
#include "game/race/level_builder.h"
#include "game/race/obstacle_content.h"
#include "game/race/race_content.h"

namespace shiftrace {

RaceSession::RaceSession(engine::Runtime& rt, bool withOpponents) : rt_(rt) {
    engine::Runtime::BuildScope scope(rt);
    if (!GameDataHandler::instance() && !rt.FindObjectOfType<GameDataHandler>(true)) {
        auto* go = rt.CreateObject("GameDataHandler");
        go->AddComponent<GameDataHandler>();
        rt.DontDestroyOnLoad(go);
    }
    if (!GameManager::instance() && !rt.FindObjectOfType<GameManager>(true)) {
        auto* go = rt.CreateObject("GameManager");
        go->AddComponent<GameManager>();
        rt.DontDestroyOnLoad(go);
    }
    RegisterLevelTemplates(rt);
    ConfigureRaceWorld();
    RegisterOpponentTemplate(rt);
    RegisterObstacleProps();
    // The builder runs when the scene is loaded, after this constructor has returned, so the flag
    // is captured by value.
    rt.RegisterScene(kSceneIndex, "Gameplay", [withOpponents](engine::Runtime& r, engine::Scene&) {
        engine::Runtime::BuildScope build(r);
        r.CreateObject("LevelManager")->AddComponent<LevelManager>();
        BuildPlayerRace(r);
        if (withOpponents) BuildAiRace(r);
    });
}

bool RaceSession::Open(int templateNumber) {
    auto mission = std::make_shared<MissionDataScriptable>();
    // Loading comes first so that a failed read returns before the current level, the mission or
    // the scene has been touched.
    if (!rt_.resources().LoadInto(MissionDataPath(templateNumber), *mission).ok) return false;
    if (GameDataHandler* data = GameDataHandler::instance()) data->SetCurrentLevel(templateNumber);
    if (GameManager* gm = GameManager::instance()) gm->CurrentMission = mission;
    rt_.LoadScene(kSceneIndex);
    rt_.ApplyPendingLoads();
    rt_.Frame(rt_.time().fixedDeltaTime);
    return controller() != nullptr;
}

void RaceSession::Play() {
    if (RunnerControllerManager* c = controller()) {
        playTime_ = rt_.time().time;
        c->StartRunner();
    }
}

RaceSession::Outcome RaceSession::Run(double limitSeconds, double dt, const std::function<bool()>& perFrame) {
    Outcome out;
    RunnerControllerManager* c = controller();
    if (!c) return out;
    double finishedAt = -1, startedAt = -1;
    while (rt_.time().time - playTime_ < limitSeconds) {
        rt_.Frame(dt);
        const bool goOn = !perFrame || perFrame();
        c = controller();
        if (!c) break;
        // The frame has already advanced the clock, so dt is taken off to get its beginning:
        // movement first seen at 2.0 s with a dt of 0.1 counts from 1.9 s.
        if (startedAt < 0 && c->runner && c->runner->canMove) startedAt = rt_.time().time - dt;
        // Only the first sighting is kept; the loop goes on until isRaceOver, and those later
        // frames do not count towards the time.
        if (c->FinishedRace && finishedAt < 0) finishedAt = rt_.time().time;
        if (c->isRaceOver || !goOn) break;
    }
    if (c) {
        out.finished = c->isRaceOver;
        if (Runner* r = c->runner.Get()) out.z = r->transform().position().z;
        out.ground = c->currentGroundType;
    }
    // A runner that never moved is timed from Play, and a race without a finish is timed up to the
    // last frame.
    if (startedAt < 0) startedAt = playTime_;
    out.seconds = (finishedAt >= 0 ? finishedAt : rt_.time().time) - startedAt;
    return out;
}

}  // namespace shiftrace
