#pragma once
#include <cstdint>
#include <memory>
#include <string>

#include "monetization/ads/ad_unit.h"
#include "platform/admob.h"

namespace Monetization::Runtime::Ads {

// AdMob medium rectangle (300 x 250), a banner view of its own: loads on the first demand (HasMRec), keeps
// its view, and builds a new one on the next demand after a failed load or a destroy. SDK events reach it on
// the main thread only.
class AdmobMRec final : public MRecAdUnit {
public:
    void Initialize(const std::string& id) override;
    bool HasMRec() override;
    void ShowMRec() override;
    void HideMRec() override;
    void LoadMRec() override;
    void DestroyMRec() override;
    void RepositionMRec(MRecPosition newPosition) override;

    // The current medium-rectangle view.
    std::unique_ptr<platform::admob::BannerView> mrecView;

private:
    void DestroyView();
    void OnLoaded(std::uint64_t view);
    void OnLoadFailed(std::uint64_t view);

    // Numbers the views, so that an event of a view destroyed meanwhile is not taken for the current one's.
    std::uint64_t viewSerial_ = 0;
    std::shared_ptr<char> life_ = std::make_shared<char>(0);
};

}  // namespace Monetization::Runtime::Ads
