#include "game/feedback/rate_us_api_script.h"

#include <fmt/format.h>

#include "engine/player_prefs.h"
#include "engine/ui.h"
#include "platform/ad_screen.h"
#include "platform/phone.h"

namespace shiftrace {

namespace review = platform::review;

bool RateUsAPIScript::UserRated() { return engine::PlayerPrefs::GetInt(kUserRatedKey, 0) != 0; }
void RateUsAPIScript::SetUserRated(bool value) { engine::PlayerPrefs::SetInt(kUserRatedKey, value ? 1 : 0); }

void RateUsAPIScript::Awake() {
    if (!ClaimInstance()) {
        // One prompt component per process: a second one (a scene holding it loaded again) goes at once.
        duplicate_ = true;
        engine::Destroy(&gameObject());
        return;
    }
    engine::DontDestroyOnLoad(&gameObject());
    UiRatingPrompt::Register(*this, *this);
}

void RateUsAPIScript::Start() {
    if (duplicate_) return;
    _requestRoutine = StartRoutine(InitReview(false));
}

bool RateUsAPIScript::AdUp() const {
    if (fullScreenAdShowing) return fullScreenAdShowing();
    // A full-screen ad covers the game's activity, which takes the game's focus away as well.
    return platform::ads::FullScreenOpen() || !platform::Phone::Current().focused();
}

engine::Routine RateUsAPIScript::InitReview(bool /*force*/) {
    if (!_reviewManager) _reviewManager = std::make_unique<review::ReviewManager>();
    review::RequestFlowOperation request = _reviewManager->RequestReviewFlow();
    // Awaiters holding captures are named: GCC 12 destroys a co_await temporary of this kind twice.
    engine::WaitUntil answered{[request] { return request.IsDone(); }};
    co_await answered;
    requestError_ = request.Error();
    if (requestError_ == review::ReviewErrorCode::NoError) _playReviewInfo = request.GetResult();
}

void RateUsAPIScript::RequestReview() {
    if (duplicate_ || UserRated()) return;
    // Stored before anything shows: the prompt is attempted at most once per installation, whatever happens
    // next.
    SetUserRated(true);
    StartRoutine(LaunchReview());
}

engine::Routine RateUsAPIScript::LaunchReview() {
    if (!_playReviewInfo) {
        // The start-up request may still be waiting (or have failed): ask afresh and wait for that answer.
        if (IsRoutineRunning(_requestRoutine)) StopRoutine(_requestRoutine);
        _requestRoutine = StartRoutine(InitReview(false));
        engine::WaitWhile requesting{[this] { return IsRoutineRunning(_requestRoutine); }};
        co_await requesting;
    }
    review::ReviewErrorCode result = requestError_;
    if (_playReviewInfo) {
        // Level set-up often comes right behind an interstitial: the rating card waits until it has gone.
        engine::WaitWhile adShowing{[this] { return AdUp(); }};
        co_await adShowing;
        review::LaunchFlowOperation launch = _reviewManager->LaunchReviewFlow(*_playReviewInfo);
        engine::WaitUntil launched{[launch] { return launch.IsDone(); }};
        co_await launched;
        _playReviewInfo.reset();
        result = launch.Error();
    }
    if (result == review::ReviewErrorCode::NoError) {
        SetUserRated(true);
        StartRoutine(PlayCallBack());
        co_return;
    }
    // No store page without the player's say: the failure is logged and the store is offered instead.
    engine::Debug::LogWarning(
        fmt::format("In-app review unavailable ({}); the store page is offered", review::ToString(result)));
    StartRoutine(OfferStorePage());
}

engine::Routine RateUsAPIScript::OfferStorePage() {
    engine::WaitWhile adShowing{[this] { return AdUp(); }};
    co_await adShowing;
    CloseStorePanel();
    engine::Canvas* canvas = engine::UI::CreateCanvas("RateUsStorePanel", kPanelSortingOrder);
    engine::GameObject& root = canvas->gameObject();
    engine::DontDestroyOnLoad(&root);
    engine::Transform& top = root.transform();
    engine::UI::CreateImage(top, "Shade", {0, 0, 0, 0.55f});
    engine::Transform& card = engine::UI::CreateImage(top, "Card", {1, 1, 1, 1}, {860, 640})->transform();
    engine::UI::CreateText(card, "Enjoying shiftrace?", {0, 200}, {780, 110}, 56)->gameObject().name =
        "Title";
    engine::UI::CreateText(card, "Rate us in the store.", {0, 90}, {780, 90}, 36)->gameObject().name =
        "Body";
    engine::Ref<RateUsAPIScript> self(this);
    engine::UI::CreateButton(card, "Rate now", std::string(kOpenStoreHandler), {0, -60}, {560, 140},
                             {0.1f, 0.55f, 0.35f, 1}, [self] {
                                 if (RateUsAPIScript* r = self.Get()) r->DirectlyOpen();
                             });
    engine::UI::CreateButton(card, "Not now", std::string(kDismissHandler), {0, -230}, {560, 120},
                             {0.55f, 0.57f, 0.6f, 1}, [self] {
                                 if (RateUsAPIScript* r = self.Get()) r->CloseStorePanel();
                             });
    storePanel_ = &root;
}

void RateUsAPIScript::CloseStorePanel() {
    if (engine::GameObject* panel = storePanel_.Get(); panel && !panel->IsDestroying())
        engine::Destroy(panel);
    storePanel_.Reset();
}

bool RateUsAPIScript::StorePanelVisible() const {
    const engine::GameObject* panel = storePanel_.Get();
    return panel && !panel->IsDestroying() && panel->activeInHierarchy();
}

void RateUsAPIScript::DirectlyOpen() {
    CloseStorePanel();
    engine::Debug::Log("Opening Directly");
    platform::Phone::Current().OpenURL(review::StorePageUrl());
    SetUserRated(true);
    StartRoutine(PlayCallBack());
}

void RateUsAPIScript::InvokeCallBack() { StartRoutine(PlayCallBack()); }

engine::Routine RateUsAPIScript::PlayCallBack() {
    co_await engine::WaitSeconds{1};
    // Copied: a handler may change the list.
    const std::vector<std::function<void()>> handlers = OnUserRated;
    for (const auto& handler : handlers)
        if (handler) handler();
}

RateUsAPIScript* BuildRateUsAPIScript(engine::Runtime& rt) {
    if (RateUsAPIScript::Instance()) return nullptr;
    return rt.CreateObject("RateUsAPIScript")->AddComponent<RateUsAPIScript>();
}

}  // namespace shiftrace
