/*
 * Runs the life of one AppLovin ad view, written once as a template and steered by the function
 * and member pointers of its format. Initialize subscribes to the SDK events and creates the view;
 * OnLoaded or OnLoadFailed then records the result in the loading and has-ad flags, which Load and
 * Has consult. A loaded view does not show itself directly: it goes through the ads manager when
 * the format is wanted and hides otherwise.
 */
#include "monetization/ads/applovin_ad_view.h"

#include <fmt/format.h>

#include "monetization/ads/ads_manager.h"
#include "monetization/core/delayed_action_manager.h"
#include "monetization/core/message.h"

namespace Monetization::Runtime::Ads {

namespace {
using ApplovinShared::OnMainThread;
using Logger::Message;
using Logger::Tag;
using platform::applovin::ErrorInfo;
}  // namespace

std::string_view ToString(ApplovinAutoRefresh value) {
    switch (value) {
        case ApplovinAutoRefresh::NotSet:
            return "NotSet";
        case ApplovinAutoRefresh::Enabled:
            return "Enabled";
        case ApplovinAutoRefresh::Disabled:
            return "Disabled";
    }
    // Reached only by a value outside the three enumerators, since each case returns.
    return "NotSet";
}

template <class Unit>
void ApplovinAdView<Unit>::Initialize(const std::string& id) {
    this->adUnitId = id;
    // Must precede Create, which starts the first load; its result could otherwise arrive with
    // nobody listening.
    ListenEvents();
    Create();
}

template <class Unit>
void ApplovinAdView<Unit>::ListenEvents() {
    // Handlers are added only when Start() agrees, because a second set would handle each event
    // twice.
    if (!subscription_.Start()) return;
    std::weak_ptr<char> life = subscription_.life;
    auto& events = format_.events();
    OnMainThread(events.OnAdLoadedEvent, life, [this] { OnLoaded(); });
    events.OnAdLoadFailedEvent += [this, life](const std::string&, const ErrorInfo& error) {
        // Takes the message along by itself, as the error is only a reference lent for the
        // duration of the event.
        OnMainThread(life, [this, message = error.message] { OnLoadFailed(message); });
    };
    OnMainThread(events.OnAdClickedEvent, life, [] { AdsManager::ExtendAppOpenTime(); });
    ApplovinShared::ReportRevenueOf(events.OnAdRevenuePaidEvent, life, this->AdType(),
                                    [placement = format_.revenuePlacement] { return placement; });
}

template <class Unit>
void ApplovinAdView<Unit>::Create() {
    const std::string created = format_.create(*this);
    SetAutoRefreshStatus(AutoRefresh::Enabled);
    Message::Log(Tag::Applovin, created);
    // Makes Load refuse a second request while the one begun by the creation is still running.
    this->isLoading = true;
}

template <class Unit>
void ApplovinAdView<Unit>::SetAutoRefreshStatus(AutoRefresh value) {
    // Avoids repeated SDK calls: Create enables refresh, so the first OnLoaded asks for Enabled
    // again and stops here. After a failed load the status is Disabled, and the next OnLoaded
    // really switches refresh back on.
    if (refreshStatus != AutoRefresh::NotSet && refreshStatus == value) return;
    refreshStatus = value;
    Message::LogWarning(Tag::Applovin, fmt::format("{} REFRESH : {}", format_.name, ToString(value)));
    if (value == AutoRefresh::Enabled)
        format_.startAutoRefresh(this->adUnitId);
    else
        format_.stopAutoRefresh(this->adUnitId);
}

template <class Unit>
void ApplovinAdView<Unit>::Load() {
    if (this->isLoading) {
        Message::LogWarning(Tag::Applovin, fmt::format("{} IS ALREADY LOADING", format_.name));
        return;
    }
    this->isLoading = true;
    Message::LogWarning(Tag::Applovin, fmt::format("{} IS LOADING", format_.name));
    format_.load(this->adUnitId);
}

template <class Unit>
bool ApplovinAdView<Unit>::Has() {
    // Load only sends the request. The flag changes when OnLoaded or OnLoadFailed runs, so a call
    // that has to load normally still answers false.
    if (!(this->*format_.hasAd)) Load();
    return this->*format_.hasAd;
}

template <class Unit>
void ApplovinAdView<Unit>::Show() {
    Message::Log(Tag::Applovin, fmt::format("{} IS SHOWING", format_.name));
    SetActive(true);
    format_.show(this->adUnitId);
}

template <class Unit>
void ApplovinAdView<Unit>::Hide() {
    Message::Log(Tag::Applovin, fmt::format("{} IS HIDDEN", format_.name));
    SetActive(false);
    format_.hide(this->adUnitId);
}

template <class Unit>
void ApplovinAdView<Unit>::Destroy() {
    Message::Log(Tag::Applovin, fmt::format("{} IS DESTROYED", format_.name));
    Hide();
}

template <class Unit>
void ApplovinAdView<Unit>::SetActive(bool value) {
    if (format_.active) this->*format_.active = value;
}

template <class Unit>
void ApplovinAdView<Unit>::OnLoaded() {
    this->isLoading = false;
    this->*format_.hasAd = true;
    Message::Log(Tag::Applovin, fmt::format("{} IS LOADED", format_.name));
    SetAutoRefreshStatus(AutoRefresh::Enabled);
    // The ads manager shows this network's view (the first network's) and hides the other network's.
    if (format_.wanted())
        format_.showWanted();
    else
        Hide();
}

template <class Unit>
void ApplovinAdView<Unit>::OnLoadFailed(const std::string& message) {
    this->isLoading = false;
    this->*format_.hasAd = false;
    SetActive(false);
    SetAutoRefreshStatus(AutoRefresh::Disabled);
    Hide();
    Message::LogError(Tag::Applovin, fmt::format("{} FAILED TO LOAD : {}", format_.name, message));
    // Captures the two function pointers and not the view, so the action stays valid if the view
    // is gone by then. The wish is checked when the delay ends, so a format hidden meanwhile is
    // not brought back.
    Utilities::DelayedActionManager::Add(
        [wanted = format_.wanted, showWanted = format_.showWanted] {
            if (wanted()) showWanted();
        },
        kRetryDelay, format_.retryName);
}

// The member definitions live here, so another Unit type needs its own instantiation beside these
// two.
template class ApplovinAdView<BannerAdUnit>;
template class ApplovinAdView<MRecAdUnit>;

}  // namespace Monetization::Runtime::Ads
