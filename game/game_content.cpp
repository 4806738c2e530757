/*
 * Registers the start-up services, the scenes and each subsystem's content in one pass.
 */
#include "game/game_content.h"

#include "game/feedback/feedback_content.h"
#include "game/flow/scenes.h"
#include "game/progression/meta_content.h"
#include "game/race/level_builder.h"
#include "game/race/obstacle_content.h"
#include "game/race/race_content.h"
#include "game/ui/ui_content.h"
#include "monetization/core/monetization_initialize_on_load.h"

namespace shiftrace {

void RegisterGameContent(engine::Runtime& rt) {
    // Counts the session and registers the panels before the first scene loads.
    Monetization::Runtime::RegisterMonetizationStartup(rt);
    // Scene builders run in the order they were added, so where subsystems add to the same scene,
    // the order of these calls decides whose objects are built first.
    RegisterGameScenes(rt);
    RegisterLevelTemplates(rt);
    RegisterRaceContent(rt);
    RegisterAiContent(rt);
    RegisterFeedbackContent(rt);
    RegisterGameUiContent(rt);
    RegisterMetaContent(rt);
}

}  // namespace shiftrace
