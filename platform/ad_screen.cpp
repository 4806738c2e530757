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

engine::Color CreativeColour(std::uint64_t creative) {
    return kCreativeColours[creative % kCreativeColours.size()];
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
    ScreensState() : rt(engine::Runtime::Current()), mainThread(std::this_thread::get_id()) {}

    engine::Runtime& rt;
    const std::thread::id mainThread;

    std::mutex mutex;
    int reserved = 0;  // shows on their way to the screen
    int open = 0;      // full-screen ads on screen

    std::mutex fillMutex;

    // Main thread.
    std::uint64_t nextId = 1;
    std::map<std::uint64_t, engine::Ref<FullScreenBox>> screens;
    std::map<std::uint64_t, engine::Ref<AdViewBox>> views;
};

ScreensState& State() { return engine::Runtime::Current().Static<ScreensState>(); }

class FullScreenBox : public engine::Component {
  public:
    ScreensState* state = nullptr;
    std::uint64_t id = 0;
    std::function<void(bool)> onClosed;
    double remaining = 0;
    std::uint64_t openedFrame = 0;
    engine::Text* countdown = nullptr;
    bool rewarded = false;

    void Update() override {
        if (closed_) return;
        // The frame it opened on is not part of its time; nor is time in the background.
        const auto& time = runtime().time();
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
        const int seconds = std::max(0, static_cast<int>(std::ceil(remaining - kTimeSlack)));
        if (seconds == shownSeconds_ || !countdown) return;
        shownSeconds_ = seconds;
        countdown->SetText(rewarded ? fmt::format("Reward in {}", seconds) : fmt::format("{}", seconds));
    }

    void Close(bool timeUp) {
        if (closed_) return;
        Finish();
        auto done = std::move(onClosed);
        if (done) done(timeUp);
    }

    void Dismiss() {
        if (closed_) return;
        Finish();
    }

  private:
    void Finish() {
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

    void Apply(const AdViewLook& next) {
        const bool first = !hasLook;
        hasLook = true;
        if (first || next.anchor != look.anchor) {
            const engine::Vec2 a = AnchorPoint(next.anchor);
            rect->SetAnchors(a, a);
            rect->SetPivot(a);
            rect->SetAnchoredPosition({0, 0});
        }
        if (first || next.widthDp != look.widthDp || next.heightDp != look.heightDp)
            rect->SetSizeDelta({next.widthDp, next.heightDp});
        if (first || next.creative != look.creative || next.testAd != look.testAd ||
            next.network != look.network) {
            image->color = CreativeColour(next.creative);
            label->SetText(next.testAd ? fmt::format("{} - Test Ad", next.network)
                                       : fmt::format("{} - Ad {}", next.network, next.creative));
        }
        if (first || next.visible != look.visible) gameObject().SetActive(next.visible);
        look = next;
    }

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
    std::lock_guard lock(s.fillMutex);
    return Device().fills.Decide(rule);
}

bool OnMainThread() { return std::this_thread::get_id() == State().mainThread; }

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
    if (s.open + s.reserved > 0) return false;
    ++s.reserved;
    return true;
}

void ReleaseFullScreen() {
    ScreensState& s = State();
    std::lock_guard lock(s.mutex);
    if (s.reserved > 0) --s.reserved;
}

