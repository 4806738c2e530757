#pragma once
#include <memory>
#include <string>
#include <string_view>

#include "monetization/ads/ad_unit.h"

namespace Monetization::Runtime::Ads {

// AppLovin MAX medium rectangle (300 x 250), the banner's pattern: created and loading when it gets its id,
// kept by the SDK, hidden and off auto-refresh after a failed load, asked for again 3 s later while still
// wanted. SDK events reach it on the main thread only.
class ApplovinMRec final : public MRecAdUnit {
public:
    enum class AutoRefresh : int { NotSet = 0, Enabled = 1, Disabled = 2 };
    static constexpr float kRetryDelay = 3.0f;

    void Initialize(const std::string& id) override;
    bool HasMRec() override;
    void ShowMRec() override;
    void HideMRec() override;
    void LoadMRec() override;
    void DestroyMRec() override;
    void RepositionMRec(MRecPosition newPosition) override;

    void CreateMRec();
    void SetMRecAutoRefreshStatus(AutoRefresh value);

    AutoRefresh refreshStatus = AutoRefresh::NotSet;

private:
    void ListenEvents();
    void OnLoaded();
    void OnLoadFailed(const std::string& message);

    bool listening_ = false;
    std::shared_ptr<char> life_ = std::make_shared<char>(0);
};

std::string_view ToString(ApplovinMRec::AutoRefresh value);

}  // namespace Monetization::Runtime::Ads
