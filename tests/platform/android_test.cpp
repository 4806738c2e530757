/*
 * Exercises the simulated Java side of the phone through JavaClass, JavaObject and JavaRunnable,
 * and checks results, exceptions and side effects. The fixture redirects the engine's trace into a
 * list, from which tests pick records by kind or check the order across kinds. Work posted to the
 * UI thread waits for the next frame, so tests post, advance one frame and then look. Preference
 * edits gather in an editor and reach storage on apply or commit. One test rebuilds the runtime
 * several times over the same directory to follow preferences across launches.
 */
#include "platform/android.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/phone.h"
#include "tests/support/engine_fixture.h"
#include "tests/support/failing_disk.h"
#include "tests/support/run_binary.h"

namespace platform::android {
namespace {

using shiftrace::testing::EngineTest;
using Fields = engine::TraceFields;

// Owns its kind as a string, because the writer is handed only a view of it.
struct Record {
    std::string kind;
    Fields fields;
};

class AndroidTest : public EngineTest {
protected:
    // The base set-up comes first because the writer is installed on the runtime it provides. From
    // then on each record is appended to the list in the order it is traced.
    void SetUp() override {
        EngineTest::SetUp();
        rt->trace().SetWriter([this](std::string_view kind, Fields&& f) {
            records.push_back({std::string(kind), std::move(f)});
        });
    }
    // Records of one kind, in order, as JSON text for readable failures.
    std::vector<std::string> Of(std::string_view kind) const {
        std::vector<std::string> out;
        for (auto& r : records)
            if (r.kind == kind) out.push_back(r.fields.dump());
        return out;
    }
    // Looks the field up again on each call, so it follows SetActivityPresent and still works
    // after a relaunch.
    static JavaObject Activity() { return JavaClass(kPlayerClass).GetStatic<JavaObject>("currentActivity"); }
    // Fetched anew on each call, so a value read through a second call shows that the edit went to
    // shared storage and not just into one object.
    static JavaObject Prefs() {
        return JavaClass(kPreferenceManagerClass).CallStatic<JavaObject>("getDefaultSharedPreferences", Activity());
    }
    // What MobileToast does: make and show the toast from the UI thread.
    static void ToastOnUi(std::string text, bool isLong) {
        // The text and length flag are captured by value because the runnable usually runs on a
        // later frame, after this function has returned. On the UI thread itself it runs at once.
        Activity().Call("runOnUiThread", JavaRunnable([text, isLong] {
            JavaClass toast(kToastClass);
            const int length = toast.GetStatic<int>(isLong ? "LENGTH_LONG" : "LENGTH_SHORT");
            toast.CallStatic<JavaObject>("makeText", Activity(), text, length).Call("show");
        }));
    }
    // Holds all kinds together, so a test can check how toasts and log lines interleave. Tests
    // with several phases clear it between them.
    std::vector<Record> records;
};

using Lines = std::vector<std::string>;

TEST_F(AndroidTest, BridgeCallsReturnTheirTypedResults) {
    // Stores the two values the table reads back: "s" as text and "i" as 7. These are the only
    // preference writes the test makes.
    Prefs().Call<JavaObject>("edit").Call<JavaObject>("putString", "s", "text").Call<JavaObject>("putInt", "i", 7).Call(
        "commit");
    // Wrapping results in JavaValue lets one table hold ints, strings, bools, floats and null. The
    // call is stored, not made, so it runs inside the loop under its own label.
    struct Case {
        const char* what;
        std::function<JavaValue()> call;
        JavaValue expected;
    };
    // A missing key gives back the caller's default: getInt("nope", -1) is -1, and an int default
    // of 2 for getFloat comes back as 2.0f. A stored int reads as a bool too, so 7 is true.
    const std::vector<Case> cases = {
        {"Toast.LENGTH_SHORT", [] { return JavaValue(JavaClass(kToastClass).GetStatic<int>("LENGTH_SHORT")); },
         std::int32_t{0}},
        {"Toast.LENGTH_LONG", [] { return JavaValue(JavaClass(kToastClass).GetStatic<int>("LENGTH_LONG")); },
         std::int32_t{1}},
        {"WifiManager.ACTION_PICK_WIFI_NETWORK",
         [] { return JavaValue(JavaClass(kWifiManagerClass).GetStatic<std::string>("ACTION_PICK_WIFI_NETWORK")); },
         std::string(kWifiPickerAction)},
        {"currentActivity class", [] { return JavaValue(Activity().ClassName()); }, std::string(kActivityClass)},
        {"currentActivity is one object", [] { return JavaValue(Activity() == Activity()); }, true},
        {"activity.getPackageName()", [] { return JavaValue(Activity().Call<std::string>("getPackageName")); },
         std::string(kMakerPackage)},
        {"DeviceInfo.getAdvertisingId(activity)",
         [] { return JavaValue(JavaClass(kDeviceInfoClass).CallStatic<std::string>("getAdvertisingId", Activity())); },
         Phone::Current().advertisingId()},
        {"intent.setAction(a).getAction()",
         [] {
             // setAction hands back an object to chain on, so reading the action from that result
             // shows that it carries the change.
             return JavaValue(JavaObject::New(kIntentClass).Call<JavaObject>("setAction", "a.b").Call<std::string>("getAction"));
         },
         std::string("a.b")},
        {"new Intent().getAction() is null",
         [] { return JavaObject::New(kIntentClass).Call<JavaValue>("getAction"); }, JavaValue()},
        {"Uri.parse(u).toString()",
         [] {
             return JavaValue(
                 JavaClass(kUriClass).CallStatic<JavaObject>("parse", "https://x.y/p").Call<std::string>("toString"));
         },
         std::string("https://x.y/p")},
        {"prefs.getString(stored)", [] { return JavaValue(Prefs().Call<std::string>("getString", "s", "d")); },
         std::string("text")},
        {"prefs.getString(missing, d)", [] { return JavaValue(Prefs().Call<std::string>("getString", "nope", "d")); },
         std::string("d")},
        {"prefs.getString(missing, null)", [] { return Prefs().Call<JavaValue>("getString", "nope", nullptr); },
         JavaValue()},
        {"prefs.getInt(stored)", [] { return JavaValue(Prefs().Call<int>("getInt", "i", -1)); }, std::int32_t{7}},
        {"prefs.getInt(missing)", [] { return JavaValue(Prefs().Call<int>("getInt", "nope", -1)); }, std::int32_t{-1}},
        {"prefs.getBoolean(int 7)", [] { return JavaValue(Prefs().Call<bool>("getBoolean", "i", false)); }, true},
        {"prefs.getFloat(missing, int widened)", [] { return JavaValue(Prefs().Call<float>("getFloat", "nope", 2)); },
         2.0f},
        {"prefs.contains(stored)", [] { return JavaValue(Prefs().Call<bool>("contains", "s")); }, true},
        {"prefs.contains(missing)", [] { return JavaValue(Prefs().Call<bool>("contains", "nope")); }, false},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.what);
        // An unexpected exception fails only its own case, and the remaining cases still run.
        try {
            EXPECT_TRUE(c.call() == c.expected);
        } catch (const JavaException& e) {
            ADD_FAILURE() << e.what();
        }
    }
    // Exactly the two puts from the start of the test.
    EXPECT_EQ(Of("prefs").size(), 2u) << "reads write no records";
}

TEST_F(AndroidTest, FailuresArriveAsJavaExceptionsThatSayWhatIsWrong) {
    // Its only method throws a plain C++ exception, to show that callers still receive a
    // JavaException, here as a RuntimeException that keeps the text.
    JavaClassDef broken{"com.example.Broken", {"java.lang.Object"}, {}, {}};
    broken.methods.push_back({"boom", {}, JavaType::Void(), true, [](JavaCall&) -> JavaValue {
                                  throw std::runtime_error("inside the simulation");
                              }});
    Phone::Current().java().DefineClass(std::move(broken));
    // The "getInt on a string" case needs this stored string.
    Prefs().Call<JavaObject>("edit").Call<JavaObject>("putString", "s", "text").Call("apply");

    // The message must contain every entry in mentions, so a case can pin the useful details
    // without fixing the whole wording.
    struct Case {
        const char* what;
        std::function<void()> call;
        std::string javaClass;
        std::vector<std::string> mentions;
    };
    // A method is looked up by name, argument types, result type and static or instance kind
    // together. A mismatch in any of them therefore gives NoSuchMethodError, just as a misspelt
    // name does, and fields behave alike with NoSuchFieldError. In the argument count case the
    // message shows both the signature asked for and the declared one.
    const std::vector<Case> cases = {
        {"missing class", [] { JavaClass("com.example.Missing"); }, "java.lang.ClassNotFoundException",
         {"com.example.Missing"}},
        {"missing static method", [] { JavaClass(kToastClass).CallStatic("makeTxt"); }, "java.lang.NoSuchMethodError",
         {"static method", "makeTxt", "Landroid/widget/Toast;"}},
        {"wrong argument count",
         [] { JavaClass(kToastClass).CallStatic<JavaObject>("makeText", Activity(), "hi"); },
         "java.lang.NoSuchMethodError",
         {"(Lcom/shiftrace/game/GameActivity;Ljava/lang/String;)Ljava/lang/Object;",
          "declared: static makeText(Landroid/content/Context;Ljava/lang/CharSequence;I)Landroid/widget/Toast;"}},
        {"wrong result type",
         [] { JavaClass(kDeviceInfoClass).CallStatic<int>("getAdvertisingId", Activity()); },
         "java.lang.NoSuchMethodError", {"getAdvertisingId", ")I'"}},
        {"instance method called as static", [] { JavaClass(kToastClass).CallStatic("show"); },
         "java.lang.NoSuchMethodError", {"static method with name='show'"}},
        {"a string where an object is declared",
         [] { JavaClass(kPreferenceManagerClass).CallStatic<JavaObject>("getDefaultSharedPreferences", "ctx"); },
         "java.lang.NoSuchMethodError", {"getDefaultSharedPreferences"}},
        {"missing static field", [] { JavaClass(kPlayerClass).GetStatic<JavaObject>("currentActivty"); },
         "java.lang.NoSuchFieldError", {"currentActivty", "Lcom/shiftrace/engine/GamePlayer;"}},
        {"field read as the wrong type", [] { JavaClass(kPlayerClass).GetStatic<int>("currentActivity"); },
         "java.lang.NoSuchFieldError", {"\"I\" field \"currentActivity\""}},
        {"final field written", [] { JavaClass(kToastClass).SetStatic("LENGTH_LONG", 5); },
         "java.lang.IllegalAccessException", {"LENGTH_LONG"}},
        {"call on null", [] { JavaObject().Call("show"); }, "java.lang.NullPointerException", {"show"}},
        {"call on a disposed reference",
         [] {
             JavaObject a = Activity();
             // After Dispose the reference behaves like null, so the call fails the same way as
             // the one on an empty JavaObject.
             a.Dispose();
             a.Call<std::string>("getPackageName");
         },
         "java.lang.NullPointerException", {"getPackageName"}},
        {"Logger with a null line", [] { JavaClass(kLoggerClass).CallStatic("logMessage", nullptr); },
         "java.lang.NullPointerException", {"println needs a message"}},
        {"getInt on a string", [] { Prefs().Call<int>("getInt", "s", 0); }, "java.lang.ClassCastException",
         {"java.lang.String cannot be cast to java.lang.Integer"}},
        {"toast made on a thread without a message loop",
         [] {
             // An exception that leaves a std::thread's function ends the process, so it is
             // carried back by pointer and thrown again after the join.
             std::exception_ptr failure;
             // Fetched on the test's thread, so that only makeText runs on the thread without a
             // loop.
             JavaObject activity = Activity();
             std::thread sdk([&] {
                 try {
                     JavaClass(kToastClass).CallStatic<JavaObject>("makeText", activity, "hi", 0);
                 } catch (...) {
                     failure = std::current_exception();
                 }
             });
             sdk.join();
             // If makeText did not throw, the case returns normally and the loop reports "no
             // exception".
             if (failure) std::rethrow_exception(failure);
         },
         "java.lang.RuntimeException", {"Looper.prepare()"}},
        {"intent nothing handles",
         [] { Activity().Call("startActivity", JavaObject::New(kIntentClass, "com.example.NOTHING")); },
         "android.content.ActivityNotFoundException", {"act=com.example.NOTHING"}},
        {"runOnUiThread(null)", [] { Activity().Call("runOnUiThread", nullptr); }, "java.lang.NullPointerException",
         {"Runnable"}},
        {"a fault inside a simulated method", [] { JavaClass("com.example.Broken").CallStatic("boom"); },
         "java.lang.RuntimeException", {"inside the simulation"}},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.what);
        try {
            c.call();
            // Reached only when the call returns normally.
            ADD_FAILURE() << "no exception";
        } catch (const JavaException& e) {
            EXPECT_EQ(e.javaClass(), c.javaClass) << e.what();
            for (auto& m : c.mentions) EXPECT_NE(std::string(e.what()).find(m), std::string::npos) << e.what();
            // rfind with position 0 matches only at the start, so this checks that the message
            // begins with the class name, a colon and a space.
            EXPECT_EQ(std::string(e.what()).rfind(c.javaClass + ": ", 0), 0u) << e.what();
        }
    }
}

