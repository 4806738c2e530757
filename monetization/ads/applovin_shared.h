#pragma once
#include <memory>
#include <string_view>
#include <utility>

#include "monetization/ads/ad_format.h"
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

platform::applovin::AdViewPosition MapBannerPosition(BannerPosition position);
platform::applovin::AdViewPosition MapMRecPosition(MRecPosition position);

// Main thread: one paid impression to analytics.
void ReportRevenue(AdFormat format, const platform::applovin::AdInfo& adInfo, std::string_view placement);

}  // namespace Monetization::Runtime::Ads::ApplovinShared
