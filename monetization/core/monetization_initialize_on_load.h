#pragma once
#include <string_view>

#include "engine/routine.h"

namespace engine {
class Runtime;
}

namespace Monetization::Runtime::Consent {
struct UMPResult;
}

namespace Monetization::Runtime {

// The monetization layer's start-up: counts the launch before the first scene, then (after it) creates the
// persistent host, registers the remote defaults, starts the Firebase check, passes the privacy gate, waits for
// connectivity and consent, and on the first consent result starts analytics and then ads.
class MonetizationInitializeOnLoad {
public:
    static constexpr std::string_view Version = "5.3.5";
    static constexpr std::string_view Release_Date = "December 15, 2025";

    MonetizationInitializeOnLoad() = delete;

    // Once per process, before the first scene loads.
    static void Activate();
    // Once per process, after the first scene has loaded: Initialize() when the SDK configuration says so.
    static void OnGameInitialized();
    // The start-up sequence; once per process (here or through the facade).
    static void Initialize();
    // Extends the app-open pause, then opens the privacy policy in the system browser.
    static void VisitPrivacyPolicy();

    static void OnAccepted();
    static void OnComplete(const Consent::UMPResult& result);

    // True once analytics (and ads) have been started in this process.
    static bool SDKsFlag();

private:
    static void InitializeRemoteConfig();
    static void LoadPrivacyPolicyPanel();
    static engine::Routine AcceptedRoutine();
};

// Hooks the start-up into a fresh process: registers the layer's panel templates, runs Activate() at once and
// OnGameInitialized() at the start of the first frame that finds a scene loaded. Call it before the first
// LoadScene (from the game's content registration).
void RegisterMonetizationStartup(engine::Runtime& rt);

}  // namespace Monetization::Runtime