TEST_F(AndroidTest, ReferencesAreReleasedByDisposeAndByScope) {
    JavaVm& vm = Phone::Current().java();
    // References may already be alive at this point, so the test counts changes from here instead
    // of absolute numbers.
    const long base = vm.LiveReferences();
    {
        JavaClass player(kPlayerClass);
        JavaObject a = player.GetStatic<JavaObject>("currentActivity");
        JavaObject b = a;
        // The class handle, a and its copy b each count, which makes three: a copy holds a
        // reference of its own.
        EXPECT_EQ(vm.LiveReferences(), base + 3);
        a.Dispose();
        EXPECT_TRUE(a.IsNull());
        EXPECT_EQ(vm.LiveReferences(), base + 2);
        EXPECT_EQ(b.Call<std::string>("getPackageName"), kMakerPackage) << "other references stay usable";
        player.Dispose();
        // The second call must not release again. One reference stays, the one held by b.
        player.Dispose();  // twice is harmless
        EXPECT_EQ(vm.LiveReferences(), base + 1);
        // A move passes the reference on without adding one, so the count stays at base + 1.
        JavaObject moved = std::move(b);
        EXPECT_EQ(vm.LiveReferences(), base + 1);
    }
    // Leaving the scope releases the one held by the moved-to object. The disposed and moved-from
    // handles must not be subtracted again.
    EXPECT_EQ(vm.LiveReferences(), base);
}

