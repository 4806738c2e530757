#pragma once
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "monetization/ads/ad_format.h"
#include "monetization/core/delayed_action_manager.h"
#include "monetization/core/thread_dispatcher.h"
#include "platform/applovin.h"

// What the AppLovin units share: the hand-over of SDK events to the main thread, the position mapping and the
// revenue report.
namespace Monetization::Runtime::Ads::ApplovinShared {

// Runs `fn` on the main thread at the next dispatcher tick, unless the owner of `life` has gone by then. Safe
// to call from the SDK thread: nothing of the owner is touched there.
template <class F>
void OnMainThread(const std::weak_ptr<char>& life, F fn) {
    Utilities::ThreadDispatcher::Enqueue([life, fn = std::move(fn)]() mutable {
        if (!life.expired()) fn();
    });
}

// Subscribes `fn` to `event`: each time it is raised, `fn` runs on the main thread (without the event's
// arguments) while the owner of `life` lives.
template <class... Args, class F>
void OnMainThread(platform::AdEvent<Args...>& event, const std::weak_ptr<char>& life, F fn) {
    event += [life, fn](const Args&...) { OnMainThread(life, fn); };
}

// Runs `fn` `delay` seconds from now on the delayed-action clock, unless the owner of `life` has gone by
// then.
template <class F>
void After(const std::weak_ptr<char>& life, float delay, F fn) {
    Utilities::DelayedActionManager::Add(
        [life, fn = std::move(fn)] {
            if (!life.expired()) fn();
        },
        delay);
}

// A unit's subscription to the SDK's events, made once: the SDK's events are global and last for the
// process, so handlers hold only `life`, which goes with the unit.
struct Subscription {
    // True the first time only.
    bool Start() { return !std::exchange(listening, true); }

    bool listening = false;
    std::shared_ptr<char> life = std::make_shared<char>(0);
};

platform::applovin::AdViewPosition MapBannerPosition(BannerPosition position);
platform::applovin::AdViewPosition MapMRecPosition(MRecPosition position);

// Main thread: one paid impression to analytics.
void ReportRevenue(AdFormat format, const platform::applovin::AdInfo& adInfo, std::string_view placement);

// Reports every paid impression `paid` raises, under the placement `placement()` gives on the main thread.
template <class Placement>
void ReportRevenueOf(platform::AdEvent<std::string, platform::applovin::AdInfo>& paid,
                     const std::weak_ptr<char>& life, AdFormat format, Placement placement) {
    paid += [life, format, placement](const std::string&, const platform::applovin::AdInfo& info) {
        OnMainThread(life, [format, placement, info] { ReportRevenue(format, info, placement()); });
    };
}

}  // namespace Monetization::Runtime::Ads::ApplovinShared
