#pragma once

namespace Monetization::Runtime {

// What a screen shows of the banner ads. SqaureBanner is the medium rectangle.
enum class BannerType : int { NONE = 0, SimpleBanner = 1, SqaureBanner = 2, Both = 3 };

}  // namespace Monetization::Runtime
