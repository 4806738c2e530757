#pragma once
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ad_event.h"
#include "platform/admob_app_state.h"
#include "platform/device_profile.h"

// The simulated Google Mobile Ads (AdMob) SDK. Loads hand back ad objects owned by the caller; banner views
// are created by the caller. Behaviour comes from the device profile's `admob` section as it stands when a
// call is made (`device` lines take effect at once): `latency` for the start; `loadLatency`, `fill`,
// `adSeconds`, `rewardEarned`, `revenueMicros` for the ads; the fault fields (`rewardAfterClose`,
// `rewardTwice`, `displayFails`, `closeLostInBackground`, `overlappingLoads`, `eventDelay`) make it misbehave
// as the real SDK does in the field, each time with a `fault` trace record.
//
// Load completions and ad events are raised on the SDK's own thread ("AdMob"), on the virtual clock, unless
// SetRaiseAdEventsOnMainThread(true) is in force, in which case they arrive through the main thread's queue
// at the start of a later frame. Every call and event is an `ad` trace record
// {network: "AdMob", format, op, unit[, placement]} plus the op's own fields.
//
// A full-screen ad is a screen of its own above the game with a countdown and a close button bound to
// `AdClose` (platform/ad_screen.h); while it is up the app has lost focus but stays in the foreground, so the
// app-state notifier (admob_app_state.h) stays silent. Banner views are drawn at their positions while shown
// and loaded.
//
// Every call may be made from any thread.
namespace platform::admob {

inline constexpr std::string_view kNetworkName = "AdMob";
// Seconds between two loads of a loaded banner view (the refresh the ad unit is set to).
inline constexpr double kBannerRefreshSeconds = 60.0;

// Error codes as the SDK numbers them.
enum class ErrorCode : int {
    InternalError = 0,
    InvalidRequest = 1,
    NetworkError = 2,
    NoFill = 3,
    AdAlreadyUsed = 19,  // show of an ad that was shown or destroyed
    FullScreenAdAlreadyShowing = 21,
};

struct AdError {
    ErrorCode code = ErrorCode::InternalError;
    std::string message;
    std::string domain = "com.google.android.gms.ads";
};
using LoadAdError = AdError;

// The SDK's positions; the numbering is the SDK's own.
enum class AdPosition : int {
    Custom = -1,
    Top = 0,
    Bottom = 1,
    TopLeft = 2,
    TopRight = 3,
    BottomLeft = 4,
    BottomRight = 5,
    Center = 6,
};
std::string_view ToString(AdPosition position);  // "Top", ...

// A banner size in dp. The anchored adaptive size has the height the SDK picks for the width.
class AdSize {
  public:
    enum class Type { Standard, AnchoredAdaptive };
    static constexpr int FullWidth = -1;

    AdSize(int width, int height) : width_(width), height_(height) {}
    static AdSize Banner() { return {320, 50}; }
    static AdSize MediumRectangle() { return {300, 250}; }
    // Height: 15.625 % of the width, kept within 50 and 90 dp.
    static AdSize GetCurrentOrientationAnchoredAdaptiveBannerAdSizeWithWidth(int width);

    int Width() const { return width_; }
    int Height() const { return height_; }
    Type AdType() const { return type_; }
    bool operator==(const AdSize&) const = default;

