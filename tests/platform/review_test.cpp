/*
 * Walks a simulated review flow in its two steps: a request that yields a ticket, then a launch
 * that spends the ticket and shows a card. Both steps return an operation that finishes later in
 * simulated time, so the tests run frames up to and past each delay. The outcomes come from the
 * device's review profile, which the tests change between steps, and the "review" trace records
 * confirm what was reported.
 */
#include "platform/review.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/ui.h"
#include "platform/device.h"
#include "tests/support/trace_recorder.h"

namespace platform::review {
namespace {

using Lines = std::vector<std::string>;

class ReviewTest : public shiftrace::testing::TracedEngineTest {
  protected:
    // The SDK threads stop first, while the engine that their tasks may still refer to exists.
    void TearDown() override {
        Device().sdk.Shutdown();
        TracedEngineTest::TearDown();
    }
    ReviewProfile& Profile() { return Device().profile.review; }
    // Turns each review record into "op result", such as "request ok", and leaves other kinds of
    // record out.
    Lines Steps() const {
        Lines out;
        for (const auto& r : trace.Of("review"))
            out.push_back(r["op"].get<std::string>() + " " + r["result"].get<std::string>());
        return out;
    }
    // A ticket from a request that succeeds.
    PlayReviewInfo Ticket(ReviewManager& manager) {
        RequestFlowOperation request = manager.RequestReviewFlow();
        // The extra 0.05 s carries the run past the end of the delay, so frame rounding cannot
        // leave the request unfinished.
        RunFor(kRequestSeconds + 0.05);
        EXPECT_TRUE(request.IsDone());
        return request.GetResult();
    }
    // Null means that no card button is on screen. Look it up again after running frames, because
    // the button goes away with the card.
    static engine::Button* CardButton() {
        auto found = engine::UI::FindButtons(kCardButtonHandler);
        return found.empty() ? nullptr : found.front().button;
    }
};

TEST_F(ReviewTest, RequestsAnswerWithTheProfileOutcomeAfterTheirLatency) {
    struct Case {
        ReviewResult profile;
        ReviewErrorCode code;
        const char* record;
    };
    ReviewManager manager;
    for (const Case& c :
         std::vector<Case>{{ReviewResult::Ok, ReviewErrorCode::NoError, "request ok"},
                           {ReviewResult::ErrorRequestingFlow, ReviewErrorCode::ErrorRequestingFlow,
                            "request ErrorRequestingFlow"},
                           {ReviewResult::PlayStoreNotFound, ReviewErrorCode::PlayStoreNotFound,
                            "request PlayStoreNotFound"}}) {
        trace.Clear();
        Profile().request = c.profile;
        RequestFlowOperation request = manager.RequestReviewFlow();
        Profile().request = ReviewResult::Ok;  // the outcome is fixed when the step starts
        // Stops 0.05 s short of the delay, and the next run ends 0.05 s after it. In between there
        // is no record yet: it is written when the step finishes, not when it starts.
        RunFor(kRequestSeconds - 0.05);
        EXPECT_FALSE(request.IsDone());
        EXPECT_EQ(Steps(), Lines{});
        RunFor(0.1);
        ASSERT_TRUE(request.IsDone());
        EXPECT_EQ(request.Error(), c.code);
        // A failed request still gives a result to read, with 0 as its ticket.
        EXPECT_EQ(request.GetResult().ticket != 0, c.code == ReviewErrorCode::NoError);
        EXPECT_EQ(Steps(), Lines{c.record});
    }
    // Failed requests count as well; one of the three succeeded.
    EXPECT_EQ(RequestCount(), 3);
}

TEST_F(ReviewTest, ALaunchShowsTheCardUntilItClosesAndEachTicketLaunchesOnce) {
    ReviewManager manager;
    const PlayReviewInfo ticket = Ticket(manager);
    // Drops the record of the first request. The second request, further down, is not cleared and
    // shows up between the launches.
    trace.Clear();
    LaunchFlowOperation launch = manager.LaunchReviewFlow(ticket);
    EXPECT_TRUE(CardVisible());
    // The card counts as visible at once, but its button is looked up after a frame has run.
    Frames(1);
    ASSERT_TRUE(CardButton()) << "the card is on screen and takes taps";
    RunFor(kCardSeconds - 0.1);
    EXPECT_FALSE(launch.IsDone());
    RunFor(0.2);
    EXPECT_TRUE(launch.IsDone());
    EXPECT_EQ(launch.Error(), ReviewErrorCode::NoError);
    EXPECT_FALSE(CardVisible());

    // A refused launch also returns an operation, which fails after a delay of its own.
    LaunchFlowOperation again = manager.LaunchReviewFlow(ticket);
    EXPECT_FALSE(CardVisible()) << "a used ticket shows nothing";
    RunFor(kLaunchErrorSeconds + 0.05);
    EXPECT_EQ(again.Error(), ReviewErrorCode::ErrorLaunchingFlow);

    LaunchFlowOperation tapped = manager.LaunchReviewFlow(Ticket(manager));
    Frames(1);
    ASSERT_TRUE(CardButton());
    EXPECT_TRUE(CardButton()->Click());
    // No frame runs between the click and this check: the tap itself finishes the operation, and
    // the button is gone a frame later.
    EXPECT_TRUE(tapped.IsDone()) << "a tap closes the card at once";
    Frames(1);
    EXPECT_EQ(CardButton(), nullptr);
    EXPECT_EQ(Steps(), (Lines{"launch ok", "launch ErrorLaunchingFlow", "request ok", "launch ok"}));
}

TEST_F(ReviewTest, AFailingLaunchReportsItsErrorWithoutACardAndUsesTheTicketUp) {
    ReviewManager manager;
    const PlayReviewInfo ticket = Ticket(manager);
    Profile().launch = ReviewResult::PlayStoreNotFound;
    LaunchFlowOperation launch = manager.LaunchReviewFlow(ticket);
    EXPECT_FALSE(CardVisible());
    RunFor(kLaunchErrorSeconds + 0.05);
    ASSERT_TRUE(launch.IsDone());
    EXPECT_EQ(launch.Error(), ReviewErrorCode::PlayStoreNotFound);
    // With the profile back to Ok, the spent ticket is the one reason left for the retry to fail,
    // and its error differs from the first.
    Profile().launch = ReviewResult::Ok;
    LaunchFlowOperation retry = manager.LaunchReviewFlow(ticket);
    RunFor(kLaunchErrorSeconds + 0.05);
    EXPECT_EQ(retry.Error(), ReviewErrorCode::ErrorLaunchingFlow);
    EXPECT_EQ(Steps(), (Lines{"request ok", "launch PlayStoreNotFound", "launch ErrorLaunchingFlow"}));
    EXPECT_EQ(StorePageUrl(), "market://details?id=com.shiftrace.game");
}

}  // namespace
}  // namespace platform::review
