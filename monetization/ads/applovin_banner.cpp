#include "monetization/ads/applovin_banner.h"

#include <fmt/format.h>

#include "monetization/ads/ads_manager.h"
#include "monetization/ads/applovin_shared.h"
#include "monetization/core/delayed_action_manager.h"
#include "monetization/core/message.h"

namespace Monetization::Runtime::Ads {

namespace {
using ApplovinShared::OnMainThread;
using Logger::Message;
using Logger::Tag;
using platform::applovin::AdInfo;
using platform::applovin::ErrorInfo;
using platform::applovin::MaxSdk;
using platform::applovin::MaxSdkCallbacks;

constexpr float kSimpleBannerWidthDp = 320;
}  // namespace

std::string_view ToString(ApplovinBanner::AutoRefresh value) {
    switch (value) {
        case ApplovinBanner::AutoRefresh::NotSet:
            return "NotSet";
        case ApplovinBanner::AutoRefresh::Enabled:
            return "Enabled";
        case ApplovinBanner::AutoRefresh::Disabled:
            return "Disabled";
    }
    return "NotSet";
}

void ApplovinBanner::Initialize(const std::string& id) {
    adUnitId = id;
    ListenEvents();
    CreateBanner();
}

void ApplovinBanner::ListenEvents() {
    if (listening_) return;
    listening_ = true;
    std::weak_ptr<char> life = life_;
    auto& events = MaxSdkCallbacks::Banner();
    events.OnAdLoadedEvent +=
        [this, life](const std::string&, const AdInfo&) { OnMainThread(life, [this] { OnLoaded(); }); };
    events.OnAdLoadFailedEvent += [this, life](const std::string&, const ErrorInfo& error) {
        OnMainThread(life, [this, message = error.message] { OnLoadFailed(message); });
    };
    events.OnAdClickedEvent += [life](const std::string&, const AdInfo&) {
        OnMainThread(life, [] { AdsManager::ExtendAppOpenTime(); });
    };
    events.OnAdRevenuePaidEvent += [this, life](const std::string&, const AdInfo& info) {
        OnMainThread(life, [this, info] { ApplovinShared::ReportRevenue(AdType(), info, "adaptive"); });
    };
}

void ApplovinBanner::CreateBanner() {
    MaxSdk::CreateBanner(adUnitId, ApplovinShared::MapBannerPosition(bannerInfo.BannerPosition));
    if (bannerInfo.bannerSize == BannerSize::Simple_320x50) {
        MaxSdk::SetBannerWidth(adUnitId, kSimpleBannerWidthDp);
    } else if (bannerInfo.bannerSize == BannerSize::Adaptive) {
        MaxSdk::SetBannerExtraParameter(adUnitId, "adaptive_banner", "true");
    }
    SetBannerAutoRefreshStatus(AutoRefresh::Enabled);
    Message::Log(Tag::Applovin, fmt::format("BANNER IS CREATED & LOADING, SIZE : {}, Position : {}",
                                            BannerSizeName(bannerInfo.bannerSize),
                                            BannerPositionName(bannerInfo.BannerPosition)));
    isLoading = true;
}

void ApplovinBanner::SetBannerAutoRefreshStatus(AutoRefresh value) {
    if (refreshStatus != AutoRefresh::NotSet && refreshStatus == value) return;
    refreshStatus = value;
    Message::LogWarning(Tag::Applovin, "BANNER REFRESH : " + std::string(ToString(value)));
    if (value == AutoRefresh::Enabled)
        MaxSdk::StartBannerAutoRefresh(adUnitId);
    else
        MaxSdk::StopBannerAutoRefresh(adUnitId);
}

void ApplovinBanner::LoadBanner() {
    if (isLoading) {
        Message::LogWarning(Tag::Applovin, "BANNER IS ALREADY LOADING");
        return;
    }
    isLoading = true;
    Message::LogWarning(Tag::Applovin, "BANNER IS LOADING");
    MaxSdk::LoadBanner(adUnitId);
}

bool ApplovinBanner::HasBanner() {
    if (!hasBanner) LoadBanner();
    return hasBanner;
}

void ApplovinBanner::ShowBanner() {
    Message::Log(Tag::Applovin, "BANNER IS SHOWING");
    _isBannerActive = true;
    MaxSdk::ShowBanner(adUnitId);
}

void ApplovinBanner::HideBanner() {
    Message::Log(Tag::Applovin, "BANNER IS HIDDEN");
    _isBannerActive = false;
    MaxSdk::HideBanner(adUnitId);
}

void ApplovinBanner::DestroyBanner() {
    Message::Log(Tag::Applovin, "BANNER IS DESTROYED");
    HideBanner();
}

void ApplovinBanner::RepositionBanner(BannerPosition newPosition) {
    bannerInfo.BannerPosition = newPosition;
    MaxSdk::UpdateBannerPosition(adUnitId, ApplovinShared::MapBannerPosition(newPosition));
}

void ApplovinBanner::OnLoaded() {
    isLoading = false;
    hasBanner = true;
    Message::Log(Tag::Applovin, "BANNER IS LOADED");
    SetBannerAutoRefreshStatus(AutoRefresh::Enabled);
    // The ads manager shows this banner (the first network's) and hides the other network's.
    if (AdsManager::BannerStatus())
        AdsManager::ShowBanner();
    else
        HideBanner();
}

void ApplovinBanner::OnLoadFailed(const std::string& message) {
    isLoading = false;
    hasBanner = false;
    _isBannerActive = false;
    SetBannerAutoRefreshStatus(AutoRefresh::Disabled);
    HideBanner();
    Message::LogError(Tag::Applovin, "BANNER FAILED TO LOAD : " + message);
    Utilities::DelayedActionManager::Add(
        [] {
            if (AdsManager::BannerStatus()) AdsManager::ShowBanner();
        },
        kRetryDelay, "Retry MAX banner");
}

}  // namespace Monetization::Runtime::Ads