  private:
    int width_ = 0;
    int height_ = 0;
    Type type_ = Type::Standard;
};
// "320x50", "300x250", "AnchoredAdaptive 360x56".
std::string ToString(const AdSize& size);

// What one load asks for. Extras travel with the request ("npa" = "1" asks for non-personalised ads).
class AdRequest {
  public:
    AdRequest() = default;
    AdRequest& AddExtra(std::string key, std::string value) {
        extras[std::move(key)] = std::move(value);
        return *this;
    }
    AdRequest& AddKeyword(std::string keyword) {
        keywords.push_back(std::move(keyword));
        return *this;
    }
    std::map<std::string, std::string, std::less<>> extras;
    std::vector<std::string> keywords;
};

enum class TagForChildDirectedTreatment : int { Unspecified = -1, False = 0, True = 1 };
enum class TagForUnderAgeOfConsent : int { Unspecified = -1, False = 0, True = 1 };

// Applies to every later request.
struct RequestConfiguration {
    TagForChildDirectedTreatment tagForChildDirectedTreatment = TagForChildDirectedTreatment::Unspecified;
    TagForUnderAgeOfConsent tagForUnderAgeOfConsent = TagForUnderAgeOfConsent::Unspecified;
    std::vector<std::string> testDeviceIds;  // hashed device ids (ump::HashedDeviceId) or "EMULATOR"
    std::string maxAdContentRating;
};

// The state of one adapter as initialisation reports it.
struct AdapterStatus {
    enum class State { NotReady, Ready };
    State initializationState = State::Ready;
    std::string description;
    int latencyMillis = 0;
};
class InitializationStatus {
  public:
    // By adapter class name.
    std::map<std::string, AdapterStatus> getAdapterStatusMap() const { return adapters; }
    std::map<std::string, AdapterStatus> adapters;
};

// What an impression earned.
struct AdValue {
    enum class PrecisionType : int { Unknown = 0, Estimated = 1, PublisherProvided = 2, Precise = 3 };
    PrecisionType Precision = PrecisionType::Unknown;
    std::int64_t Value = 0;  // micros of the currency (profile `revenueMicros`)
    std::string CurrencyCode = "USD";
};

struct Reward {
    std::string Type;
    double Amount = 0;
};

struct ResponseInfo {
    std::string responseId;
    std::string mediationAdapterClassName;
};

class MobileAds {
  public:
    MobileAds() = delete;
    // Starts the SDK once per process; `onInitialized` runs `latency` seconds later (on the SDK thread, or on
    // the main thread with main-thread events on). Later calls get the same status after the same latency.
    // Loads also work before it has answered. Trace: op "initialize" (no format), op "initialized".
    static void Initialize(std::function<void(const InitializationStatus&)> onInitialized);
    static bool IsInitialized();
    // Trace op "request-configuration" with the tags and the count of test device ids.
    static void SetRequestConfiguration(RequestConfiguration configuration);
    static RequestConfiguration GetRequestConfiguration();
    // iOS only; kept and traced, no effect on this phone.
    static void SetiOSAppPauseOnBackground(bool pause);
    static bool IOSAppPauseOnBackground();
    // Main-thread delivery of load completions and ad events; off until switched on.
    static void SetRaiseAdEventsOnMainThread(bool value);
    static bool RaiseAdEventsOnMainThread();
    // Whether ads served to this phone are test ads (its hashed id or "EMULATOR" in the test device ids).
    static bool IsTestDevice();
    // The screen width in dp, for the adaptive banner.
    static int GetDeviceSafeWidth();
};

// One loaded full-screen ad. Shown at most once. Destroy() silences its events and removes it from the
// screen if it is up (no closed event then).
//
// Show: trace "show" (AdMob shows take no placement). The screen opens at once (called off the main thread:
// at the start of the next frame): OnAdFullScreenContentOpened ("displayed"), OnAdImpressionRecorded,
// OnAdPaid ("paid", `micros`); it closes by itself after `adSeconds` or at a tap on AdClose: the
// earned-reward callback of a rewarded ad first ("reward", only when `rewardEarned` and the time ran out),
// then OnAdFullScreenContentClosed
// ("hidden"). A second show, a show after Destroy or while another full-screen ad is up:
// OnAdFullScreenContentFailed ("display-failed").
class FullScreenAd : public std::enable_shared_from_this<FullScreenAd> {
  public:
    FullScreenAd(const FullScreenAd&) = delete;
    FullScreenAd& operator=(const FullScreenAd&) = delete;
    virtual ~FullScreenAd();

    // Loaded, not yet shown, not destroyed.
    bool CanShowAd() const;
    // Trace "destroy". Takes the ad off the screen when it is up; no event comes after.
    void Destroy();
    const std::string& AdUnitId() const { return unitId_; }
    AdFormat Format() const { return format_; }
    ResponseInfo GetResponseInfo() const;

    AdEvent<AdValue> OnAdPaid;
    AdEvent<> OnAdImpressionRecorded;
    AdEvent<> OnAdClicked;
    AdEvent<> OnAdFullScreenContentOpened;
    AdEvent<> OnAdFullScreenContentClosed;
    AdEvent<AdError> OnAdFullScreenContentFailed;

    struct Token {};
    FullScreenAd(Token, AdFormat format, std::string unitId, std::uint64_t serial);

  protected:
    void ShowAd(std::function<void(const Reward&)> onUserEarnedReward);

