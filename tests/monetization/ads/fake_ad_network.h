#pragma once
// Fake ad networks for the ads manager's tests: each unit behaves as the adapters do towards the manager
// (closes, rewards and loads come back through the main-thread dispatcher; app-open units hide and resume the
// banners; banner units re-enter ShowBanner / ShowMRec when they load) and writes what the manager asks of it
// to a shared journal, "<network> <what>", so a test can read the order of calls across both networks.
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "monetization/ads/ad_network_controller.h"
#include "monetization/ads/ad_unit.h"
#include "monetization/ads/ads_manager.h"
#include "monetization/ads/i_ad_network_service.h"
#include "monetization/core/delayed_action_manager.h"
#include "monetization/core/thread_dispatcher.h"

namespace shiftrace::testing::ads {

using namespace Monetization::Runtime::Ads;
using Monetization::Runtime::Utilities::Action;
using Monetization::Runtime::Utilities::ThreadDispatcher;

using Journal = std::vector<std::string>;

class FakeNetworkService final : public IAdNetworkService {
public:
    void Initialize(std::string_view appID, Action onInitialized) override {
        appId = appID;
        callback = std::move(onInitialized);
        ++starts;
    }
    // The SDK reports ready from its own thread while the main thread waits, as the simulated SDKs do.
    void ReportReady() const {
        std::thread([cb = callback] { cb(); }).join();
    }
    std::string appId;
    Action callback;
    int starts = 0;
};

struct FakeUnitBase {
    Journal* journal = nullptr;
    std::string network;
    void Note(const std::string& what) const { journal->push_back(network + " " + what); }
};

class FakeInterstitial final : public IntersitialAdUnit, public FakeUnitBase {
public:
    void Initialize(const std::string& id) override {
        adUnitId = id;
        LoadInterstitial();
    }
    void LoadInterstitial() override { ++loads; }
    void ShowInterstitial(std::string_view placement, Action onClosed) override {
        placementName = placement;
        onAdClosed = std::move(onClosed);
        ready = false;
        Note("interstitial show " + placementName);
    }
    bool HasInterstitial(bool doRequest) override {
        if (IsAdUnitEmpty()) return false;
        if (!ready && doRequest) LoadInterstitial();
        return ready;
    }
    // The ad closes: the unit asks for the next one, then calls back.
    void Close() {
        ThreadDispatcher::Enqueue([this] {
            LoadInterstitial();
            if (onAdClosed) onAdClosed();
        });
    }
    bool ready = false;
    int loads = 0;
};

class FakeRewarded final : public RewardedAdUnit, public FakeUnitBase {
public:
    void Initialize(const std::string& id) override {
        adUnitId = id;
        LoadRewarded();
    }
    void LoadRewarded() override { ++loads; }
    void ShowRewarded(std::string_view placement, Action onRewardedCallback) override {
        placementName = placement;
        onRewardComplete = std::move(onRewardedCallback);
        ready = false;
        Note("rewarded show " + placementName);
    }
    bool HasRewarded(bool doRequest) override {
        if (IsAdUnitEmpty()) return false;
        if (!ready && doRequest) LoadRewarded();
        return ready;
    }
    void Earn() {
        ThreadDispatcher::Enqueue([this] {
            if (onRewardComplete) onRewardComplete();
        });
    }
    // Nothing reaches the game on close.
    void Close() {
        ThreadDispatcher::Enqueue([this] { LoadRewarded(); });
    }
    bool ready = false;
    int loads = 0;
};

class FakeAppOpen final : public AppOpenAdUnit, public FakeUnitBase {
public:
    void Initialize(const std::string& id) override {
        adUnitId = id;
        LoadAppOpen();
    }
    void LoadAppOpen() override {
        if (!isAppOpenVisible) ++loads;
    }
    void ShowAppOpen(std::string_view placement) override {
        placementName = placement;
        AdsManager::HideAllBanners();
        isAppOpenVisible = true;
        ready = false;
        Note("appopen show " + placementName);
    }
    bool HasAppOpen(bool doRequest) override {
        if (IsAdUnitEmpty() || isAppOpenVisible) return false;
        if (!ready && doRequest) LoadAppOpen();
        return ready;
    }
    // An ad has loaded; armed, the unit shows it at once and disarms every network's unit.
    void Loaded() {
        ready = true;
        ThreadDispatcher::Enqueue([this] {
            if (!showAppOpenOnLoad) return;
            AdsManager::ShowAppOpenOnLoad(false);
            AdsManager::ExtendAppOpenTime();
            ShowAppOpen("on_first_load");
        });
    }
    void Close() {
        ThreadDispatcher::Enqueue([this] {
            AdsManager::ResumeAllBanners();
            isAppOpenVisible = false;
            LoadAppOpen();
        });
    }
    bool ready = false;
    int loads = 0;
};

class FakeBanner final : public BannerAdUnit, public FakeUnitBase {
public:
    void Initialize(const std::string& id) override {
        adUnitId = id;
        LoadBanner();
    }
    void LoadBanner() override {
        if (isLoading) return;
        isLoading = true;
        ++loads;
    }
    bool HasBanner() override {
        if (!hasBanner) LoadBanner();
        return hasBanner;
    }
    void ShowBanner() override {
        _isBannerActive = true;
        Note("banner show");
    }
    void HideBanner() override {
        _isBannerActive = false;
        Note("banner hide");
    }
    void DestroyBanner() override {
        Note("banner destroy");
        HideBanner();
    }
    bool IsBannerActive() override { return _isBannerActive; }
    void RepositionBanner(BannerPosition newPosition) override { bannerInfo.BannerPosition = newPosition; }
    void Loaded() {
        ThreadDispatcher::Enqueue([this] {
            isLoading = false;
            hasBanner = true;
            if (AdsManager::BannerStatus())
                AdsManager::ShowBanner();
            else
                HideBanner();
        });
    }
    // Hidden at once; the manager is asked again 3 s later while the banner is still wanted.
    void Failed() {
        ThreadDispatcher::Enqueue([this] {
            isLoading = hasBanner = false;
            HideBanner();
            Monetization::Runtime::Utilities::DelayedActionManager::Add(
                [] {
                    if (AdsManager::BannerStatus()) AdsManager::ShowBanner();
                },
                3.0f);
        });
    }
    int loads = 0;
};

class FakeMRec final : public MRecAdUnit, public FakeUnitBase {
public:
    void Initialize(const std::string& id) override {
        adUnitId = id;
        LoadMRec();
    }
    bool HasMRec() override {
        if (!hasMrec) LoadMRec();
        return hasMrec;
    }
    void ShowMRec() override {
        visible = true;
        Note("mrec show");
    }
    void HideMRec() override {
        visible = false;
        Note("mrec hide");
    }
    void LoadMRec() override {
        if (isLoading) return;
        isLoading = true;
        ++loads;
    }
    void DestroyMRec() override {
        Note("mrec destroy");
        HideMRec();
    }
    void RepositionMRec(MRecPosition newPosition) override { bannerInfo.MrecPosition = newPosition; }
    void Loaded() {
        ThreadDispatcher::Enqueue([this] {
            isLoading = false;
            hasMrec = true;
            if (AdsManager::MRecStatus())
                AdsManager::ShowMRec();
            else
                HideMRec();
        });
    }
    bool visible = false;
    int loads = 0;
};

// One fake network with one unit of each kind, in the order the manager builds them.
struct FakeNetwork {
    FakeNetworkService* service = nullptr;
    FakeInterstitial* interstitial = nullptr;
    FakeRewarded* rewarded = nullptr;
    FakeAppOpen* appOpen = nullptr;
    FakeBanner* banner = nullptr;
    FakeMRec* mrec = nullptr;
    AdNetworkInfo info;  // what the manager built it with