TEST_F(AndroidTest, OverloadsPreferExactArgumentsThenWidenAndMethodsAreInherited) {
    // Builds a method body that returns its own label, so a call's result tells which overload
    // ran.
    auto tag = [](const char* t) { return [t](JavaCall&) { return JavaValue(std::string(t)); }; };
    JavaClassDef base{"com.example.Base", {"java.lang.Object"}, {}, {}};
    // Constructors are declared as methods named "<init>" and create the instance through the
    // machine passed in the call.
    base.methods.push_back({"<init>", {}, JavaType::Object("com.example.Base"), false,
                            [](JavaCall& c) { return JavaValue(c.vm.NewInstance("com.example.Base")); }});
    base.methods.push_back({"who", {}, JavaType::String(), false, tag("base")});
    // Declared widest first: an exact match must still win.
    base.methods.push_back({"f", {JavaType::Double()}, JavaType::String(), true, tag("double")});
    base.methods.push_back({"f", {JavaType::Long()}, JavaType::String(), true, tag("long")});
    base.methods.push_back({"f", {JavaType::Int()}, JavaType::String(), true, tag("int")});
    // No overload takes a float, which is what makes the widening check below meaningful.
    base.methods.push_back({"f", {JavaType::String()}, JavaType::String(), true, tag("string")});
    base.methods.push_back(
        {"f", {JavaType::Object("com.example.Base")}, JavaType::String(), true, tag("base object")});
    // Declares nothing but a constructor, so a successful call to "who" on it must have found the
    // method in Base.
    JavaClassDef derived{"com.example.Derived", {"com.example.Base"}, {}, {}};
    derived.methods.push_back({"<init>", {}, JavaType::Object("com.example.Derived"), false,
                               [](JavaCall& c) { return JavaValue(c.vm.NewInstance("com.example.Derived")); }});
    JavaVm& vm = Phone::Current().java();
    vm.DefineClass(std::move(base));
    vm.DefineClass(std::move(derived));

    JavaClass cls("com.example.Base");
    // The literal 1 is an int and would also fit long and double, yet the exact overload is chosen
    // although it was declared after them.
    EXPECT_EQ(cls.CallStatic<std::string>("f", 1), "int");
    EXPECT_EQ(cls.CallStatic<std::string>("f", std::int64_t{1}), "long");
    EXPECT_EQ(cls.CallStatic<std::string>("f", 1.5f), "double") << "float widens to double";
    EXPECT_EQ(cls.CallStatic<std::string>("f", "x"), "string");
    // A Derived instance matches no parameter type exactly, so the call has to accept the Base
    // parameter through the class hierarchy.
    const JavaObject d = JavaObject::New("com.example.Derived");
    EXPECT_EQ(cls.CallStatic<std::string>("f", d), "base object") << "a subclass passes for its base";
    EXPECT_EQ(d.Call<std::string>("who"), "base") << "inherited";
    // Assignability runs one way only, from the subclass to its base.
    EXPECT_TRUE(vm.IsAssignable("com.example.Derived", "com.example.Base"));
    EXPECT_FALSE(vm.IsAssignable("com.example.Base", "com.example.Derived"));
    // None of the five overloads fits an activity: it is not a Base, and being an object is not
    // enough.
    EXPECT_THROW(cls.CallStatic<std::string>("f", Activity()), JavaException);
    EXPECT_THROW(JavaClass("com.example.Derived").CallStatic<std::string>("f", true), JavaException);
}

