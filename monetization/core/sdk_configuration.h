#pragma once
#include "engine/json_fields.h"

namespace Monetization::Runtime::Configurations {

// Start-up settings, "Configurations/SDKConfiguration".
struct SDKConfiguration {
    // True: the layer starts itself after the first scene has loaded; false: the game calls SDK.Initialize().
    bool AutoInitialize = true;

    template <class V>
    void Fields(V& v) {
        v("AutoInitialize", AutoInitialize);
    }

    // Reads the asset from the current process's resources; a missing or bad asset keeps the defaults (the
    // resources write one console error).
    static SDKConfiguration Load();
};

}  // namespace Monetization::Runtime::Configurations
