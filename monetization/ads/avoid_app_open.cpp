/*
 * Watches for the first touch while the shared flag is up, then lowers it, disarms the app-open
 * show and deactivates its object; the flag lives with the engine runtime, so guards in later
 * scenes see the same value.
 */
#include "monetization/ads/avoid_app_open.h"

#include "engine/input.h"
#include "engine/runtime.h"
#include "monetization/ads/ads_manager.h"

namespace Monetization::Runtime::Ads {

namespace {
struct AvoidAppOpenState {
    bool flag = true;
};
AvoidAppOpenState& State() { return engine::Runtime::Current().Static<AvoidAppOpenState>(); }
}  // namespace

bool AvoidAppOpen::flag() { return State().flag; }
void AvoidAppOpen::SetFlag(bool value) { State().flag = value; }

void AvoidAppOpen::Awake() { gameObject().SetActive(State().flag); }

void AvoidAppOpen::Update() {
    if (!State().flag || engine::Input::touchCount() < 1) return;
    State().flag = false;
    gameObject().SetActive(false);
    AdsManager::ShowAppOpenOnLoad(false);
}

}  // namespace Monetization::Runtime::Ads
