/*
 * Describes the medium rectangle to the shared AdMob view code through a constant table and passes
 * position changes on to it.
 */
#include "monetization/ads/admob_mrec.h"

#include "monetization/ads/admob_shared.h"
#include "monetization/ads/ads_manager.h"

namespace Monetization::Runtime::Ads {

namespace {
// The null active pointer turns the base's SetActive into a no-op, since MRecAdUnit has no shown
// flag.
constexpr AdmobViewFormat<MRecAdUnit> kMRec{
    .name = "MRec",
    .hasAd = &MRecAdUnit::hasMrec,
    .active = nullptr,
    .size = [](const MRecAdUnit&) { return platform::admob::AdSize::MediumRectangle(); },
    .position = [](const MRecAdUnit& unit) { return AdmobShared::MapPosition(unit.bannerInfo.MrecPosition); },
    .loadingLine = [](const MRecAdUnit&) { return std::string("MRec is loading with size (300x250)"); },
    .wanted = &AdsManager::MRecStatus,
    .showWanted = &AdsManager::ShowMRec,
};
}  // namespace

AdmobMRec::AdmobMRec() : MRecUnit(kMRec) {}

void AdmobMRec::RepositionMRec(MRecPosition newPosition) {
    // Saved first, because the next Load takes its position from bannerInfo.
    bannerInfo.MrecPosition = newPosition;
    Reposition(AdmobShared::MapPosition(newPosition));
}

}  // namespace Monetization::Runtime::Ads
