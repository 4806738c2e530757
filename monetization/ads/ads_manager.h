#pragma once
#include <functional>
#include <memory>
#include <string_view>
#include <vector>

#include "monetization/ads/ad_format.h"
#include "monetization/ads/ad_network_controller.h"
#include "monetization/ads/ad_units_configuration.h"
#include "monetization/core/thread_dispatcher.h"

namespace Monetization::Runtime::Ads {

// Decides whether, when and through which network an ad is shown. Every show walks the networks in their
// fixed order (AppLovin, then AdMob) and takes the first that is started and has the kind ready. Owns the
// interstitial pause (unscaled time), the app-open pause (game time), the wanted banner and medium-rectangle
// states and the rewarded flow's messages. Process-lifetime state; main thread only.
class AdsManager {
public:
    AdsManager() = delete;

    // The app-open pause, in seconds of game time.
    static constexpr int NextAppOpenDelay = 10;

    // Initialize() has been called and Dispose() has not.
    static bool IsInitialized();
    // AdUnitsConfiguration::TestAds as the networks were built with it.
    static bool TestAds();
    // What the game wants visible.
    static bool BannerStatus();
    static bool MRecStatus();
    // The wanted states as the last full-screen ad found them.
    static bool BannerWasActive();
    static bool MRecWasActive();
    // No interstitial before this unscaled time; no app-open ad before this game time.
    static float InterstitialTimer();
    static float AppOpenTimer();
    // The networks in priority order; empty until they are built.
    static const std::vector<std::unique_ptr<AdNetworkController>>& adNetworks();

    // Starts the networks 2 s later (once; a second call only warns).
    static void Initialize();
    // Builds and starts the networks now (the delayed step).
    static void Initialize(const AdUnitsConfiguration& adUnits);
    // Clears IsInitialized; networks, units and timers stay as they are.
    static void Dispose();

    // The interstitial pause has elapsed (strictly after InterstitialTimer). Every read writes its state
    // line.
    static bool ReadyForNextInterstitial();
    static bool HasInterstitial();
    // Shows the first ready interstitial. When it closes: `onAdClosed` (may be empty), then the pause
    // restarts. During the pause, or with none ready, nothing is shown and `onAdClosed` never runs.
    static void ShowInterstitial(std::string_view placementName, Action onAdClosed = {});
    static void ExtendInterstitialTime();
    static void ResetInterstitialTime();

    static bool HasRewardedAd();
    // Shows the first ready rewarded ad; `UserReward` runs when the reward is earned, and only then. Offline
    // or with none ready the user gets a toast and nothing runs.
    static void ShowRewarded(std::string_view placementName, Action UserReward);

    // On a return to the foreground with no full-screen ad on screen: every show whose close never came is
    // finished as closed, so no unit waits for it and the banners come back.
    static void RecoverLostShows();
    // On every return to the foreground: an app-open ad when consent is stored and the pause has elapsed.
    static void ShowAppOpen();
    // Arms (or disarms) the show-when-loaded of every network's app-open unit.
    static void ShowAppOpenOnLoad(bool value);
    static void ExtendAppOpenTime();

    static void ShowBanner();
    static void HideBanner();
    static void DestroyBanner();
    static void RepositionBanner(BannerPosition newPosition);
    static void ShowMRec();
    static void HideMRec();
    static void DestroyMRec();
    static void RepositionMRec(MRecPosition newPosition);
    static void SetBannersPosition(const BannerInfo& bannerInfo);
    // Before a full-screen ad: remember what is wanted and hide it.
    static void HideAllBanners();
    // After it: show again what was remembered.
    static void ResumeAllBanners();

    // Builds the two networks, AppLovin first and AdMob second, from their unit ids (the AdMob ones already
    // swapped for the sample set when test ads are on). Unset: the AppLovin MAX and AdMob adapters.
    using NetworkFactory = std::function<std::vector<std::unique_ptr<AdNetworkController>>(
        const AdNetworkInfo& applovin, const AdNetworkInfo& admob)>;
    // For this process (tests, other hosts); empty puts the real adapters back.
    static void SetNetworkFactory(NetworkFactory factory);
};

}  // namespace Monetization::Runtime::Ads
