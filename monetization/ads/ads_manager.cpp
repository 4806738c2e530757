/*
 * Routes each ad request of the game to one unit out of an ordered list of networks. Initialize()
 * schedules the build of that list; the build hands positions and app-open arming to the units and
 * only then starts the networks. Show calls later search the list through one shared lookup, which
 * skips networks that have not started. Two timers on different clocks gate interstitials and
 * app-open ads, and showing an interstitial or rewarded ad pushes the app-open timer back as well.
 * Until the build has run the list is empty, so show calls find no unit and show nothing.
 */
#include "monetization/ads/ads_manager.h"

#include <fmt/format.h>

#include <algorithm>
#include <string>
#include <utility>

#include "engine/runtime.h"
#include "monetization/ads/ad_network_admob.h"
#include "monetization/ads/ad_network_applovin.h"
#include "monetization/ads/admob_app_open.h"
#include "monetization/ads/admob_banner.h"
#include "monetization/ads/admob_interstitial.h"
#include "monetization/ads/admob_mrec.h"
#include "monetization/ads/admob_rewarded.h"
#include "monetization/ads/applovin_appopen.h"
#include "monetization/ads/applovin_banner.h"
#include "monetization/ads/applovin_interstitial.h"
#include "monetization/ads/applovin_mrec.h"
#include "monetization/ads/applovin_rewarded.h"
#include "monetization/core/delayed_action_manager.h"
#include "monetization/core/message.h"
#include "monetization/core/mobile_toast.h"
#include "monetization/core/monetization_constants.h"
#include "monetization/core/monetization_preferences.h"
#include "monetization/services/analytics_manager.h"
#include "monetization/services/internet_panel_manager.h"
#include "monetization/services/remote_config_manager.h"
#include "platform/applovin.h"