TEST_F(AndroidTest, ToastsMadeOnTheUiThreadAreDeliveredInPostingOrderNextFrame) {
    ToastOnUi("first", false);
    // Queued second, so its nested toast and its log line must both come out before the toast
    // queued after it.
    Activity().Call("runOnUiThread", JavaRunnable([] {
        // Already on the UI thread: runs at once, before the next queued runnable.
        ToastOnUi("nested", true);
        JavaClass(kLoggerClass).CallStatic("logMessage", "after nested");
    }));
    // The join ends the thread before "last" is posted, which fixes the posting order and keeps
    // the expected list stable.
    std::thread other([] { ToastOnUi("from another thread", false); });
    other.join();
    ToastOnUi("last", true);
    EXPECT_TRUE(Of("toast").empty()) << "nothing runs before the UI thread gets its turn";

    // One frame is enough to run all four queued runnables.
    Frames(1);
    EXPECT_EQ(Of("toast"), (Lines{R"({"text":"first","long":false})", R"({"text":"nested","long":true})",
                                  R"({"text":"from another thread","long":false})", R"({"text":"last","long":true})"}));
    // The kinds alone show the interleaving: the log line is third, after "nested" and before the
    // toast from the other thread.
    std::vector<std::string> order;
    for (auto& r : records) order.push_back(r.kind);
    EXPECT_EQ(order, (Lines{"toast", "toast", "log", "toast", "toast"}));
    EXPECT_FALSE(Phone::Current().java().OnUiThread()) << "the mark is cleared after the runnables";
}

