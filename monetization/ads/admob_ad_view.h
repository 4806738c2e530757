#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "monetization/ads/ad_unit.h"
#include "platform/admob.h"

namespace Monetization::Runtime::Ads {

// What one AdMob ad-view format brings to AdmobAdView: its view's size and position, its texts and its
// unit's flags.
template <class Unit>
struct AdmobViewFormat {
    std::string_view name;  // the log lines' subject: "Banner", "MRec"
    bool Unit::*hasAd;      // the unit's "an ad is loaded" flag
    bool Unit::*active;     // the unit's "shown" flag; null where the format keeps none
    platform::admob::AdSize (*size)(const Unit& unit);
    platform::admob::AdPosition (*position)(const Unit& unit);
    // The log line once a load has started.
    std::string (*loadingLine)(const Unit& unit);
    // Whether the game still wants the format shown, and the ads manager's show of it.
    bool (*wanted)();
    void (*showWanted)();
};

// An AdMob banner view (banner, medium rectangle). Loads on the first demand (Has), then keeps its view and
// shows or hides it as asked; a failed load or a destroy makes the next demand build a new view. No retry of
// its own. SDK events reach it on the main thread only.
template <class Unit>
class AdmobAdView : public Unit {
public:
    explicit AdmobAdView(const AdmobViewFormat<Unit>& format) : format_(format) {}

    void Initialize(const std::string& id) override { this->adUnitId = id; }

protected:
    // The unit's current view (its public member).
    virtual std::unique_ptr<platform::admob::BannerView>& View() = 0;

    bool Has();
    void Load();
    void Show();
    void Hide();
    void Destroy();
    void Reposition(platform::admob::AdPosition position);

private:
    void DestroyView();
    void OnLoaded(std::uint64_t view);
    void OnLoadFailed(std::uint64_t view);
    void SetActive(bool value);

    const AdmobViewFormat<Unit>& format_;
    // Numbers the views, so that an event of a view destroyed meanwhile is not taken for the current one's.
    std::uint64_t viewSerial_ = 0;
    std::shared_ptr<char> life_ = std::make_shared<char>(0);
};

extern template class AdmobAdView<BannerAdUnit>;
extern template class AdmobAdView<MRecAdUnit>;

}  // namespace Monetization::Runtime::Ads
