#pragma once
#include <memory>
#include <vector>

#include "game/race/race_session.h"
#include "game/race/runner_ai.h"
#include "platform/automation.h"
#include "tests/support/engine_fixture.h"
#include "tests/support/race_fakes.h"

namespace shiftrace::testing {

// The race harness with stand-ins for the game UI and the vibration manager, registered in their slots on an
// object that survives scene loads, as the real ones are.
class RaceSessionTest : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        session = std::make_unique<RaceSession>(*rt);
        auto* go = rt->CreateObject("Services");
        rt->DontDestroyOnLoad(go);
        ui = go->AddComponent<FakeUi>();
        vibration = go->AddComponent<FakeVibration>();
        RaceGameUi::Register(*ui, *ui);
        RaceVibration::Register(*vibration, *vibration);
    }
    void TearDown() override {
        platform::Automation().autopilot = false;
        session.reset();
        EngineTest::TearDown();
    }
    RunnerControllerManager* c() const { return session->controller(); }
    std::vector<RunnerAi*> Opponents() const {
        std::vector<RunnerAi*> out;
        if (RunnerAiManager* m = RunnerAiManager::Instance())
            for (auto& ai : m->activeAiList)
                if (ai) out.push_back(ai.Get());
        return out;
    }

    std::unique_ptr<RaceSession> session;
    FakeUi* ui = nullptr;
    FakeVibration* vibration = nullptr;
};

}  // namespace shiftrace::testing