    std::unique_ptr<AdNetworkController> Build(const std::string& name, const AdNetworkInfo& ids,
                                               Journal& journal) {
        info = ids;
        std::vector<std::unique_ptr<AdUnit>> units;
        auto add = [&](auto unit) {
            unit->journal = &journal;
            unit->network = name;
            auto* raw = unit.get();
            units.push_back(std::move(unit));
            return raw;
        };
        interstitial = add(std::make_unique<FakeInterstitial>());
        rewarded = add(std::make_unique<FakeRewarded>());
        appOpen = add(std::make_unique<FakeAppOpen>());
        banner = add(std::make_unique<FakeBanner>());
        mrec = add(std::make_unique<FakeMRec>());
        auto network = std::make_unique<FakeNetworkService>();
        service = network.get();
        return std::make_unique<AdNetworkController>(std::move(units), std::move(network), ids);
    }
};

// Installs a factory that builds `max` and `admob` as the two networks of the current process.
inline void UseFakeNetworks(FakeNetwork& max, FakeNetwork& admob, Journal& journal) {
    AdsManager::SetNetworkFactory(
        [&max, &admob, &journal](const AdNetworkInfo& applovin, const AdNetworkInfo& admobIds) {
            std::vector<std::unique_ptr<AdNetworkController>> networks;
            networks.push_back(max.Build("max", applovin, journal));
            networks.push_back(admob.Build("admob", admobIds, journal));
            return networks;
        });
}

}  // namespace shiftrace::testing::ads
