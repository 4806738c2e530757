/*
 * Fills the shared ad view's table with the medium rectangle's MaxSdk calls, unit fields and
 * AdsManager functions, and passes it to the base class on construction.
 */
#include "monetization/ads/applovin_mrec.h"

#include "monetization/ads/ads_manager.h"

namespace Monetization::Runtime::Ads {

namespace {
using platform::applovin::MaxSdk;
using platform::applovin::MaxSdkCallbacks;

std::string CreateOnSdk(const MRecAdUnit& unit) {
    MaxSdk::CreateMRec(unit.adUnitId, ApplovinShared::MapMRecPosition(unit.bannerInfo.MrecPosition));
    return "MRec IS CREATED & LOADING";
}

// The active entry is null because this format names no field for it, unlike the banner's table.
constexpr ApplovinViewFormat<MRecAdUnit> kMRec{
    .name = "MRec",
    .revenuePlacement = "none",
    .retryName = "Retry MAX MRec",
    .hasAd = &MRecAdUnit::hasMrec,
    .active = nullptr,
    .events = &MaxSdkCallbacks::MRec,
    .create = &CreateOnSdk,
    .load = &MaxSdk::LoadMRec,
    .show = &MaxSdk::ShowMRec,
    .hide = &MaxSdk::HideMRec,
    .startAutoRefresh = &MaxSdk::StartMRecAutoRefresh,
    .stopAutoRefresh = &MaxSdk::StopMRecAutoRefresh,
    .wanted = &AdsManager::MRecStatus,
    .showWanted = &AdsManager::ShowMRec,
};
}  // namespace

ApplovinMRec::ApplovinMRec() : MRecUnit(kMRec) {}

void ApplovinMRec::RepositionMRec(MRecPosition newPosition) {
    // Kept in bannerInfo too, since CreateOnSdk takes the position from there when the view is
    // created.
    bannerInfo.MrecPosition = newPosition;
    MaxSdk::UpdateMRecPosition(adUnitId, ApplovinShared::MapMRecPosition(newPosition));
}

}  // namespace Monetization::Runtime::Ads