namespace Monetization::Runtime::Ads {

namespace {

using Configurations::MonetizationPreferences;
using Logger::Message;
using Logger::Tag;

struct AdsState {
    bool isInitialized = false;
    bool testAds = false;
    bool bannerStatus = false;
    bool mrecStatus = false;
    bool bannerWasActive = false;
    bool mrecWasActive = false;
    std::vector<std::unique_ptr<AdNetworkController>> adNetworks;
    // Set once the first interstitial since the build has had its network index reported, so that
    // event goes out once per build.
    bool flag = false;
    float interstitialTimer = 0;
    // Starts at 10 rather than 0, so AdsManager::ShowAppOpen refuses until game time has passed 10
    // s, even if nothing has extended the pause yet.
    float appOpenTimer = static_cast<float>(AdsManager::NextAppOpenDelay);
    AdsManager::NetworkFactory factory;
};

AdsState& State() { return engine::Runtime::Current().Static<AdsState>(); }

const char* Flag(bool value) { return value ? "True" : "False"; }

// The first started network, in order, whose unit of kind T has an id and passes `ready`; its index too.
template <class T, class Ready>
T* FirstReady(Ready ready, std::size_t* index = nullptr) {
    // Tests the networks one by one and stops at the first hit, so `ready` is not called for those
    // behind it. That matters because `ready` may start a load, as AppLovin's HasAppOpen(true)
    // does. With AppLovin started but not ready and AdMob ready, AppLovin is prompted to load,
    // AdMob's unit is returned and the index is 1.
    const auto& networks = State().adNetworks;
    for (std::size_t i = 0; i < networks.size(); ++i) {
        AdNetworkController& network = *networks[i];
        if (!network.IsInitialized()) continue;
        T* unit = nullptr;
        if (network.TryGetAdType<T>(unit) && ready(*unit)) {
            // Written on a hit only; on a null result the caller's index keeps its old value.
            if (index) *index = i;
            return unit;
        }
    }
    return nullptr;
}

template <class... Units>
std::unique_ptr<AdNetworkController> Network(std::unique_ptr<IAdNetworkService> service,
                                             const AdNetworkInfo& info) {
    // Filled by push_back because an initializer list cannot hand over unique_ptrs. The comma fold
    // runs left to right, so the order of the template arguments becomes the order of the units.
    std::vector<std::unique_ptr<AdUnit>> units;
    (units.push_back(std::make_unique<Units>()), ...);
    return std::make_unique<AdNetworkController>(std::move(units), std::move(service), info);
}

// AppLovin MAX first, AdMob second; each with its interstitial, rewarded, app-open, banner and
// medium-rectangle unit, in that order.
std::vector<std::unique_ptr<AdNetworkController>> DefaultNetworks(const AdNetworkInfo& applovin,
                                                                  const AdNetworkInfo& admob) {
    std::vector<std::unique_ptr<AdNetworkController>> networks;
    networks.push_back(
        Network<ApplovinInterstitial, ApplovinRewarded, ApplovinAppopen, ApplovinBanner, ApplovinMRec>(
            std::make_unique<AdNetworkAppLovin>(), applovin));
    networks.push_back(Network<AdmobInterstitial, AdmobRewarded, AdmobAppOpen, AdmobBanner, AdmobMRec>(
        std::make_unique<AdNetworkAdmob>(), admob));
    return networks;
}

const RemoteConfig::RemoteConfiguration& Remote() {
    return RemoteConfig::RemoteConfigManager::Configuration();
}

}  // namespace

bool AdsManager::IsInitialized() { return State().isInitialized; }
bool AdsManager::TestAds() { return State().testAds; }
bool AdsManager::BannerStatus() { return State().bannerStatus; }
bool AdsManager::MRecStatus() { return State().mrecStatus; }
bool AdsManager::BannerWasActive() { return State().bannerWasActive; }
bool AdsManager::MRecWasActive() { return State().mrecWasActive; }
float AdsManager::InterstitialTimer() { return State().interstitialTimer; }
float AdsManager::AppOpenTimer() { return State().appOpenTimer; }
const std::vector<std::unique_ptr<AdNetworkController>>& AdsManager::adNetworks() {
    return State().adNetworks;
}

// Read only when the networks are built, so a factory set afterwards leaves the current list alone
// until the next build.
void AdsManager::SetNetworkFactory(NetworkFactory factory) { State().factory = std::move(factory); }

void AdsManager::Initialize() {
    AdsState& s = State();
    if (s.isInitialized) {
        Message::LogWarning(Tag::SDK, "Ads already initialized.");
        return;
    }
    // Set before the delay and not after the build, so a second call during the 2 s wait is turned
    // away too. IsInitialized() can therefore be true while adNetworks() is still empty.
    s.isInitialized = true;
    AdUnitsConfiguration adUnits = AdUnitsConfiguration::Load();
    // The configuration is loaded now and moved into the action, so the delayed build works on the
    // state of this moment. The action holds its own copy because the local one is gone by then.
    Utilities::DelayedActionManager::Add([adUnits = std::move(adUnits)] { Initialize(adUnits); }, 2.0f,
                                         "Initializing Ads");
}

void AdsManager::Initialize(const AdUnitsConfiguration& adUnits) {
    AdsState& s = State();
    // A build can follow an earlier one after Dispose(). The assignment to adNetworks below then
    // replaces the old controllers, so pointers to their units must not be kept across it.
    s.flag = false;
    s.testAds = adUnits.TestAds;
    // Test mode swaps the AdMob ids only; the AppLovin units get their configured ids either way.
    const AdNetworkInfo admob =
        s.testAds ? Utilities::MonetizationConstants::GetAdmobTestAds() : adUnits.Admob;
    s.adNetworks = s.factory ? s.factory(adUnits.Applovin, admob) : DefaultNetworks(adUnits.Applovin, admob);
    // Position and app-open arming must reach the units before the networks start: an AppLovin ad
    // view creates its view inside its own Initialize, and an app-open unit looks at its arming as
    // soon as a load lands.
    SetBannersPosition(adUnits.BannerSettings);
    ShowAppOpenOnLoad(adUnits.ShowAppopenOnLoad);
    // By index: a network that reports ready at once must not find the list moving under it.
    for (std::size_t i = 0; i < s.adNetworks.size(); ++i) s.adNetworks[i]->Initialize();
    // Begins the first interstitial pause at the build. With NextInterstitialDelay at 30 and a
    // build at 5 s, no interstitial is shown until the unscaled time has passed 35 s.
    ExtendInterstitialTime();
}

void AdsManager::Dispose() { State().isInitialized = false; }

bool AdsManager::ReadyForNextInterstitial() {
    const float timer = State().interstitialTimer;
    const float now = engine::Time::unscaledTime();
    const bool ready = now > timer;
    // For the log line only; the result comes from the strict comparison above. With a timer of
    // 42, a time of 40 logs False and 2.00, and a time of exactly 42 still logs False, now with
    // 0.00.
    const float left = std::clamp(timer - now, 0.0f, 1000.0f);
    Message::Log(Tag::SDK,
                 fmt::format("ReadyForNextInterstitial : {}, TimeLeft : {:.2f}", Flag(ready), left));
    return ready;
}

bool AdsManager::HasInterstitial() {
    if (!ReadyForNextInterstitial()) return false;
    // Asks with doRequest false, unlike ShowInterstitial, so a mere question does not request a
    // load.
    return FirstReady<IntersitialAdUnit>([](IntersitialAdUnit& u) { return u.HasInterstitial(false); }) !=
           nullptr;
}

void AdsManager::ShowInterstitial(std::string_view placementName, Action onAdClosed) {
    // Wrapped here so that the units need not know about the pause. It counts from the close, so
    // the time spent on the ad does not use it up. The early returns below drop the wrapper unrun,
    // which leaves the timer as it was.
    Action closed = [onAdClosed = std::move(onAdClosed)] {
        if (onAdClosed) onAdClosed();
        ExtendInterstitialTime();
    };
    if (!ReadyForNextInterstitial()) return;
    std::size_t index = 0;
    IntersitialAdUnit* unit =
        FirstReady<IntersitialAdUnit>([](IntersitialAdUnit& u) { return u.HasInterstitial(true); }, &index);
    if (!unit) return;
    AdsState& s = State();
    // The index is the place in the priority list: 0 means the first network served the first
    // interstitial, 1 that it had to fall through to the second.
    if (!s.flag) {
        s.flag = true;
        Analytics::AnalyticsManager::SendEvent("Extras",
                                               {{"FirstInterstitialNetworkIndex", std::to_string(index)}});
    }
    // Coming back from a full-screen ad can count as a return to the foreground, which asks for an
    // app-open ad. Moving the timer first keeps that ad away for the next 10 s of game time.
    ExtendAppOpenTime();
    unit->ShowInterstitial(placementName, std::move(closed));
}

void AdsManager::ExtendInterstitialTime() {
    State().interstitialTimer =
        engine::Time::unscaledTime() + static_cast<float>(Remote().NextInterstitialDelay);
}

// Zero lies behind the running clock, so the next readiness check passes without waiting.
void AdsManager::ResetInterstitialTime() { State().interstitialTimer = 0; }

bool AdsManager::HasRewardedAd() {
    return FirstReady<RewardedAdUnit>([](RewardedAdUnit& u) { return u.HasRewarded(false); }) != nullptr;
}

void AdsManager::ShowRewarded(std::string_view placementName, Action UserReward) {
    // Tested before the units, so an offline user hears about the connection and not about a
    // missing video, and no unit is asked to load.
    if (!Internet::InternetPanelManager::InternetAvailable()) {
        Utilities::MobileToast::Show("Sorry, No Internet Connection!", true);
        return;
    }
    RewardedAdUnit* unit = FirstReady<RewardedAdUnit>([](RewardedAdUnit& u) { return u.HasRewarded(true); });
    if (!unit) {
        Utilities::MobileToast::Show("Video Ad not Available!", false);
        return;
    }
    Action reward = std::move(UserReward);
    // The setting is read when the ad is shown, but the pause restarts only inside the reward. A
    // rewarded ad that is closed without earning one leaves the interstitial timer untouched.
    if (Remote().DelayInterstitialOnRewardedAd) {
        reward = [userReward = std::move(reward)] {
            if (userReward) userReward();
            ExtendInterstitialTime();
        };
    }
    ExtendAppOpenTime();
    unit->ShowRewarded(placementName, std::move(reward));
}

void AdsManager::RecoverLostShows() {
    // A pending show is normal while its ad is on screen; without this return such an ad would be
    // treated as closed while the user still watches it.
    if (platform::applovin::MaxSdk::IsFullScreenAdShowing()) return;
    for (const auto& network : State().adNetworks) {
        for (const auto& unit : network->adUnits) {
            // A unit such as ApplovinAppopen sets showPending right before the SDK's show call and
            // clears it when the show ends, so a flag still set here means that no end has been
            // handled.
            if (!unit || !unit->showPending) continue;
            Message::LogWarning(
                Tag::SDK, fmt::format("{} close lost; finishing its show", AdFormatName(unit->AdType())));
            unit->OnCloseLost();
        }
    }
}

void AdsManager::ExtendAppOpenTime() {
    // Replaces the old deadline and does not add to it: calls at 12 s and 15 s leave 25, not 32.
    State().appOpenTimer = engine::Time::time() + static_cast<float>(NextAppOpenDelay);
}

void AdsManager::ShowAppOpen() {
    if (!MonetizationPreferences::HasUserConsent_UMP.Get()) {
        Message::LogWarning(Tag::SDK, "Cannot show appopen ad because user consent is not received!");
        return;
    }
    const float timer = State().appOpenTimer;
    const float now = engine::Time::time();
    const float left = std::clamp(timer - now, 0.0f, static_cast<float>(NextAppOpenDelay));
    const bool ready = now > timer;
    Message::Log(Tag::SDK, fmt::format("AppOpen Left: {:.2f}s, isReady: {}", left, Flag(ready)));
    if (!ready) return;
    // HasAppOpen(true) lets a unit that is not ready start a load. The pause restarts only when a
    // unit was found, so after a miss the next return to the foreground may try again.
    if (AppOpenAdUnit* unit =
            FirstReady<AppOpenAdUnit>([](AppOpenAdUnit& u) { return u.HasAppOpen(true); })) {
        unit->ShowAppOpen("on_app_pause");
        ExtendAppOpenTime();
    }
}

void AdsManager::ShowAppOpenOnLoad(bool value) {
    // Only arming is refused, without stored consent or in the first session, and a refusal leaves
    // the units' flags as they are. Disarming passes through, which ApplovinAppopen::OnLoaded
    // relies on.
    if (value && (!MonetizationPreferences::HasUserConsent_UMP.Get() ||
                  MonetizationPreferences::SessionCount.Get() == 1))
        return;
    Message::Log(Tag::SDK, fmt::format("ShowAppOpenOnLoad : {}", Flag(value)));
    // Does not ask whether a network has started, because the build calls this before it starts
    // them.
    for (const auto& network : State().adNetworks) {
        if (AppOpenAdUnit* unit = network->GetAdType2<AppOpenAdUnit>()) unit->ShowAppopenOnLoad(value);
    }
}

void AdsManager::ShowBanner() {
    AdsState& s = State();
    // Recorded even when no banner is ready, so a view whose load lands later can see that it is
    // wanted and ask for the show again.
    s.bannerStatus = true;
    Message::Log(Tag::SDK, fmt::format("BannerStatus = {}", Flag(true)));
    BannerAdUnit* shown = FirstReady<BannerAdUnit>([](BannerAdUnit& u) { return u.HasBanner(); });
    if (!shown) return;
    // The other networks' banners go first, so that two banners do not share the screen.
    for (const auto& network : s.adNetworks) {
        BannerAdUnit* unit = nullptr;
        if (network->TryGetAdType<BannerAdUnit>(unit) && unit != shown) unit->HideBanner();
    }
    shown->ShowBanner();
}

void AdsManager::HideBanner() {
    State().bannerStatus = false;
    Message::LogWarning(Tag::SDK, "HideBanner, Status = false");
    // Nothing records which network's banner is visible, so each started network is told to hide.
    for (const auto& network : State().adNetworks) {
        BannerAdUnit* unit = nullptr;
        if (network->IsInitialized() && network->TryGetAdType<BannerAdUnit>(unit)) unit->HideBanner();
    }
}

void AdsManager::DestroyBanner() {
    State().bannerStatus = false;
    Message::LogWarning(Tag::SDK, "DestroyBanner, Status = false");
    for (const auto& network : State().adNetworks) {
        BannerAdUnit* unit = nullptr;
        if (network->IsInitialized() && network->TryGetAdType<BannerAdUnit>(unit)) unit->DestroyBanner();
    }
}

void AdsManager::RepositionBanner(BannerPosition newPosition) {
    for (const auto& network : State().adNetworks) {
        BannerAdUnit* unit = nullptr;
        if (network->TryGetAdType<BannerAdUnit>(unit)) unit->RepositionBanner(newPosition);
    }
}

void AdsManager::ShowMRec() {
    AdsState& s = State();
    s.mrecStatus = true;
    Message::Log(Tag::SDK, fmt::format("MRecStatus = {}", Flag(true)));
    // Same steps as ShowBanner, on a status of its own. The formats choose independently, so a
    // banner from one network and a medium rectangle from the other can be visible together.
    MRecAdUnit* shown = FirstReady<MRecAdUnit>([](MRecAdUnit& u) { return u.HasMRec(); });
    if (!shown) return;
    for (const auto& network : s.adNetworks) {
        MRecAdUnit* unit = nullptr;
        if (network->TryGetAdType<MRecAdUnit>(unit) && unit != shown) unit->HideMRec();
    }
    shown->ShowMRec();
}

void AdsManager::HideMRec() {
    State().mrecStatus = false;
    Message::LogWarning(Tag::SDK, "MRecStatus, Status = false");
    for (const auto& network : State().adNetworks) {
        MRecAdUnit* unit = nullptr;
        if (network->IsInitialized() && network->TryGetAdType<MRecAdUnit>(unit)) unit->HideMRec();
    }
}

void AdsManager::DestroyMRec() {
    State().mrecStatus = false;
    Message::LogWarning(Tag::SDK, "DestroyMRec, Status = false");
    for (const auto& network : State().adNetworks) {
        MRecAdUnit* unit = nullptr;
        if (network->IsInitialized() && network->TryGetAdType<MRecAdUnit>(unit)) unit->DestroyMRec();
    }
}

void AdsManager::RepositionMRec(MRecPosition newPosition) {
    for (const auto& network : State().adNetworks) {
        MRecAdUnit* unit = nullptr;
        if (network->TryGetAdType<MRecAdUnit>(unit)) unit->RepositionMRec(newPosition);
    }
}

void AdsManager::SetBannersPosition(const BannerInfo& bannerInfo) {
    // One BannerInfo serves both formats. Networks that have not started are included, since the
    // build calls this before starting them.
    for (const auto& network : State().adNetworks) {
        if (BannerAdUnit* banner = network->GetAdType2<BannerAdUnit>()) banner->SetBannerPosition(bannerInfo);
        if (MRecAdUnit* mrec = network->GetAdType2<MRecAdUnit>()) mrec->SetMRecPosition(bannerInfo);
    }
}

void AdsManager::HideAllBanners() {
    AdsState& s = State();
    // Both statuses must be copied before the hides, because HideBanner and HideMRec clear them;
    // copied afterwards they would read false and nothing would come back.
    s.bannerWasActive = s.bannerStatus;
    s.mrecWasActive = s.mrecStatus;
    if (s.bannerWasActive) HideBanner();
    if (s.mrecWasActive) HideMRec();
}

void AdsManager::ResumeAllBanners() {
    AdsState& s = State();
    // Goes through the full show, which sets the status to true again and picks the network
    // afresh, so the banner may return from another network than before.
    if (s.bannerWasActive) ShowBanner();
    if (s.mrecWasActive) ShowMRec();
}

}  // namespace Monetization::Runtime::Ads
