/*
 * Simulates the AppLovin MAX ad SDK for one process. The public MaxSdk methods pick an AdFormat
 * and forward to shared helpers, which change the slots in MaxState under its mutex, trace the
 * request and post the answer to the SDK's thread after a delay from the device profile. The
 * answer updates the slot again, traces the result and hands the event to Deliver; traces, events
 * and drawing happen after the mutex is released. Initialization must have succeeded before a load
 * can fill, a full-screen ad must be loaded before it is shown, and an ad view must be created
 * before other calls affect it.
 */
#include "platform/applovin.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <mutex>
#include <optional>
#include <utility>

#include "engine/runtime.h"
#include "platform/ad_screen.h"
#include "platform/device.h"
#include "platform/phone.h"

namespace platform::applovin {

namespace {

// Indexed by the enum's value in ToString, so the order here must match AdViewPosition.
constexpr std::array<std::string_view, 9> kPositionNames = {
    "TopLeft",     "TopCenter",  "TopRight",     "Centered",    "CenterLeft",
    "CenterRight", "BottomLeft", "BottomCenter", "BottomRight",
};

// One full-screen unit: at most one load in flight and one ad waiting.
struct FullScreenSlot {
    // Set by the request and cleared by its answer, filled or not. While it is set, a further load
    // of the unit is ignored unless the overlapping-load fault is on.
    bool loading = false;
    bool ready = false;
    std::uint64_t creative = 0;
};

// One banner or medium rectangle.
struct ViewSlot {
    AdViewPosition position = AdViewPosition::BottomCenter;
    bool shown = false;
    bool hasAd = false;
    bool impressed = false;  // the current ad has been on screen (it has paid)
    bool autoRefresh = true;
    bool refreshAfterStop = false;  // stopped, but the SDK refreshes anyway (a profile fault)
    bool loading = false;
    bool adaptive = false;
    float widthDp = 0;  // 0: not set
    int loads = 0;
    std::uint64_t creative = 0;
    std::uint64_t loadGen = 0;     // the load whose answer counts
    std::uint64_t refreshGen = 0;  // the refresh that is still wanted
    std::uint64_t ui = 0;          // its box on screen, 0 before the main thread made it
};

using SlotMap = std::map<std::string, FullScreenSlot, std::less<>>;
using ViewMap = std::map<std::string, ViewSlot, std::less<>>;

// Decided when the load is asked for and carried to the answer, so a profile change during the
// wait does not alter it. The error counts only when fill is false.
struct LoadOutcome {
    bool fill = false;
    ErrorInfo error;
    double latency = 0;
};

// The SDK's state for one process (see ads::SdkState); events reach the main thread by default.
struct MaxState : ads::SdkState {
    MaxState() : SdkState(kNetworkName, true) {}

    AdEvent<SdkConfiguration> sdkInitialized;
    FullScreenEvents interstitial;
    RewardedEvents rewarded;
    FullScreenEvents appOpen;
    AdViewEvents banner;
    AdViewEvents mrec;

