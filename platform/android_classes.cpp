/*
 * Builds the Java classes of a simulated Android phone and registers them with a JavaVm. Each
 * class is a JavaClassDef whose method and field bodies are lambdas: a body reads its arguments
 * from the JavaCall, acts on the Phone or on the object's own data, and returns a JavaValue or
 * throws a JavaException with Android's class name and wording. Objects that carry data hold a
 * peer (toast, editor, intent or uri), which later calls on the same object fetch again through
 * State. Within a group, parents are defined before the classes that name them.
 */
#include "platform/android_classes.h"

#include <fmt/format.h>

#include "engine/runtime.h"
#include "platform/phone.h"

namespace platform::android {

namespace {

using T = JavaType;
constexpr std::string_view kObject = "java.lang.Object";
constexpr std::string_view kContext = "android.content.Context";
constexpr std::string_view kActivity = "android.app.Activity";
constexpr std::string_view kRunnable = "java.lang.Runnable";
constexpr std::string_view kCharSequence = "java.lang.CharSequence";
constexpr std::string_view kPrefs = "android.content.SharedPreferences";
constexpr std::string_view kPrefsImpl = "android.app.SharedPreferencesImpl";
constexpr std::string_view kEditor = "android.content.SharedPreferences$Editor";
constexpr std::string_view kEditorImpl = "android.app.SharedPreferencesImpl$EditorImpl";
constexpr int kLengthShort = 0;
constexpr int kLengthLong = 1;
constexpr int kFlagActivityNewTask = 0x10000000;

T Obj(std::string_view name) { return T::Object(std::string(name)); }
std::string S(std::string_view v) { return std::string(v); }

// Never returns, so callers can go on as if the object were there. The name goes into Android's
// usual message: ThrowNull("show") reads "Attempt to invoke virtual method 'show' on a null object
// reference".
[[noreturn]] void ThrowNull(std::string_view what) {
    throw JavaException("java.lang.NullPointerException",
                        fmt::format("Attempt to invoke virtual method '{}' on a null object reference", what));
}

// Turns a call on a null receiver into the Java exception before State is asked for a peer. The
// result refers to c.self, so it must not be kept beyond the call.
const JavaObject& NeedSelf(JavaCall& c, std::string_view method) {
    if (c.self.IsNull()) ThrowNull(method);
    return c.self;
}

// ---- peers ----

class ToastPeer : public JavaPeer {
public:
    std::string text;
    bool isLong = false;
    std::uint64_t queued = 0;  // its entry on the phone's toast queue, once shown
};

// Holds the Editor taken from the preferences when edit() runs. It lives as long as the Java
// editor object, so changes from several put calls gather in one place until apply or commit.
class EditorPeer : public JavaPeer {
public:
    explicit EditorPeer(SharedPreferences& prefs) : editor(prefs.Edit()) {}
    SharedPreferences::Editor editor;
};

// The optionals keep "not set" apart from an empty string: getAction gives Java null for the first
// and "" for the second.
class IntentPeer : public JavaPeer {
public:
    std::optional<std::string> action;
    std::optional<std::string> data;
    int flags = 0;
};

class UriPeer : public JavaPeer {
public:
    std::string text;
};

// Static and Method differ only in the flag they put fourth, true for static. A method that reads
// c.self must be registered through Method.
JavaMethodDef Static(std::string name, std::vector<T> params, T result, std::function<JavaValue(JavaCall&)> body) {
    return {std::move(name), std::move(params), std::move(result), true, std::move(body)};
}
JavaMethodDef Method(std::string name, std::vector<T> params, T result, std::function<JavaValue(JavaCall&)> body) {
    return {std::move(name), std::move(params), std::move(result), false, std::move(body)};
}
// The field type follows from the value held: an int32 gives an int field and anything else a
// String field, so pass only those two kinds. The type is read before the value is moved into the
// getter.
JavaFieldDef Constant(std::string name, JavaValue value) {
    T type = std::holds_alternative<std::int32_t>(value) ? T::Int() : T::String();
    return {std::move(name), std::move(type), [v = std::move(value)](Phone&) { return v; }, {}};
}

// Checks that tracing is on before it builds the fields, so a log line costs little when nobody
// records.
void EmitNativeLog(std::string_view level, const std::string& line) {
    auto& trace = engine::Runtime::Current().trace();
    if (!trace.Enabled()) return;
    trace.Emit("log", engine::TraceFields{{"sink", "native"}, {"level", level}, {"line", line}});
}

[[noreturn]] void ThrowCast(SharedPreferences::Kind held, std::string_view wanted) {
    std::string_view from = held == SharedPreferences::Kind::Int     ? "java.lang.Integer"
                            : held == SharedPreferences::Kind::Float ? "java.lang.Float"
                                                                      : "java.lang.String";
    throw JavaException("java.lang.ClassCastException", fmt::format("{} cannot be cast to {}", from, wanted));
}

// The reads of Android's SharedPreferencesImpl: the default for a missing key, a cast failure for another type.
void DefinePreferences(JavaVm& vm) {
    vm.DefineClass({S(kPrefs), {S(kObject)}, {}, {}});
    vm.DefineClass({S(kEditor), {S(kObject)}, {}, {}});

    JavaClassDef manager{S(kPreferenceManagerClass), {S(kObject)}, {}, {}};
    manager.methods.push_back(Static("getDefaultSharedPreferences", {Obj(kContext)}, Obj(kPrefs), [](JavaCall& c) {
        // The context serves only for this null check; it does not choose which preferences are
        // opened.
        if (c.IsNull(0)) ThrowNull("android.content.Context.getPackageName()");
        // The instance carries no peer. Its methods go to the phone's default preferences on each
        // call, so two instances show the same entries.
        return JavaValue(c.vm.NewInstance(kPrefsImpl));
    }));
    vm.DefineClass(std::move(manager));

    JavaClassDef prefs{S(kPrefsImpl), {S(kObject), S(kPrefs)}, {}, {}};
    prefs.methods.push_back(Method("getString", {T::String(), T::String()}, T::String(), [](JavaCall& c) {
        auto& p = c.phone.defaultSharedPreferences();
        const std::string& key = c.String(0);
        const auto kind = p.KindOf(key);
        // The default may itself be null, and then Java null is returned. Testing for a missing
        // key first also means that the cast check and the dereference below deal only with a
        // stored entry.
        if (kind == SharedPreferences::Kind::Missing)
            return c.IsNull(1) ? JavaValue() : JavaValue(c.String(1));
        if (kind != SharedPreferences::Kind::String) ThrowCast(kind, "java.lang.String");
        return JavaValue(*p.GetString(key));
    }));
    prefs.methods.push_back(Method("getInt", {T::String(), T::Int()}, T::Int(), [](JavaCall& c) {
        auto& p = c.phone.defaultSharedPreferences();
        const std::string& key = c.String(0);
        const auto kind = p.KindOf(key);
        if (kind == SharedPreferences::Kind::Missing) return JavaValue(c.Int(1));
        if (kind != SharedPreferences::Kind::Int) ThrowCast(kind, "java.lang.Integer");
        return JavaValue(static_cast<std::int32_t>(*p.GetInt(key)));
    }));
    // A boolean is read from an entry of kind Int, so an entry written by putInt passes as well,
    // while a string or float entry raises the cast failure.
    prefs.methods.push_back(Method("getBoolean", {T::String(), T::Boolean()}, T::Boolean(), [](JavaCall& c) {
        auto& p = c.phone.defaultSharedPreferences();
        const std::string& key = c.String(0);
        const auto kind = p.KindOf(key);
        if (kind == SharedPreferences::Kind::Missing) return JavaValue(c.Bool(1));
        if (kind != SharedPreferences::Kind::Int) ThrowCast(kind, "java.lang.Boolean");
        return JavaValue(*p.GetBoolean(key));
    }));
    prefs.methods.push_back(Method("getFloat", {T::String(), T::Float()}, T::Float(), [](JavaCall& c) {
        auto& p = c.phone.defaultSharedPreferences();
        const std::string& key = c.String(0);
        const auto kind = p.KindOf(key);
        if (kind == SharedPreferences::Kind::Missing) return JavaValue(c.Float(1));
        if (kind != SharedPreferences::Kind::Float) ThrowCast(kind, "java.lang.Float");
        return JavaValue(*p.GetFloat(key));
    }));
    prefs.methods.push_back(Method("contains", {T::String()}, T::Boolean(), [](JavaCall& c) {
        // A null key answers false, and the short circuit keeps c.String from being asked for it.
        return JavaValue(!c.IsNull(0) && c.phone.defaultSharedPreferences().Contains(c.String(0)));
    }));
    prefs.methods.push_back(Method("edit", {}, Obj(kEditor), [](JavaCall& c) {
        // Each call makes a new editor with its own peer, so two edit() results do not share one
        // Editor object.
        return JavaValue(c.vm.NewInstance(kEditorImpl, std::make_shared<EditorPeer>(c.phone.defaultSharedPreferences())));
    }));
    vm.DefineClass(std::move(prefs));

    JavaClassDef editor{S(kEditorImpl), {S(kObject), S(kEditor)}, {}, {}};
    // Shared by the editor's methods below. It finds the Editor inside the receiver's peer; the
    // reference holds while c.self keeps that peer alive, which covers the call.
    auto edit = [](JavaCall& c) -> SharedPreferences::Editor& {
        return NeedSelf(c, "edit").State<EditorPeer>()->editor;
    };
    editor.methods.push_back(Method("putString", {T::String(), T::String()}, Obj(kEditor), [edit](JavaCall& c) {
        // A null value removes the key, as on Android.
        if (c.IsNull(1)) edit(c).Remove(c.String(0));
        else edit(c).PutString(c.String(0), c.String(1));
        // Returning the receiver lets calls be chained on one editor, as in edit().putInt("a",
        // 1).apply().
        return JavaValue(c.self);
    }));
    editor.methods.push_back(Method("putInt", {T::String(), T::Int()}, Obj(kEditor), [edit](JavaCall& c) {
        edit(c).PutInt(c.String(0), c.Int(1));
        return JavaValue(c.self);
    }));
    editor.methods.push_back(Method("putBoolean", {T::String(), T::Boolean()}, Obj(kEditor), [edit](JavaCall& c) {
        edit(c).PutBoolean(c.String(0), c.Bool(1));
        return JavaValue(c.self);
    }));
    editor.methods.push_back(Method("putFloat", {T::String(), T::Float()}, Obj(kEditor), [edit](JavaCall& c) {
        edit(c).PutFloat(c.String(0), c.Float(1));
        return JavaValue(c.self);
    }));
    editor.methods.push_back(Method("remove", {T::String()}, Obj(kEditor), [edit](JavaCall& c) {
        edit(c).Remove(c.String(0));
        return JavaValue(c.self);
    }));
    editor.methods.push_back(Method("clear", {}, Obj(kEditor), [edit](JavaCall& c) {
        edit(c).Clear();
        return JavaValue(c.self);
    }));
    editor.methods.push_back(Method("apply", {}, T::Void(), [edit](JavaCall& c) {
        edit(c).Apply();
        return JavaValue();
    }));
    editor.methods.push_back(Method("commit", {}, T::Boolean(), [edit](JavaCall& c) {
        return JavaValue(edit(c).Commit());
    }));
    vm.DefineClass(std::move(editor));
}

void DefineActivity(JavaVm& vm) {
    JavaClassDef context{S(kContext), {S(kObject)}, {}, {}};
    context.methods.push_back(Method("getPackageName", {}, T::String(), [](JavaCall&) {
        return JavaValue(S(kMakerPackage));
    }));
    context.methods.push_back(Method("getApplicationContext", {}, Obj(kContext), [](JavaCall& c) {
        // The context answers with itself, so the application context and the activity it was
        // asked from are the same object.
        return JavaValue(c.self);
    }));
    vm.DefineClass(std::move(context));

    JavaClassDef activity{S(kActivity), {S(kContext)}, {}, {}};
    activity.methods.push_back(Method("runOnUiThread", {Obj(kRunnable)}, T::Void(), [](JavaCall& c) {
        c.vm.RunOnUiThread(c.Object(0));
        return JavaValue();
    }));
    // An intent can start in two ways: the view action with data goes to OpenURL, and a non-empty
    // action without data goes to StartIntent. The view action with no data therefore takes the
    // second way. Anything else, or a refusal by the phone, ends in ActivityNotFoundException.
    activity.methods.push_back(Method("startActivity", {Obj(kIntentClass)}, T::Void(), [](JavaCall& c) {
        const JavaObject intent = c.Object(0);
        if (intent.IsNull()) ThrowNull("android.content.Intent.getAction()");
        const auto* peer = intent.State<IntentPeer>();
        // An unset action or data becomes an empty string here, so the tests below treat null and
        // "" alike.
        const std::string action = peer && peer->action ? *peer->action : std::string();
        const std::string data = peer && peer->data ? *peer->data : std::string();
        if (action == kViewAction && !data.empty()) {
            if (c.phone.OpenURL(data)) return JavaValue();
        } else if (!action.empty() && data.empty() && c.phone.StartIntent(action)) {
            return JavaValue();
        }
        // Each part brings its own leading space. Action "A" with data "b" gives "Intent { act=A
        // dat=b }", and an intent with neither gives "Intent { }".
        std::string desc = action.empty() ? "" : " act=" + action;
        if (!data.empty()) desc += " dat=" + data;
        throw JavaException("android.content.ActivityNotFoundException",
                            fmt::format("No Activity found to handle Intent {{{} }}", desc));
    }));
    vm.DefineClass(std::move(activity));
    // Adds nothing of its own; it exists so that the activity can carry this class name and still
    // inherit runOnUiThread and startActivity.
    vm.DefineClass({S(kActivityClass), {S(kActivity)}, {}, {}});

    JavaClassDef player{S(kPlayerClass), {S(kObject)}, {}, {}};
    // Evaluated at each read, so the field follows the phone: it is null while no activity is
    // present, and callers have to expect that.
    player.staticFields.push_back({"currentActivity", Obj(kActivity), [](Phone& phone) {
                                       return phone.activityPresent() ? JavaValue(phone.activity()) : JavaValue();
                                   }, {}});
    vm.DefineClass(std::move(player));
}

void DefineToast(JavaVm& vm) {
    JavaClassDef toast{S(kToastClass), {S(kObject)}, {}, {}};
    toast.staticFields.push_back(Constant("LENGTH_SHORT", kLengthShort));
    toast.staticFields.push_back(Constant("LENGTH_LONG", kLengthLong));
    // makeText and show run this before anything else, so on a wrong thread this error wins even
    // when the context is null too. cancel does not ask for it.
    auto requireUi = [](JavaCall& c) {
        if (!c.vm.OnLooperThread())
            throw JavaException("java.lang.RuntimeException",
                                "Can't toast on a thread that has not called Looper.prepare()");
    };
    toast.methods.push_back(Static("makeText", {Obj(kContext), Obj(kCharSequence), T::Int()}, Obj(kToastClass),
                                   [requireUi](JavaCall& c) {
                                       requireUi(c);
                                       if (c.IsNull(0)) ThrowNull("android.content.Context.getResources()");
                                       auto peer = std::make_shared<ToastPeer>();
                                       // A null text leaves the peer's text empty instead of
                                       // failing.
                                       if (auto* text = c.StringOrNull(1)) peer->text = *text;
                                       // Any duration but LENGTH_LONG shows for the short time.
                                       peer->isLong = c.Int(2) == kLengthLong;
                                       return JavaValue(c.vm.NewInstance(kToastClass, std::move(peer)));
                                   }));
    toast.methods.push_back(Method("show", {}, T::Void(), [requireUi](JavaCall& c) {
        requireUi(c);
        auto* peer = NeedSelf(c, "show").State<ToastPeer>();
        // A Toast that did not come from makeText has no peer, and so nothing to show.
        if (!peer) throw JavaException("java.lang.RuntimeException", "setView must have been called");
        // Keeps the queue number for cancel. Showing the same toast again replaces it, so cancel
        // then reaches the latest entry.
        peer->queued = c.phone.ShowToast(peer->text, peer->isLong);
        return JavaValue();
    }));
    toast.methods.push_back(Method("cancel", {}, T::Void(), [](JavaCall& c) {
        // Zero means the toast was never shown, and cancelling it then does nothing.
        if (auto* peer = NeedSelf(c, "cancel").State<ToastPeer>(); peer && peer->queued) c.phone.CancelToast(peer->queued);
        return JavaValue();
    }));
    vm.DefineClass(std::move(toast));
}

void DefineIntent(JavaVm& vm) {
    JavaClassDef uri{S(kUriClass), {S(kObject)}, {}, {}};
    uri.methods.push_back(Static("parse", {T::String()}, Obj(kUriClass), [](JavaCall& c) {
        auto peer = std::make_shared<UriPeer>();
        // The text is kept as given, with no parsing or check, and toString returns it unchanged.
        peer->text = c.String(0);
        return JavaValue(c.vm.NewInstance(kUriClass, std::move(peer)));
    }));
    uri.methods.push_back(Method("toString", {}, T::String(), [](JavaCall& c) {
        return JavaValue(NeedSelf(c, "toString").State<UriPeer>()->text);
    }));
    vm.DefineClass(std::move(uri));

    JavaClassDef intent{S(kIntentClass), {S(kObject)}, {}, {}};
    intent.staticFields.push_back(Constant("FLAG_ACTIVITY_NEW_TASK", kFlagActivityNewTask));
    intent.staticFields.push_back(Constant("ACTION_VIEW", S(kViewAction)));
    // Common body of the three constructors. A null pointer stands for an argument that the
    // constructor lacks or that was Java null; both leave the field unset. The Uri's text is
    // copied, so the intent does not need the Uri object afterwards.
    auto make = [](JavaCall& c, const std::string* action, const JavaObject* data) {
        auto peer = std::make_shared<IntentPeer>();
        if (action) peer->action = *action;
        if (data && !data->IsNull()) peer->data = data->State<UriPeer>()->text;
        return JavaValue(c.vm.NewInstance(kIntentClass, std::move(peer)));
    };
    // Constructors are registered under the JVM's name for them, with the class itself as result;
    // the parameter lists tell the three apart.
    intent.methods.push_back(Method("<init>", {}, Obj(kIntentClass), [make](JavaCall& c) {
        return make(c, nullptr, nullptr);
    }));
    intent.methods.push_back(Method("<init>", {T::String()}, Obj(kIntentClass), [make](JavaCall& c) {
        return make(c, c.StringOrNull(0), nullptr);
    }));
    intent.methods.push_back(Method("<init>", {T::String(), Obj(kUriClass)}, Obj(kIntentClass), [make](JavaCall& c) {
        const JavaObject data = c.Object(1);
        return make(c, c.StringOrNull(0), &data);
    }));
    auto peerOf = [](JavaCall& c, std::string_view method) { return NeedSelf(c, method).State<IntentPeer>(); };
    intent.methods.push_back(Method("setAction", {T::String()}, Obj(kIntentClass), [peerOf](JavaCall& c) {
        auto* p = peerOf(c, "setAction");
        if (auto* a = c.StringOrNull(0)) p->action = *a;
        else p->action.reset();
        return JavaValue(c.self);
    }));
    intent.methods.push_back(Method("getAction", {}, T::String(), [peerOf](JavaCall& c) {
        auto* p = peerOf(c, "getAction");
        return p->action ? JavaValue(*p->action) : JavaValue();
    }));
    intent.methods.push_back(Method("setData", {Obj(kUriClass)}, Obj(kIntentClass), [peerOf](JavaCall& c) {
        auto* p = peerOf(c, "setData");
        const JavaObject data = c.Object(0);
        if (data.IsNull()) p->data.reset();
        else p->data = data.State<UriPeer>()->text;
        return JavaValue(c.self);
    }));
    intent.methods.push_back(Method("addFlags", {T::Int()}, Obj(kIntentClass), [peerOf](JavaCall& c) {
        // Flags add up and none is cleared: addFlags(1) followed by addFlags(4) leaves 5.
        peerOf(c, "addFlags")->flags |= c.Int(0);
        return JavaValue(c.self);
    }));
    vm.DefineClass(std::move(intent));

    JavaClassDef wifi{S(kWifiManagerClass), {S(kObject)}, {}, {}};
    // An intent with this action and no data reaches Phone::StartIntent through startActivity.
    wifi.staticFields.push_back(Constant("ACTION_PICK_WIFI_NETWORK", S(kWifiPickerAction)));
    vm.DefineClass(std::move(wifi));
}

void DefineMakerClasses(JavaVm& vm) {
    JavaClassDef logger{S(kLoggerClass), {S(kObject)}, {}, {}};
    // The three methods differ only in the level they log with. Each lambda owns its copy of the
    // level, so it does not depend on the loop variables after registration.
    for (auto [method, level] : {std::pair{"logMessage", "info"}, std::pair{"logWarning", "warning"},
                                 std::pair{"logError", "error"}}) {
        logger.methods.push_back(Static(method, {T::String()}, T::Void(), [lvl = std::string(level)](JavaCall& c) {
            const std::string* line = c.StringOrNull(0);
            // A null line is refused before anything is traced.
            if (!line) throw JavaException("java.lang.NullPointerException", "println needs a message");
            EmitNativeLog(lvl, *line);
            return JavaValue();
        }));
    }
    vm.DefineClass(std::move(logger));

    JavaClassDef device{S(kDeviceInfoClass), {S(kObject)}, {}, {}};
    device.methods.push_back(Static("getAdvertisingId", {Obj(kContext)}, T::String(), [](JavaCall& c) {
        if (c.IsNull(0)) ThrowNull("android.content.Context.getApplicationContext()");
        return JavaValue(c.phone.advertisingId());
    }));
    vm.DefineClass(std::move(device));
}

}  // namespace

// The activity's methods name the intent class before it is registered. That works because types
// are given by name here and the IntentPeer is looked up only when startActivity runs, so run all
// the groups before any Java call.
void DefineStandardClasses(JavaVm& vm) {
    DefineActivity(vm);
    DefineToast(vm);
    DefinePreferences(vm);
    DefineIntent(vm);
    DefineMakerClasses(vm);
}

}  // namespace platform::android
