/*
 * Puts ads on the engine's screen: full-screen ads with a countdown and a close button, and
 * smaller views placed at a screen anchor. A full-screen show first reserves the single slot, then
 * opens, and gives the slot back when its countdown, its close button, a dismissal or the teardown
 * of its object ends it. The slot counters are shared between threads under a mutex, while
 * canvases, ids and the maps of boxes belong to the main thread, with RunOnMain as the way there.
 * Helpers for tracing, fill decisions and event delivery sit alongside.
 */
#include "platform/ad_screen.h"

#include <fmt/format.h>

#include <array>
#include <cmath>
#include <map>
#include <mutex>
#include <thread>
#include <utility>

#include "engine/runtime.h"
#include "engine/ui.h"
#include "platform/device.h"
#include "platform/phone.h"
#include "platform/phone_ui.h"

namespace platform::ads {

namespace {

// Slack for summed frame steps (300 x 1/60 is a hair off 5).
constexpr double kTimeSlack = 1e-6;

// Plain, unbranded creatives: one of a few calm colours per served ad.
constexpr std::array<engine::Color, 4> kCreativeColours{{
    {0.20f, 0.36f, 0.52f, 1},
    {0.45f, 0.30f, 0.50f, 1},
    {0.25f, 0.45f, 0.35f, 1},
    {0.55f, 0.40f, 0.22f, 1},
}};

// Derived from the creative's number, so one creative keeps one colour wherever it is drawn:
// number 6 gives 6 % 4 = 2, the third entry.
engine::Color CreativeColour(std::uint64_t creative) {
    return kCreativeColours[creative % kCreativeColours.size()];
}

// What an ad screen calls its network. The SDKs keep the real network names in code, traces and logs; a
// screen shows no company's name.
std::string_view ShownNetwork(std::string_view network) {
    if (network == "AppLovin") return "Network A";
    if (network == "AdMob") return "Network B";
    return network;
}

std::string_view FormatLabel(AdFormat format) {
    switch (format) {
        case AdFormat::Interstitial:
            return "Interstitial ad";
        case AdFormat::Rewarded:
            return "Rewarded ad";
        case AdFormat::AppOpen:
            return "App open ad";
        case AdFormat::Banner:
            return "Banner ad";
        case AdFormat::MRec:
            return "Medium rectangle ad";
    }
    return "Ad";
}

class FullScreenBox;
class AdViewBox;

// Per-process screen state. The slot counters are read from any thread; the boxes belong to the main thread.
struct ScreensState {
    // Takes the calling thread as the main thread, so the first State() call has to come from
    // there. SdkState's constructor makes such a call, and so belongs on the main thread as well.
    ScreensState() : rt(engine::Runtime::Current()), mainThread(std::this_thread::get_id()) {}

    engine::Runtime& rt;
    const std::thread::id mainThread;

    std::mutex mutex;
    int reserved = 0;  // shows on their way to the screen
    int open = 0;      // full-screen ads on screen

    std::mutex fillMutex;

    // Main thread.
    std::uint64_t nextId = 1;
    // Both maps take their keys from the one nextId counter. It starts at 1, which leaves 0 free
    // to mean "no view yet" in DrawAdView.
    std::map<std::uint64_t, engine::Ref<FullScreenBox>> screens;
    std::map<std::uint64_t, engine::Ref<AdViewBox>> views;
};

ScreensState& State() { return engine::Runtime::Current().Static<ScreensState>(); }

// Runs one open full-screen ad: Update counts its time down, and Close, Dismiss or OnDestroy ends
// it once, guarded by closed_. OpenFullScreen fills the public fields right after adding the
// component.
class FullScreenBox : public engine::Component {
  public:
    ScreensState* state = nullptr;
    std::uint64_t id = 0;
    std::function<void(bool)> onClosed;
    double remaining = 0;
    std::uint64_t openedFrame = 0;
    engine::Text* countdown = nullptr;
    bool rewarded = false;
    FullScreenAd ad;

    void Update() override {
        if (closed_) return;
        // Here the ad goes away without onClosed, so whoever opened it gets no answer; the slot is
        // freed all the same.
        if (ad.closeLostInBackground && Phone::Current().paused()) {
            TraceFault(ad.network, "close-lost",
                       engine::TraceFields{{"format", ToString(ad.format)}, {"unit", ad.unit}});
            Dismiss();
            return;
        }
        // The frame it opened on is not part of its time; nor is time in the background.
        const auto& time = runtime().time();
        // Unscaled time keeps the countdown running while the game's own time is slowed or
        // stopped.
        if (time.frameCount != openedFrame && !Phone::Current().paused()) remaining -= time.unscaledDeltaTime;
        if (remaining <= kTimeSlack) {
            Close(true);
            return;
        }
        ShowCountdown();
    }

