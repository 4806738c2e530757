/*
 * Reads the start-up settings into a default-constructed struct; a failed load is written to the
 * console as an error and the caller still gets the struct.
 */
#include "monetization/core/sdk_configuration.h"

#include "engine/resources.h"
#include "engine/runtime.h"
#include "monetization/core/monetization_configurations_path.h"

namespace Monetization::Runtime::Configurations {

SDKConfiguration SDKConfiguration::Load() {
    SDKConfiguration config;
    auto& rt = engine::Runtime::Current();
    if (auto result = rt.resources().LoadInto(MonetizationConfigurationsPath::SDK, config); !result)
        rt.console().Write(engine::LogLevel::Error, result.error);
    return config;
}

}  // namespace Monetization::Runtime::Configurations
