/*
 * Looks up a network's unit id by ad format and reads the ad settings from their asset, starting
 * from an object with default values that the loader fills in.
 */
#include "monetization/ads/ad_units_configuration.h"

#include "monetization/core/load_configuration.h"
#include "monetization/core/monetization_configurations_path.h"

namespace Monetization::Runtime::Ads {

bool AdNetworkInfo::TryGetAdUnitInfo(AdFormat type, AdUnitIdInfo& info) const {
    for (const AdUnitIdInfo& entry : AdUnitsInfo) {
        if (entry.AdType == type) {
            info = entry;
            return true;
        }
    }
    // Overwrites whatever the caller passed in, so an id left from an earlier lookup cannot be
    // taken for this format's.
    info = AdUnitIdInfo{};
    return false;
}

AdUnitsConfiguration AdUnitsConfiguration::Load() {
    AdUnitsConfiguration config;
    Configurations::LoadConfiguration(Configurations::MonetizationConfigurationsPath::AdUnits, config,
                                      Logger::Tag::SDK, "Ad units");
    return config;
}

}  // namespace Monetization::Runtime::Ads
