#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "platform/ad_event.h"
#include "platform/device_profile.h"

// The simulated AppLovin MAX SDK. Ads live in the SDK and are addressed by unit id; every format has one set
// of global events (MaxSdkCallbacks), raised for whichever unit they concern. Behaviour comes from the device
// profile's `applovin` section as it stands when a call is made (`device` lines take effect at once):
// `initialize`, `successful`, `latency`, `country` for the start; `loadLatency`, `fill`, `adSeconds`,
// `rewardEarned`, `revenue` for the ads; the fault fields (`rewardAfterClose`, `rewardTwice`, `displayFails`,
// `closeLostInBackground`, `overlappingLoads`, `eventDelay`, `refreshAfterStop`) make it misbehave as the
// real SDK does in the field, each time with a `fault` trace record.
//
// Events are raised on the SDK's own thread ("AppLovin"), on the virtual clock, unless main-thread delivery
// is on (SetInvokeEventsOnMainThread(true), the SDK's default), in which case they arrive through the main
// thread's queue at the start of a later frame. Every call and event is an `ad` trace record
// {network: "AppLovin", format, op, unit[, placement]} plus the op's own fields (named with each call).
// Consent flags are `consent` records {service: "AppLovin", hasUserConsent | doNotSell}.
//
// A full-screen ad is a screen of its own above the game with a countdown and a close button bound to
// `AdClose` (platform/ad_screen.h); while it is up the app has lost focus but stays in the foreground.
// Banners and medium rectangles are drawn at their positions while shown and loaded.
//
// Every call may be made from any thread.
namespace platform::applovin {

inline constexpr std::string_view kNetworkName = "AppLovin";
// The network name ads served by the simulated SDK report (AdInfo::networkName).
inline constexpr std::string_view kServingNetworkName = "AppLovin";
// Seconds between two loads of a banner or medium rectangle while its auto-refresh is on.
inline constexpr double kAdViewRefreshSeconds = 30.0;
// Banner sizes in dp: the standard phone banner and the full-width adaptive one (height for the width).
inline constexpr float kBannerWidthDp = 320, kBannerHeightDp = 50;
inline constexpr float kMRecWidthDp = 300, kMRecHeightDp = 250;

// Error codes as the SDK numbers them.
enum class ErrorCode : int {
    Unspecified = -1,
    NoFill = 204,
    NetworkError = -1000,
    NotInitialized = -5001,
    AdNotReady = -24,
    FullscreenAdAlreadyShowing = -23,
};

// The SDK's ad-view positions; the numbering is the SDK's own.
enum class AdViewPosition : int {
    TopLeft = 0,
    TopCenter = 1,
    TopRight = 2,
    Centered = 3,
    CenterLeft = 4,
    CenterRight = 5,
    BottomLeft = 6,
    BottomCenter = 7,
    BottomRight = 8,
};
std::string_view ToString(AdViewPosition position);  // "TopCenter", ...

// What the SDK-initialised event carries.
struct SdkConfiguration {
    bool isSuccessfullyInitialized = false;
    std::string countryCode;  // empty when the country could not be found
};

// The served ad an event concerns.
struct AdInfo {
    std::string adUnitIdentifier;
    AdFormat adFormat = AdFormat::Interstitial;
    std::string networkName;         // the demand source (kServingNetworkName)
    std::string placement;           // as given at show; empty for loads and ad views
    double revenue = 0;              // dollars of this impression (profile `revenue`); 0 outside paid events
    std::string revenuePrecision;    // "exact" in paid events
    std::string creativeIdentifier;  // changes with every load
};

struct ErrorInfo {
    ErrorCode code = ErrorCode::Unspecified;
    std::string message;
};

struct Reward {
    std::string label;
    int amount = 0;
};

// Events of one full-screen format, global for every unit of it. Handler arguments: unit id, then the rest.
struct FullScreenEvents {
    AdEvent<std::string, AdInfo> OnAdLoadedEvent;
    AdEvent<std::string, ErrorInfo> OnAdLoadFailedEvent;
    AdEvent<std::string, AdInfo> OnAdDisplayedEvent;
    AdEvent<std::string, ErrorInfo, AdInfo> OnAdDisplayFailedEvent;
    AdEvent<std::string, AdInfo> OnAdClickedEvent;
    AdEvent<std::string, AdInfo> OnAdHiddenEvent;
    AdEvent<std::string, AdInfo> OnAdRevenuePaidEvent;
};

struct RewardedEvents : FullScreenEvents {
    // Raised before OnAdHiddenEvent when the ad was watched to its end and the profile grants the reward.
    AdEvent<std::string, Reward, AdInfo> OnAdReceivedRewardEvent;
};

// Events of the banner or the medium rectangle. Loaded and paid come again with every refresh.
struct AdViewEvents {
    AdEvent<std::string, AdInfo> OnAdLoadedEvent;
    AdEvent<std::string, ErrorInfo> OnAdLoadFailedEvent;
    AdEvent<std::string, AdInfo> OnAdClickedEvent;
    AdEvent<std::string, AdInfo> OnAdRevenuePaidEvent;
};

// The SDK's events for the current process. Subscriptions last for the process.
class MaxSdkCallbacks {
  public:
    MaxSdkCallbacks() = delete;
    static AdEvent<SdkConfiguration>& OnSdkInitializedEvent();
    static FullScreenEvents& Interstitial();
    static RewardedEvents& Rewarded();
    static FullScreenEvents& AppOpen();
    static AdViewEvents& Banner();
    static AdViewEvents& MRec();
};

class MaxSdk {
  public:
    MaxSdk() = delete;

