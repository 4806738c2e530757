/*
 * Simulates a store review flow in two steps that callers follow by polling an operation object. A
 * request posts a task to the service thread, which issues a ticket or reports an error; a launch
 * uses up that ticket and either opens a rating card at once or posts a delayed error. The card
 * finishes its operation when it is tapped or times out. Tickets and counters live in one shared
 * state under a mutex, while the count of open cards belongs to the main thread and goes without
 * it. Outcomes are read from the device profile when a step starts.
 */
#include "platform/review.h"

#include <fmt/format.h>

#include <functional>
#include <set>

#include "engine/runtime.h"
#include "engine/ui.h"
#include "platform/android.h"
#include "platform/device.h"

namespace platform::review {

namespace {

// Per-process service state. Touched from the main thread and the service thread; the hub runs one of them
// at a time, the mutex keeps the hand-over explicit.
struct ReviewState {
    // The thread is created through `device`, so `device` has to stay declared before `thread`:
    // members are initialised in declaration order, whatever order the list has.
    ReviewState()
        : rt(engine::Runtime::Current()), device(Device()), thread(device.sdk.CreateThread("PlayReview")) {}

    engine::Runtime& rt;
    SimulatedDevice& device;
    SdkThread& thread;

    std::mutex mutex;
    // Starting at 1 keeps 0 out of the issued tickets, so the default PlayReviewInfo that a failed
    // request returns does not match an open one.
    std::uint64_t nextTicket = 1;
    std::set<std::uint64_t> openTickets;
    int requests = 0;
    int launches = 0;
    int cardsOnScreen = 0;  // main thread only
};

ReviewState& State() { return engine::Runtime::Current().Static<ReviewState>(); }

// Gives the trace the device profile's spelling of a result, which is why it maps back to
// ReviewResult. The explicit platform:: selects that overload rather than this namespace's own
// ToString, whose names are for callers.
std::string_view ResultName(ReviewErrorCode code) {
    switch (code) {
        case ReviewErrorCode::NoError:
            return platform::ToString(ReviewResult::Ok);
        case ReviewErrorCode::ErrorRequestingFlow:
            return platform::ToString(ReviewResult::ErrorRequestingFlow);
        case ReviewErrorCode::ErrorLaunchingFlow:
            return platform::ToString(ReviewResult::ErrorLaunchingFlow);
        case ReviewErrorCode::PlayStoreNotFound:
            return platform::ToString(ReviewResult::PlayStoreNotFound);
    }
    return "unknown";
}

void TraceStep(std::string_view op, ReviewErrorCode code) {
    auto& trace = engine::Runtime::Current().trace();
    if (trace.Enabled()) trace.Emit("review", engine::TraceFields{{"op", op}, {"result", ResultName(code)}});
}

// The store's rating card: a dimmed blocker with the card, its stars and one button. The launch ends
// without error when it closes, whether the player rated or not (the service never tells which).
class RatingCard : public engine::Component {
  public:
    ReviewState* state = nullptr;
    LaunchFlowOperation operation;
    double closesAt = 0;

    void Update() override {
        // The tolerance absorbs rounding in the summed clock, so a frame landing a hair before the
        // deadline still closes the card: with closesAt 13, a frame at 12.9999999995 counts as on
        // time instead of waiting one more frame.
        if (!closed_ && runtime().time().unscaledTime + 1e-9 >= closesAt) Close();
    }
    void OnDestroy() override {
        // Torn down without an answer (process end): the step stays open, as a killed app's would.
        if (!closed_ && state) --state->cardsOnScreen;
    }
    void Close() {
        if (closed_) return;
        // Set before Destroy so that OnDestroy does not lower the card count a second time, and so
        // that a tap and the timeout cannot both end the step.
        closed_ = true;
        --state->cardsOnScreen;
        engine::Destroy(&gameObject());
        TraceStep("launch", ReviewErrorCode::NoError);
        // Finished last: by the time a poller sees the operation done, the card is no longer
        // counted and the trace record is written.
        operation.Finish(ReviewErrorCode::NoError);
    }

