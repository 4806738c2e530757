#pragma once
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "engine/trace.h"
#include "platform/device_profile.h"

namespace engine {
class Runtime;
}

namespace platform {
struct SimulatedDevice;
class SdkThread;
}  // namespace platform

// What the simulated ad SDKs put on the phone's screen, and the pieces both SDKs share: their `ad` trace
// records and their fill decisions.
//
// A full-screen ad is a screen of its own in the persistent scene, above every game canvas and panel: the
// network's name, the format, a sample creative, a countdown and a close button bound to `AdClose`. It
// closes by itself when its time is up (the countdown stands still while the app is in the background) or
// at a tap on the button. While one is up the phone's game activity is covered: it loses focus but the app
// stays in the foreground (Phone::SetActivityCovered). One full-screen ad at a time, whichever network.
//
// An ad view (banner, medium rectangle) is a box of its size in dp at one of nine screen anchors, above the
// game and below full-screen ads; a tap on it is a click.
namespace platform::ads {

inline constexpr std::string_view kCloseHandler = "AdClose";
inline constexpr std::string_view kClickHandler = "AdClick";
inline constexpr int kAdViewSortingOrder = 31200;
inline constexpr int kFullScreenSortingOrder = 31500;
// The width of the phone's screen in dp; ad views are laid out in dp scaled to the screen's width.
inline constexpr float kScreenWidthDp = 360;

// ---- shared by both SDKs ----

// {network, format, op, unit} ready for more fields.
engine::TraceFields AdFields(std::string_view network, AdFormat format, std::string_view op,
                             std::string_view unit);
// {network, op}: a record of the SDK itself (start, settings).
engine::TraceFields SdkFields(std::string_view network, std::string_view op);
// Whether anyone listens (skip building fields when not).
bool Tracing();
void EmitAd(engine::TraceFields fields);
// One load's fill under `rule`, from the process's seeded fill source. Any thread.
bool DecideFill(FillRule& rule);
// Whether the calling thread is the engine's main thread.
bool OnMainThread();
// Runs `fn` now on the main thread, else posts it to the main thread's queue.
void RunOnMain(std::function<void()> fn);
// Screen pixels per dp.
float PixelsPerDp();
// {network, op, value}: one of the SDK's switches set.
void EmitSetting(std::string_view network, std::string_view op, bool value);

// An error's `code` and `message` fields, for either SDK's error type.
template <class Error>
void AddError(engine::TraceFields& f, const Error& error) {
    f["code"] = static_cast<int>(error.code);
    f["message"] = error.message;
}

// What each simulated SDK keeps for one process: the engine it serves, its own thread, the mutex over its
// state and where its events are raised. Written from callers' threads and the SDK thread; the hub runs one
// at a time, the mutex makes the hand-over explicit. Never held while events are raised or the engine is
// called. Made on the main thread.
struct SdkState {
    SdkState(std::string_view threadName, bool eventsOnMainThread);

    // On the SDK thread: raise now, or hand to the main thread's queue when main-thread events are on.
    void Deliver(std::function<void()> raise);

    // `field`, a member of this state, read or written under the mutex.
    template <class T>
    T Read(const T& field) {
        std::lock_guard lock(mutex);
        return field;
    }
    template <class T, class V>
    void Write(T& field, V&& value) {
        std::lock_guard lock(mutex);
        field = std::forward<V>(value);
    }

    engine::Runtime& rt;
    SimulatedDevice& device;
    SdkThread& thread;

    std::mutex mutex;
    bool mainThreadEvents;
    std::uint64_t serial = 0;
};

// ---- full-screen ads ----

struct FullScreenAd {
    std::string network;
    AdFormat format = AdFormat::Interstitial;
    std::string unit;
    double seconds = 5;
    bool testAd = false;
    std::uint64_t creative = 0;
    // The system takes the ad away while the app is in the background and its close is never reported (a
    // `fault` record): the screen goes without `onClosed`.
    bool closeLostInBackground = false;
};

// Any thread. Takes the one full-screen slot for a show that opens shortly; false when an ad is up or a show
// already holds the slot.
bool ReserveFullScreen();
// Any thread. Gives a reservation back unused.
void ReleaseFullScreen();
// Main thread. Opens the screen on the reservation. `onClosed` runs on the main thread when it closes by
// itself (`timeUp` true) or at a tap on AdClose (false). Returns an id for Dismiss.
std::uint64_t OpenFullScreen(FullScreenAd screenAd, std::function<void(bool timeUp)> onClosed);
// Main thread. Takes the screen away without calling its `onClosed` (the ad was destroyed).
void DismissFullScreen(std::uint64_t id);
// Main thread.
bool FullScreenOpen();

// ---- ad views ----

enum class Anchor {
    TopLeft,
    TopCenter,
    TopRight,
    CenterLeft,
    Center,
    CenterRight,
    BottomLeft,
    BottomCenter,
    BottomRight
};

struct AdViewLook {
    std::string network;
    AdFormat format = AdFormat::Banner;
    float widthDp = 320, heightDp = 50;
    Anchor anchor = Anchor::BottomCenter;
    bool visible = false;
    bool testAd = false;
    std::uint64_t creative = 0;
};

// Main thread. A view drawn as `look` says; `onClick` runs on the main thread at a tap on it.
std::uint64_t CreateAdView(const AdViewLook& look, std::function<void()> onClick);
void UpdateAdView(std::uint64_t id, const AdViewLook& look);
void DestroyAdView(std::uint64_t id);
// Main thread. Draws `look` in the view `id`; with `id` 0 makes the view and offers it to `adopt`, which
// takes it (true) unless its ad view has gone or got one meanwhile, in which case the new view is removed
// again.
void DrawAdView(std::uint64_t id, const AdViewLook& look, std::function<void()> onClick,
                const std::function<bool(std::uint64_t)>& adopt);
// Main thread. Drawn now.
bool AdViewVisible(std::uint64_t id);

}  // namespace platform::ads