    // ---- start ----

    // Starts the SDK once per process (later calls only trace). With `initialize` true, OnSdkInitializedEvent
    // comes `latency` seconds later with `successful` and `country`; with it false the SDK never reports.
    // Loads before a successful start fail with NotInitialized. Trace: op "initialize" (no format), then
    // op "initialized" with `successful` and `country`.
    static void InitializeSdk();
    // The SDK has reported a successful start.
    static bool IsInitialized();
    // Main-thread delivery of events; on until switched off (trace op "main-thread-events", `value`).
    static void SetInvokeEventsOnMainThread(bool value);
    static bool InvokeEventsOnMainThread();
    // Ads served to a listed advertising id are marked as test ads (trace op "test-devices", `ids` count).
    static void SetTestDeviceAdvertisingIdentifiers(std::vector<std::string> advertisingIdentifiers);
    static std::vector<std::string> TestDeviceAdvertisingIdentifiers();
    // Whether this phone's advertising id is a registered test device.
    static bool IsTestDevice();
    // Trace op "verbose-logging", `value`.
    static void SetVerboseLogging(bool enabled);
    static bool IsVerboseLoggingEnabled();

    // ---- privacy ----  (each a `consent` record)
    static void SetHasUserConsent(bool hasUserConsent);
    static bool HasUserConsent();  // false until set
    static bool IsUserConsentSet();
    static void SetDoNotSell(bool doNotSell);
    static bool IsDoNotSell();  // false until set
    static bool IsDoNotSellSet();

    // ---- full-screen ads ----
    // Load: trace "load"; after `loadLatency` the fill rule decides: OnAdLoadedEvent (trace "loaded") or
    // OnAdLoadFailedEvent (trace "load-failed", `code`, `message`); made offline it fails with NetworkError.
    // A load while one is in flight or an ad is ready is ignored (trace "load" with `ignored`), except that
    // with `overlappingLoads` a load in flight does not stop the next, which answers after half the latency.
    // An empty unit id is refused (traced, no event). Show: trace "show" with `placement`; a ready ad appears
    // at once (called off the main thread: at the start of the next frame): OnAdDisplayedEvent
    // ("displayed") then OnAdRevenuePaidEvent ("paid", `revenue`); it closes by itself after `adSeconds`
    // (rewarded: OnAdReceivedRewardEvent, "reward", when `rewardEarned`) or at a tap on AdClose, then
    // OnAdHiddenEvent ("hidden"). With nothing ready, or another full-screen ad up: OnAdDisplayFailedEvent
    // ("display-failed"). A shown ad is used up: IsReady turns false at show.
    static void LoadInterstitial(std::string_view adUnitId);
    static bool IsInterstitialReady(std::string_view adUnitId);
    static void ShowInterstitial(std::string_view adUnitId, std::string_view placement = {},
                                 std::string_view customData = {});
    static void LoadRewardedAd(std::string_view adUnitId);
    static bool IsRewardedAdReady(std::string_view adUnitId);
    static void ShowRewardedAd(std::string_view adUnitId, std::string_view placement = {},
                               std::string_view customData = {});
    static void LoadAppOpenAd(std::string_view adUnitId);
    static bool IsAppOpenAdReady(std::string_view adUnitId);
    static void ShowAppOpenAd(std::string_view adUnitId, std::string_view placement = {},
                              std::string_view customData = {});