    bool started = false;
    bool initialized = false;  // reported successful
    bool verbose = false;
    std::optional<bool> hasUserConsent;
    std::optional<bool> doNotSell;
    std::vector<std::string> testDevices;
    std::array<SlotMap, 3> fullScreen;  // Interstitial, Rewarded, AppOpen
    ViewMap banners;
    ViewMap mrecs;
};

// The state belongs to the current Runtime. Posted tasks keep a plain reference to it, so it has
// to outlive whatever its thread still has queued.
MaxState& Sdk() { return engine::Runtime::Current().Static<MaxState>(); }

// Anything but Rewarded and AppOpen gets the interstitial events, so pass full-screen formats
// only. The reward event is not part of the common type; Closed reaches it through s.rewarded.
FullScreenEvents& EventsOf(MaxState& s, AdFormat format) {
    switch (format) {
        case AdFormat::Rewarded:
            return s.rewarded;
        case AdFormat::AppOpen:
            return s.appOpen;
        default:
            return s.interstitial;
    }
}
AdViewEvents& ViewEventsOf(MaxState& s, AdFormat format) {
    return format == AdFormat::MRec ? s.mrec : s.banner;
}
// Banners and medium rectangles live in separate maps, so the same unit id can exist once in each.
ViewMap& ViewsOf(MaxState& s, AdFormat format) { return format == AdFormat::MRec ? s.mrecs : s.banners; }
// Uses the format as an index into three maps, so Interstitial, Rewarded and AppOpen must be the
// values 0 to 2, and an ad view format must not come here.
SlotMap& SlotsOf(MaxState& s, AdFormat format) { return s.fullScreen[static_cast<std::size_t>(format)]; }

void Trace(engine::TraceFields f) { ads::EmitAd(std::move(f)); }

// Creative number 7 becomes "sim-7"; 0 stands for no ad. Revenue is left at its default, and only
// the paid events fill it in on their own copy.
AdInfo MakeInfo(AdFormat format, std::string_view unit, std::uint64_t creative,
                std::string_view placement = {}) {
    AdInfo info;
    info.adUnitIdentifier = std::string(unit);
    info.adFormat = format;
    info.networkName = std::string(kServingNetworkName);
    info.placement = std::string(placement);
    info.creativeIdentifier = fmt::format("sim-{}", creative);
    return info;
}

// Caller holds the mutex, because the list can be replaced from another thread. An id counts only
// when it equals the phone's advertising id exactly.
bool TestDeviceLocked(const MaxState& s) {
    const std::string& own = Phone::Current().advertisingId();
    return std::find(s.testDevices.begin(), s.testDevices.end(), own) != s.testDevices.end();
}

// Caller holds the mutex. The profile as it stands now decides.
LoadOutcome DecideLoad(MaxState& s, AdFormat format) {
    const AppLovinProfile& profile = s.device.profile.applovin;
    LoadOutcome out;
    out.latency = profile.loadLatency;
    // The order matters: a missing start is reported before a missing network, and the fill is
    // decided only when both are in place. The latency is already set, so failures take as long to
    // answer as fills.
    if (!s.initialized) {
        out.error = {ErrorCode::NotInitialized, "SDK not initialized"};
    } else if (!s.device.profile.network) {
        out.error = {ErrorCode::NetworkError, "No internet connection"};
    } else if (ads::DecideFill(s.device.profile.applovin.Fill(format))) {
        out.fill = true;
    } else {
        out.error = {ErrorCode::NoFill, "No Fill"};
    }
    return out;
}

using ads::AddError;

// ---- full-screen ads ----

void LoadFullScreen(AdFormat format, std::string_view unit) {
    MaxState& s = Sdk();
    engine::TraceFields f = ads::AdFields(kNetworkName, format, "load", unit);
    // An empty id is only traced; no event follows, so a caller must not wait for one.
    if (unit.empty()) {
        f["ignored"] = "empty unit id";
        Trace(std::move(f));
        return;
    }
    LoadOutcome outcome;
    bool overlapping = false;
    {
        std::lock_guard lock(s.mutex);
        // Creates the slot on the unit's first load. Full-screen slots are never erased, so the
        // answer finds the same one.
        FullScreenSlot& slot = SlotsOf(s, format)[std::string(unit)];
        if (slot.loading && s.device.profile.applovin.faults.overlappingLoads && !slot.ready) {
            // The load in flight does not hold this one back, and this one answers first.
            overlapping = true;
            outcome = DecideLoad(s, format);
            // With a latency of 2 seconds, a load at 0 answers at 2, and a second one at 0.5
            // answers at 1.5, ahead of the first.
            outcome.latency /= 2;
        } else if (slot.loading || slot.ready) {
            // An ignored load raises neither a loaded nor a failed event; the load in flight or
            // the waiting ad serves instead.
            f["ignored"] = slot.loading ? "loading" : "ready";
        } else {
            slot.loading = true;
            outcome = DecideLoad(s, format);
        }
    }
    // Read before the fields are moved into the trace, since they cannot be asked afterwards.
    const bool ignored = f.contains("ignored");
    Trace(std::move(f));
    if (ignored) return;
    if (overlapping)
        TraceFault(kNetworkName, "overlapping-load",
                   engine::TraceFields{{"format", ToString(format)}, {"unit", unit}});
    // The unit is copied into a string because the caller's view may be gone when the task runs.
    // The slot is looked up anew under the lock, as no pointer is kept across the wait.
    s.thread.Post(outcome.latency, [&s, format, unit = std::string(unit), outcome] {
        std::uint64_t creative = 0;
        {
            std::lock_guard lock(s.mutex);
            FullScreenSlot& slot = SlotsOf(s, format)[unit];
            // A failure clears only the loading mark. If an overlapping load has already brought
            // an ad, that ad stays ready.
            slot.loading = false;
            if (outcome.fill) {
                slot.ready = true;
                // The counter is shared with the load and refresh numbers of the ad views. It is
                // raised before use, so a loaded creative is never 0 and no two are alike.
                slot.creative = creative = ++s.serial;
            }
        }
        engine::TraceFields r =
            ads::AdFields(kNetworkName, format, outcome.fill ? "loaded" : "load-failed", unit);
        if (!outcome.fill) AddError(r, outcome.error);
        Trace(std::move(r));
        FullScreenEvents& events = EventsOf(s, format);
        if (outcome.fill) {
            AdInfo info = MakeInfo(format, unit, creative);
            s.Deliver([&events, unit, info] { events.OnAdLoadedEvent.Raise(unit, info); });
        } else {
            s.Deliver(
                [&events, unit, error = outcome.error] { events.OnAdLoadFailedEvent.Raise(unit, error); });
        }
    });
}

// Looks the unit up without creating a slot; a unit that was never loaded is simply not ready.
bool IsFullScreenReady(AdFormat format, std::string_view unit) {
    MaxState& s = Sdk();
    std::lock_guard lock(s.mutex);
    const SlotMap& slots = SlotsOf(s, format);
    auto it = slots.find(unit);
    return it != slots.end() && it->second.ready;
}

engine::TraceFields FaultFields(AdFormat format, const std::string& unit) {
    return engine::TraceFields{{"format", ToString(format)}, {"unit", unit}};
}

// Main thread, when the screen closes. The profile's faults decide how the reward and the close come.
void Closed(MaxState& s, AdFormat format, const std::string& unit, const AdInfo& info, bool timeUp) {
    const AppLovinProfile& profile = s.device.profile.applovin;
    const AdFaults faults = profile.faults;
    // Only a rewarded ad watched to the end can earn a reward. Closing early gives none and is not
    // reported as a fault.
    const bool completed = format == AdFormat::Rewarded && timeUp;
    const bool reward = completed && profile.rewardEarned;
    if (completed && !profile.rewardEarned)
        TraceFault(kNetworkName, "reward-missing", FaultFields(format, unit));
    // Watched to the end with rewardTwice on gives 2, without it 1; closed early or with
    // rewardEarned off gives 0.
    const int rewards = reward ? (faults.rewardTwice ? 2 : 1) : 0;
    if (reward && faults.rewardTwice) TraceFault(kNetworkName, "reward-twice", FaultFields(format, unit));
    // Without a reward there is nothing to come late, so the fault is traced only when one is due.
    const bool rewardLast = reward && faults.rewardAfterClose;
    if (rewardLast) TraceFault(kNetworkName, "reward-after-close", FaultFields(format, unit));
    if (faults.eventDelay > 0) {
        engine::TraceFields d = FaultFields(format, unit);
        d["seconds"] = faults.eventDelay;
        TraceFault(kNetworkName, "late-events", std::move(d));
    }
    // Everything the task needs is captured by value, because the caller's unit and info may be
    // gone when it runs. The delay counts from the closing of the screen.
    s.thread.Post(faults.eventDelay, [&s, format, unit, info, rewards, rewardLast] {
        auto raiseRewards = [&] {
            for (int i = 0; i < rewards; ++i) {
                engine::TraceFields r = ads::AdFields(kNetworkName, format, "reward", unit);
                if (!info.placement.empty()) r["placement"] = info.placement;
                Trace(std::move(r));
                s.Deliver([&s, unit, info] {
                    s.rewarded.OnAdReceivedRewardEvent.Raise(unit, Reward{"Reward", 1}, info);
                });
            }
        };
        // The reward comes before the hidden event unless the fault asks for the opposite. A game
        // that settles the reward in its hidden handler sees the difference.
        if (!rewardLast) raiseRewards();
        engine::TraceFields h = ads::AdFields(kNetworkName, format, "hidden", unit);
        if (!info.placement.empty()) h["placement"] = info.placement;
        Trace(std::move(h));
        FullScreenEvents& events = EventsOf(s, format);
        s.Deliver([&events, unit, info] { events.OnAdHiddenEvent.Raise(unit, info); });
        if (rewardLast) raiseRewards();
    });
}

// The lock section settles the outcome: not ready, a display fault, another ad on screen, or
// success. The first three end in a display-failed event; success opens the screen on the main
// thread and then posts the displayed and paid events.
void ShowFullScreen(AdFormat format, std::string_view unit, std::string_view placement) {
    MaxState& s = Sdk();
    engine::TraceFields f = ads::AdFields(kNetworkName, format, "show", unit);
    if (!placement.empty()) f["placement"] = placement;
    Trace(std::move(f));

    std::optional<ErrorInfo> error;
    AdInfo info;
    bool testAd = false;
    bool displayFault = false;
    std::uint64_t creative = 0;
    {
        std::lock_guard lock(s.mutex);
        SlotMap& slots = SlotsOf(s, format);
        auto it = slots.find(unit);
        const bool ready = it != slots.end() && it->second.ready;
        // Built before the outcome is known, since the failure event carries it too; without a
        // ready ad it names "sim-0".
        info = MakeInfo(format, unit, ready ? it->second.creative : 0, placement);
        if (!ready) {
            error = ErrorInfo{ErrorCode::AdNotReady, "Ad not ready"};
        } else if (s.device.profile.applovin.faults.displayFails) {
            // The ad is used up by the failed attempt, as the SDK discards it.
            it->second.ready = false;
            displayFault = true;
            error = ErrorInfo{ErrorCode::Unspecified, "Failed to display ad"};
        } else if (!ads::ReserveFullScreen()) {
            // The slot is left ready here, so the ad can be shown once the other screen is gone.
            // The reservation is asked for last, so that the failures above do not take it.
            error =
                ErrorInfo{ErrorCode::FullscreenAdAlreadyShowing, "Another fullscreen ad is already showing"};
        } else {
            // The ad is used up as soon as the show is accepted, so the game may load the next one
            // while this one is still on screen.
            it->second.ready = false;
            creative = it->second.creative;
            testAd = TestDeviceLocked(s);
        }
    }
    const std::string id(unit);
    const AppLovinProfile& profile = s.device.profile.applovin;
    const double delay = profile.faults.eventDelay;
    if (displayFault) TraceFault(kNetworkName, "display-fails", FaultFields(format, id));
    // Failures are posted too, so the event never arrives from inside the Show call, even with a
    // delay of 0.
    if (error) {
        s.thread.Post(delay, [&s, format, id, info, error = *error] {
            engine::TraceFields r = ads::AdFields(kNetworkName, format, "display-failed", id);
            if (!info.placement.empty()) r["placement"] = info.placement;
            AddError(r, error);
            Trace(std::move(r));
            FullScreenEvents& events = EventsOf(s, format);
            s.Deliver([&events, id, info, error] { events.OnAdDisplayFailedEvent.Raise(id, error, info); });
        });
        return;
    }
    ads::FullScreenAd screenAd{std::string(kNetworkName), format, id, profile.adSeconds, testAd, creative};
    screenAd.closeLostInBackground = profile.faults.closeLostInBackground;
    const double revenue = profile.revenue;
    ads::RunOnMain([&s, format, unit = id, screenAd, info, revenue, delay]() mutable {
        // Closed runs when the screen goes away, with timeUp telling it whether the ad ran its
        // full time.
        ads::OpenFullScreen(std::move(screenAd),
                            [&s, format, unit, info](bool timeUp) { Closed(s, format, unit, info, timeUp); });
        // The delay counts from the opening. With a delay of 3 seconds and a screen open for 5,
        // displayed comes at 3 and hidden at 8, so the order holds. Displayed and paid share one
        // task, which keeps displayed first.
        s.thread.Post(delay, [&s, format, unit, info, revenue] {
            FullScreenEvents& events = EventsOf(s, format);
            engine::TraceFields d = ads::AdFields(kNetworkName, format, "displayed", unit);
            if (!info.placement.empty()) d["placement"] = info.placement;
            Trace(std::move(d));
            s.Deliver([&events, unit, info] { events.OnAdDisplayedEvent.Raise(unit, info); });
            // The revenue goes into a copy, so the info of the displayed event does not carry it.
            AdInfo paid = info;
            paid.revenue = revenue;
            paid.revenuePrecision = "exact";
            engine::TraceFields p = ads::AdFields(kNetworkName, format, "paid", unit);
            if (!info.placement.empty()) p["placement"] = info.placement;
            p["revenue"] = revenue;
            Trace(std::move(p));
            s.Deliver([&events, unit, paid] { events.OnAdRevenuePaidEvent.Raise(unit, paid); });
        });
    });
}

// ---- ad views ----

ads::Anchor AnchorOf(AdViewPosition position) {
    // There is no default label, so a compiler can warn when a new position is left out. A value
    // outside the enum ends at the bottom centre.
    switch (position) {
        case AdViewPosition::TopLeft:
            return ads::Anchor::TopLeft;
        case AdViewPosition::TopCenter:
            return ads::Anchor::TopCenter;
        case AdViewPosition::TopRight:
            return ads::Anchor::TopRight;
        case AdViewPosition::Centered:
            return ads::Anchor::Center;
        case AdViewPosition::CenterLeft:
            return ads::Anchor::CenterLeft;
        case AdViewPosition::CenterRight:
            return ads::Anchor::CenterRight;
        case AdViewPosition::BottomLeft:
            return ads::Anchor::BottomLeft;
        case AdViewPosition::BottomCenter:
            return ads::Anchor::BottomCenter;
        case AdViewPosition::BottomRight:
            return ads::Anchor::BottomRight;
    }
    return ads::Anchor::BottomCenter;
}

// The adaptive banner's height for a width, as the SDK picks it for phones.
float AdaptiveHeight(float widthDp) {
    // Keeps the standard banner's proportions, rounds to whole dp and then limits the result: 37.6
    // becomes 38 and is raised to 50, while 120 is cut to 90.
    return std::clamp(std::round(widthDp * kBannerHeightDp / kBannerWidthDp), 50.f, 90.f);
}

// A width set by the game wins; otherwise an adaptive banner takes the screen's width and a plain
// one the standard width. The height depends on adaptive alone, so setting a width on a plain
// banner leaves its height as it was. A medium rectangle ignores both settings.
void SizeOf(AdFormat format, const ViewSlot& v, float& width, float& height) {
    if (format == AdFormat::MRec) {
        width = kMRecWidthDp;
        height = kMRecHeightDp;
        return;
    }
    width = v.widthDp > 0 ? v.widthDp : (v.adaptive ? ads::kScreenWidthDp : kBannerWidthDp);
    height = v.adaptive ? AdaptiveHeight(width) : kBannerHeightDp;
}

// Caller holds the mutex: the view's fields and the test device list are read together.
ads::AdViewLook LookOf(MaxState& s, AdFormat format, const ViewSlot& v) {
    ads::AdViewLook look;
    look.network = std::string(kNetworkName);
    look.format = format;
    SizeOf(format, v, look.widthDp, look.heightDp);
    look.anchor = AnchorOf(v.position);
    // A view asked to show before its first ad stays invisible; the sync after a filled load makes
    // it appear.
    look.visible = v.shown && v.hasAd;
    look.testAd = TestDeviceLocked(s);
    look.creative = v.creative;
    return look;
}

// Caller holds the mutex.
ViewSlot* FindView(MaxState& s, AdFormat format, std::string_view unit) {
    ViewMap& views = ViewsOf(s, format);
    // The pointer is good only while the mutex stays held, since DestroyView may erase the slot at
    // any other time.
    auto it = views.find(unit);
    return it == views.end() ? nullptr : &it->second;
}

void Click(AdFormat format, const std::string& unit);

// Brings the unit's box on screen in line with its state (on the main thread, now or from the queue).
void SyncView(MaxState& s, AdFormat format, const std::string& unit) {
    // The state is read when the task runs, not when the sync was asked for. If several syncs are
    // queued, each draws the newest state, and one for a destroyed unit does nothing.
    ads::RunOnMain([&s, format, unit] {
        ads::AdViewLook look;
        std::uint64_t ui;
        {
            std::lock_guard lock(s.mutex);
            const ViewSlot* v = FindView(s, format, unit);
            if (!v) return;
            look = LookOf(s, format, *v);
            ui = v->ui;
        }
        // Called with the mutex released, because both callbacks passed here take it themselves.
        ads::DrawAdView(
            ui, look, [format, unit] { Click(format, unit); },
            [&s, format, &unit](std::uint64_t made) {
                std::lock_guard lock(s.mutex);
                ViewSlot* v = FindView(s, format, unit);
                // The new box is taken only if the view still exists and has none yet. False tells
                // DrawAdView that the unit was destroyed meanwhile or already got its box.
                if (!v || v->ui != 0) return false;
                v->ui = made;
                return true;
            });
    });
}

void PostPaid(MaxState& s, AdFormat format, const std::string& unit, std::uint64_t creative) {
    const double revenue = s.device.profile.applovin.revenue;
    // Posted even though there is no delay: ShowView calls this with the mutex held, and the event
    // must not be raised from there.
    s.thread.Post(0, [&s, format, unit, creative, revenue] {
        AdInfo info = MakeInfo(format, unit, creative);
        info.revenue = revenue;
        info.revenuePrecision = "exact";
        engine::TraceFields p = ads::AdFields(kNetworkName, format, "paid", unit);
        p["revenue"] = revenue;
        Trace(std::move(p));
        AdViewEvents& events = ViewEventsOf(s, format);
        s.Deliver([&events, unit, info] { events.OnAdRevenuePaidEvent.Raise(unit, info); });
    });
}

// Declared ahead because the two call each other: an answered load schedules the next refresh, and
// a refresh starts a load.
void ScheduleRefresh(MaxState& s, AdFormat format, const std::string& unit, ViewSlot& v);

// Serves the first load, manual loads and refreshes alike; refresh only marks the trace. It takes
// the mutex itself, so callers must not hold it.
void StartViewLoad(MaxState& s, AdFormat format, const std::string& unit, bool refresh) {
    engine::TraceFields f = ads::AdFields(kNetworkName, format, "load", unit);
    if (refresh) f["refresh"] = true;
    LoadOutcome outcome;
    std::uint64_t gen = 0;
    {
        std::lock_guard lock(s.mutex);
        ViewSlot* v = FindView(s, format, unit);
        if (!v) {
            f["ignored"] = "not created";
        } else if (v->loading) {
            f["ignored"] = "loading";
        } else {
            // With the counter at 10, refreshGen becomes 11 and loadGen 12. A refresh task still
            // waiting with number 10 no longer matches and gives up.
            v->loading = true;
            v->refreshGen = ++s.serial;  // a load now replaces the pending refresh
            gen = v->loadGen = ++s.serial;
            outcome = DecideLoad(s, format);
        }
    }
    const bool ignored = f.contains("ignored");
    Trace(std::move(f));
    if (ignored) return;
    s.thread.Post(outcome.latency, [&s, format, unit, outcome, gen] {
        std::uint64_t creative = 0;
        bool paidNow = false;
        {
            std::lock_guard lock(s.mutex);
            ViewSlot* v = FindView(s, format, unit);
            // If the view was destroyed and created again during the load, the new slot has a
            // different loadGen, and the old answer must not clear its loading mark or give it an
            // ad.
            if (!v || v->loadGen != gen) return;
            v->loading = false;
            if (outcome.fill) {
                v->hasAd = true;
                ++v->loads;
                v->creative = creative = ++s.serial;
                // An ad that arrives in a shown view counts as seen at once and pays. In a hidden
                // view the mark stays false, and ShowView pays later. A failed load leaves the
                // previous ad and its mark in place.
                v->impressed = paidNow = v->shown;
            }
            // Runs after failures as well, so a view without fill tries again after the refresh
            // interval.
            if (v->autoRefresh || v->refreshAfterStop) ScheduleRefresh(s, format, unit, *v);
        }
        engine::TraceFields r =
            ads::AdFields(kNetworkName, format, outcome.fill ? "loaded" : "load-failed", unit);
        if (!outcome.fill) AddError(r, outcome.error);
        Trace(std::move(r));
        AdViewEvents& events = ViewEventsOf(s, format);
        if (outcome.fill) {
            AdInfo info = MakeInfo(format, unit, creative);
            s.Deliver([&events, unit, info] { events.OnAdLoadedEvent.Raise(unit, info); });
            if (paidNow) PostPaid(s, format, unit, creative);
        } else {
            s.Deliver(
                [&events, unit, error = outcome.error] { events.OnAdLoadFailedEvent.Raise(unit, error); });
        }
        // Comes last and for both outcomes, so the box is drawn from the updated slot.
        SyncView(s, format, unit);
    });
}

// Caller holds the mutex.
void ScheduleRefresh(MaxState& s, AdFormat format, const std::string& unit, ViewSlot& v) {
    // Taking a new number cancels any refresh scheduled before. If one waits with 20 and this sets
    // 21, the first finds the mismatch when it wakes and does nothing.
    const std::uint64_t gen = v.refreshGen = ++s.serial;
    s.thread.Post(kAdViewRefreshSeconds, [&s, format, unit, gen] {
        bool stopped;
        {
            std::lock_guard lock(s.mutex);
            ViewSlot* slot = FindView(s, format, unit);
            // Tasks are not removed from the queue; they check on waking whether they are still
            // wanted. A destroyed view, a newer schedule or a load in flight each makes this one
            // obsolete.
            if (!slot || slot->refreshGen != gen || slot->loading) return;
            if (!slot->autoRefresh && !slot->refreshAfterStop) return;
            stopped = !slot->autoRefresh;
        }
        if (stopped) TraceFault(kNetworkName, "refresh-after-stop", FaultFields(format, unit));
        StartViewLoad(s, format, unit, true);
    });
}

void Click(AdFormat format, const std::string& unit) {
    MaxState& s = Sdk();
    std::uint64_t creative;
    {
        std::lock_guard lock(s.mutex);
        ViewSlot* v = FindView(s, format, unit);
        if (!v) return;
        // Remembered now, because a refresh could replace the ad before the posted event runs.
        creative = v->creative;
    }
    Trace(ads::AdFields(kNetworkName, format, "click", unit));
    s.thread.Post(0, [&s, format, unit, creative] {
        AdViewEvents& events = ViewEventsOf(s, format);
        AdInfo info = MakeInfo(format, unit, creative);
        s.Deliver([&events, unit, info] { events.OnAdClickedEvent.Raise(unit, info); });
    });
}

void CreateView(AdFormat format, std::string_view unit, AdViewPosition position) {
    MaxState& s = Sdk();
    engine::TraceFields f = ads::AdFields(kNetworkName, format, "create", unit);
    f["position"] = ToString(position);
    bool created = false;
    {
        std::lock_guard lock(s.mutex);
        if (unit.empty()) {
            f["ignored"] = "empty unit id";
        } else if (FindView(s, format, unit)) {
            f["ignored"] = "exists";
        } else {
            // Only a new unit gets here. Creating an existing one changes nothing, not even its
            // position; MoveView does that.
            ViewSlot& v = ViewsOf(s, format)[std::string(unit)];
            v.position = position;
            created = true;
        }
    }
    Trace(std::move(f));
    if (!created) return;
    const std::string id(unit);
    // Creating a view also starts its first load, so the game need not ask for one. The view is
    // not shown yet, so that first ad does not pay until ShowView.
    StartViewLoad(s, format, id, false);
    SyncView(s, format, id);
}

// Applies `change` to an existing view and traces `f`; a unit that was not created is traced as ignored.
template <class Change>
void ChangeView(AdFormat format, std::string_view unit, engine::TraceFields f, Change change) {
    MaxState& s = Sdk();
    bool found;
    {
        std::lock_guard lock(s.mutex);
        ViewSlot* v = FindView(s, format, unit);
        found = v != nullptr;
        // Runs with the mutex held, so a change must not lock it again or raise events directly.
        // Posting through PostPaid or ScheduleRefresh is fine.
        if (found) change(s, *v);
    }
    if (!found) f["ignored"] = "not created";
    Trace(std::move(f));
    if (found) SyncView(s, format, std::string(unit));
}

void ShowView(AdFormat format, std::string_view unit, bool show) {
    const std::string id(unit);
    ChangeView(format, unit, ads::AdFields(kNetworkName, format, show ? "show" : "hide", unit),
               [format, id, show](MaxState& s, ViewSlot& v) {
                   v.shown = show;
                   // Each ad pays once, the first time it is on screen. Hiding and showing the
                   // same ad again finds the mark set; the next filled load resets it.
                   if (show && v.hasAd && !v.impressed) {
                       v.impressed = true;
                       PostPaid(s, format, id, v.creative);
                   }
               });
}

void MoveView(AdFormat format, std::string_view unit, AdViewPosition position) {
    engine::TraceFields f = ads::AdFields(kNetworkName, format, "position", unit);
    f["position"] = ToString(position);
    ChangeView(format, unit, std::move(f), [position](MaxState&, ViewSlot& v) { v.position = position; });
}

void AutoRefresh(AdFormat format, std::string_view unit, bool on) {
    engine::TraceFields f = ads::AdFields(kNetworkName, format, "auto-refresh", unit);
    f["enabled"] = on;
    const std::string id(unit);
    const bool keepsRefreshing = Sdk().device.profile.applovin.refreshAfterStop;
    ChangeView(format, unit, std::move(f), [format, id, on, keepsRefreshing](MaxState& s, ViewSlot& v) {
        // Repeating the current setting must not restart the timer, or a game that calls start
        // often would keep pushing the refresh away.
        if (on == v.autoRefresh) return;
        v.autoRefresh = on;
        // Remembers that the profile ignores this stop. The pending refresh then keeps its number,
        // runs on time and is traced as refresh-after-stop. Turning refresh on again clears the
        // mark.
        v.refreshAfterStop = !on && keepsRefreshing;
        // A real stop only changes the number, which makes the waiting task obsolete. When refresh
        // is turned on during a load, nothing is scheduled here because the load's answer does it.
        if (!on && !keepsRefreshing)
            v.refreshGen = ++s.serial;
        else if (on && !v.loading)
            ScheduleRefresh(s, format, id, v);
    });
}

void LoadView(AdFormat format, std::string_view unit) {
    // Works with auto-refresh on or off. With it on, the refresh interval starts anew from this
    // load's answer.
    StartViewLoad(Sdk(), format, std::string(unit), false);
}

void DestroyView(AdFormat format, std::string_view unit) {
    MaxState& s = Sdk();
    engine::TraceFields f = ads::AdFields(kNetworkName, format, "destroy", unit);
    std::uint64_t ui = 0;
    bool found = false;
    {
        std::lock_guard lock(s.mutex);
        ViewMap& views = ViewsOf(s, format);
        auto it = views.find(unit);
        if (it != views.end()) {
            found = true;
            // Taken before the erase, since the box number is lost with the slot. Loads and
            // refreshes still queued find no view and stop by themselves.
            ui = it->second.ui;
            views.erase(it);
        }
    }
    if (!found) f["ignored"] = "not created";
    Trace(std::move(f));
    // With no box yet there is nothing to remove: a draw still to come finds the view gone, and
    // its new box is turned down.
    if (ui != 0) ads::RunOnMain([ui] { ads::DestroyAdView(ui); });
}

// A snapshot taken under one lock, so its fields fit together. A unit that was not created gives
// the default state. Here visible also needs a box on screen, so it can lag behind shown and hasAd
// until the main thread has drawn.
MaxSdk::AdViewState ViewState(AdFormat format, std::string_view unit) {
    MaxState& s = Sdk();
    std::lock_guard lock(s.mutex);
    MaxSdk::AdViewState out;
    ViewSlot* v = FindView(s, format, unit);
    if (!v) return out;
    out.created = true;
    out.shown = v->shown;
    out.hasAd = v->hasAd;
    out.visible = v->ui != 0 && v->shown && v->hasAd;
    out.autoRefresh = v->autoRefresh;
    out.loading = v->loading;
    out.position = v->position;
    SizeOf(format, *v, out.widthDp, out.heightDp);
    out.loads = v->loads;
    return out;
}

void TraceConsent(std::string_view key, bool value) {
    engine::Runtime::Current().trace().Emit("consent",
                                            engine::TraceFields{{"service", kNetworkName}, {key, value}});
}

}  // namespace

// Value 8 is the last name, "BottomRight"; 9 or anything beyond gives "Unknown" instead of reading
// past the array.
std::string_view ToString(AdViewPosition position) {
    const auto i = static_cast<std::size_t>(position);
    return i < kPositionNames.size() ? kPositionNames[i] : std::string_view("Unknown");
}

AdEvent<SdkConfiguration>& MaxSdkCallbacks::OnSdkInitializedEvent() { return Sdk().sdkInitialized; }
FullScreenEvents& MaxSdkCallbacks::Interstitial() { return Sdk().interstitial; }
RewardedEvents& MaxSdkCallbacks::Rewarded() { return Sdk().rewarded; }
FullScreenEvents& MaxSdkCallbacks::AppOpen() { return Sdk().appOpen; }
AdViewEvents& MaxSdkCallbacks::Banner() { return Sdk().banner; }
AdViewEvents& MaxSdkCallbacks::MRec() { return Sdk().mrec; }

// ---- start ----

void MaxSdk::InitializeSdk() {
    MaxState& s = Sdk();
    engine::TraceFields f = ads::SdkFields(kNetworkName, "initialize");
    bool first;
    {
        std::lock_guard lock(s.mutex);
        // Test and set happen under one lock, so of two threads calling at once only one starts
        // the SDK. The mark is never cleared, so a start that reported failure cannot be repeated.
        first = !s.started;
        s.started = true;
    }
    if (!first) f["ignored"] = "started";
    Trace(std::move(f));
    if (!first) return;
    const AppLovinProfile& profile = s.device.profile.applovin;
    // The profile can leave the start without any answer. No event comes then, and loads go on
    // failing as not initialized.
    if (!profile.initialize) return;
    SdkConfiguration config{profile.successful, profile.country};
    s.thread.Post(profile.latency, [&s, config] {
        // Written before the event goes out, so that a load made inside the initialized handler
        // already passes the check in DecideLoad. An unsuccessful start still raises the event but
        // leaves loads failing.
        s.Write(s.initialized, config.isSuccessfullyInitialized);
        engine::TraceFields r = ads::SdkFields(kNetworkName, "initialized");
        r["successful"] = config.isSuccessfullyInitialized;
        r["country"] = config.countryCode;
        Trace(std::move(r));
        s.Deliver([&s, config] { s.sdkInitialized.Raise(config); });
    });
}

bool MaxSdk::IsInitialized() {
    MaxState& s = Sdk();
    return s.Read(s.initialized);
}

void MaxSdk::SetInvokeEventsOnMainThread(bool value) {
    MaxState& s = Sdk();
    s.Write(s.mainThreadEvents, value);
    ads::EmitSetting(kNetworkName, "main-thread-events", value);
}

bool MaxSdk::InvokeEventsOnMainThread() {
    MaxState& s = Sdk();
    return s.Read(s.mainThreadEvents);
}

void MaxSdk::SetTestDeviceAdvertisingIdentifiers(std::vector<std::string> advertisingIdentifiers) {
    MaxState& s = Sdk();
    // Counted before the list is moved away; the trace gets the number of ids, not the ids
    // themselves.
    const std::size_t n = advertisingIdentifiers.size();
    s.Write(s.testDevices, std::move(advertisingIdentifiers));
    engine::TraceFields f = ads::SdkFields(kNetworkName, "test-devices");
    f["ids"] = n;
    Trace(std::move(f));
}

std::vector<std::string> MaxSdk::TestDeviceAdvertisingIdentifiers() {
    MaxState& s = Sdk();
    return s.Read(s.testDevices);
}

bool MaxSdk::IsTestDevice() {
    MaxState& s = Sdk();
    // Held across the whole comparison, as TestDeviceLocked expects.
    std::lock_guard lock(s.mutex);
    return TestDeviceLocked(s);
}

void MaxSdk::SetVerboseLogging(bool enabled) {
    MaxState& s = Sdk();
    s.Write(s.verbose, enabled);
    ads::EmitSetting(kNetworkName, "verbose-logging", enabled);
}

bool MaxSdk::IsVerboseLoggingEnabled() {
    MaxState& s = Sdk();
    return s.Read(s.verbose);
}

// ---- privacy ----

void MaxSdk::SetHasUserConsent(bool hasUserConsent) {
    MaxState& s = Sdk();
    // Consent is stored and traced only; DecideLoad does not look at it, so it has no effect on
    // fill.
    s.Write(s.hasUserConsent, hasUserConsent);
    TraceConsent("hasUserConsent", hasUserConsent);
}

bool MaxSdk::HasUserConsent() {
    MaxState& s = Sdk();
    std::lock_guard lock(s.mutex);
    // No answer and a refusal both read as false here; IsUserConsentSet tells them apart.
    return s.hasUserConsent.value_or(false);
}

bool MaxSdk::IsUserConsentSet() {
    MaxState& s = Sdk();
    std::lock_guard lock(s.mutex);
    return s.hasUserConsent.has_value();
}

void MaxSdk::SetDoNotSell(bool doNotSell) {
    MaxState& s = Sdk();
    s.Write(s.doNotSell, doNotSell);
    TraceConsent("doNotSell", doNotSell);
}

bool MaxSdk::IsDoNotSell() {
    MaxState& s = Sdk();
    std::lock_guard lock(s.mutex);
    // An unset value reads as false, as with consent, and IsDoNotSellSet gives the difference.
    return s.doNotSell.value_or(false);
}

bool MaxSdk::IsDoNotSellSet() {
    MaxState& s = Sdk();
    std::lock_guard lock(s.mutex);
    return s.doNotSell.has_value();
}

// ---- full-screen ads ----

void MaxSdk::LoadInterstitial(std::string_view adUnitId) { LoadFullScreen(AdFormat::Interstitial, adUnitId); }
bool MaxSdk::IsInterstitialReady(std::string_view adUnitId) {
    return IsFullScreenReady(AdFormat::Interstitial, adUnitId);
}
void MaxSdk::ShowInterstitial(std::string_view adUnitId, std::string_view placement, std::string_view) {
    ShowFullScreen(AdFormat::Interstitial, adUnitId, placement);
}
void MaxSdk::LoadRewardedAd(std::string_view adUnitId) { LoadFullScreen(AdFormat::Rewarded, adUnitId); }
bool MaxSdk::IsRewardedAdReady(std::string_view adUnitId) {
    return IsFullScreenReady(AdFormat::Rewarded, adUnitId);
}
void MaxSdk::ShowRewardedAd(std::string_view adUnitId, std::string_view placement, std::string_view) {
    ShowFullScreen(AdFormat::Rewarded, adUnitId, placement);
}
void MaxSdk::LoadAppOpenAd(std::string_view adUnitId) { LoadFullScreen(AdFormat::AppOpen, adUnitId); }
bool MaxSdk::IsAppOpenAdReady(std::string_view adUnitId) {
    return IsFullScreenReady(AdFormat::AppOpen, adUnitId);
}
void MaxSdk::ShowAppOpenAd(std::string_view adUnitId, std::string_view placement, std::string_view) {
    ShowFullScreen(AdFormat::AppOpen, adUnitId, placement);
}

// ---- banner ----

void MaxSdk::CreateBanner(std::string_view adUnitId, AdViewPosition position) {
    CreateView(AdFormat::Banner, adUnitId, position);
}

void MaxSdk::SetBannerWidth(std::string_view adUnitId, float widthDp) {
    engine::TraceFields f = ads::AdFields(kNetworkName, AdFormat::Banner, "width", adUnitId);
    f["width"] = widthDp;
    ChangeView(AdFormat::Banner, adUnitId, std::move(f), [widthDp](MaxState&, ViewSlot& v) {
        // NaN, infinity, zero and negative widths become 0, which SizeOf takes as not set. The
        // trace keeps the value as it was passed.
        v.widthDp = std::isfinite(widthDp) && widthDp > 0 ? widthDp : 0;
    });
}

void MaxSdk::SetBannerExtraParameter(std::string_view adUnitId, std::string_view key,
                                     std::string_view value) {
    engine::TraceFields f = ads::AdFields(kNetworkName, AdFormat::Banner, "extra", adUnitId);
    f["key"] = key;
    f["value"] = value;
    const bool adaptiveKey = key == "adaptive_banner";
    // Only the exact text "true" turns the adaptive size on; "True" or "1" turns it off.
    const bool adaptive = value == "true";
    ChangeView(AdFormat::Banner, adUnitId, std::move(f), [adaptiveKey, adaptive](MaxState&, ViewSlot& v) {
        // Other keys are traced and leave the view unchanged.
        if (adaptiveKey) v.adaptive = adaptive;
    });
}

void MaxSdk::StartBannerAutoRefresh(std::string_view adUnitId) {
    AutoRefresh(AdFormat::Banner, adUnitId, true);
}
void MaxSdk::StopBannerAutoRefresh(std::string_view adUnitId) {
    AutoRefresh(AdFormat::Banner, adUnitId, false);
}
void MaxSdk::LoadBanner(std::string_view adUnitId) { LoadView(AdFormat::Banner, adUnitId); }
void MaxSdk::ShowBanner(std::string_view adUnitId) { ShowView(AdFormat::Banner, adUnitId, true); }
void MaxSdk::HideBanner(std::string_view adUnitId) { ShowView(AdFormat::Banner, adUnitId, false); }
void MaxSdk::UpdateBannerPosition(std::string_view adUnitId, AdViewPosition position) {
    MoveView(AdFormat::Banner, adUnitId, position);
}
void MaxSdk::DestroyBanner(std::string_view adUnitId) { DestroyView(AdFormat::Banner, adUnitId); }

// ---- medium rectangle ----

void MaxSdk::CreateMRec(std::string_view adUnitId, AdViewPosition position) {
    CreateView(AdFormat::MRec, adUnitId, position);
}
void MaxSdk::StartMRecAutoRefresh(std::string_view adUnitId) { AutoRefresh(AdFormat::MRec, adUnitId, true); }
void MaxSdk::StopMRecAutoRefresh(std::string_view adUnitId) { AutoRefresh(AdFormat::MRec, adUnitId, false); }
void MaxSdk::LoadMRec(std::string_view adUnitId) { LoadView(AdFormat::MRec, adUnitId); }
void MaxSdk::ShowMRec(std::string_view adUnitId) { ShowView(AdFormat::MRec, adUnitId, true); }
void MaxSdk::HideMRec(std::string_view adUnitId) { ShowView(AdFormat::MRec, adUnitId, false); }
void MaxSdk::UpdateMRecPosition(std::string_view adUnitId, AdViewPosition position) {
    MoveView(AdFormat::MRec, adUnitId, position);
}
void MaxSdk::DestroyMRec(std::string_view adUnitId) { DestroyView(AdFormat::MRec, adUnitId); }

// ---- state ----

MaxSdk::AdViewState MaxSdk::BannerState(std::string_view adUnitId) {
    return ViewState(AdFormat::Banner, adUnitId);
}
MaxSdk::AdViewState MaxSdk::MRecState(std::string_view adUnitId) {
    return ViewState(AdFormat::MRec, adUnitId);
}

// Asks the screen state in ads rather than the slots: a slot stops being ready when its show is
// accepted, so it cannot tell whether an ad is still open.
bool MaxSdk::IsFullScreenAdShowing() { return ads::FullScreenOpen(); }

}  // namespace platform::applovin