TEST_F(AndroidTest, AToastCannotBeShownFromAThreadWithoutAMessageLoop) {
    // Lives outside the runnable so that the toast, made on the UI thread, can be used later from
    // another thread. It is captured by reference and has to outlive the frame that runs the
    // runnable.
    JavaObject made;
    Activity().Call("runOnUiThread", JavaRunnable([&made] {
        made = JavaClass(kToastClass).CallStatic<JavaObject>("makeText", Activity(), "late", 0);
    }));
    Frames(1);
    // If this failed, the later call would throw for being null and not for the missing message
    // loop.
    ASSERT_FALSE(made.IsNull());
    std::string failure;
    std::thread sdk([&] {
        // Caught inside the thread, since an escaping exception would end the process. Only the
        // class name is carried out, and it is read after the join.
        try {
            made.Call("show");
        } catch (const JavaException& e) {
            failure = e.javaClass();
        }
    });
    sdk.join();
    EXPECT_EQ(failure, "java.lang.RuntimeException");
    EXPECT_TRUE(Of("toast").empty());
    // The game's own thread has a message loop: a toast made there shows.
    JavaClass(kToastClass).CallStatic<JavaObject>("makeText", Activity(), "main", 1).Call("show");
    // Shown at once, without a frame in between, because this call is not posted. The failed
    // attempt left no toast behind.
    EXPECT_EQ(Of("toast"), (Lines{R"({"text":"main","long":true})"}));
}

