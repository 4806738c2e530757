#pragma once
#include <string>

// AdFormat, AdFormatName and AdPlatforms live with the revenue record, which analytics reads without the ads.
#include "monetization/services/ad_revenue_info.h"

namespace Monetization::Runtime::Ads {

enum class BannerPosition : int {
    Top = 0,
    TopLeft = 1,
    TopRight = 2,
    Bottom = 3,
    BottomLeft = 4,
    BottomRight = 5,
    Center = 6
};

enum class MRecPosition : int {
    Top = 0,
    TopLeft = 1,
    TopRight = 2,
    Bottom = 3,
    BottomLeft = 4,
    BottomRight = 5,
    Center = 6,
    CenterLeft = 7,
    CenterRight = 8,
};

// Adaptive: full-width adaptive banner; Simple_320x50: the standard 320 x 50 banner.
enum class BannerSize : int { Adaptive = 0, Simple_320x50 = 1 };

// Enumerator names ("TopLeft", "Simple_320x50"), as log lines write them; the number in decimal for a value
// outside the enumeration.
std::string BannerPositionName(BannerPosition position);
std::string MRecPositionName(MRecPosition position);
std::string BannerSizeName(BannerSize size);

}  // namespace Monetization::Runtime::Ads