  private:
    bool closed_ = false;
};

void OpenCard(ReviewState& s, LaunchFlowOperation operation) {
    engine::Canvas* canvas = engine::UI::CreateCanvas("Play Review Card", kCardSortingOrder);
    engine::GameObject& root = canvas->gameObject();
    // A scene load must not take the card with it, since OnDestroy without Close leaves the
    // operation unfinished and its caller polling on.
    s.rt.DontDestroyOnLoad(&root);
    engine::Transform& top = root.transform();
    engine::UI::CreateImage(top, "Shade", {0, 0, 0, 0.55f});
    engine::Transform& card = engine::UI::CreateImage(top, "Card", {1, 1, 1, 1}, {860, 720})->transform();
    engine::UI::CreateText(card, "Rate shiftrace", {0, 250}, {780, 100}, 52)->gameObject().name = "Title";
    engine::UI::CreateText(card, "Tell others what you think of the game.", {0, 150}, {780, 90}, 32)
        ->gameObject()
        .name = "Body";
    // Centres at -260, -130, 0, 130 and 260 leave 30 units between the 100-unit stars. They are
    // only drawn; no tap handler is attached.
    for (int i = 0; i < 5; ++i)
        engine::UI::CreateImage(card, fmt::format("Star{}", i), {1, 0.78f, 0.1f, 1}, {100, 100})
            ->gameObject()
            .transform()
            .localPosition = {static_cast<float>(i - 2) * 130.f, 10, 0};

    auto* screen = root.AddComponent<RatingCard>();
    screen->state = &s;
    screen->operation = std::move(operation);
    screen->closesAt = s.rt.time().unscaledTime + kCardSeconds;
    // The button holds a checked reference instead of a raw pointer, so a click that arrives once
    // the card is gone does nothing.
    engine::Ref<RatingCard> ref(screen);
    engine::UI::CreateButton(card, "Submit", std::string(kCardButtonHandler), {0, -230}, {520, 140},
                             {0.1f, 0.55f, 0.35f, 1}, [ref] {
                                 if (RatingCard* c = ref.Get()) c->Close();
                             });
    // Balanced by exactly one decrement, in Close or, for a card torn down while still open, in
    // OnDestroy.
    ++s.cardsOnScreen;
}

}  // namespace

ReviewErrorCode ToErrorCode(ReviewResult result) {
    switch (result) {
        case ReviewResult::Ok:
            return ReviewErrorCode::NoError;
        case ReviewResult::ErrorRequestingFlow:
            return ReviewErrorCode::ErrorRequestingFlow;
        case ReviewResult::ErrorLaunchingFlow:
            return ReviewErrorCode::ErrorLaunchingFlow;
        case ReviewResult::PlayStoreNotFound:
            return ReviewErrorCode::PlayStoreNotFound;
    }
    // Reached only by a value outside the enum; it counts as a failure, never as success.
    return ReviewErrorCode::ErrorRequestingFlow;
}

std::string_view ToString(ReviewErrorCode code) {
    switch (code) {
        case ReviewErrorCode::NoError:
            return "NoError";
        case ReviewErrorCode::ErrorRequestingFlow:
            return "ErrorRequestingFlow";
        case ReviewErrorCode::ErrorLaunchingFlow:
            return "ErrorLaunchingFlow";
        case ReviewErrorCode::PlayStoreNotFound:
            return "PlayStoreNotFound";
    }
    return "Unknown";
}

// On Android the market scheme is handled by the store app, not by a web browser.
std::string StorePageUrl() { return fmt::format("market://details?id={}", android::kMakerPackage); }

RequestFlowOperation ReviewManager::RequestReviewFlow() {
    ReviewState& s = State();
    RequestFlowOperation op;
    {
        std::lock_guard lock(s.mutex);
        ++s.requests;
    }
    // Resolved here and captured by value, so the task on the service thread does not read the
    // profile, which may change before it runs.
    const ReviewErrorCode code = ToErrorCode(s.device.profile.review.request);
    // The captured `op` is a copy sharing its state with the one returned below, which is how the
    // caller sees the answer. `mutable` is needed because Finish is not const.
    s.thread.Post(kRequestSeconds, [&s, op, code]() mutable {
        PlayReviewInfo info;
        if (code == ReviewErrorCode::NoError) {
            // The lock covers only the ticket bookkeeping and is released before tracing and
            // Finish, which takes the operation's own mutex.
            std::lock_guard lock(s.mutex);
            info.ticket = s.nextTicket++;
            s.openTickets.insert(info.ticket);
        }
        TraceStep("request", code);
        op.Finish(code, info);
    });
    return op;
}

LaunchFlowOperation ReviewManager::LaunchReviewFlow(const PlayReviewInfo& info) {
    ReviewState& s = State();
    LaunchFlowOperation op;
    bool known = false;
    {
        std::lock_guard lock(s.mutex);
        ++s.launches;
        // Erasing both checks and spends the ticket, before the outcome is known, so a launch that
        // then fails has used it up too. The first launch with ticket 1 erases one entry; a second
        // finds none and gets ErrorLaunchingFlow.
        known = s.openTickets.erase(info.ticket) > 0;
    }
    ReviewErrorCode code = ToErrorCode(s.device.profile.review.launch);
    // An error from the profile takes precedence; the ticket matters only when the profile would
    // let the launch succeed.
    if (code == ReviewErrorCode::NoError && !known) code = ReviewErrorCode::ErrorLaunchingFlow;
    if (code == ReviewErrorCode::NoError) {
        // Called directly rather than posted, because the card is made of UI objects and its count
        // is kept on the main thread.
        OpenCard(s, op);
        return op;
    }
    s.thread.Post(kLaunchErrorSeconds, [op, code]() mutable {
        TraceStep("launch", code);
        op.Finish(code);
    });
    return op;
}

// A count rather than a flag, because two launches with separate tickets can have their cards up
// together.
bool CardVisible() { return State().cardsOnScreen > 0; }

// Counts are raised before the outcome is decided, so failed steps are included here and in
// LaunchCount.
int RequestCount() {
    ReviewState& s = State();
    std::lock_guard lock(s.mutex);
    return s.requests;
}

int LaunchCount() {
    ReviewState& s = State();
    std::lock_guard lock(s.mutex);
    return s.launches;
}

}  // namespace platform::review
