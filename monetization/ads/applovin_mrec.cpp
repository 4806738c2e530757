#include "monetization/ads/applovin_mrec.h"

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
}  // namespace

std::string_view ToString(ApplovinMRec::AutoRefresh value) {
    switch (value) {
        case ApplovinMRec::AutoRefresh::NotSet:
            return "NotSet";
        case ApplovinMRec::AutoRefresh::Enabled:
            return "Enabled";
        case ApplovinMRec::AutoRefresh::Disabled:
            return "Disabled";
    }
    return "NotSet";
}

void ApplovinMRec::Initialize(const std::string& id) {
    adUnitId = id;
    ListenEvents();
    CreateMRec();
}

void ApplovinMRec::ListenEvents() {
    if (listening_) return;
    listening_ = true;
    std::weak_ptr<char> life = life_;
    auto& events = MaxSdkCallbacks::MRec();
    events.OnAdLoadedEvent +=
        [this, life](const std::string&, const AdInfo&) { OnMainThread(life, [this] { OnLoaded(); }); };
    events.OnAdLoadFailedEvent += [this, life](const std::string&, const ErrorInfo& error) {
        OnMainThread(life, [this, message = error.message] { OnLoadFailed(message); });
    };
    events.OnAdClickedEvent += [life](const std::string&, const AdInfo&) {
        OnMainThread(life, [] { AdsManager::ExtendAppOpenTime(); });
    };
    events.OnAdRevenuePaidEvent += [this, life](const std::string&, const AdInfo& info) {
        OnMainThread(life, [this, info] { ApplovinShared::ReportRevenue(AdType(), info, "none"); });
    };
}

void ApplovinMRec::CreateMRec() {
    MaxSdk::CreateMRec(adUnitId, ApplovinShared::MapMRecPosition(bannerInfo.MrecPosition));
    SetMRecAutoRefreshStatus(AutoRefresh::Enabled);
    Message::Log(Tag::Applovin, "MRec IS CREATED & LOADING");
    isLoading = true;
}

void ApplovinMRec::SetMRecAutoRefreshStatus(AutoRefresh value) {
    if (refreshStatus != AutoRefresh::NotSet && refreshStatus == value) return;
    refreshStatus = value;
    Message::LogWarning(Tag::Applovin, "MRec REFRESH : " + std::string(ToString(value)));
    if (value == AutoRefresh::Enabled)
        MaxSdk::StartMRecAutoRefresh(adUnitId);
    else
        MaxSdk::StopMRecAutoRefresh(adUnitId);
}

void ApplovinMRec::LoadMRec() {
    if (isLoading) {
        Message::LogWarning(Tag::Applovin, "MRec IS ALREADY LOADING");
        return;
    }
    isLoading = true;
    Message::LogWarning(Tag::Applovin, "MRec IS LOADING");
    MaxSdk::LoadMRec(adUnitId);
}

bool ApplovinMRec::HasMRec() {
    if (!hasMrec) LoadMRec();
    return hasMrec;
}

void ApplovinMRec::ShowMRec() {
    Message::Log(Tag::Applovin, "MRec IS SHOWING");
    MaxSdk::ShowMRec(adUnitId);
}

void ApplovinMRec::HideMRec() {
    Message::Log(Tag::Applovin, "MRec IS HIDDEN");
    MaxSdk::HideMRec(adUnitId);
}

void ApplovinMRec::DestroyMRec() {
    Message::Log(Tag::Applovin, "MRec IS DESTROYED");
    HideMRec();
}

void ApplovinMRec::RepositionMRec(MRecPosition newPosition) {
    bannerInfo.MrecPosition = newPosition;
    MaxSdk::UpdateMRecPosition(adUnitId, ApplovinShared::MapMRecPosition(newPosition));
}

void ApplovinMRec::OnLoaded() {
    isLoading = false;
    hasMrec = true;
    Message::Log(Tag::Applovin, "MRec IS LOADED");
    SetMRecAutoRefreshStatus(AutoRefresh::Enabled);
    if (AdsManager::MRecStatus())
        AdsManager::ShowMRec();
    else
        HideMRec();
}

void ApplovinMRec::OnLoadFailed(const std::string& message) {
    isLoading = false;
    hasMrec = false;
    SetMRecAutoRefreshStatus(AutoRefresh::Disabled);
    HideMRec();
    Message::LogError(Tag::Applovin, "MRec FAILED TO LOAD : " + message);
    Utilities::DelayedActionManager::Add(
        [] {
            if (AdsManager::MRecStatus()) AdsManager::ShowMRec();
        },
        kRetryDelay, "Retry MAX MRec");
}

}  // namespace Monetization::Runtime::Ads
