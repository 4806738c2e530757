/*
 * Turns ad placement and size values into text, with one switch per enum and no shared state. No
 * switch has a default, so a value matching no case leaves the switch and reaches the decimal
 * return after it.
 */
#include "monetization/ads/ad_format.h"

namespace Monetization::Runtime::Ads {

std::string BannerPositionName(BannerPosition position) {
    switch (position) {
        case BannerPosition::Top:
            return "Top";
        case BannerPosition::TopLeft:
            return "TopLeft";
        case BannerPosition::TopRight:
            return "TopRight";
        case BannerPosition::Bottom:
            return "Bottom";
        case BannerPosition::BottomLeft:
            return "BottomLeft";
        case BannerPosition::BottomRight:
            return "BottomRight";
        case BannerPosition::Center:
            return "Center";
    }
    // Reached only by a value cast from outside the enum: 7 gives "7" here, while the same number
    // in MRecPositionName is CenterLeft.
    return std::to_string(static_cast<int>(position));
}

// Kept separate from the banner version because this enum has two more positions, 7 and 8; a new
// enumerator needs its own case or it prints as a number.
std::string MRecPositionName(MRecPosition position) {
    switch (position) {
        case MRecPosition::Top:
            return "Top";
        case MRecPosition::TopLeft:
            return "TopLeft";
        case MRecPosition::TopRight:
            return "TopRight";
        case MRecPosition::Bottom:
            return "Bottom";
        case MRecPosition::BottomLeft:
            return "BottomLeft";
        case MRecPosition::BottomRight:
            return "BottomRight";
        case MRecPosition::Center:
            return "Center";
        case MRecPosition::CenterLeft:
            return "CenterLeft";
        case MRecPosition::CenterRight:
            return "CenterRight";
    }
    return std::to_string(static_cast<int>(position));
}

std::string BannerSizeName(BannerSize size) {
    switch (size) {
        case BannerSize::Adaptive:
            return "Adaptive";
        case BannerSize::Simple_320x50:
            return "Simple_320x50";
    }
    // A size of 2, for instance, matches neither case and comes out as "2".
    return std::to_string(static_cast<int>(size));
}

}  // namespace Monetization::Runtime::Ads
