/*
 * Simulates the AdMob SDK: full-screen ads that are loaded once and shown once, and banner views
 * that refresh themselves. A request decides its outcome at once from the device profile, then
 * posts the result to the SDK thread, which writes the trace and passes events through Deliver;
 * drawing goes to the main thread. Banner state lives in records keyed by id in the process-wide
 * state, and a full-screen ad guards its own state with its own mutex. Queued work holds ids,
 * generation numbers or weak pointers and checks them when it runs, so destroying an ad or view
 * silences what is still pending.
 */
#include "platform/admob.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <utility>

#include "engine/runtime.h"
#include "platform/ad_screen.h"
#include "platform/device.h"
#include "platform/phone.h"
#include "platform/ump.h"

namespace platform::admob {

// Gives the free functions here access to a full-screen ad's private state. The flags and the
// screen id are touched under the ad's own mutex, not the SDK state's; the serial is set in the
// constructor and read without a lock.
struct FullScreenAdAccess {
    static void Show(FullScreenAd& ad, std::function<void(const Reward&)> onReward);
    static bool Live(const FullScreenAd& ad) {
        std::lock_guard lock(ad.mutex_);
        return !ad.destroyed_;
    }
    static void SetScreen(FullScreenAd& ad, std::uint64_t screen) {
        std::lock_guard lock(ad.mutex_);
        ad.screen_ = screen;
    }
    static std::uint64_t Serial(const FullScreenAd& ad) { return ad.serial_; }
};

namespace {

// The result of a load, settled when it is requested and carried by value into the delayed task.
// The error has meaning only when fill is false.
struct LoadOutcome {
    bool fill = false;
    LoadAdError error;
    double latency = 0;
};

// One banner view as the SDK keeps it.
struct ViewRecord {
    // Shared with the BannerView, so a queued event still has its handlers to hold on to after the
    // record is erased.
    std::shared_ptr<BannerViewEvents> events;
    std::string unit;
    AdSize size{0, 0};
    AdFormat format = AdFormat::Banner;
    AdPosition position = AdPosition::Bottom;
    bool shown = true;  // a loaded view shows unless hidden
    bool hasAd = false;
    bool impressed = false;  // the current ad has been on screen (it has paid)
    bool loading = false;
    int loads = 0;
    std::optional<std::string> npa;  // of the last request, for the refreshes
    std::uint64_t creative = 0;
    // Both generations are stamps from the shared serial. A posted task keeps the stamp it was
    // made with and gives up when the record carries a newer one, which is how a queued load or
    // refresh is cancelled.
    std::uint64_t loadGen = 0;
    std::uint64_t refreshGen = 0;
    // Id of the box on the screen; 0 until the main thread has made one and SyncView's adopt step
    // has stored it.
    std::uint64_t ui = 0;
};

// The SDK's state for one process (see ads::SdkState); events stay on the SDK thread by default.
struct AdMobState : ads::SdkState {
    AdMobState() : SdkState(kNetworkName, false) {}