TEST_F(AndroidTest, AFailingUiRunnableIsReportedAndTheNextOneStillRuns) {
    Activity().Call("runOnUiThread", JavaRunnable([] {
        // The null context makes makeText throw inside the runnable, at a point where no caller is
        // left to catch it.
        JavaClass(kToastClass).CallStatic<JavaObject>("makeText", nullptr, "x", 0);
    }));
    ToastOnUi("still shown", false);
    Frames(1);
    ASSERT_EQ(Of("log").size(), 1u);
    // Index 0 is the log record because the failing runnable was queued first. The error goes to
    // the console, unlike native logger lines, whose sink is "native".
    EXPECT_EQ(records[0].fields["sink"], "console");
    EXPECT_EQ(records[0].fields["level"], "error");
    EXPECT_NE(records[0].fields["line"].get<std::string>().find("java.lang.NullPointerException"), std::string::npos);
    EXPECT_EQ(Of("toast"), (Lines{R"({"text":"still shown","long":false})"}));
}

TEST_F(AndroidTest, NativeLoggerMethodsTraceTheirLineAtTheirLevel) {
    const std::vector<std::pair<const char*, const char*>> cases = {
        {"logMessage", "info"}, {"logWarning", "warning"}, {"logError", "error"}};
    JavaClass logger(kLoggerClass);
    // Each line carries its method's name, so a line traced at the wrong level can be told apart.
    for (auto& [method, level] : cases) logger.CallStatic(method, std::string("[UMP] ") + method);
    ASSERT_EQ(records.size(), cases.size()) << "native lines do not also go to the console";
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].first);
        EXPECT_EQ(records[i].kind, "log");
        // Both sides are compared as text, so the expected fields are listed in the order in which
        // they are traced: sink, level, line.
        EXPECT_EQ(records[i].fields.dump(), Fields({{"sink", "native"},
                                                    {"level", cases[i].second},
                                                    {"line", std::string("[UMP] ") + cases[i].first}})
                                                .dump());
    }
}

TEST_F(AndroidTest, PreferenceEditsAreWrittenOnApplyAndEachWriteIsTraced) {
    JavaObject prefs = Prefs();
    // The changes collect in this one editor. The object each put returns can be ignored, because
    // apply on the editor still writes all four.
    JavaObject editor = prefs.Call<JavaObject>("edit");
    editor.Call<JavaObject>("putString", "IABTCF_PurposeConsents", "1111111111");
    editor.Call<JavaObject>("putInt", "IABTCF_gdprApplies", 1);
    // Bools have no type of their own in storage: true is traced as the int 1, and getBoolean
    // turns it back into true.
    editor.Call<JavaObject>("putBoolean", "flag", true);
    editor.Call<JavaObject>("putFloat", "ratio", 0.1f);
    EXPECT_FALSE(prefs.Call<bool>("contains", "IABTCF_PurposeConsents")) << "not before apply";
    editor.Call("apply");
    // One record per key, in the order the edits were made.
    EXPECT_EQ(Of("prefs"), (Lines{R"({"key":"IABTCF_PurposeConsents","type":"string","value":"1111111111"})",
                                  R"({"key":"IABTCF_gdprApplies","type":"int","value":1})",
                                  R"({"key":"flag","type":"int","value":1})",
                                  R"({"key":"ratio","type":"float","value":0.1})"}));
    EXPECT_EQ(prefs.Call<std::string>("getString", "IABTCF_PurposeConsents", ""), "1111111111");
    EXPECT_EQ(prefs.Call<int>("getInt", "IABTCF_gdprApplies", 0), 1);
    EXPECT_TRUE(prefs.Call<bool>("getBoolean", "flag", false));
    // The float comes back bit for bit, while the trace shows the short form 0.1 and not the
    // longer digits of 0.1f widened to double.
    EXPECT_EQ(prefs.Call<float>("getFloat", "ratio", 0.f), 0.1f);

    // Drops the records of the first apply, so the next list covers only the commit.
    records.clear();
    // A clear runs before the edits of the same editor, whatever order they were made in.
    EXPECT_TRUE(prefs.Call<JavaObject>("edit")
                    .Call<JavaObject>("putString", "kept", "k")
                    .Call<JavaObject>("clear")
                    .Call<JavaObject>("putString", "IABTCF_gdprApplies", nullptr)
                    .Call<bool>("commit"));
    // Deletes of a clear come in key order, so traces stay the same from run to run.
    EXPECT_EQ(Of("prefs"), (Lines{R"({"key":"IABTCF_PurposeConsents","op":"delete"})",
                                  R"({"key":"IABTCF_gdprApplies","op":"delete"})", R"({"key":"flag","op":"delete"})",
                                  R"({"key":"ratio","op":"delete"})", R"({"key":"kept","type":"string","value":"k"})"}))
        << "a null string removes; removing a missing key writes nothing";
    // "kept" was put before clear was called, yet it survives because the clear is carried out
    // first.
    EXPECT_EQ(prefs.Call<std::string>("getString", "kept", ""), "k");
    EXPECT_FALSE(prefs.Call<bool>("contains", "IABTCF_PurposeConsents"));

    // Starts a fresh list again, to show that removing an existing key traces exactly one delete.
    records.clear();
    prefs.Call<JavaObject>("edit").Call<JavaObject>("remove", "kept").Call("apply");
    EXPECT_EQ(Of("prefs"), (Lines{R"({"key":"kept","op":"delete"})"}));
}