std::uint64_t OpenFullScreen(FullScreenAd screenAd, std::function<void(bool timeUp)> onClosed) {
    ScreensState& s = State();
    {
        std::lock_guard lock(s.mutex);
        if (s.reserved > 0) --s.reserved;
        ++s.open;
    }
    const std::uint64_t id = s.nextId++;
    engine::Canvas* canvas = engine::UI::CreateCanvas(
        fmt::format("{} {} Ad", screenAd.network, ToString(screenAd.format)), kFullScreenSortingOrder);
    engine::GameObject& root = canvas->gameObject();
    s.rt.DontDestroyOnLoad(&root);
    engine::Transform& top = root.transform();

    // Opaque and taking every tap: nothing of the game shows or reacts behind it.
    engine::UI::CreateImage(top, "Backdrop", {0.07f, 0.08f, 0.10f, 1});
    const engine::Color white{1, 1, 1, 1};
    engine::Text* network = engine::UI::CreateText(top, screenAd.network, {-220, 860}, {560, 90}, 48, white);
    network->gameObject().name = "Network";
    network->alignment = engine::TextAnchor::MiddleLeft;
    engine::Text* format = engine::UI::CreateText(top, std::string(FormatLabel(screenAd.format)), {-220, 780},
                                                  {560, 70}, 34, {0.8f, 0.82f, 0.86f, 1});
    format->gameObject().name = "Format";
    format->alignment = engine::TextAnchor::MiddleLeft;
    engine::Text* countdown = engine::UI::CreateText(top, "", {340, 860}, {320, 90}, 44, white);
    countdown->gameObject().name = "Countdown";
    countdown->alignment = engine::TextAnchor::MiddleRight;

    engine::Transform& creative =
        engine::UI::CreateImage(top, "Creative", CreativeColour(screenAd.creative), {900, 1200})->transform();
    engine::UI::CreateText(creative, "Sample advertisement", {0, 120}, {820, 120}, 60, white)
        ->gameObject()
        .name = "Headline";
    engine::UI::CreateText(creative, screenAd.testAd ? "Test Ad" : fmt::format("Ad {}", screenAd.creative), {0, -60},
                           {820, 90}, 40, white)
        ->gameObject()
        .name = "Caption";

    auto* box = root.AddComponent<FullScreenBox>();
    box->state = &s;
    box->id = id;
    box->onClosed = std::move(onClosed);
    box->remaining = screenAd.seconds;
    box->openedFrame = s.rt.time().frameCount;
    box->countdown = countdown;
    box->rewarded = screenAd.format == AdFormat::Rewarded;
    box->ShowCountdown();
    engine::Ref<FullScreenBox> ref(box);
    engine::UI::CreateButton(top, "Close", std::string(kCloseHandler), {0, -820}, {480, 140},
                             {0.3f, 0.32f, 0.36f, 1}, [ref] {
                                 if (FullScreenBox* b = ref.Get()) b->Close(false);
                             });
    s.screens.emplace(id, ref);
    Phone::Current().SetActivityCovered(true);
    return id;
}

void DismissFullScreen(std::uint64_t id) {
    ScreensState& s = State();
    auto it = s.screens.find(id);
    if (it == s.screens.end()) return;
    if (FullScreenBox* b = it->second.Get()) b->Dismiss();
}

bool FullScreenOpen() {
    ScreensState& s = State();
    std::lock_guard lock(s.mutex);
    return s.open > 0;
}

// ---- ad views ----

std::uint64_t CreateAdView(const AdViewLook& look, std::function<void()> onClick) {
    ScreensState& s = State();
    const std::uint64_t id = s.nextId++;
    engine::Canvas* canvas = engine::UI::CreateCanvas(
        fmt::format("{} {}", look.network, ToString(look.format)), kAdViewSortingOrder);
    canvas->referenceResolution = {kScreenWidthDp, kScreenWidthDp * 16 / 9};
    canvas->matchWidthOrHeight = 0;
    engine::GameObject& root = canvas->gameObject();
    s.rt.DontDestroyOnLoad(&root);

    engine::Button* button = engine::UI::CreateButton(root.transform(), "Ad", std::string(kClickHandler),
                                                      {0, 0}, {look.widthDp, look.heightDp},
                                                      CreativeColour(look.creative), std::move(onClick));
    auto* box = root.AddComponent<AdViewBox>();
    box->canvas = canvas;
    box->rect = engine::RectTransform::Of(button->gameObject());
    box->image = button->gameObject().GetComponent<engine::Image>();
    box->label = button->gameObject().GetComponentInChildren<engine::Text>();
    box->label->fontSize = look.format == AdFormat::MRec ? 18 : 14;
    box->Apply(look);
    s.views.emplace(id, engine::Ref<AdViewBox>(box));
    return id;
}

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
    if (AdViewBox* b = it->second.Get()) engine::Destroy(&b->gameObject());
    s.views.erase(it);
}

void DrawAdView(std::uint64_t id, const AdViewLook& look, std::function<void()> onClick,
                const std::function<bool(std::uint64_t)>& adopt) {
    if (id != 0) {
        UpdateAdView(id, look);
        return;
    }
    id = CreateAdView(look, std::move(onClick));
    if (!adopt(id)) DestroyAdView(id);
}

bool AdViewVisible(std::uint64_t id) {
    ScreensState& s = State();
    auto it = s.views.find(id);
    if (it == s.views.end()) return false;
    AdViewBox* b = it->second.Get();
    return b && b->gameObject().activeInHierarchy();
}

}  // namespace platform::ads
