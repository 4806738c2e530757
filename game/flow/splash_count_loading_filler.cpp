#include "game/flow/splash_count_loading_filler.h"

#include "game/flow/game_manager.h"
#include "monetization/core/monetization_preferences.h"
#include "monetization/services/analytics_manager.h"

namespace shiftrace {

using Monetization::Runtime::Configurations::MonetizationPreferences;

void SplashCountLoadingFiller::Start() { StartRoutine(StartUp()); }

engine::Routine SplashCountLoadingFiller::StartUp() {
    co_await engine::WaitSeconds{startDelay};
    // No time-out: the start-up screen stays until the user has accepted the policy and consent has answered.
    co_await engine::WaitUntil{[] { return MonetizationPreferences::PrivacyPolicy.Get(); }};
    co_await engine::WaitUntil{[] { return MonetizationPreferences::HasUserConsent_UMP.Get(); }};
    co_await engine::WaitSeconds{2};
    Monetization::Runtime::Analytics::AnalyticsManager::SendActions({{"GameStart", ""}});
    co_await engine::WaitSeconds{1};
    if (GameManager* manager = GameManager::instance()) manager->LoadNextScene_Mission(Scenes::Gameplay);
}

}  // namespace shiftrace
