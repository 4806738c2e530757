#pragma once
#include <string>

#include "engine/json_fields.h"
#include "platform/adjust.h"

namespace Monetization::Runtime::Analytics {

// "Configurations/AppMetricaSettings". The API key is the app's own credential: it stays in the asset and
// is handed only to the SDK.
struct AppMetricaConfiguration {
    std::string ApiKey;
    bool Logs = false;
    bool CrashReporting = true;
    bool NativeCrashReporting = true;
    bool SessionsAutoTracking = true;
    int SessionTimeout = 10;  // seconds

    template <class V>
    void Fields(V& v) {
        v("ApiKey", ApiKey);
        v("Logs", Logs);
        v("CrashReporting", CrashReporting);
        v("NativeCrashReporting", NativeCrashReporting);
        v("SessionsAutoTracking", SessionsAutoTracking);
        v("SessionTimeout", SessionTimeout, engine::InRange(0, 86400));
    }
};

// "Configurations/AdjustToken". The app token, like the AppMetrica key, goes to the SDK only.
struct AdjustConfiguration {
    std::string AppToken;
    platform::AdjustEnvironment Environment = platform::AdjustEnvironment::Sandbox;
    platform::AdjustLogLevel LogLevel = platform::AdjustLogLevel::Info;

    template <class V>
    void Fields(V& v) {
        v("AppToken", AppToken);
        v("Environment", Environment);
        v("LogLevel", LogLevel);
    }
};

}  // namespace Monetization::Runtime::Analytics
