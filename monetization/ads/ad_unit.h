#pragma once
#include <string>
#include <string_view>

#include "monetization/ads/ad_format.h"
#include "monetization/ads/ad_units_configuration.h"
#include "monetization/core/thread_dispatcher.h"

namespace Monetization::Runtime::Ads {

using Utilities::Action;

// One ad format of one network. The controller gives it its id once, when the network reports ready; a unit
// that never gets one stays empty and is skipped by every lookup that needs an id. Main thread.
class AdUnit {
public:
    virtual ~AdUnit() = default;
    AdUnit() = default;
    AdUnit(const AdUnit&) = delete;
    AdUnit& operator=(const AdUnit&) = delete;

    // Takes the id and prepares the unit (most units start their first load here).
    virtual void Initialize(const std::string& id) = 0;
    virtual AdFormat AdType() const = 0;
    bool IsAdUnitEmpty() const { return adUnitId.empty(); }
    // The SDK never reported the close of this unit's full-screen show (the ad went while the app was in the
    // background): finish the show as a close without reward. Main thread; full-screen units only.
    virtual void OnCloseLost() {}

    std::string adUnitId;
    // A full-screen show was handed to the SDK and its close (or failure) has not come back yet.
    bool showPending = false;
};

// `doRequest` in the Has* tests of the full-screen units: true lets a unit with nothing ready start a load;
// false only reports.

class IntersitialAdUnit : public AdUnit {
public:
    // The kind's name in the "No ad found for type : " warning.
    static constexpr std::string_view TypeName = "IntersitialAdUnit";
    AdFormat AdType() const override { return AdFormat::Interstitial; }
    virtual void LoadInterstitial() = 0;
    // `onClosed` runs on the main thread after the ad has closed (and the unit has asked for the next one).
    virtual void ShowInterstitial(std::string_view placement, Action onClosed) = 0;
    virtual bool HasInterstitial(bool doRequest) = 0;

    std::string placementName;
    Action onAdClosed;
};

class RewardedAdUnit : public AdUnit {
public:
    static constexpr std::string_view TypeName = "RewardedAdUnit";
    AdFormat AdType() const override { return AdFormat::Rewarded; }
    virtual void LoadRewarded() = 0;
    // `onRewardedCallback` runs on the main thread when the network reports the reward earned, and only then.
    virtual void ShowRewarded(std::string_view placement, Action onRewardedCallback) = 0;
    virtual bool HasRewarded(bool doRequest) = 0;

    std::string placementName;
    Action onRewardComplete;
};

class AppOpenAdUnit : public AdUnit {
public:
    static constexpr std::string_view TypeName = "AppOpenAdUnit";
    AdFormat AdType() const override { return AdFormat::AppOpen; }
    virtual void LoadAppOpen() = 0;
    virtual void ShowAppOpen(std::string_view placement) = 0;
    virtual bool HasAppOpen(bool doRequest) = 0;
    // Armed: the next ad that loads is shown at once ("on_first_load").
    void ShowAppopenOnLoad(bool value) { showAppOpenOnLoad = value; }

    std::string placementName;
    bool isAppOpenVisible = false;
    bool showAppOpenOnLoad = false;
};

class BannerAdUnit : public AdUnit {
public:
    static constexpr std::string_view TypeName = "BannerAdUnit";
    AdFormat AdType() const override { return AdFormat::Banner; }
    virtual void LoadBanner() = 0;
    // True when a banner is loaded; with none loaded (and none loading) it starts a load.
    virtual bool HasBanner() = 0;
    virtual void ShowBanner() = 0;
    virtual void HideBanner() = 0;
    virtual void DestroyBanner() = 0;
    virtual bool IsBannerActive() = 0;
    // Kept in bannerInfo; applies to the current banner and the later ones.
    virtual void RepositionBanner(BannerPosition newPosition) = 0;
    void SetBannerPosition(const BannerInfo& info) { bannerInfo = info; }

    bool isLoading = false;
    bool hasBanner = false;
    bool _isBannerActive = false;
    BannerInfo bannerInfo;
};

class MRecAdUnit : public AdUnit {
public:
    static constexpr std::string_view TypeName = "MRecAdUnit";
    AdFormat AdType() const override { return AdFormat::MRec; }
    // True when a medium rectangle is loaded; with none loaded (and none loading) it starts a load.
    virtual bool HasMRec() = 0;
    virtual void ShowMRec() = 0;
    virtual void HideMRec() = 0;
    virtual void LoadMRec() = 0;
    virtual void DestroyMRec() = 0;
    virtual void RepositionMRec(MRecPosition newPosition) = 0;
    void SetMRecPosition(const BannerInfo& info) { bannerInfo = info; }

    bool isLoading = false;
    bool hasMrec = false;
    BannerInfo bannerInfo;
};

}  // namespace Monetization::Runtime::Ads