    void OnDestroy() override {
        // Torn down with the process: no answer, as a killed app's ad gives none.
        if (closed_ || !state) return;
        closed_ = true;
        std::lock_guard lock(state->mutex);
        --state->open;
    }

    void ShowCountdown() {
        // Rounds up, so a started second counts as whole: 4.2 shows 5. The slack keeps summing
        // errors from adding one, since 4.0000005 would otherwise show 5 instead of 4.
        const int seconds = std::max(0, static_cast<int>(std::ceil(remaining - kTimeSlack)));
        if (seconds == shownSeconds_ || !countdown) return;
        shownSeconds_ = seconds;
        countdown->SetText(rewarded ? fmt::format("Reward in {}", seconds) : fmt::format("{}", seconds));
    }

    // timeUp is true when the countdown ran out and false when the close button was tapped. Finish
    // comes first, so this ad no longer holds the slot when the callback runs and may want to
    // reserve the next one. The callback is moved to a local, so it does not depend on the box
    // being destroyed.
    void Close(bool timeUp) {
        if (closed_) return;
        Finish();
        auto done = std::move(onClosed);
        if (done) done(timeUp);
    }

    // Ends the ad silently: onClosed is not called.
    void Dismiss() {
        if (closed_) return;
        Finish();
    }

  private:
    void Finish() {
        // Set before engine::Destroy, because OnDestroy would otherwise take the same ad off
        // `open` a second time.
        closed_ = true;
        {
            std::lock_guard lock(state->mutex);
            --state->open;
        }
        state->screens.erase(id);
        engine::Destroy(&gameObject());
        Phone::Current().SetActivityCovered(false);
    }

    bool closed_ = false;
    int shownSeconds_ = -1;
};

class AdViewBox : public engine::Component {
  public:
    engine::Canvas* canvas = nullptr;
    engine::RectTransform* rect = nullptr;
    engine::Image* image = nullptr;
    engine::Text* label = nullptr;
    bool hasLook = false;
    AdViewLook look;

    // Writes everything on the first call and only differences afterwards, which is why `look` is
    // stored last. The format is not compared, as what depends on it is set once in CreateAdView.
    void Apply(const AdViewLook& next) {
        const bool first = !hasLook;
        hasLook = true;
        if (first || next.anchor != look.anchor) {
            const engine::Vec2 a = AnchorPoint(next.anchor);
            // Using one point for anchors and pivot pins the matching edge or corner: with
            // BottomCenter, (0.5, 0), the middle of the view's bottom edge lies on the middle of
            // the screen's bottom edge, whatever the view's size.
            rect->SetAnchors(a, a);
            rect->SetPivot(a);
            rect->SetAnchoredPosition({0, 0});
        }
        if (first || next.widthDp != look.widthDp || next.heightDp != look.heightDp)
            rect->SetSizeDelta({next.widthDp, next.heightDp});
        if (first || next.creative != look.creative || next.testAd != look.testAd ||
            next.network != look.network) {
            image->color = CreativeColour(next.creative);
            label->SetText(next.testAd ? fmt::format("{} - Test Ad", ShownNetwork(next.network))
                                       : fmt::format("{} - Ad {}", ShownNetwork(next.network), next.creative));
        }
        if (first || next.visible != look.visible) gameObject().SetActive(next.visible);
        look = next;
    }

