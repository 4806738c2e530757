#include "monetization/ads/applovin_appopen.h"

#include "monetization/ads/ads_manager.h"
#include "monetization/ads/applovin_shared.h"
#include "monetization/core/message.h"

namespace Monetization::Runtime::Ads {

namespace {
using ApplovinShared::OnMainThread;
using Logger::Message;
using Logger::Tag;
using platform::applovin::AdInfo;
using platform::applovin::MaxSdk;
using platform::applovin::MaxSdkCallbacks;
}  // namespace

void ApplovinAppopen::Initialize(const std::string& id) {
    adUnitId = id;
    if (IsAdUnitEmpty()) return;
    ListenEvents();
    LoadAppOpen();
}

void ApplovinAppopen::ListenEvents() {
    if (listening_) return;
    listening_ = true;
    std::weak_ptr<char> life = life_;
    auto& events = MaxSdkCallbacks::AppOpen();
    events.OnAdLoadedEvent +=
        [this, life](const std::string&, const AdInfo&) { OnMainThread(life, [this] { OnLoaded(); }); };
    events.OnAdDisplayedEvent += [this, life](const std::string&, const AdInfo&) {
        OnMainThread(life, [this] { isAppOpenVisible = true; });
    };
    events.OnAdHiddenEvent +=
        [this, life](const std::string&, const AdInfo&) { OnMainThread(life, [this] { OnHidden(); }); };
    events.OnAdRevenuePaidEvent += [this, life](const std::string&, const AdInfo& info) {
        OnMainThread(life, [this, info] { ApplovinShared::ReportRevenue(AdType(), info, placementName); });
    };
}

void ApplovinAppopen::LoadAppOpen() {
    if (!IsAdUnitEmpty() && !isAppOpenVisible) MaxSdk::LoadAppOpenAd(adUnitId);
}

bool ApplovinAppopen::HasAppOpen(bool doRequest) {
    if (IsAdUnitEmpty() || isAppOpenVisible) return false;
    const bool ready = MaxSdk::IsAppOpenAdReady(adUnitId);
    if (!ready && doRequest) LoadAppOpen();
    return ready;
}

void ApplovinAppopen::ShowAppOpen(std::string_view placement) {
    placementName = std::string(placement);
    AdsManager::HideAllBanners();
    MaxSdk::ShowAppOpenAd(adUnitId, placementName);
    Message::Log(Tag::Applovin, "Appopen Showed: " + placementName);
}

void ApplovinAppopen::OnLoaded() {
    if (!showAppOpenOnLoad) return;
    // Disarms every network's app-open unit, this one included, so only one ad shows on load.
    AdsManager::ShowAppOpenOnLoad(false);
    AdsManager::ExtendAppOpenTime();
    ShowAppOpen("on_first_load");
}

void ApplovinAppopen::OnHidden() {
    Message::Log(Tag::Applovin, "Appopen Closed");
    AdsManager::ResumeAllBanners();
    isAppOpenVisible = false;
    LoadAppOpen();
}

}  // namespace Monetization::Runtime::Ads