  private:
    friend struct FullScreenAdAccess;
    AdFormat format_;
    std::string unitId_;
    std::uint64_t serial_;
    mutable std::mutex mutex_;
    bool used_ = false;
    bool destroyed_ = false;
    std::uint64_t screen_ = 0;  // the open screen, 0 when none
};

// Load: trace "load" with the request's `npa` extra when given; after `loadLatency` the fill rule decides
// and the completion gets an ad ("loaded") or an error ("load-failed", `code`, `message`). An empty unit id
// fails with InvalidRequest, a load made while the phone is offline with NetworkError (no fill drawn).
class InterstitialAd final : public FullScreenAd {
  public:
    using LoadCallback =
        std::function<void(std::shared_ptr<InterstitialAd> ad, std::optional<LoadAdError> error)>;
    static void Load(std::string_view adUnitId, const AdRequest& request, LoadCallback onLoaded);
    void Show();
    using FullScreenAd::FullScreenAd;
};

class RewardedAd final : public FullScreenAd {
  public:
    using LoadCallback =
        std::function<void(std::shared_ptr<RewardedAd> ad, std::optional<LoadAdError> error)>;
    static void Load(std::string_view adUnitId, const AdRequest& request, LoadCallback onLoaded);
    // `onUserEarnedReward` runs (on the event thread) before the closed event when the reward is earned.
    void Show(std::function<void(const Reward&)> onUserEarnedReward);
    using FullScreenAd::FullScreenAd;
};

class AppOpenAd final : public FullScreenAd {
  public:
    using LoadCallback = std::function<void(std::shared_ptr<AppOpenAd> ad, std::optional<LoadAdError> error)>;
    static void Load(std::string_view adUnitId, const AdRequest& request, LoadCallback onLoaded);
    void Show();
    using FullScreenAd::FullScreenAd;
};

// The events of one banner view. Handlers may destroy the view; the SDK keeps the events alive while it
// raises them.
struct BannerViewEvents {
    AdEvent<> OnBannerAdLoaded;
    AdEvent<LoadAdError> OnBannerAdLoadFailed;
    AdEvent<AdValue> OnAdPaid;
    AdEvent<> OnAdClicked;
    AdEvent<> OnAdImpressionRecorded;
    AdEvent<> OnAdFullScreenContentOpened;
    AdEvent<> OnAdFullScreenContentClosed;
};

// A banner or medium-rectangle view. Nothing is drawn until a load succeeds; a loaded view is shown unless
// Hide() was called (the SDK's own behaviour), and once loaded it refreshes kBannerRefreshSeconds after each
// answer while it exists: each refresh is a load with OnBannerAdLoaded / OnBannerAdLoadFailed. A failed
// refresh keeps the last ad on the view. An ad pays (OnAdImpressionRecorded, OnAdPaid) once, when it is first
// on screen: at its load when the view is shown, else at the next Show. Format: MRec for the medium-rectangle
// size, Banner otherwise. Trace: "create" (`size`, `position`), "load", "loaded", "load-failed", "paid"
// (`micros`), "show", "hide", "position", "destroy"; a tap on the drawn view raises OnAdClicked ("click").
// After Destroy every call is ignored and no event comes. Destroying the object destroys the view.
class BannerView {
  public:
    BannerView(std::string_view adUnitId, AdSize size, AdPosition position);
    ~BannerView();
    BannerView(const BannerView&) = delete;
    BannerView& operator=(const BannerView&) = delete;

    // Trace "load" (`npa` when the request carries it); the answer comes after `loadLatency`. A load while
    // one is in flight replaces it.
    void LoadAd(const AdRequest& request);
    void Show();
    void Hide();
    void Destroy();
    void SetPosition(AdPosition position);
    const std::string& AdUnitId() const { return unitId_; }
    AdSize GetAdSize() const { return size_; }
    AdFormat Format() const;
    // Screen pixels the view takes (its dp size scaled to the screen).
    float GetHeightInPixels() const;
    float GetWidthInPixels() const;
    bool IsDestroyed() const;
    // Drawn now: shown, loaded, not destroyed (main thread).
    bool IsVisible() const;
    AdPosition Position() const;
    ResponseInfo GetResponseInfo() const;

  private:
    std::string unitId_;
    AdSize size_;
    std::uint64_t id_ = 0;  // the SDK's record of this view
    std::shared_ptr<BannerViewEvents> events_;

  public:
    AdEvent<>& OnBannerAdLoaded;
    AdEvent<LoadAdError>& OnBannerAdLoadFailed;
    AdEvent<AdValue>& OnAdPaid;
    AdEvent<>& OnAdClicked;
    AdEvent<>& OnAdImpressionRecorded;
    AdEvent<>& OnAdFullScreenContentOpened;
    AdEvent<>& OnAdFullScreenContentClosed;
};

// A full-screen ad of either network is on screen (main thread); one is shown at a time.
bool IsFullScreenAdShowing();

}  // namespace platform::admob
