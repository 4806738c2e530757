#include "game/feedback/feedback_content.h"

#include "engine/runtime.h"
#include "game/feedback/audio_manager.h"
#include "game/feedback/rate_us_api_script.h"
#include "game/feedback/vibration_manager.h"
#include "game/flow/scenes.h"

namespace shiftrace {

namespace {

// A later load of the start-up scene finds them alive and makes none.
void BuildPersistentFeedback(engine::Runtime& rt) {
    BuildAudioManager(rt);
    if (!VibrationManager::instance()) rt.CreateObject("VibrationManager")->AddComponent<VibrationManager>();
    BuildRateUsAPIScript(rt);
}

}  // namespace

void RegisterFeedbackContent(engine::Runtime&) { AddSceneBuilder(Scenes::Splash, BuildPersistentFeedback); }

}  // namespace shiftrace