// Each launch of the app on the same phone storage: its default preferences are the file's.
TEST_F(AndroidTest, DefaultPreferencesTheFileCannotTakeAreReadAndFoundAgainNextLaunch) {
    using Fault = shiftrace::testing::FailingDisk::Fault;
    namespace fs = std::filesystem;
    // Each case runs three launches: one that writes, one under the fault and one after it. make
    // damages the file between the first two, heal repairs it before the third, and the disk fault
    // lasts only for the second.
    struct Case {
        const char* name;
        Fault disk;
        std::function<void(const fs::path&)> make, heal;
        bool gdprReadable;  // the faulty launch still reads IABTCF_gdprApplies
        bool writable;      // its changes reach the file
    };
    auto none = [](const fs::path&) {};
    // Edits the file directly through SQLite, past the preference code. The inner lambda returns
    // void because ASSERT_EQ leaves with a plain return.
    auto sql = [](const char* statement) {
        return [statement](const fs::path& f) {
            sqlite3* db = nullptr;
            ASSERT_EQ(sqlite3_open(f.c_str(), &db), SQLITE_OK);
            EXPECT_EQ(sqlite3_exec(db, statement, nullptr, nullptr, nullptr), SQLITE_OK);
            sqlite3_close(db);
        };
    };
    // In the first three cases the old values stay readable but the changes never reach the file.
    // In the last one a single value is unreadable as an int, while the file still accepts writes.
    const std::vector<Case> cases = {
        {"disk full at launch", Fault::Full, none, none, true, false},
        {"disk full from the first write", Fault::FullWithIndex, none, none, true, false},
        {"file read-only for the user", Fault::None,
         [](const fs::path& f) { fs::permissions(f, fs::perms::owner_read); },
         [](const fs::path& f) { fs::permissions(f, fs::perms::owner_read | fs::perms::owner_write); }, true,
         false},
        {"an int stored as text", Fault::None,
         sql("UPDATE prefs SET value = 'yes' WHERE key = 'IABTCF_gdprApplies'"), none, false, true},
    };
    auto launch = [this](const fs::path& dir) {
        // The old runtime is destroyed before the new one is built, so two launches never overlap.
        rt.reset();
        rt = std::make_unique<engine::Runtime>();
        records.clear();
        // The writer belongs to the runtime's trace, so each new runtime needs it installed again
        // before the phone starts and can log.
        rt->trace().SetWriter([this](std::string_view kind, Fields&& f) {
            records.push_back({std::string(kind), std::move(f)});
        });
        std::string error;
        Phone::Start({dir, 1}, &error);
        // A preference file that cannot be written must not stop the launch: the error stays empty
        // in every case.
        EXPECT_EQ(error, "");
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new directory for each case, so one case's damaged file cannot affect the next.
        shiftrace::testing::TempDir dir;
        const fs::path file = dir / "shared_prefs.sqlite";
        launch(dir.path());
        Prefs()
            .Call<JavaObject>("edit")
            .Call<JavaObject>("putString", "IABTCF_PurposeConsents", "1011111111")
            .Call<JavaObject>("putInt", "IABTCF_gdprApplies", 1)
            .Call("apply");
        // Runs after the first launch has stored its values, so there is something to damage and
        // something to find again.
        c.make(file);
        {
            // The fault lasts until the end of this block, which covers start, reads, edits and
            // shutdown of the second launch.
            shiftrace::testing::FailingDisk disk(c.disk);
            launch(dir.path());
            EXPECT_EQ(Prefs().Call<std::string>("getString", "IABTCF_PurposeConsents", ""), "1011111111");
            // With 'yes' stored as text the int cannot be read, so the caller's default of -1
            // comes back; otherwise it is the stored 1.
            EXPECT_EQ(Prefs().Call<int>("getInt", "IABTCF_gdprApplies", -1), c.gdprReadable ? 1 : -1);
            // Both values differ from the first launch's, so the third launch can tell which set
            // the file holds.
            Prefs()
                .Call<JavaObject>("edit")
                .Call<JavaObject>("putInt", "IABTCF_gdprApplies", 0)
                .Call<JavaObject>("putString", "IABTCF_PurposeConsents", "0000000000")
                .Call("apply");
            EXPECT_EQ(Prefs().Call<int>("getInt", "IABTCF_gdprApplies", -1), 0) << "kept for this launch";
            const auto logs = Of("log");
            // One line for the whole launch, although reads and writes may both run into the
            // fault. It has to name the file.
            ASSERT_EQ(logs.size(), 1u) << "why is said once";
            EXPECT_NE(logs[0].find(file.string()), std::string::npos) << logs[0];
            // Shut down while the fault is still active, so nothing can slip into the file once
            // the disk works again.
            rt.reset();
        }
        c.heal(file);
        launch(dir.path());
        // Where the file took the changes, the third launch reads the second launch's "0000000000"
        // and 0. Otherwise it finds the first launch's "1011111111" and 1 unchanged.
        EXPECT_EQ(Prefs().Call<std::string>("getString", "IABTCF_PurposeConsents", ""),
                  c.writable ? "0000000000" : "1011111111");
        EXPECT_EQ(Prefs().Call<int>("getInt", "IABTCF_gdprApplies", -1), c.writable ? 0 : 1);
        // Nothing is left to complain about once the fault is gone. The message after << is
        // evaluated only on failure, so front() is not called on an empty list.
        EXPECT_TRUE(Of("log").empty()) << Of("log").front();
        // None of these faults means the file is damaged beyond use, so no file with ".corrupt" in
        // its name may appear beside it.
        for (const auto& entry : fs::directory_iterator(dir.path()))
            EXPECT_EQ(entry.path().string().find(".corrupt"), std::string::npos) << entry.path();
    }
}

