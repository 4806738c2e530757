#pragma once
#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "engine/routine.h"
#include "engine/runtime.h"
#include "game/ui/ui_services.h"
#include "platform/review.h"

namespace shiftrace {

// Asks the player, once per installation, to rate the app through the in-app review service. The request
// for a review ticket starts as soon as the component is first active; RequestReview launches the flow.
//
// The prompt never fights a full-screen ad: the flow (and anything shown in its place) waits while one is
// up. When the in-app flow cannot be used, the failure is logged and the player is offered the store page
// on a small panel; the store opens only at the player's tap on it (DirectlyOpen), never by itself.
//
// The first instance is Instance() and survives scene changes; a later one destroys its own object. It is
// the game UI's rating prompt, which asks for it when a level at RateUsLevel is set up.
class RateUsAPIScript : public engine::Component,
                        public engine::SharedInstance<RateUsAPIScript>,
                        public UiRatingPrompt {
  public:
    static constexpr std::string_view kUserRatedKey = "WendrillMediation.RateUSAPI";
    // Handler names of the store panel's buttons.
    static constexpr std::string_view kOpenStoreHandler = "DirectlyOpen";
    static constexpr std::string_view kDismissHandler = "DismissStorePrompt";
    static constexpr int kPanelSortingOrder = 30000;

    // Invoked one second of game time after the prompt has been handled.
    std::vector<std::function<void()>> OnUserRated;
    // Whether a full-screen ad is on screen now; the ad screens answer unless a test says otherwise.
    std::function<bool()> fullScreenAdShowing;

    // "WendrillMediation.RateUSAPI": absent or 0 is false.
    static bool UserRated();
    static void SetUserRated(bool value);

    // Starts the prompt unless it was already requested on this installation; the flag is stored first.
    void RequestReview() override;
    // The request routine; `force` has no effect.
    engine::Routine InitReview(bool force);
    // The store-page fallback, bound to the store panel's button: opens the store page and counts as rated.
    void DirectlyOpen();
    // Starts the delayed rated callback alone.
    void InvokeCallBack();

    // State for tests and the driver.
    bool HasReviewTicket() const { return _playReviewInfo.has_value(); }
    bool StorePanelVisible() const;
    bool RequestRunning() const { return IsRoutineRunning(_requestRoutine); }

    void Awake() override;
    void Start() override;

  private:
    engine::Routine LaunchReview();
    engine::Routine OfferStorePage();
    engine::Routine PlayCallBack();
    bool AdUp() const;
    void CloseStorePanel();

    std::unique_ptr<platform::review::ReviewManager> _reviewManager;
    std::optional<platform::review::PlayReviewInfo> _playReviewInfo;
    engine::RoutineHandle _requestRoutine;
    platform::review::ReviewErrorCode requestError_ = platform::review::ReviewErrorCode::ErrorRequestingFlow;
    engine::Ref<engine::GameObject> storePanel_;
    bool duplicate_ = false;
};

// The persistent rating component on its own object; null when one already exists. Call inside a build
// scope.
RateUsAPIScript* BuildRateUsAPIScript(engine::Runtime& rt);

}  // namespace shiftrace