    bool started = false;
    bool initialized = false;
    bool iosPause = false;
    RequestConfiguration configuration;
    std::map<std::uint64_t, ViewRecord> views;
    std::map<std::string, int, std::less<>> loadsInFlight;  // full-screen loads by unit
};

AdMobState& Sdk() { return engine::Runtime::Current().Static<AdMobState>(); }

// Indexed by the enum's value plus one, so the order here must follow the enum; see
// ToString(AdPosition).
constexpr std::array<std::string_view, 8> kPositionNames = {
    "Custom", "Top", "Bottom", "TopLeft", "TopRight", "BottomLeft", "BottomRight", "Center"};

void Trace(engine::TraceFields f) { ads::EmitAd(std::move(f)); }

// The caller holds the state's mutex, because SetRequestConfiguration can replace the id list from
// another thread. Either the shared emulator id or this phone's own hashed advertising id makes it
// a test device.
bool TestDeviceLocked(const AdMobState& s) {
    const auto& ids = s.configuration.testDeviceIds;
    const std::string own = ump::HashedDeviceId(Phone::Current().advertisingId());
    return std::any_of(ids.begin(), ids.end(),
                       [&](const std::string& id) { return id == ump::kEmulatorTestDeviceId || id == own; });
}

// Keeps "no npa extra" apart from an npa extra with an empty value: the first leaves the field out
// of the load record, the second writes it.
std::optional<std::string> NpaOf(const AdRequest& request) {
    auto it = request.extras.find("npa");
    if (it == request.extras.end()) return std::nullopt;
    return it->second;
}

// The profile as it stands now decides.
LoadOutcome DecideLoad(AdMobState& s, AdFormat format, std::string_view unit) {
    // The checks run in order and the first failure wins. DecideFill comes last, so a load refused
    // for an empty unit or a missing network never consults the fill source. The latency is set
    // before the checks, so failures take as long to arrive as fills.
    LoadOutcome out;
    AdMobProfile& profile = s.device.profile.admob;
    out.latency = profile.loadLatency;
    if (unit.empty()) {
        out.error = {ErrorCode::InvalidRequest, "Invalid request: the ad unit id is empty."};
    } else if (!s.device.profile.network) {
        out.error = {ErrorCode::NetworkError, "Network error."};
    } else if (ads::DecideFill(profile.Fill(format))) {
        out.fill = true;
    } else {
        out.error = {ErrorCode::NoFill, "No fill."};
    }
    return out;
}

using ads::AddError;

engine::TraceFields LoadFields(AdFormat format, std::string_view unit,
                               const std::optional<std::string>& npa) {
    engine::TraceFields f = ads::AdFields(kNetworkName, format, "load", unit);
    if (npa) f["npa"] = *npa;
    return f;
}

// The amount is in millionths of the currency unit: 2500 micros is 0.0025 USD.
AdValue ValueOf(std::int64_t micros) {
    AdValue v;
    v.Precision = AdValue::PrecisionType::Precise;
    v.Value = micros;
    v.CurrencyCode = "USD";
    return v;
}

// Loads a full-screen ad of type T. The outcome is fixed here, on the caller's thread, and a task
// on the SDK thread later creates the ad or reports the error. The callback gets either an ad and
// no error, or null and an error.
template <class T>
void LoadFullScreen(AdFormat format, std::string_view unit, const AdRequest& request,
                    std::function<void(std::shared_ptr<T>, std::optional<LoadAdError>)> onLoaded) {
    AdMobState& s = Sdk();
    LoadOutcome outcome;
    bool overlapping = false;
    {
        std::lock_guard lock(s.mutex);
        outcome = DecideLoad(s, format, unit);
        int& inFlight = s.loadsInFlight[std::string(unit)];
        // Halving overtakes the earlier load only if this one starts soon enough. With a latency
        // of 2 s, a load at 0 s is due at 2 s and one at 0.5 s is due at 1.5 s, so the second
        // arrives first.
        if (inFlight > 0 && s.device.profile.admob.faults.overlappingLoads) {
            // This load overtakes the one in flight.
            overlapping = true;
            outcome.latency /= 2;
        }
        ++inFlight;
    }
    // Traced after the mutex is released, in keeping with SdkState's rule that it is not held
    // while the engine is called.
    Trace(LoadFields(format, unit, NpaOf(request)));
    if (overlapping)
        TraceFault(kNetworkName, "overlapping-load",
                   engine::TraceFields{{"format", ToString(format)}, {"unit", unit}});
    // The unit is copied into a string because the caller's string_view may be gone when the task
    // runs. The state can be captured by reference since it is a process static.
    s.thread.Post(outcome.latency,
                  [&s, format, unit = std::string(unit), outcome, onLoaded = std::move(onLoaded)] {
                      {
                          std::lock_guard lock(s.mutex);
                          // Counted down before the callback is delivered, so a handler that loads
                          // the same unit again is not taken for an overlap with the load that has
                          // just ended.
                          --s.loadsInFlight[unit];
                      }
                      if (!outcome.fill) {
                          engine::TraceFields r = ads::AdFields(kNetworkName, format, "load-failed", unit);
                          AddError(r, outcome.error);
                          Trace(std::move(r));
                          if (onLoaded)
                              s.Deliver([onLoaded, error = outcome.error] { onLoaded(nullptr, error); });
                          return;
                      }
                      std::uint64_t serial;
                      {
                          std::lock_guard lock(s.mutex);
                          // Ads, views, creatives and generations draw from one counter, so a
                          // number is not handed out twice within the process.
                          serial = ++s.serial;
                      }
                      // Must be owned by a shared_ptr, because Show takes a weak pointer from the
                      // ad itself. Nothing here keeps the ad afterwards: without a callback it is
                      // destroyed when this task ends.
                      auto ad = std::make_shared<T>(FullScreenAd::Token{}, format, unit, serial);
                      Trace(ads::AdFields(kNetworkName, format, "loaded", unit));
                      if (onLoaded) s.Deliver([onLoaded, ad] { onLoaded(ad, std::nullopt); });
                  });
}

// Raises `raise` on the ad when it is still alive and not destroyed by then.
void DeliverToAd(AdMobState& s, std::weak_ptr<FullScreenAd> weak, std::function<void(FullScreenAd&)> raise) {
    s.Deliver([weak = std::move(weak), raise = std::move(raise)] {
        // The locked pointer keeps the ad alive while the handler runs, even if the handler drops
        // the app's last reference. Live has released the ad's mutex by then, so the handler may
        // call Destroy.
        std::shared_ptr<FullScreenAd> ad = weak.lock();
        if (ad && FullScreenAdAccess::Live(*ad)) raise(*ad);
    });
}

// ---- banner views ----

ads::Anchor AnchorOf(AdPosition position) {
    switch (position) {
        case AdPosition::Top:
            return ads::Anchor::TopCenter;
        case AdPosition::Bottom:
            return ads::Anchor::BottomCenter;
        case AdPosition::TopLeft:
            return ads::Anchor::TopLeft;
        case AdPosition::TopRight:
            return ads::Anchor::TopRight;
        case AdPosition::BottomLeft:
            return ads::Anchor::BottomLeft;
        case AdPosition::BottomRight:
            return ads::Anchor::BottomRight;
        case AdPosition::Center:
            return ads::Anchor::Center;
        // A view record holds no coordinates, so a custom position is drawn at the top left.
        case AdPosition::Custom:
            return ads::Anchor::TopLeft;
    }
    return ads::Anchor::BottomCenter;
}

// FullWidth is a marker and not a measure; it has to be turned into the screen's 360 dp before any
// layout or pixel arithmetic.
float WidthDp(const AdSize& size) {
    return size.Width() == AdSize::FullWidth ? ads::kScreenWidthDp : static_cast<float>(size.Width());
}

void Click(std::uint64_t id);

// Brings the view's box on screen in line with its record (on the main thread, now or from the queue).
void SyncView(AdMobState& s, std::uint64_t id) {
    // The record is read when this runs, not when SyncView is called, so a sync that waited in the
    // queue draws the latest state and not the one that caused it.
    ads::RunOnMain([&s, id] {
        ads::AdViewLook look;
        std::uint64_t ui;
        {
            std::lock_guard lock(s.mutex);
            auto it = s.views.find(id);
            if (it == s.views.end()) return;
            const ViewRecord& v = it->second;
            look.network = std::string(kNetworkName);
            look.format = v.format;
            look.widthDp = WidthDp(v.size);
            look.heightDp = static_cast<float>(v.size.Height());
            look.anchor = AnchorOf(v.position);
            // A hidden view keeps its box and is drawn as not visible, so showing it again needs
            // no new box.
            look.visible = v.shown && v.hasAd;
            look.testAd = TestDeviceLocked(s);
            look.creative = v.creative;
            ui = v.ui;
            // Nothing to draw before the first ad.
            if (ui == 0 && !v.hasAd) return;
        }
        // Called with the mutex released: the adopt callback takes it again, and a std::mutex
        // locked twice by one thread is undefined behaviour.
        ads::DrawAdView(
            ui, look, [id] { Click(id); },
            [&s, id](std::uint64_t made) {
                std::lock_guard lock(s.mutex);
                auto it = s.views.find(id);
                if (it == s.views.end() || it->second.ui != 0) return false;
                it->second.ui = made;
                return true;
            });
    });
}

// Both callers hold the state's mutex, so this must not lock or raise anything itself; it copies
// what it needs and posts. The view is looked up once before the record is traced and again before
// the events, since it may be destroyed between the two.
void PostPaid(AdMobState& s, std::uint64_t id, const ViewRecord& v) {
    const AdValue value = ValueOf(s.device.profile.admob.revenueMicros);
    s.thread.Post(0, [&s, id, format = v.format, unit = v.unit, events = v.events, value] {
        {
            std::lock_guard lock(s.mutex);
            if (!s.views.contains(id)) return;
        }
        engine::TraceFields p = ads::AdFields(kNetworkName, format, "paid", unit);
        p["micros"] = value.Value;
        Trace(std::move(p));
        s.Deliver([&s, id, events, value] {
            {
                std::lock_guard lock(s.mutex);
                if (!s.views.contains(id)) return;
            }
            events->OnAdImpressionRecorded.Raise();
            events->OnAdPaid.Raise(value);
        });
    });
}

// Whether the view still exists, checked where its events are raised.
bool ViewLive(AdMobState& s, std::uint64_t id) {
    std::lock_guard lock(s.mutex);
    return s.views.contains(id);
}

void StartViewLoad(AdMobState& s, std::uint64_t id, std::optional<std::string> npa, bool refresh);

// Caller holds the mutex.
void ScheduleRefresh(AdMobState& s, std::uint64_t id, ViewRecord& v) {
    // The new stamp disarms any refresh still waiting, as its task finds a different refreshGen
    // and returns.
    const std::uint64_t gen = v.refreshGen = ++s.serial;
    s.thread.Post(kBannerRefreshSeconds, [&s, id, gen] {
        std::optional<std::string> npa;
        {
            std::lock_guard lock(s.mutex);
            auto it = s.views.find(id);
            if (it == s.views.end() || it->second.refreshGen != gen || it->second.loading) return;
            // The refresh repeats the consent extra of the last request, since the app is not
            // asked again.
            npa = it->second.npa;
        }
        StartViewLoad(s, id, std::move(npa), true);
    });
}

// Starts a load for a banner, both for LoadAd and for the timed refresh. A later load supersedes
// an earlier one: if the serial is 10, the first load gets refreshGen 11 and loadGen 12, the
// second 13 and 14, and the first result then finds 14 instead of 12 and is dropped without a
// record.
void StartViewLoad(AdMobState& s, std::uint64_t id, std::optional<std::string> npa, bool refresh) {
    LoadOutcome outcome;
    std::uint64_t gen = 0;
    AdFormat format = AdFormat::Banner;
    std::string unit;
    bool found = false;
    {
        std::lock_guard lock(s.mutex);
        auto it = s.views.find(id);
        if (it != s.views.end()) {
            found = true;
            ViewRecord& v = it->second;
            format = v.format;
            unit = v.unit;
            v.loading = true;
            v.npa = npa;
            v.refreshGen = ++s.serial;  // a load now replaces the pending refresh
            gen = v.loadGen = ++s.serial;
            outcome = DecideLoad(s, format, unit);
        }
    }
    if (!found) return;
    engine::TraceFields f = LoadFields(format, unit, npa);
    if (refresh) f["refresh"] = true;
    Trace(std::move(f));
    s.thread.Post(outcome.latency, [&s, id, gen, outcome, format, unit] {
        bool paidNow = false;
        std::shared_ptr<BannerViewEvents> events;
        {
            std::lock_guard lock(s.mutex);
            auto it = s.views.find(id);
            if (it == s.views.end() || it->second.loadGen != gen) return;
            ViewRecord& v = it->second;
            v.loading = false;
            if (outcome.fill) {
                v.hasAd = true;
                ++v.loads;
                v.creative = ++s.serial;
                // An ad that arrives while the view is hidden has not been seen, so it pays later,
                // from BannerView::Show. A new fill sets the flag afresh because it is a new ad.
                v.impressed = paidNow = v.shown;
            }
            // A view that has never had an ad is not refreshed, so after a failed first load the
            // app has to load again. A failed refresh keeps the old ad on screen and schedules the
            // next try.
            if (v.hasAd) ScheduleRefresh(s, id, v);
            events = v.events;
            // Only queued here; its task takes the mutex that this block still holds.
            if (paidNow) PostPaid(s, id, v);
        }
        engine::TraceFields r =
            ads::AdFields(kNetworkName, format, outcome.fill ? "loaded" : "load-failed", unit);
        if (!outcome.fill) AddError(r, outcome.error);
        Trace(std::move(r));
        if (outcome.fill) {
            s.Deliver([&s, id, events] {
                // Checked at the moment of raising, because with main-thread events the view may
                // be destroyed while this waits in the queue.
                if (ViewLive(s, id)) events->OnBannerAdLoaded.Raise();
            });
        } else {
            s.Deliver([&s, id, events, error = outcome.error] {
                if (ViewLive(s, id)) events->OnBannerAdLoadFailed.Raise(error);
            });
        }
        SyncView(s, id);
    });
}

// Runs at a tap on the view's box, on the main thread. The click is traced at once, but the event
// goes by way of the SDK thread so that it is delivered like the other banner events.
void Click(std::uint64_t id) {
    AdMobState& s = Sdk();
    std::shared_ptr<BannerViewEvents> events;
    AdFormat format;
    std::string unit;
    {
        std::lock_guard lock(s.mutex);
        auto it = s.views.find(id);
        if (it == s.views.end()) return;
        events = it->second.events;
        format = it->second.format;
        unit = it->second.unit;
    }
    Trace(ads::AdFields(kNetworkName, format, "click", unit));
    s.thread.Post(0, [&s, id, events] {
        s.Deliver([&s, id, events] {
            if (ViewLive(s, id)) events->OnAdClicked.Raise();
        });
    });
}

// Applies `change` to the live view and traces `op`; a destroyed view's calls are traced as ignored.
template <class Change>
void ChangeView(std::uint64_t id, AdFormat format, std::string_view unit, std::string_view op, Change change,
                engine::TraceFields extra = engine::TraceFields::object()) {
    // The change runs with the mutex held, so it may edit the record or post work but must not
    // lock the state or raise an event. The record is traced whether or not the view exists; the
    // redraw follows only for a live one.
    AdMobState& s = Sdk();
    bool found;
    {
        std::lock_guard lock(s.mutex);
        auto it = s.views.find(id);
        found = it != s.views.end();
        if (found) change(s, it->second);
    }
    engine::TraceFields f = ads::AdFields(kNetworkName, format, op, unit);
    for (auto& [key, value] : extra.items()) f[key] = value;
    if (!found) f["ignored"] = "destroyed";
    Trace(std::move(f));
    if (found) SyncView(s, id);
}

}  // namespace

std::string_view ToString(AdPosition position) {
    // A value of -1 gives index 0, "Custom". Anything lower wraps to a huge unsigned index and,
    // like a value past the table's end, comes out as "Unknown".
    const auto i = static_cast<std::size_t>(static_cast<int>(position) + 1);
    return i < kPositionNames.size() ? kPositionNames[i] : std::string_view("Unknown");
}

AdSize AdSize::GetCurrentOrientationAnchoredAdaptiveBannerAdSizeWithWidth(int width) {
    // The height is 0.15625 of the width, rounded and kept within 50 to 90 dp: 360 gives 56.25 and
    // so 56, 300 gives 47 and is raised to 50, 728 gives 114 and is cut to 90. FullWidth is
    // resolved here, so the size stores 360 and not the marker.
    const float w = width == FullWidth ? ads::kScreenWidthDp : static_cast<float>(width);
    AdSize size(static_cast<int>(w), static_cast<int>(std::clamp(std::round(w * 0.15625f), 50.f, 90.f)));
    size.type_ = Type::AnchoredAdaptive;
    return size;
}

std::string ToString(const AdSize& size) {
    const std::string w =
        size.Width() == AdSize::FullWidth ? std::string("FullWidth") : std::to_string(size.Width());
    if (size.AdType() == AdSize::Type::AnchoredAdaptive)
        return fmt::format("AnchoredAdaptive {}x{}", w, size.Height());
    return fmt::format("{}x{}", w, size.Height());
}

// ---- MobileAds ----

void MobileAds::Initialize(std::function<void(const InitializationStatus&)> onInitialized) {
    AdMobState& s = Sdk();
    s.Write(s.started, true);
    Trace(ads::SdkFields(kNetworkName, "initialize"));
    s.thread.Post(s.device.profile.admob.latency, [&s, onInitialized = std::move(onInitialized)] {
        // Set before the callback is delivered, so a handler that asks IsInitialized gets true.
        s.Write(s.initialized, true);
        Trace(ads::SdkFields(kNetworkName, "initialized"));
        InitializationStatus status;
        status.adapters["com.google.android.gms.ads.MobileAds"] =
            AdapterStatus{AdapterStatus::State::Ready, "", 0};
        if (onInitialized) s.Deliver([onInitialized, status] { onInitialized(status); });
    });
}

bool MobileAds::IsInitialized() {
    AdMobState& s = Sdk();
    return s.Read(s.initialized);
}

void MobileAds::SetRequestConfiguration(RequestConfiguration configuration) {
    AdMobState& s = Sdk();
    engine::TraceFields f = ads::SdkFields(kNetworkName, "request-configuration");
    f["childDirected"] = static_cast<int>(configuration.tagForChildDirectedTreatment);
    f["underAgeOfConsent"] = static_cast<int>(configuration.tagForUnderAgeOfConsent);
    // The fields are read before the configuration is moved into the state below. Only the number
    // of test devices is traced, not their ids.
    f["testDevices"] = configuration.testDeviceIds.size();
    s.Write(s.configuration, std::move(configuration));
    Trace(std::move(f));
}

RequestConfiguration MobileAds::GetRequestConfiguration() {
    AdMobState& s = Sdk();
    // Read returns a copy made under the mutex, so the caller can use it while another thread sets
    // a new configuration.
    return s.Read(s.configuration);
}

void MobileAds::SetiOSAppPauseOnBackground(bool pause) {
    AdMobState& s = Sdk();
    s.Write(s.iosPause, pause);
    ads::EmitSetting(kNetworkName, "ios-pause-on-background", pause);
}

bool MobileAds::IOSAppPauseOnBackground() {
    AdMobState& s = Sdk();
    return s.Read(s.iosPause);
}

void MobileAds::SetRaiseAdEventsOnMainThread(bool value) {
    AdMobState& s = Sdk();
    s.Write(s.mainThreadEvents, value);
    ads::EmitSetting(kNetworkName, "main-thread-events", value);
}

bool MobileAds::RaiseAdEventsOnMainThread() {
    AdMobState& s = Sdk();
    return s.Read(s.mainThreadEvents);
}

bool MobileAds::IsTestDevice() {
    AdMobState& s = Sdk();
    std::lock_guard lock(s.mutex);
    return TestDeviceLocked(s);
}

int MobileAds::GetDeviceSafeWidth() { return static_cast<int>(ads::kScreenWidthDp); }

// ---- full-screen ads ----

FullScreenAd::FullScreenAd(Token, AdFormat format, std::string unitId, std::uint64_t serial)
    : format_(format), unitId_(std::move(unitId)), serial_(serial) {}

FullScreenAd::~FullScreenAd() = default;

// An ad can be used once. A simulated display failure uses it up too, whereas a show refused
// because another ad holds the screen leaves it showable.
bool FullScreenAd::CanShowAd() const {
    std::lock_guard lock(mutex_);
    return !used_ && !destroyed_;
}

void FullScreenAd::Destroy() {
    std::uint64_t screen;
    {
        std::lock_guard lock(mutex_);
        if (destroyed_) return;
        destroyed_ = true;
        // Taking the id and clearing it under the lock means one call alone dismisses the screen.
        // The dismissal does not run the screen's close callback, so destroying an ad on screen
        // brings neither a reward nor a closed event.
        screen = screen_;
        screen_ = 0;
    }
    Trace(ads::AdFields(kNetworkName, format_, "destroy", unitId_));
    if (screen != 0) ads::RunOnMain([screen] { ads::DismissFullScreen(screen); });
}

ResponseInfo FullScreenAd::GetResponseInfo() const {
    return ResponseInfo{fmt::format("sim-{}", serial_), "com.google.ads.mediation.admob.AdMobAdapter"};
}

void FullScreenAd::ShowAd(std::function<void(const Reward&)> onUserEarnedReward) {
    FullScreenAdAccess::Show(*this, std::move(onUserEarnedReward));
}

// Shows an ad in three stages: claim the ad and the full-screen slot on the caller's thread, open
// the screen on the main thread, then report from the SDK thread. Failures are reported through
// the failed event and not to the caller.
void FullScreenAdAccess::Show(FullScreenAd& ad, std::function<void(const Reward&)> onReward) {
    AdMobState& s = Sdk();
    const AdFormat format = ad.format_;
    const std::string unit = ad.unitId_;
    Trace(ads::AdFields(kNetworkName, format, "show", unit));
    std::optional<AdError> error;
    bool displayFault = false;
    const AdMobProfile& profile = s.device.profile.admob;
    // A copy, so the delays and reward faults of this show stay as they were when it began, even
    // if the profile changes while the ad is up.
    const AdFaults faults = profile.faults;
    {
        // The ad's mutex is held across checking and claiming, so two shows of one ad cannot both
        // succeed. The display fault is tested before the slot is reserved, which leaves that path
        // no reservation to give back.
        std::lock_guard lock(ad.mutex_);
        if (ad.destroyed_) {
            error = AdError{ErrorCode::AdAlreadyUsed, "The ad has been destroyed."};
        } else if (ad.used_) {
            error = AdError{ErrorCode::AdAlreadyUsed, "The ad has already been shown."};
        } else if (s.device.profile.admob.faults.displayFails) {
            ad.used_ = true;
            displayFault = true;
            error = AdError{ErrorCode::InternalError, "The ad failed to show."};
        } else if (!ads::ReserveFullScreen()) {
            // used_ is left alone here, so the same ad can be shown once the other one has closed.
            error =
                AdError{ErrorCode::FullScreenAdAlreadyShowing, "Another full-screen ad is already showing."};
        } else {
            ad.used_ = true;
        }
    }
    // The queued steps hold the ad weakly. If the app lets go of it, its events stop, but the
    // trace records below are still written.
    std::weak_ptr<FullScreenAd> weak = ad.weak_from_this();
    const engine::TraceFields where{{"format", ToString(format)}, {"unit", unit}};
    if (displayFault) TraceFault(kNetworkName, "display-fails", where);
    if (error) {
        // Posted even with a delay of 0, so the failure is handled on the SDK thread and not
        // inside the app's call to show.
        s.thread.Post(faults.eventDelay, [&s, weak, format, unit, error = *error] {
            engine::TraceFields r = ads::AdFields(kNetworkName, format, "display-failed", unit);
            AddError(r, error);
            Trace(std::move(r));
            DeliverToAd(s, weak, [error](FullScreenAd& a) { a.OnAdFullScreenContentFailed.Raise(error); });
        });
        return;
    }
    bool testAd;
    {
        std::lock_guard lock(s.mutex);
        testAd = TestDeviceLocked(s);
    }
    ads::FullScreenAd screenAd{std::string(kNetworkName), format, unit, profile.adSeconds, testAd, ad.serial_};
    screenAd.closeLostInBackground = faults.closeLostInBackground;
    const AdValue value = ValueOf(profile.revenueMicros);
    ads::RunOnMain([&s, weak, format, unit, screenAd, value, faults, where,
                    onReward = std::move(onReward)]() mutable {
        // The slot reserved above has to end in an open screen or a release; otherwise it would
        // stay taken and later shows would be refused.
        std::shared_ptr<FullScreenAd> self = weak.lock();
        if (!self || !Live(*self)) {
            // Destroyed on its way to the screen.
            ads::ReleaseFullScreen();
            return;
        }
        const std::uint64_t screen = ads::OpenFullScreen(
            std::move(screenAd), [&s, weak, format, unit, faults, where, onReward](bool timeUp) {
                // The screen has gone, so its id is cleared and a later Destroy does not try to
                // dismiss it.
                if (auto a = weak.lock()) SetScreen(*a, 0);
                // Only a rewarded ad that ran its full time counts as completed. A tap on the
                // close button passes timeUp false, which yields no reward and no reward fault
                // either.
                const bool completed = format == AdFormat::Rewarded && timeUp;
                const bool reward = completed && s.device.profile.admob.rewardEarned;
                if (completed && !reward) TraceFault(kNetworkName, "reward-missing", where);
                // Gives 0, 1 or 2 grants: none unless the ad was completed and the profile grants
                // rewards, two when the rewardTwice fault is on.
                const int rewards = reward ? (faults.rewardTwice ? 2 : 1) : 0;
                if (reward && faults.rewardTwice) TraceFault(kNetworkName, "reward-twice", where);
                const bool rewardLast = reward && faults.rewardAfterClose;
                if (rewardLast) TraceFault(kNetworkName, "reward-after-close", where);
                if (faults.eventDelay > 0) {
                    engine::TraceFields d = where;
                    d["seconds"] = faults.eventDelay;
                    TraceFault(kNetworkName, "late-events", std::move(d));
                }
                s.thread.Post(faults.eventDelay, [&s, weak, format, unit, onReward, rewards, rewardLast] {
                    // Capturing by reference is fine because the lambda is called only inside this
                    // task. A reward is traced per grant, even when the app passed no callback.
                    auto raiseRewards = [&] {
                        for (int i = 0; i < rewards; ++i) {
                            Trace(ads::AdFields(kNetworkName, format, "reward", unit));
                            if (onReward)
                                DeliverToAd(s, weak, [onReward](FullScreenAd&) {
                                    onReward(Reward{"Reward", 1});
                                });
                        }
                    };
                    // Normally the reward comes before the closed event; with the rewardAfterClose
                    // fault the same grants are raised after it. An app that settles the reward on
                    // close sees the difference.
                    if (!rewardLast) raiseRewards();
                    Trace(ads::AdFields(kNetworkName, format, "hidden", unit));
                    DeliverToAd(s, weak, [](FullScreenAd& a) { a.OnAdFullScreenContentClosed.Raise(); });
                    if (rewardLast) raiseRewards();
                });
            });
        // The id is known only once the screen is open; storing it is what lets Destroy take the
        // screen away.
        SetScreen(*self, screen);
        // Uses the same delay as the close report, so the order holds: with a delay of 2 s and a
        // screen closed after 5 s, opened is reported at 2 s and closed at 7 s.
        s.thread.Post(faults.eventDelay, [&s, weak, format, unit, value] {
            Trace(ads::AdFields(kNetworkName, format, "displayed", unit));
            DeliverToAd(s, weak, [](FullScreenAd& a) {
                a.OnAdFullScreenContentOpened.Raise();
                a.OnAdImpressionRecorded.Raise();
            });
            engine::TraceFields p = ads::AdFields(kNetworkName, format, "paid", unit);
            p["micros"] = value.Value;
            Trace(std::move(p));
            DeliverToAd(s, weak, [value](FullScreenAd& a) { a.OnAdPaid.Raise(value); });
        });
    });
}

void InterstitialAd::Load(std::string_view adUnitId, const AdRequest& request, LoadCallback onLoaded) {
    LoadFullScreen<InterstitialAd>(AdFormat::Interstitial, adUnitId, request, std::move(onLoaded));
}
// The empty reward callback is never missed, because the close handler grants rewards to the
// rewarded format alone.
void InterstitialAd::Show() { ShowAd({}); }

void RewardedAd::Load(std::string_view adUnitId, const AdRequest& request, LoadCallback onLoaded) {
    LoadFullScreen<RewardedAd>(AdFormat::Rewarded, adUnitId, request, std::move(onLoaded));
}
void RewardedAd::Show(std::function<void(const Reward&)> onUserEarnedReward) {
    ShowAd(std::move(onUserEarnedReward));
}

void AppOpenAd::Load(std::string_view adUnitId, const AdRequest& request, LoadCallback onLoaded) {
    LoadFullScreen<AppOpenAd>(AdFormat::AppOpen, adUnitId, request, std::move(onLoaded));
}
void AppOpenAd::Show() { ShowAd({}); }

bool IsFullScreenAdShowing() { return ads::FullScreenOpen(); }

// ---- banner views ----

BannerView::BannerView(std::string_view adUnitId, AdSize size, AdPosition position)
    : unitId_(adUnitId),
      size_(size),
      events_(std::make_shared<BannerViewEvents>()),
      OnBannerAdLoaded(events_->OnBannerAdLoaded),
      OnBannerAdLoadFailed(events_->OnBannerAdLoadFailed),
      OnAdPaid(events_->OnAdPaid),
      OnAdClicked(events_->OnAdClicked),
      OnAdImpressionRecorded(events_->OnAdImpressionRecorded),
      OnAdFullScreenContentOpened(events_->OnAdFullScreenContentOpened),
      OnAdFullScreenContentClosed(events_->OnAdFullScreenContentClosed) {
    // The initialisers above read events_, and C++ initialises members in the order of their
    // declaration, so events_ has to stay declared before the event members in the class.
    AdMobState& s = Sdk();
    const AdFormat format = Format();
    {
        std::lock_guard lock(s.mutex);
        // Incremented before use, so an id is never 0. The record starts as shown without an ad,
        // so the first fill appears without a call to Show.
        id_ = ++s.serial;
        ViewRecord& v = s.views[id_];
        v.events = events_;
        v.unit = unitId_;
        v.size = size_;
        v.format = format;
        v.position = position;
    }
    engine::TraceFields f = ads::AdFields(kNetworkName, format, "create", unitId_);
    f["size"] = ToString(size_);
    f["position"] = ToString(position);
    Trace(std::move(f));
}

// Harmless after an explicit Destroy, which has already removed the record; the second call then
// returns without a trace.
BannerView::~BannerView() { Destroy(); }

AdFormat BannerView::Format() const {
    // The format follows from the size alone, and through it the fill rule the view's loads are
    // decided by.
    return size_ == AdSize::MediumRectangle() ? AdFormat::MRec : AdFormat::Banner;
}

void BannerView::LoadAd(const AdRequest& request) {
    AdMobState& s = Sdk();
    // Checked here so that the call leaves an "ignored" record; StartViewLoad returns silently
    // when it finds no view.
    if (IsDestroyed()) {
        engine::TraceFields f = LoadFields(Format(), unitId_, NpaOf(request));
        f["ignored"] = "destroyed";
        Trace(std::move(f));
        return;
    }
    StartViewLoad(s, id_, NpaOf(request), false);
}

void BannerView::Show() {
    // The id is copied so that the lambda need not capture this.
    const std::uint64_t id = id_;
    ChangeView(id_, Format(), unitId_, "show", [id](AdMobState& s, ViewRecord& v) {
        v.shown = true;
        // Pays for an ad that loaded while the view was hidden. The flag then stays set, so hiding
        // and showing the same ad again does not pay twice.
        if (v.hasAd && !v.impressed) {
            v.impressed = true;
            PostPaid(s, id, v);
        }
    });
}

void BannerView::Hide() {
    // The ad and its refresh timer are kept: a hidden view goes on loading new ads, which are
    // unpaid until it is shown.
    ChangeView(id_, Format(), unitId_, "hide", [](AdMobState&, ViewRecord& v) { v.shown = false; });
}

void BannerView::SetPosition(AdPosition position) {
    ChangeView(
        id_, Format(), unitId_, "position", [position](AdMobState&, ViewRecord& v) { v.position = position; },
        engine::TraceFields{{"position", ToString(position)}});
}

void BannerView::Destroy() {
    AdMobState& s = Sdk();
    std::uint64_t ui = 0;
    {
        std::lock_guard lock(s.mutex);
        auto it = s.views.find(id_);
        if (it == s.views.end()) return;
        ui = it->second.ui;
        // Erasing the record is what destroys the view: queued loads, refreshes and events look
        // the id up, find nothing and stop. The box's id is copied first because it goes with the
        // record.
        s.views.erase(it);
    }
    Trace(ads::AdFields(kNetworkName, Format(), "destroy", unitId_));
    if (ui != 0) ads::RunOnMain([ui] { ads::DestroyAdView(ui); });
}

float BannerView::GetHeightInPixels() const {
    return static_cast<float>(size_.Height()) * ads::PixelsPerDp();
}
float BannerView::GetWidthInPixels() const { return WidthDp(size_) * ads::PixelsPerDp(); }

bool BannerView::IsDestroyed() const { return !ViewLive(Sdk(), id_); }

bool BannerView::IsVisible() const {
    AdMobState& s = Sdk();
    std::lock_guard lock(s.mutex);
    auto it = s.views.find(id_);
    // Stays false between a load and the moment the main thread has made the box, since ui is
    // still 0 then.
    return it != s.views.end() && it->second.ui != 0 && it->second.shown && it->second.hasAd;
}

AdPosition BannerView::Position() const {
    AdMobState& s = Sdk();
    std::lock_guard lock(s.mutex);
    auto it = s.views.find(id_);
    // A destroyed view has no record left, so it answers Bottom whatever its last position was.
    return it == s.views.end() ? AdPosition::Bottom : it->second.position;
}

ResponseInfo BannerView::GetResponseInfo() const {
    AdMobState& s = Sdk();
    std::lock_guard lock(s.mutex);
    auto it = s.views.find(id_);
    // The id names the current ad and changes with each fill; before the first fill, or after
    // destruction, it reads "sim-0".
    const std::uint64_t creative = it == s.views.end() ? 0 : it->second.creative;
    return ResponseInfo{fmt::format("sim-{}", creative), "com.google.ads.mediation.admob.AdMobAdapter"};
}

}  // namespace platform::admob
