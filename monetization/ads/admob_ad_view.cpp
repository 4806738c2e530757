/*
 * Runs the life of one AdMob ad view for two unit kinds, with their differences read from a format
 * table. A demand through Has starts a load; Load replaces the view, wires its events and requests
 * an ad. The answer comes back through OnMainThread to OnLoaded or OnLoadFailed, which settle the
 * loading and loaded flags. A loaded ad is then shown or hidden according to what the game wants
 * at that moment.
 */
#include "monetization/ads/admob_ad_view.h"

#include <fmt/format.h>

#include "monetization/ads/admob_shared.h"
#include "monetization/ads/ads_manager.h"
#include "monetization/core/message.h"
#include "monetization/core/monetization_constants.h"

namespace Monetization::Runtime::Ads {

namespace {
using AdmobShared::OnMainThread;
using Logger::Message;
using Logger::Tag;
using platform::admob::AdValue;
using platform::admob::BannerView;
using platform::admob::LoadAdError;
}  // namespace

template <class Unit>
bool AdmobAdView<Unit>::Has() {
    if (this->*format_.hasAd) return View() != nullptr;
    // The answer stays false even when this starts a load, because the result arrives later
    // through OnLoaded. During a load, repeated calls end at Load's warning and leave the view
    // alone.
    Load();
    return false;
}

template <class Unit>
void AdmobAdView<Unit>::Load() {
    if (this->isLoading) {
        Message::LogWarning(Tag::Admob, fmt::format("{} is already loading", format_.name));
        return;
    }
    const platform::admob::AdSize size = format_.size(*this);
    DestroyView();
    std::unique_ptr<BannerView>& bannerView = View();
    bannerView = std::make_unique<BannerView>(this->adUnitId, size, format_.position(*this));
    // The two load handlers keep a copy of this number. If view 1 is replaced by view 2 before its
    // answer arrives, the late event carries 1 while viewSerial_ is 2, and it is dropped.
    const std::uint64_t view = ++viewSerial_;
    std::weak_ptr<char> life = life_;
    bannerView->OnBannerAdLoadFailed +=
        [this, life, view](const LoadAdError&) { OnMainThread(life, [this, view] { OnLoadFailed(view); }); };
    bannerView->OnBannerAdLoaded +=
        [this, life, view] { OnMainThread(life, [this, view] { OnLoaded(view); }); };
    bannerView->OnAdClicked += [life] { OnMainThread(life, [] { AdsManager::ExtendAppOpenTime(); }); };
    bannerView->OnAdPaid += [this, life](const AdValue& value) {
        OnMainThread(life, [this, value] {
            AdmobShared::ReportRevenue(this->AdType(), this->adUnitId, value, "none");
        });
    };
    bannerView->LoadAd(Utilities::MonetizationConstants::CreateAdRequest());
    Message::Log(Tag::Admob, format_.loadingLine(*this));
    this->isLoading = true;
}

template <class Unit>
void AdmobAdView<Unit>::Show() {
    if (View()) View()->Show();
    SetActive(true);
    Message::Log(Tag::Admob, fmt::format("{} is showing", format_.name));
}

template <class Unit>
void AdmobAdView<Unit>::Hide() {
    SetActive(false);
    if (View()) View()->Hide();
    Message::Log(Tag::Admob, fmt::format("{} is hidden", format_.name));
}

template <class Unit>
void AdmobAdView<Unit>::Destroy() {
    DestroyView();
    this->*format_.hasAd = false;
    SetActive(false);
    // A load in flight went with the view; without this the next demand would wait for it for good.
    this->isLoading = false;
    Message::Log(Tag::Admob, fmt::format("{} is destroyed", format_.name));
}

template <class Unit>
void AdmobAdView<Unit>::Reposition(platform::admob::AdPosition position) {
    // Without a view nothing is lost: the units store the new position first, and the next Load
    // reads it through format_.position.
    if (View()) View()->SetPosition(position);
}

template <class Unit>
void AdmobAdView<Unit>::DestroyView() {
    std::unique_ptr<BannerView>& view = View();
    if (!view) return;
    view->Destroy();
    view.reset();
}

template <class Unit>
void AdmobAdView<Unit>::SetActive(bool value) {
    // A format without a shown flag has a null member pointer here, which must not be
    // dereferenced.
    if (format_.active) this->*format_.active = value;
}

template <class Unit>
void AdmobAdView<Unit>::OnLoaded(std::uint64_t view) {
    // The serial alone does not cover Destroy: only Load advances it, so after a plain Destroy it
    // still matches and the null view rejects the late event.
    if (view != viewSerial_ || !View()) return;
    this->isLoading = false;
    this->*format_.hasAd = true;
    SetActive(true);
    Message::Log(Tag::Admob, fmt::format("{} ad loaded", format_.name));
    // AppLovin's view still wins when it is loaded.
    if (format_.wanted())
        format_.showWanted();
    else
        Hide();
}

template <class Unit>
void AdmobAdView<Unit>::OnLoadFailed(std::uint64_t view) {
    if (view != viewSerial_ || !View()) return;
    this->isLoading = false;
    this->*format_.hasAd = false;
    SetActive(false);
    Message::LogError(Tag::Admob, fmt::format("{} failed to load.", format_.name));
}

// The member definitions are in this source, so each unit kind needs its instantiation here,
// matching the extern template lines in the header.
template class AdmobAdView<BannerAdUnit>;
template class AdmobAdView<MRecAdUnit>;

}  // namespace Monetization::Runtime::Ads
