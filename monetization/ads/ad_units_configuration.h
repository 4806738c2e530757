#pragma once
#include <string>
#include <vector>

#include "monetization/ads/ad_format.h"

namespace Monetization::Runtime::Ads {

// Size and positions every banner and medium-rectangle unit gets at network start.
struct BannerInfo {
    BannerSize bannerSize = BannerSize::Adaptive;
    Ads::BannerPosition BannerPosition = Ads::BannerPosition::Top;
    Ads::MRecPosition MrecPosition = Ads::MRecPosition::Top;

    template <class V>
    void Fields(V& v) {
        v("bannerSize", bannerSize);
        v("BannerPosition", BannerPosition);
        v("MrecPosition", MrecPosition);
    }
};

// One unit id of a network, keyed by its format.
struct AdUnitIdInfo {
    AdFormat AdType = AdFormat::Interstitial;
    std::string AdUnitId;

    template <class V>
    void Fields(V& v) {
        v("AdType", AdType);
        v("AdUnitId", AdUnitId);
    }
};

// A network's app key and unit ids, held as the network's own text.
struct AdNetworkInfo {
    std::string AppKey;
    std::vector<AdUnitIdInfo> AdUnitsInfo;

    // The first entry of `type` (its id may be empty): true with it; false with an empty entry otherwise.
    bool TryGetAdUnitInfo(AdFormat type, AdUnitIdInfo& info) const;

    template <class V>
    void Fields(V& v) {
        v("AppKey", AppKey);
        v("AdUnitsInfo", AdUnitsInfo);
    }
};

// "Configurations/AdUnitsSettings".
struct AdUnitsConfiguration {
    // Show an app-open ad as soon as one has loaded (the ads manager adds consent and first-launch rules).
    bool ShowAppopenOnLoad = true;
    // AdMob's sample units replace Admob, and the device is registered as an AppLovin test device.
    bool TestAds = false;
    BannerInfo BannerSettings;
    AdNetworkInfo Applovin;
    AdNetworkInfo Admob;

    template <class V>
    void Fields(V& v) {
        v("ShowAppopenOnLoad", ShowAppopenOnLoad);
        v("TestAds", TestAds);
        v("BannerSettings", BannerSettings);
        v("Applovin", Applovin);
        v("Admob", Admob);
    }

    // Reads the asset from the current process's resources. A missing or bad asset is logged under SDK and
    // the fields it could not give keep their defaults (no unit ids: no ads).
    static AdUnitsConfiguration Load();
};

}  // namespace Monetization::Runtime::Ads