TEST_F(AndroidTest, ActivityStartsTheWifiPickerAndOpensViewIntentsAsUrls) {
    JavaObject activity = Activity();
    // The picker as the connectivity panel opens it.
    JavaObject intent = JavaObject::New(kIntentClass);
    // The action is set after construction here, while the view intent below takes its action and
    // address in the constructor. Both ways must lead to a working start.
    intent.Call<JavaObject>("setAction", JavaClass(kWifiManagerClass).GetStatic<std::string>("ACTION_PICK_WIFI_NETWORK"));
    activity.Call("startActivity", intent);
    JavaObject uri = JavaClass(kUriClass).CallStatic<JavaObject>("parse", "https://example.com/privacy");
    // A view intent with an address is traced as a "url" record and not as an "intent" one, which
    // the two lists at the end tell apart.
    JavaObject view = JavaObject::New(kIntentClass, JavaClass(kIntentClass).GetStatic<std::string>("ACTION_VIEW"), uri);
    view.Call<JavaObject>("addFlags", JavaClass(kIntentClass).GetStatic<int>("FLAG_ACTIVITY_NEW_TASK"));
    activity.Call("startActivity", view);
    // This start throws and must leave no record, so each of the lists below still holds one
    // entry.
    EXPECT_THROW(activity.Call("startActivity", JavaObject::New(kIntentClass)), JavaException) << "no action";

    EXPECT_EQ(Of("intent"), (Lines{R"({"action":"android.net.wifi.PICK_WIFI_NETWORK"})"}));
    EXPECT_EQ(Of("url"), (Lines{R"({"url":"https://example.com/privacy"})"}));
}

TEST_F(AndroidTest, NoCurrentActivityReadsAsNull) {
    // With no activity the field still exists and reads as a null reference; it does not throw.
    // Setting it back shows that the state can be reversed within one launch.
    Phone::Current().SetActivityPresent(false);
    EXPECT_TRUE(Activity().IsNull());
    Phone::Current().SetActivityPresent(true);
    EXPECT_FALSE(Activity().IsNull());
}

}  // namespace
}  // namespace platform::android
