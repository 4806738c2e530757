/*
 * Injects pointer, touch and joystick input and checks what the queries answer after whole frames
 * have run. Pointer and touch events wait in a queue until a frame starts, where moves are merged
 * while a press and its release land in separate frames. Joystick values skip the queue, take
 * effect at once and hold until they are set again. All of this state goes away with the Runtime.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "engine/input.h"
#include "engine/runtime.h"
#include "tests/support/engine_fixture.h"

using namespace engine;
using shiftrace::testing::EngineTest;

namespace {

// What the primary pointer reported in one frame: down / held / up.
std::string PointerState() {
    // The string has a fixed width, one place per query: "DH-" is a fresh press, "-H-" a held
    // pointer and "--U" a release.
    std::string s;
    s += Input::GetPointerDown() ? 'D' : '-';
    s += Input::GetPointer() ? 'H' : '-';
    s += Input::GetPointerUp() ? 'U' : '-';
    return s;
}

class InputTest : public EngineTest {
protected:
    // Runs n frames and records the pointer state each frame saw.
    std::vector<std::string> Run(int n) {
        // The state is read after every single frame because the down and up flags last for one
        // frame only; running n frames in one go would miss them.
        std::vector<std::string> out;
        for (int i = 0; i < n; ++i) {
            Frames(1);
            out.push_back(PointerState());
        }
        return out;
    }
};

using States = std::vector<std::string>;

TEST_F(InputTest, EdgeFlagsLastOneFrameAndATapSpansTwo) {
    struct Case {
        const char* name;
        std::vector<bool> presses;  // injected together before the frames run
        States want;
    };
    const Case cases[] = {
        {"press and hold", {true}, {"DH-", "-H-", "-H-"}},
        {"tap", {true, false}, {"DH-", "--U", "---"}},
        {"double tap queued at once", {true, false, true, false}, {"DH-", "--U", "DH-", "--U", "---"}},
        {"release without a press", {false}, {"---", "---"}},
        {"repeated press while held", {true, true}, {"DH-", "-H-"}},
    };
    for (const auto& c : cases) {
        // The position stays the same, so these events differ only in being a press or a release.
        // The double tap queues four of them and needs four frames to play out, one edge in each.
        for (bool down : c.presses) Input::InjectPointer({10, 20}, down);
        EXPECT_EQ(Run(static_cast<int>(c.want.size())), c.want) << c.name;
        EXPECT_EQ(Input::PendingEvents(), 0) << c.name;
        // Where the case ended with the pointer held, the first of the two frames below shows the
        // release and the second clears its up flag. Where it was already up, this is a release
        // without a press and changes nothing.
        Input::InjectPointer({10, 20}, false);  // leave the pointer up for the next case
        Frames(2);
    }
}

TEST_F(InputTest, EachEdgeIsSeenAtItsOwnPositionAndMovesCoalesce) {
    Input::InjectPointer({100, 100}, true);
    Input::InjectPointer({150, 100}, true);  // a drag
    Input::InjectPointer({200, 100}, true);
    Frames(1);
    EXPECT_TRUE(Input::GetPointerDown());
    // The two drag events were queued before the frame ran, yet the press frame still reports
    // where the press happened. They are left for the next frame.
    EXPECT_EQ(Input::PointerPosition(), (Vec2{100, 100}));
    EXPECT_EQ(Input::GetTouch(0).phase, TouchPhase::Began);
    Frames(1);
    EXPECT_EQ(Input::PointerPosition(), (Vec2{200, 100}));
    EXPECT_EQ(Input::GetTouch(0).phase, TouchPhase::Moved);
    // Both moves land in one frame, so the delta spans them together: 200 - 100 = 100, not the 50
    // of the last step.
    EXPECT_EQ(Input::GetTouch(0).deltaPosition, (Vec2{100, 0}));
    Frames(1);
    EXPECT_EQ(Input::GetTouch(0).phase, TouchPhase::Stationary);
    Input::InjectPointer({250, 100}, true);
    Input::InjectPointer({300, 100}, false);  // released after one more move: released where it ended
    Frames(1);
    EXPECT_TRUE(Input::GetPointerUp());
    EXPECT_EQ(Input::PointerPosition(), (Vec2{300, 100}));
    EXPECT_EQ(Input::touchCount(), 0);
    // With no touch left, index 0 is still a legal question and is answered with finger -1.
    EXPECT_EQ(Input::GetTouch(0).fingerId, -1);
}

TEST_F(InputTest, InjectionOnlyTakesEffectAtTheNextFrameStart) {
    Frames(1);
    Input::InjectPointer({1, 1}, true);
    EXPECT_FALSE(Input::GetPointer());
    EXPECT_EQ(Input::PendingEvents(), 1);
    // Even code running late in a frame sees the press only in the frame it was applied to.
    Frames(1);
    EXPECT_TRUE(Input::GetPointerDown());
}

TEST_F(InputTest, MultiTouchSwitchLimitsFingers) {
    Input::InjectTouch(0, {10, 10}, true);
    Input::InjectTouch(1, {20, 20}, true);
    Frames(1);
    EXPECT_EQ(Input::touchCount(), 2);
    EXPECT_EQ(Input::GetTouch(1).fingerId, 1);
    EXPECT_EQ(Input::GetTouch(1).position, (Vec2{20, 20}));
    Input::InjectTouch(0, {10, 10}, false);
    Input::InjectTouch(1, {20, 20}, false);
    Frames(1);
    EXPECT_EQ(Input::touchCount(), 0);

    Input::SetMultiTouchEnabled(false);
    EXPECT_FALSE(Input::multiTouchEnabled());
    // Finger 1 goes down first and so keeps the single place, although its number is higher. It
    // then sits at index 0: GetTouch takes a position in the list of current touches, not a finger
    // number.
    Input::InjectTouch(1, {20, 20}, true);
    Input::InjectTouch(0, {10, 10}, true);  // a second finger while one is down: ignored
    Frames(1);
    EXPECT_EQ(Input::touchCount(), 1);
    EXPECT_EQ(Input::GetTouch(0).fingerId, 1);
    EXPECT_FALSE(Input::GetPointerDown());
    Input::InjectTouch(0, {10, 10}, false);
    Frames(1);
    EXPECT_FALSE(Input::GetPointerUp());  // its release is ignored too

    // Out-of-range fingers and NaN positions are refused.
    Input::InjectTouch(Input::kMaxFingers, {1, 1}, true);
    Input::InjectTouch(-1, {1, 1}, true);
    Input::InjectPointer({NAN, 1}, true);
    // No frame has run since the three calls, so a count of zero means they were turned away at
    // injection rather than dropped later.
    EXPECT_EQ(Input::PendingEvents(), 0);
}

TEST_F(InputTest, JoystickAxesAreClampedAndUnknownAxesWarnOnce) {
    std::vector<std::string> warnings;
    rt->console().AddSink([&](LogLevel level, std::string_view line) {
        if (level == LogLevel::Warning) warnings.emplace_back(line);
    });
    struct Case {
        float h, v, wantH, wantV;
    };
    // Values beyond the range stop at its ends, so 3 gives 1, -7 gives -1 and infinity gives 1.
    // NaN has no nearest end and becomes 0.
    const Case cases[] = {{0.5f, -0.25f, 0.5f, -0.25f}, {3, -7, 1, -1}, {NAN, INFINITY, 0, 1}, {0, 0, 0, 0}};
    for (const auto& c : cases) {
        Input::SetJoystick(c.h, c.v);
        EXPECT_EQ(Input::GetAxis("Horizontal"), c.wantH) << c.h;
        EXPECT_EQ(Input::GetAxis("Vertical"), c.wantV) << c.v;
    }
    Input::SetJoystick(1, 1);
    Frames(3);  // held until changed
    EXPECT_EQ(Input::GetAxis("Horizontal"), 1);
    EXPECT_TRUE(warnings.empty());
    EXPECT_EQ(Input::GetAxis("Mouse X"), 0);
    EXPECT_EQ(Input::GetAxis("Mouse X"), 0);
    EXPECT_EQ(Input::GetAxis("horizontal"), 0);  // names are exact
    // The second request for 'Mouse X' adds no line: the warning is given once per name, not once
    // per call.
    EXPECT_EQ(warnings, (std::vector<std::string>{"Input axis 'Mouse X' is not set up",
                                                  "Input axis 'horizontal' is not set up"}));
}

TEST_F(InputTest, StateBelongsToTheProcess) {
    Input::SetJoystick(1, 0);
    Input::InjectPointer({1, 1}, true);
    Frames(1);
    // The old runtime is destroyed before the new one is built, so the two never exist side by
    // side.
    rt.reset();
    rt = std::make_unique<Runtime>();
    EXPECT_EQ(Input::GetAxis("Horizontal"), 0);
    EXPECT_FALSE(Input::GetPointer());
    EXPECT_TRUE(Input::multiTouchEnabled());
}

}  // namespace
