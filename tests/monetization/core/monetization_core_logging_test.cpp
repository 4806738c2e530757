/*
 * Tests the log output, the switch that turns logs on, toasts, the advertising id, the hidden
 * debug button and the event system enabler. Log calls go through Message to the current logger,
 * which writes to the native log or to the console; the trace records both, and the tests compare
 * sink, level and text. Toasts and the advertising id go through the simulated phone's Java side,
 * whose live reference count shows whether everything was released. The button tests inject
 * pointer events and then look at the stored switch and the toasts.
 */
#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "engine/input.h"
#include "engine/player_prefs.h"
#include "engine/runtime.h"
#include "engine/ui.h"
#include "monetization/core/event_system_enabler.h"
#include "monetization/core/message.h"
#include "monetization/core/mobile_toast.h"
#include "monetization/core/monetization_debugger.h"
#include "platform/android.h"
#include "platform/phone.h"
#include "tests/support/engine_fixture.h"
#include "tests/support/trace_recorder.h"

using namespace Monetization::Runtime::Logger;
using namespace Monetization::Runtime::Utilities;

namespace {

// One recorded log line. Equality lets whole lists be compared, and the stream operator makes a
// failed comparison readable.
struct Line {
    std::string sink, level, text;
    friend bool operator==(const Line&, const Line&) = default;
    friend std::ostream& operator<<(std::ostream& os, const Line& l) {
        return os << l.sink << "/" << l.level << " " << l.text;
    }
};

// Native logger and console lines, in the order the trace got them.
class MonetizationCoreLoggingTest : public shiftrace::testing::TracedEngineTest {
protected:
    std::vector<Line> Logged() const {
        std::vector<Line> out;
        for (const auto& r : trace.Of("log"))
            out.push_back({r["sink"].get<std::string>(), r["level"].get<std::string>(), r["line"].get<std::string>()});
        return out;
    }
    // Texts of the toasts shown so far, oldest first, with " (long)" added to mark the duration.
    std::vector<std::string> ToastTexts() {
        std::vector<std::string> out;
        for (const auto& t : platform::Phone::Current().Toasts()) out.push_back(t.text + (t.isLong ? " (long)" : ""));
        return out;
    }
};

TEST_F(MonetizationCoreLoggingTest, EachLoggerWritesItsLineFormatAtEachLevel) {
    struct Case {
        const char* name;
        std::function<std::unique_ptr<ILoggerService>()> make;
        const char* sink;
        const char* prefix;
    };
    // Only the Android logger writes to the native log. The iOS and editor loggers both use the
    // console, and only iOS puts a prefix before the tag.
    const std::vector<Case> cases = {
        {"android", [] { return std::make_unique<MonetizationLoggerAndroid>(); }, "native", ""},
        {"ios", [] { return std::make_unique<MonetizationLoggerIOS>(); }, "console", "[Monetization] "},
        {"editor", [] { return std::make_unique<MonetizationLoggerEditor>(); }, "console", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        trace.Clear();
        // Message takes ownership of the logger and uses it for the calls that follow, until the
        // next case replaces it.
        Message::UseLogger(c.make());
        Message::Log(Tag::Firebase, "x");
        Message::LogWarning(Tag::UMP, "form not loaded");
        Message::LogError(Tag::Applovin, "init failed");
        Message::LogException(Tag::Admob, std::invalid_argument("bad unit"));
        const std::string p = c.prefix;
        EXPECT_EQ(Logged(), (std::vector<Line>{
                             {c.sink, "info", p + "[Firebase] x"},
                             {c.sink, "warning", p + "[UMP] form not loaded"},
                             {c.sink, "error", p + "[Applovin] init failed"},
                             {c.sink, "error",
                              p + "[Admob] Exception > Message : bad unit, StackTrace : std::invalid_argument"},
                         }));
    }
}

TEST_F(MonetizationCoreLoggingTest, MessageGoesToTheNativeLoggerByDefaultForEveryTagWhateverUseLogsSays) {
    // The switch is off and yet each line below is expected in the log: it does not filter
    // Message.
    ASSERT_FALSE(MonetizationConstants::UseLogs());
    const std::vector<std::pair<Tag, std::string>> tags = {
        {Tag::SDK, "SDK"},         {Tag::Adjust, "Adjust"},         {Tag::Appmetrica, "Appmetrica"},
        {Tag::InAppReview, "InAppReview"}, {Tag::Dispatcher, "Dispatcher"}, {Tag::AppCycle, "AppCycle"},
        {Tag::ATT, "ATT"},         {static_cast<Tag>(99), "Tag(99)"},
    };
    std::vector<Line> want;
    for (const auto& [tag, name] : tags) {
        Message::Log(tag, "m");
        want.push_back({"native", "info", "[" + name + "] m"});
    }
    EXPECT_EQ(Logged(), want);
}

TEST_F(MonetizationCoreLoggingTest, ANativeLoggerThatFailsPutsTheLineOnTheConsoleInstead) {
    // A phone whose Logger class lacks the methods.
    platform::Phone::Current().java().DefineClass({std::string(platform::android::kLoggerClass), {"java.lang.Object"}, {}, {}});
    // Used directly, without Message, so the fallback is shown to belong to the logger itself.
    MonetizationLoggerAndroid logger;
    EXPECT_NO_THROW(logger.LogWarning(Tag::SDK, "kept"));
    ASSERT_EQ(Logged().size(), 1u);
    EXPECT_EQ(Logged()[0].sink, "console");
    // The call was a warning, but the fallback reports it as an error, with both the method that
    // failed and the original line in the text.
    EXPECT_EQ(Logged()[0].level, "error");
    EXPECT_NE(Logged()[0].text.find("logWarning"), std::string::npos) << Logged()[0];
    EXPECT_NE(Logged()[0].text.find("[SDK] kept"), std::string::npos) << Logged()[0];
}

TEST_F(MonetizationCoreLoggingTest, UseLogsIsOnOnlyForAStoredOne) {
    struct Case {
        std::optional<int> stored;
        bool on;
    };
    // Only exactly 1 counts as on; 2 and -1 are off, so this is not a test for non-zero.
    for (const Case& c : std::vector<Case>{{std::nullopt, false}, {0, false}, {1, true}, {2, false}, {-1, false}}) {
        SCOPED_TRACE(c.stored ? std::to_string(*c.stored) : "absent");
        // Removes the value left by the case before, and leaves the key absent for the case that
        // stores nothing.
        engine::PlayerPrefs::DeleteKey("UseLogs");
        if (c.stored) engine::PlayerPrefs::SetInt("UseLogs", *c.stored);
        EXPECT_EQ(MonetizationConstants::UseLogs(), c.on);
    }
}

TEST_F(MonetizationCoreLoggingTest, EnableLogsShowsItsToastAndStoresTheSwitch) {
    MonetizationConstants::EnableLogs();
    EXPECT_EQ(ToastTexts(), (std::vector<std::string>{"Logs Enabled"}));
    EXPECT_EQ(engine::PlayerPrefs::GetInt("UseLogs", 0), 1);
    EXPECT_TRUE(MonetizationConstants::UseLogs());
}

TEST_F(MonetizationCoreLoggingTest, ToastsShowFromTheMainThreadAndFailQuietlyElsewhere) {
    auto& phone = platform::Phone::Current();
    // Baseline for the leak checks: each Java reference a toast takes has to be given back, also
    // when no activity is present.
    const long refs = phone.java().LiveReferences();
    MobileToast::Show("No Internet Connection!", false);
    MobileToast::Show("Loading Consent!", true);
    EXPECT_EQ(ToastTexts(), (std::vector<std::string>{"No Internet Connection!", "Loading Consent! (long)"}));
    EXPECT_TRUE(Logged().empty());
    EXPECT_EQ(phone.java().LiveReferences(), refs) << "the Java classes and objects are released";

    // An Android toast needs a Looper on the calling thread, and this plain thread has none. The
    // failure has to end in one error line and not in an exception, which would end the process
    // from inside the thread.
    std::thread sdk([] { MobileToast::Show("from an SDK thread", false); });
    sdk.join();
    EXPECT_EQ(ToastTexts().size(), 2u) << "no toast from a thread without a message loop";
    ASSERT_EQ(Logged().size(), 1u);
    EXPECT_EQ(Logged()[0].level, "error");
    EXPECT_NE(Logged()[0].text.find("Looper"), std::string::npos) << Logged()[0];

    // Drops the Looper error, so that the empty log expected below speaks for the missing activity
    // alone.
    trace.Clear();
    phone.SetActivityPresent(false);
    MobileToast::Show("no activity", false);
    EXPECT_EQ(ToastTexts().size(), 2u);
    EXPECT_TRUE(Logged().empty()) << "no activity is not an error";
    EXPECT_EQ(phone.java().LiveReferences(), refs);
}

TEST_F(MonetizationCoreLoggingTest, AdvertisingIdComesFromTheDeviceAndIsAbsentWithoutAnActivity) {
    auto& phone = platform::Phone::Current();
    const long refs = phone.java().LiveReferences();
    EXPECT_EQ(MonetizationConstants::GetAdvertisingID(), phone.advertisingId());
    EXPECT_EQ(phone.java().LiveReferences(), refs);
    EXPECT_FALSE(phone.advertisingId().empty());
    phone.SetActivityPresent(false);
    // Without an activity the result is an empty optional and not an empty string, so callers can
    // tell that there is no id.
    EXPECT_EQ(MonetizationConstants::GetAdvertisingID(), std::nullopt);
}

// Adds a debugger component on a screen of 1000 by 2000, a size that gives the button round
// coordinates.
class MonetizationCoreDebuggerTest : public MonetizationCoreLoggingTest {
protected:
    void SetUp() override {
        MonetizationCoreLoggingTest::SetUp();
        engine::UI::SetScreenSize({1000, 2000});
        debugger = rt->CreateObject("MonetizationDebugger")->AddComponent<MonetizationDebugger>();
        // The tests look at the component after it has been destroyed. The raw pointer would
        // dangle by then, while the reference reads as null.
        ref = engine::Ref<MonetizationDebugger>(debugger);
        Frames(1);
    }
    // Screen points are bottom-left based: the button covers x 800..1000, y 0..500.
    void Tap(engine::Vec2 at) {
        // Press and release are injected together, and the two frames that follow let the runtime
        // work through them before the test goes on.
        engine::Input::InjectPointer(at, true);
        engine::Input::InjectPointer(at, false);
        Frames(2);
    }
    MonetizationDebugger* debugger = nullptr;
    engine::Ref<MonetizationDebugger> ref;
};

TEST_F(MonetizationCoreDebuggerTest, TheFifthPressInTheBottomRightCornerEnablesLogsOnce) {
    EXPECT_FLOAT_EQ(debugger->bottomRight.x, 800);
    // The rectangle counts y from the top, the pointer from the bottom: 1500..2000 here is 500..0
    // for a tap on a screen 2000 high.
    EXPECT_FLOAT_EQ(debugger->bottomRight.y, 1500);
    EXPECT_FLOAT_EQ(debugger->bottomRight.width, 200);
    EXPECT_FLOAT_EQ(debugger->bottomRight.height, 500);
    Tap({500, 1000});  // middle of the screen
    // This point also guards the flip of y: taken from the top without conversion, 1800 would fall
    // inside 1500..2000 and count as a press.
    Tap({900, 1800});  // top right
    EXPECT_EQ(debugger->logsCount, 0);
    // Four presses, one short of the limit, must leave both the switch and the toasts untouched.
    for (int i = 0; i < 4; ++i) Tap({900, 100});
    EXPECT_FALSE(MonetizationConstants::UseLogs());
    EXPECT_TRUE(ToastTexts().empty());
    // The fifth press, close to the corner itself, shows that the presses need not hit the same
    // point.
    Tap({990, 10});
    EXPECT_TRUE(MonetizationConstants::UseLogs());
    EXPECT_EQ(ToastTexts(), (std::vector<std::string>{"Logs Enabled"}));
    Tap({900, 100});
    Tap({900, 100});
    EXPECT_EQ(ToastTexts().size(), 1u) << "later presses do nothing more";
}

TEST_F(MonetizationCoreDebuggerTest, TheSwitchIsGoneTenSecondsAfterItAppeared) {
    // Leaves the count at four, so the tap after the wait would be the fifth and would enable logs
    // if the button were still there.
    for (int i = 0; i < 4; ++i) Tap({900, 100});
    // The taps have already used a few frames, so this goes slightly past ten seconds from the
    // component's creation.
    RunFor(10);
    EXPECT_EQ(ref.Get(), nullptr);
    Tap({900, 100});
    EXPECT_FALSE(MonetizationConstants::UseLogs());
    EXPECT_TRUE(ToastTexts().empty());
}

TEST_F(MonetizationCoreLoggingTest, EventSystemEnablerBringsInputOnlyIntoASceneWithoutOne) {
    struct Case {
        const char* name;
        bool otherExists, otherEnabled;
        bool expectOn;
    };
    // What matters is an enabled event system elsewhere: a disabled one counts as none, and the
    // panel then turns its own on.
    for (const Case& c : std::vector<Case>{{"alone", false, false, true},
                                            {"another active", true, true, false},
                                            {"another disabled", true, false, true}}) {
        SCOPED_TRACE(c.name);
        // Reset first, so the old runtime is fully gone before the new one is built; assigning
        // alone would have both alive for a moment.
        rt.reset();  // a fresh process per case
        rt = std::make_unique<engine::Runtime>();
        if (c.otherExists) rt->CreateObject("EventSystem")->AddComponent<EventSystem>()->SetEnabled(c.otherEnabled);
        auto* panel = rt->CreateObject("Panel");
        auto* es = panel->AddComponent<EventSystem>();
        auto* input = panel->AddComponent<StandaloneInputModule>();
        // Both start in the opposite of the expected state, so a pass means the enabler really
        // switched them, off as well as on.
        es->SetEnabled(!c.expectOn);
        input->SetEnabled(!c.expectOn);
        auto* enabler = panel->AddComponent<EventSystemEnabler>();
        enabler->m_EventSystem = engine::Ref<EventSystem>(es);
        enabler->m_InputModule = engine::Ref<StandaloneInputModule>(input);
        // Switched off and on again once both references are set, so that enabling happens with
        // them in place.
        enabler->SetEnabled(false);
        enabler->SetEnabled(true);
        EXPECT_EQ(es->enabled(), c.expectOn);
        EXPECT_EQ(input->enabled(), c.expectOn);
    }
}

}  // namespace