    // ---- banner ----
    // Create: trace "create" with `position`; the view starts hidden and loads at once (like Load). A second
    // create of a unit that exists is ignored (traced with `ignored`). Width: `width` in dp ("width");
    // without one the banner is 320 x 50 dp, or full screen width with the adaptive height when the extra
    // parameter "adaptive_banner" is "true" ("extra", `key`, `value`). Auto-refresh ("auto-refresh",
    // `enabled`) is on from create: a new load kAdViewRefreshSeconds after the last one ended; each success
    // raises loaded, each failure load-failed (the last ad stays on the view). An ad pays (paid, `revenue`)
    // once, when it is first on screen: at its load when the view is shown, else at the next Show. Load: one
    // load now unless one is in flight. Show / Hide: "show" / "hide"; a shown view is drawn while it has an
    // ad. Position: "position" with `position`. Destroy: "destroy"; the unit can be created again. Calls on a
    // unit that was not created are traced with `ignored`. A tap on a drawn view raises the clicked event
    // ("click").
    static void CreateBanner(std::string_view adUnitId, AdViewPosition position);
    static void SetBannerWidth(std::string_view adUnitId, float widthDp);
    static void SetBannerExtraParameter(std::string_view adUnitId, std::string_view key,
                                        std::string_view value);
    static void StartBannerAutoRefresh(std::string_view adUnitId);
    static void StopBannerAutoRefresh(std::string_view adUnitId);
    static void LoadBanner(std::string_view adUnitId);
    static void ShowBanner(std::string_view adUnitId);
    static void HideBanner(std::string_view adUnitId);
    static void UpdateBannerPosition(std::string_view adUnitId, AdViewPosition position);
    static void DestroyBanner(std::string_view adUnitId);

    // ---- medium rectangle (300 x 250 dp), the same rules as the banner ----
    static void CreateMRec(std::string_view adUnitId, AdViewPosition position);
    static void StartMRecAutoRefresh(std::string_view adUnitId);
    static void StopMRecAutoRefresh(std::string_view adUnitId);
    static void LoadMRec(std::string_view adUnitId);
    static void ShowMRec(std::string_view adUnitId);
    static void HideMRec(std::string_view adUnitId);
    static void UpdateMRecPosition(std::string_view adUnitId, AdViewPosition position);
    static void DestroyMRec(std::string_view adUnitId);

    // ---- state, for tests and tools (main thread) ----
    struct AdViewState {
        bool created = false;
        bool shown = false;    // Show called and not hidden since
        bool hasAd = false;    // a load has succeeded
        bool visible = false;  // drawn now: shown and has an ad
        bool autoRefresh = false;
        bool loading = false;
        AdViewPosition position = AdViewPosition::BottomCenter;
        float widthDp = 0, heightDp = 0;  // the size it is drawn at
        int loads = 0;                    // successful loads so far
    };
    static AdViewState BannerState(std::string_view adUnitId);
    static AdViewState MRecState(std::string_view adUnitId);
    // A full-screen ad of either network is on screen (main thread); one is shown at a time.
    static bool IsFullScreenAdShowing();
};

}  // namespace platform::applovin
