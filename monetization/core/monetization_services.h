#pragma once
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "monetization/ads/ad_format.h"
#include "monetization/core/thread_dispatcher.h"
#include "monetization/services/analytics_manager.h"
#include "monetization/services/remote_config_manager.h"

namespace Monetization::Runtime {

// The layer's static entry point for game code and scene-bound components. Each operation forwards to the
// manager that owns it; only Analytics builds something of its own (nested parameters from a flat list).
// Main thread, except Dispatcher::Add.
class MonetizationServices {
public:
    MonetizationServices() = delete;

    class Ads {
      public:
        Ads() = delete;
        static void ShowBanner();
        static void HideBanner();
        static void DestroyBanner();
        static void ShowMRec();
        static void HideMRec();
        static void DestroyMRec();
        static void RepositionBanner(Runtime::Ads::BannerPosition newPosition);
        static void RepositionMRec(Runtime::Ads::MRecPosition newPosition);
        // The interstitial pause has elapsed and a network has one ready.
        static bool HasInterstitial();
        // `onAdClose` (may be empty) runs when the shown interstitial closes; not at all when none is shown.
        static void ShowInterstitial(std::string_view placementName, Utilities::Action onAdClose = {});
        static void ExtendInterstitialTime();
        static void ResetInterstitialTime();
        static bool HasRewarded();
        // Callback first: it runs only when the reward is earned.
        static void ShowRewarded(Utilities::Action onRewarded, std::string_view placementName);
        static void ExtendAppOpenTime();
    };

    class Analytics {
      public:
        Analytics() = delete;
        static void SendEvent(std::string_view eventName);
        // Null parameters: as SendEvent(eventName).
        static void SendEvent(std::string_view eventName,
                              const Runtime::Analytics::EventParameters& parameters);
        // One element: {p0: ""}. More: every element but the last a key one level deeper, the last the
        // innermost string value ([a, b, c] gives {a: {b: "c"}}). The text of each element is kept as it is,
        // quotes and backslashes included. An empty list sends nothing.
        static void SendAppMetricaEvent(std::string_view eventName, std::span<const std::string> parameters);
        // The nested parameters of two or more elements, as SendAppMetricaEvent sends them.
        static Runtime::Analytics::EventParameters GetJsonFromParams(std::span<const std::string> data);
    };

    class Dispatcher {
      public:
        Dispatcher() = delete;
        // Any thread; runs on the main thread during the next frame.
        static void Add(Utilities::Action action);
    };

    class Internet {
      public:
        Internet() = delete;
        // True unless the device reports no network reachability.
        static bool IsAvaialble();
        // Offline: the no-internet panel; online: nothing.
        static void ShowPanelIfRequired();
    };

    class Remote {
      public:
        Remote() = delete;
        using HandlerId = RemoteConfig::RemoteConfigManager::HandlerId;
        // OnFetchComplete add and remove.
        static HandlerId AddOnFetchComplete(std::function<void()> handler);
        static void RemoveOnFetchComplete(HandlerId id);
        static void AddOrUpdateValue(std::string_view key, RemoteConfig::LocalValue value);
        template <RemoteConfig::RemoteValueType T>
        static T GetRemoteValue(std::string_view key) {
            return RemoteConfig::RemoteConfigManager::GetRemoteValue<T>(key).Value;
        }
    };

    class SDK {
      public:
        SDK() = delete;
        // OnPolicyAccepted add and remove. After the policy has been accepted the handler runs at once and 0
        // is returned.
        static std::uint64_t AddOnPolicyAccepted(std::function<void()> handler);
        static void RemoveOnPolicyAccepted(std::uint64_t id);
        // The start-up sequence, for hosts that do not start the layer themselves; once per process.
        static void Initialize();
        // Extends the app-open pause, then opens the privacy policy.
        static void VisitPrivacyPolicy();
    };
};

}  // namespace Monetization::Runtime
