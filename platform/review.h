#pragma once
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>

#include "platform/device_profile.h"

// The simulated Google Play in-app review service. Requesting a review flow hands out a ticket; launching
// the flow with it shows the store's rating card over the game. How each step ends comes from the device
// profile's `review` section as it stands when the step starts. Every step that ends writes a `review`
// trace record {"op": "request"|"launch", "result": "ok"|error name}. Answers are computed on the
// service's own thread ("PlayReview") on the virtual clock; callers poll the operation (a routine waits
// for IsDone()).
namespace platform::review {

// Handler name of the rating card's button (`tap ReviewClose`).
inline constexpr std::string_view kCardButtonHandler = "ReviewClose";
// Above the game's canvases and panels, below full-screen ads and the consent forms.
inline constexpr int kCardSortingOrder = 31000;
// How long a request takes to answer, how long a failing launch takes to report, and how long the card
// stays up when nobody taps it.
inline constexpr double kRequestSeconds = 0.4;
inline constexpr double kLaunchErrorSeconds = 0.3;
inline constexpr double kCardSeconds = 3.0;

// The service's error codes; the numbering is part of the contract.
enum class ReviewErrorCode : int {
    NoError = 0,
    ErrorRequestingFlow = 1,
    ErrorLaunchingFlow = 2,
    PlayStoreNotFound = 3
};
ReviewErrorCode ToErrorCode(ReviewResult result);
std::string_view ToString(ReviewErrorCode code);  // "NoError", "ErrorRequestingFlow", …

// The app's store page, opened when the in-app flow cannot be used.
std::string StorePageUrl();

// A review-flow ticket, good for one launch.
struct PlayReviewInfo {
    std::uint64_t ticket = 0;
};

// One asynchronous step. Copies share the same step; finished once, by the service.
template <class T>
class ReviewOperation {
    using Stored = std::conditional_t<std::is_void_v<T>, std::monostate, T>;

  public:
    ReviewOperation() : state_(std::make_shared<State>()) {}

    bool IsDone() const {
        std::lock_guard lock(state_->mutex);
        return state_->done;
    }
    // NoError until done.
    ReviewErrorCode Error() const {
        std::lock_guard lock(state_->mutex);
        return state_->error;
    }
    // The ticket of a request that ended without error; an empty ticket otherwise.
    template <class U = T>
    requires(!std::is_void_v<U>) U GetResult()
    const {
        std::lock_guard lock(state_->mutex);
        return state_->value;
    }

    // Service side.
    void Finish(ReviewErrorCode error, Stored value = {}) {
        std::lock_guard lock(state_->mutex);
        if (state_->done) return;
        state_->done = true;
        state_->error = error;
        state_->value = std::move(value);
    }

  private:
    struct State {
        mutable std::mutex mutex;
        bool done = false;
        ReviewErrorCode error = ReviewErrorCode::NoError;
        Stored value{};
    };
    std::shared_ptr<State> state_;
};

using RequestFlowOperation = ReviewOperation<PlayReviewInfo>;
using LaunchFlowOperation = ReviewOperation<void>;

// The service's client. Main thread.
class ReviewManager {
  public:
    // Answers after kRequestSeconds with `review.request`: a fresh ticket on "ok", else the error.
    RequestFlowOperation RequestReviewFlow();
    // With `review.launch` "ok" and a ticket this process handed out and nobody used yet, the rating card
    // comes up at once and the step ends without error when it closes (kCardSeconds, or a tap on its
    // button). Otherwise the step ends after kLaunchErrorSeconds with the profile's error, or with
    // ErrorLaunchingFlow for a ticket that is unknown or already used. The ticket is used up either way.
    LaunchFlowOperation LaunchReviewFlow(const PlayReviewInfo& info);
};

// Main thread: whether the rating card is on screen.
bool CardVisible();
// Requests and launches started in this process (tests and diagnostics).
int RequestCount();
int LaunchCount();

}  // namespace platform::review