    // x runs from 0 at the left to 1 at the right, y from 0 at the bottom to 1 at the top. A value
    // outside the enumerators falls back to bottom centre.
    static engine::Vec2 AnchorPoint(Anchor anchor) {
        switch (anchor) {
            case Anchor::TopLeft:
                return {0, 1};
            case Anchor::TopCenter:
                return {0.5f, 1};
            case Anchor::TopRight:
                return {1, 1};
            case Anchor::CenterLeft:
                return {0, 0.5f};
            case Anchor::Center:
                return {0.5f, 0.5f};
            case Anchor::CenterRight:
                return {1, 0.5f};
            case Anchor::BottomLeft:
                return {0, 0};
            case Anchor::BottomCenter:
                return {0.5f, 0};
            case Anchor::BottomRight:
                return {1, 0};
        }
        return {0.5f, 0};
    }
};

}  // namespace

// ---- shared ----

engine::TraceFields AdFields(std::string_view network, AdFormat format, std::string_view op,
                             std::string_view unit) {
    return engine::TraceFields{
        {"network", network}, {"format", ToString(format)}, {"op", op}, {"unit", unit}};
}

engine::TraceFields SdkFields(std::string_view network, std::string_view op) {
    return engine::TraceFields{{"network", network}, {"op", op}};
}

bool Tracing() { return engine::Runtime::Current().trace().Enabled(); }

void EmitSetting(std::string_view network, std::string_view op, bool value) {
    engine::TraceFields f = SdkFields(network, op);
    f["value"] = value;
    EmitAd(std::move(f));
}

SdkState::SdkState(std::string_view threadName, bool eventsOnMainThread)
    : rt(engine::Runtime::Current()),
      device(Device()),
      thread(device.sdk.CreateThread(std::string(threadName))),
      mainThreadEvents(eventsOnMainThread) {
    OnMainThread();  // the screens learn the main thread now
}

// The flag is copied under the lock and the lock dropped before raise, so handlers run without it.
// With main-thread events the call is posted even from the main thread and runs later; otherwise
// it runs on the calling thread before Deliver returns.
void SdkState::Deliver(std::function<void()> raise) {
    bool toMain;
    {
        std::lock_guard lock(mutex);
        toMain = mainThreadEvents;
    }
    if (toMain)
        rt.mainQueue().Post(std::move(raise));
    else
        raise();
}

void EmitAd(engine::TraceFields fields) { engine::Runtime::Current().trace().Emit("ad", std::move(fields)); }

bool DecideFill(FillRule& rule) {
    ScreensState& s = State();
    // Lets one thread at a time decide, as the rule is passed by reference and threads may ask at
    // once.
    std::lock_guard lock(s.fillMutex);
    return Device().fills.Decide(rule);
}

bool OnMainThread() { return std::this_thread::get_id() == State().mainThread; }

// Off the main thread this returns without waiting for fn, so callers must not count on its
// effects yet, and what fn captures has to live until it runs. On the main thread fn runs inline,
// ahead of work already queued.
void RunOnMain(std::function<void()> fn) {
    if (OnMainThread()) {
        fn();
        return;
    }
    State().rt.mainQueue().Post(std::move(fn));
}

float PixelsPerDp() { return engine::UI::ScreenSize().x / kScreenWidthDp; }

// ---- full-screen ads ----

bool ReserveFullScreen() {
    ScreensState& s = State();
    std::lock_guard lock(s.mutex);
    // Check and increment share one lock, so of two threads asking together only one gets true. A
    // successful reservation must be followed by either OpenFullScreen or ReleaseFullScreen; left
    // over, it blocks later shows.
    if (s.open + s.reserved > 0) return false;
    ++s.reserved;
    return true;
}

// For a show given up before it opens. OpenFullScreen uses up the reservation itself, so releasing
// after it could drop one that belongs to another show.
void ReleaseFullScreen() {
    ScreensState& s = State();
    std::lock_guard lock(s.mutex);
    if (s.reserved > 0) --s.reserved;
}

std::uint64_t OpenFullScreen(FullScreenAd screenAd, std::function<void(bool timeUp)> onClosed) {
    ScreensState& s = State();
    {
        // The reservation turns into an open ad under one lock; with two separate locks the sum
        // could be 0 for a moment and another show could slip in.
        std::lock_guard lock(s.mutex);
        if (s.reserved > 0) --s.reserved;
        ++s.open;
    }
    const std::uint64_t id = s.nextId++;
    engine::Canvas* canvas = engine::UI::CreateCanvas(
        fmt::format("{} {} Ad", screenAd.network, ToString(screenAd.format)), kFullScreenSortingOrder);
    engine::GameObject& root = canvas->gameObject();
    // Keeps the ad on screen when the game loads another scene underneath.
    s.rt.DontDestroyOnLoad(&root);
    engine::Transform& top = root.transform();

    // Opaque and taking every tap: nothing of the game shows or reacts behind it. The network's own look: a
    // black screen, the creative on a card, a top bar with the "Ad" label, the countdown and a round close.
    namespace ui = phone_ui;
    engine::UI::CreateImage(top, "Backdrop", {0.02f, 0.02f, 0.03f, 1});
    const engine::Color white{1, 1, 1, 1};
    const engine::Color grey{0.72f, 0.74f, 0.78f, 1};
    engine::Image* badge = ui::RoundedBox(top, "AdBadge", ui::kAdBadge, {96, 56}, {-440, 860}, 12);
    badge->raycastTarget = false;
    engine::Text* adLabel = ui::Title(badge->transform(), "Ad", {}, {96, 56}, 34);
    adLabel->color = {0.1f, 0.08f, 0.02f, 1};
    engine::Text* network = ui::Body(top, std::string(ShownNetwork(screenAd.network)), {-170, 876}, {400, 60}, 38);
    network->color = white;
    network->gameObject().name = "Network";
    network->alignment = engine::TextAnchor::MiddleLeft;
    engine::Text* format =
        ui::Body(top, std::string(FormatLabel(screenAd.format)), {-170, 826}, {400, 44}, 30);
    format->color = grey;
    format->gameObject().name = "Format";
    format->alignment = engine::TextAnchor::MiddleLeft;
    ui::RoundedBox(top, "CountdownPill", {0.2f, 0.21f, 0.24f, 1}, {300, 84}, {200, 860}, 42)->raycastTarget =
        false;
    engine::Text* countdown = ui::Body(top, "", {200, 860}, {300, 84}, 38);
    countdown->color = white;
    countdown->gameObject().name = "Countdown";

    engine::Image* card =
        ui::RoundedBox(top, "Creative", CreativeColour(screenAd.creative), {960, 1320}, {0, -40}, 48);
    engine::Transform& creative = card->transform();
    // A calm, unbranded creative: a soft disc behind a headline, a caption and a call to action.
    engine::Image* disc = engine::UI::CreateImage(creative, "Art", {1, 1, 1, 0.14f}, {520, 520});
    engine::RectTransform::Of(disc->gameObject())->SetAnchoredPosition({0, 300});
    disc->sprite = "Round";
    disc->raycastTarget = false;
    engine::Text* headline = ui::Title(creative, "Sample advertisement", {0, 0}, {860, 120}, 64);
    headline->color = white;
    headline->gameObject().name = "Headline";
    engine::Text* caption =
        ui::Body(creative, screenAd.testAd ? "Test Ad" : fmt::format("Ad {}", screenAd.creative), {0, -110},
                 {860, 80}, 40);
    caption->color = {1, 1, 1, 0.85f};
    caption->gameObject().name = "Caption";
    engine::Image* cta = ui::RoundedBox(creative, "CallToAction", white, {520, 130}, {0, -420}, 65);
    cta->raycastTarget = false;
    ui::Title(cta->transform(), "Learn more", {}, {520, 130}, 46)->color = CreativeColour(screenAd.creative);

    auto* box = root.AddComponent<FullScreenBox>();
    box->state = &s;
    box->id = id;
    box->onClosed = std::move(onClosed);
    box->remaining = screenAd.seconds;
    box->openedFrame = s.rt.time().frameCount;
    box->countdown = countdown;
    box->rewarded = screenAd.format == AdFormat::Rewarded;
    box->ad = screenAd;
    // Fills in the text now, so the opening frame does not show an empty pill.
    box->ShowCountdown();
    // The button holds a Ref, not the raw pointer: a tap arriving after the box is gone finds null
    // and does nothing.
    engine::Ref<FullScreenBox> ref(box);
    // The close X in a dark circle at the top right, as the networks place it.
    engine::Button* close = engine::UI::CreateButton(top, "", std::string(kCloseHandler), {450, 860},
                                                     {110, 110}, {0, 0, 0, 0}, [ref] {
                                                         if (FullScreenBox* b = ref.Get()) b->Close(false);
                                                     });
    close->gameObject().name = "Close";
    engine::Image* ring =
        engine::UI::CreateImage(close->transform(), "Ring", {0.22f, 0.23f, 0.26f, 1}, {110, 110});
    ring->sprite = "Round";
    ring->raycastTarget = false;
    engine::Image* cross = engine::UI::CreateImage(close->transform(), "Cross", white, {84, 84});
    cross->sprite = "Close";
    cross->raycastTarget = false;
    s.screens.emplace(id, ref);
    Phone::Current().SetActivityCovered(true);
    return id;
}

// Unknown or already ended ids are ignored. Dismiss erases the map entry through Finish, so `it`
// must not be used after that call.
void DismissFullScreen(std::uint64_t id) {
    ScreensState& s = State();
    auto it = s.screens.find(id);
    if (it == s.screens.end()) return;
    if (FullScreenBox* b = it->second.Get()) b->Dismiss();
}

bool FullScreenOpen() {
    ScreensState& s = State();
    // Reserved shows do not count here; ReserveFullScreen looks at both counters.
    std::lock_guard lock(s.mutex);
    return s.open > 0;
}

// ---- ad views ----

std::uint64_t CreateAdView(const AdViewLook& look, std::function<void()> onClick) {
    ScreensState& s = State();
    const std::uint64_t id = s.nextId++;
    engine::Canvas* canvas = engine::UI::CreateCanvas(
        fmt::format("{} {}", look.network, ToString(look.format)), kAdViewSortingOrder);
    // With the width alone deciding the scale (match 0), one canvas unit is one dp, so a look's
    // sizes in dp can be used directly and the 16:9 height has no effect.
    canvas->referenceResolution = {kScreenWidthDp, kScreenWidthDp * 16 / 9};
    canvas->matchWidthOrHeight = 0;
    engine::GameObject& root = canvas->gameObject();
    s.rt.DontDestroyOnLoad(&root);

    // The view is the tap area; a flat face of the creative's colour fills it, with the "Ad" label in its
    // corner and the line of copy beside it, as a network's view looks, not a button of the game.
    engine::Button* button =
        engine::UI::CreateButton(root.transform(), "Ad", std::string(kClickHandler), {0, 0},
                                 {look.widthDp, look.heightDp}, {0, 0, 0, 0}, std::move(onClick));
    engine::Image* face = engine::UI::CreateImage(button->transform(), "Face", CreativeColour(look.creative));
    face->raycastTarget = false;
    const bool mrec = look.format == AdFormat::MRec;
    // The badge is 1.6 times as wide as high: 32 x 20 on a medium rectangle, 22.4 x 14 elsewhere.
    const float badge = mrec ? 20 : 14;
    engine::Image* tag =
        engine::UI::CreateImage(button->transform(), "AdBadge", phone_ui::kAdBadge, {badge * 1.6f, badge});
    auto* tagRect = engine::RectTransform::Of(tag->gameObject());
    tagRect->SetAnchors({0, 1}, {0, 1});
    tagRect->SetPivot({0, 1});
    tagRect->SetAnchoredPosition({0, 0});
    tag->raycastTarget = false;
    engine::Text* tagText = engine::UI::CreateText(tag->transform(), "Ad", {}, {badge * 1.6f, badge},
                                                   mrec ? 13 : 10, {0.1f, 0.08f, 0.02f, 1});
    tagText->font = phone_ui::kSystemFont;
    auto* box = root.AddComponent<AdViewBox>();
    box->canvas = canvas;
    box->rect = engine::RectTransform::Of(button->gameObject());
    box->image = face;
    // This finds the button's own text, which comes before the badge's text among the children.
    // The lookup has to precede SetAsLastSibling below, which then moves the label in front of the
    // face that would cover it.
    box->label = button->gameObject().GetComponentInChildren<engine::Text>();
    box->label->fontSize = mrec ? 18 : 14;
    box->label->font = phone_ui::kSystemFont;
    box->label->transform().SetAsLastSibling();
    box->Apply(look);
    s.views.emplace(id, engine::Ref<AdViewBox>(box));
    return id;
}

// An id no longer in the map is ignored, so a late update for a destroyed view changes nothing.
void UpdateAdView(std::uint64_t id, const AdViewLook& look) {
    ScreensState& s = State();
    auto it = s.views.find(id);
    if (it == s.views.end()) return;
    if (AdViewBox* b = it->second.Get()) b->Apply(look);
}

void DestroyAdView(std::uint64_t id) {
    ScreensState& s = State();
    auto it = s.views.find(id);
    if (it == s.views.end()) return;
    // The object may already be gone; the map entry is erased either way.
    if (AdViewBox* b = it->second.Get()) engine::Destroy(&b->gameObject());
    s.views.erase(it);
}

// Creates the view on the first draw and updates it afterwards. adopt offers the new id to the
// caller; if it answers false, the fresh view is destroyed at once, so no view without an owner
// stays on screen. With a non-zero id, onClick and adopt are unused and the handler given at
// creation stays in force.
void DrawAdView(std::uint64_t id, const AdViewLook& look, std::function<void()> onClick,
                const std::function<bool(std::uint64_t)>& adopt) {
    if (id != 0) {
        UpdateAdView(id, look);
        return;
    }
    id = CreateAdView(look, std::move(onClick));
    if (!adopt(id)) DestroyAdView(id);
}

// Asks the hierarchy, so a view under an inactive parent counts as hidden too; an unknown id gives
// false.
bool AdViewVisible(std::uint64_t id) {
    ScreensState& s = State();
    auto it = s.views.find(id);
    if (it == s.views.end()) return false;
    AdViewBox* b = it->second.Get();
    return b && b->gameObject().activeInHierarchy();
}

}  // namespace platform::ads
