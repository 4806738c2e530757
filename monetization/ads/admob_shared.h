#pragma once
#include <memory>
#include <string_view>
#include <utility>

#include "monetization/ads/ad_format.h"
#include "monetization/core/thread_dispatcher.h"
#include "platform/admob.h"

// What the AdMob units share: the hand-over of SDK events to the main thread, the position mapping, the
// request and the revenue report.
namespace Monetization::Runtime::Ads::AdmobShared {

// Runs `fn` on the main thread at the next dispatcher tick, unless the owner of `life` has gone by then. Safe
// to call from the SDK thread: nothing of the owner is touched there.
template <class F>
void OnMainThread(const std::weak_ptr<char>& life, F fn) {
    Utilities::ThreadDispatcher::Enqueue([life, fn = std::move(fn)]() mutable {
        if (!life.expired()) fn();
    });
}

// Banners and medium rectangles share one mapping (by the position's number); anything AdMob has no anchor
// for, the centre-left and centre-right medium rectangles included, goes to the bottom.
platform::admob::AdPosition MapPosition(int position);
inline platform::admob::AdPosition MapPosition(BannerPosition position) {
    return MapPosition(static_cast<int>(position));
}
inline platform::admob::AdPosition MapPosition(MRecPosition position) {
    return MapPosition(static_cast<int>(position));
}

// The impression's revenue in dollars: the micros as a 32-bit float divided by 1,000,000 in 32-bit float, so
// AdMob revenues carry single precision.
double RevenueFromMicros(std::int64_t micros);

// Main thread: one paid impression to analytics.
void ReportRevenue(AdFormat format, std::string_view adUnitId, const platform::admob::AdValue& value,
                   std::string_view placement);

}  // namespace Monetization::Runtime::Ads::AdmobShared
