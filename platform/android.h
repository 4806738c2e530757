#pragma once
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

namespace platform {
class Phone;
}

// The simulated Android side of the phone as game code reaches it through the engine's Java bridge: classes
// looked up by name, static fields, static and instance calls with typed arguments and results. Anything Java
// would throw (a missing class, method or field, a null receiver, a wrong thread) arrives as JavaException.
namespace platform::android {

// The maker's Java package; its native helper classes live in the "utils" subpackage.
inline constexpr std::string_view kMakerPackage = "com.shiftrace.game";
inline constexpr std::string_view kLoggerClass = "com.shiftrace.game.utils.Logger";
inline constexpr std::string_view kDeviceInfoClass = "com.shiftrace.game.utils.DeviceInfo";
inline constexpr std::string_view kActivityClass = "com.shiftrace.game.GameActivity";
static_assert(kLoggerClass.starts_with(kMakerPackage) && kLoggerClass.substr(kMakerPackage.size()) == ".utils.Logger");
static_assert(kDeviceInfoClass.starts_with(kMakerPackage) &&
              kDeviceInfoClass.substr(kMakerPackage.size()) == ".utils.DeviceInfo");
static_assert(kActivityClass.starts_with(kMakerPackage));

// The engine's player class; its static field "currentActivity" is the running activity.
inline constexpr std::string_view kPlayerClass = "com.shiftrace.engine.GamePlayer";
inline constexpr std::string_view kToastClass = "android.widget.Toast";
inline constexpr std::string_view kPreferenceManagerClass = "android.preference.PreferenceManager";
inline constexpr std::string_view kIntentClass = "android.content.Intent";
inline constexpr std::string_view kUriClass = "android.net.Uri";
inline constexpr std::string_view kWifiManagerClass = "android.net.wifi.WifiManager";
inline constexpr std::string_view kWifiPickerAction = "android.net.wifi.PICK_WIFI_NETWORK";
inline constexpr std::string_view kViewAction = "android.intent.action.VIEW";

// A Java exception raised inside the bridge. what() reads as Java prints it: "<class>: <message>".
class JavaException : public std::runtime_error {
public:
    JavaException(std::string javaClass, std::string message);
    const std::string& javaClass() const { return javaClass_; }
    const std::string& message() const { return message_; }

private:
    std::string javaClass_;
    std::string message_;
};

// The declared type of a parameter, result or field.
struct JavaType {
    enum class Kind : std::uint8_t { Void, Boolean, Int, Long, Float, Double, String, Object };
    Kind kind = Kind::Void;
    std::string className;  // Object only: "android.content.Context"

    static JavaType Void() { return {Kind::Void, {}}; }
    static JavaType Boolean() { return {Kind::Boolean, {}}; }
    static JavaType Int() { return {Kind::Int, {}}; }
    static JavaType Long() { return {Kind::Long, {}}; }
    static JavaType Float() { return {Kind::Float, {}}; }
    static JavaType Double() { return {Kind::Double, {}}; }
    static JavaType String() { return {Kind::String, {}}; }
    static JavaType Object(std::string name) { return {Kind::Object, std::move(name)}; }
    // JNI descriptor: "I", "Ljava/lang/String;", "Landroid/content/Context;".
    std::string Descriptor() const;
};

// State of one simulated Java object. Classes with state derive from it; plain objects use it as is.
class JavaPeer {
public:
    virtual ~JavaPeer() = default;
    const std::string& className() const { return className_; }

private:
    friend class JavaVm;
    std::string className_;
};

namespace detail {
struct RefCount {
    std::atomic<long> live{0};
};
}  // namespace detail

// A reference to a Java object (or null). Copies are further references to the same object; Dispose or
// destruction releases this reference. Calls on a null or released reference throw NullPointerException.
class JavaObject {
public:
    JavaObject() = default;
    JavaObject(const JavaObject& other);
    JavaObject(JavaObject&& other) noexcept;
    JavaObject& operator=(const JavaObject& other);
    JavaObject& operator=(JavaObject&& other) noexcept;
    ~JavaObject() { Dispose(); }

    // new <className>(args...) on the current phone.
    template <class... A>
    static JavaObject New(std::string_view className, A&&... args);

    bool IsNull() const { return peer_ == nullptr; }
    explicit operator bool() const { return peer_ != nullptr; }
    // Empty for null.
    std::string ClassName() const;
    // Whether both refer to the same Java object (null equals null).
    bool operator==(const JavaObject& other) const { return peer_ == other.peer_; }

    // Instance call; R is void, bool, int, std::int64_t, float, double, std::string (null reads as ""),
    // std::optional<std::string>, JavaObject or JavaValue (any result).
    template <class R = void, class... A>
    R Call(std::string_view method, A&&... args) const;

    void Dispose();

    // The simulated object's state, when it is a P.
    template <class P>
    P* State() const {
        return dynamic_cast<P*>(peer_.get());
    }

private:
    friend class JavaVm;
    JavaObject(std::shared_ptr<JavaPeer> peer, std::shared_ptr<detail::RefCount> refs);
    std::shared_ptr<JavaPeer> peer_;
    std::shared_ptr<detail::RefCount> refs_;
};

// Java null is monostate, for strings and objects alike.
using JavaValue = std::variant<std::monostate, bool, std::int32_t, std::int64_t, float, double, std::string, JavaObject>;

// Wraps a C++ action as a java.lang.Runnable (for runOnUiThread).
JavaObject JavaRunnable(std::function<void()> action);

struct JavaClassDef;
class JavaVm;

// What a simulated method body receives.
struct JavaCall {
    Phone& phone;
    JavaVm& vm;
    const JavaObject& self;  // null for static methods and constructors
    std::span<const JavaValue> args;

    bool IsNull(std::size_t i) const { return std::holds_alternative<std::monostate>(args[i]); }
    bool Bool(std::size_t i) const { return std::get<bool>(args[i]); }
    std::int32_t Int(std::size_t i) const { return std::get<std::int32_t>(args[i]); }
    std::int64_t Long(std::size_t i) const;
    float Float(std::size_t i) const;
    // Throws NullPointerException for null.
    const std::string& String(std::size_t i) const;
    const std::string* StringOrNull(std::size_t i) const { return std::get_if<std::string>(&args[i]); }
    JavaObject Object(std::size_t i) const;  // a null object for a null argument
};

struct JavaMethodDef {
    std::string name;  // "<init>" for constructors
    std::vector<JavaType> params;
    JavaType result;  // constructors: the class itself
    bool isStatic = false;
    std::function<JavaValue(JavaCall&)> body;
};

struct JavaFieldDef {
    std::string name;
    JavaType type;
    std::function<JavaValue(Phone&)> get;
    std::function<void(Phone&, const JavaValue&)> set;  // empty: final
};

struct JavaClassDef {
    std::string name;
    std::vector<std::string> supertypes;  // superclass first, then interfaces
    std::vector<JavaFieldDef> staticFields;
    std::vector<JavaMethodDef> methods;  // inherited ones are found through the supertypes
};

// A looked-up class. Constructing it throws ClassNotFoundException for a class the phone does not have.
class JavaClass {
public:
    explicit JavaClass(std::string_view name);
    JavaClass(const JavaClass& other);
    JavaClass& operator=(const JavaClass& other);
    ~JavaClass() { Dispose(); }

    const std::string& Name() const { return name_; }
    template <class R>
    R GetStatic(std::string_view field) const;
    template <class T>
    void SetStatic(std::string_view field, T&& value) const;
    template <class R = void, class... A>
    R CallStatic(std::string_view method, A&&... args) const;
    template <class... A>
    JavaObject New(A&&... args) const;
    void Dispose();

private:
    std::string name_;
    std::shared_ptr<const JavaClassDef> def_;
    std::shared_ptr<detail::RefCount> refs_;
};

// The phone's class registry and UI thread. One per Phone; JavaClass and JavaObject reach the current one.
class JavaVm {
public:
    explicit JavaVm(Phone& phone);
    JavaVm(const JavaVm&) = delete;
    JavaVm& operator=(const JavaVm&) = delete;

    // The current process's phone VM.
    static JavaVm& Current();

    // Adds a class or replaces the one of the same name (tests, further simulated SDKs).
    void DefineClass(JavaClassDef def);
    std::shared_ptr<const JavaClassDef> FindClass(std::string_view name) const;
    // Whether a value of class `from` can be passed where `to` is declared.
    bool IsAssignable(std::string_view from, std::string_view to) const;
    // A new object of a defined class with the given state (null: a plain peer).
    JavaObject NewInstance(std::string_view className, std::shared_ptr<JavaPeer> state = nullptr);

    // References (objects and classes) not yet released.
    long LiveReferences() const { return refs_->live.load(); }

    // The UI thread: runnables posted from elsewhere run in order at the start of the next frame, on the main
    // thread with the UI-thread mark set; posted while on the UI thread they run at once.
    void RunOnUiThread(JavaObject runnable);
    bool OnUiThread() const { return uiThread_.load() == std::this_thread::get_id(); }
    // The game's main thread has a message loop of its own (as the engine's player thread does), so
    // toasts may be made there; SDK threads have none.
    bool OnLooperThread() const { return OnUiThread() || std::this_thread::get_id() == mainThread_; }

    // Resolution used by the typed calls. `wanted` empty accepts any result.
    JavaValue Invoke(const JavaClassDef& cls, const JavaObject* self, std::string_view method,
                     std::vector<JavaValue> args, const std::optional<JavaType>& wanted);
    JavaValue GetStaticField(const JavaClassDef& cls, std::string_view field, const std::optional<JavaType>& wanted);
    void SetStaticField(const JavaClassDef& cls, std::string_view field, JavaValue value);

private:
    friend class JavaClass;
    std::shared_ptr<const JavaMethodDef> FindMethod(const JavaClassDef& cls, std::string_view name, bool isStatic,
                                                    std::span<const JavaValue> args,
                                                    const std::optional<JavaType>& wanted, bool exact) const;
    std::shared_ptr<const JavaFieldDef> FindField(const JavaClassDef& cls, std::string_view name) const;
    bool ArgFits(const JavaValue& arg, const JavaType& param, bool exact) const;
    bool ResultFits(const JavaType& declared, const std::optional<JavaType>& wanted) const;
    void RunUi(const JavaObject& runnable);

    Phone& phone_;
    mutable std::mutex mutex_;
    std::map<std::string, std::shared_ptr<const JavaClassDef>, std::less<>> classes_;
    std::shared_ptr<detail::RefCount> refs_ = std::make_shared<detail::RefCount>();
    std::atomic<std::thread::id> uiThread_{};
    const std::thread::id mainThread_ = std::this_thread::get_id();
};

// ---- typed conversions ----

namespace detail {

template <class T>
inline constexpr bool kIsOptionalString = std::is_same_v<T, std::optional<std::string>>;

template <class T>
JavaValue ToJava(T&& v) {
    using D = std::remove_cvref_t<T>;
    if constexpr (std::is_same_v<D, JavaValue> || std::is_same_v<D, JavaObject>) {
        return JavaValue(std::forward<T>(v));
    } else if constexpr (std::is_same_v<D, std::nullptr_t>) {
        return JavaValue(std::monostate{});
    } else if constexpr (std::is_same_v<D, bool>) {
        return JavaValue(v);
    } else if constexpr (std::is_integral_v<D>) {
        if constexpr (sizeof(D) <= 4 && !std::is_same_v<D, std::uint32_t>)
            return JavaValue(static_cast<std::int32_t>(v));
        else
            return JavaValue(static_cast<std::int64_t>(v));
    } else if constexpr (std::is_same_v<D, float>) {
        return JavaValue(v);
    } else if constexpr (std::is_same_v<D, double>) {
        return JavaValue(v);
    } else if constexpr (kIsOptionalString<D>) {
        return v ? JavaValue(std::string(*v)) : JavaValue(std::monostate{});
    } else if constexpr (std::is_convertible_v<const D&, std::string_view>) {
        return JavaValue(std::string(std::string_view(v)));
    } else {
        static_assert(sizeof(D) == 0, "no Java type for this argument");
    }
}

// The result type a C++ result asks for; empty accepts any.
template <class R>
std::optional<JavaType> Wanted() {
    if constexpr (std::is_void_v<R> || std::is_same_v<R, JavaValue>) return std::nullopt;
    else if constexpr (std::is_same_v<R, bool>) return JavaType::Boolean();
    else if constexpr (std::is_integral_v<R>) return sizeof(R) <= 4 ? JavaType::Int() : JavaType::Long();
    else if constexpr (std::is_same_v<R, float>) return JavaType::Float();
    else if constexpr (std::is_same_v<R, double>) return JavaType::Double();
    else if constexpr (std::is_same_v<R, std::string> || kIsOptionalString<R>) return JavaType::String();
    else if constexpr (std::is_same_v<R, JavaObject>) return JavaType::Object("java.lang.Object");
    else static_assert(sizeof(R) == 0, "no Java type for this result");
}

template <class R>
R FromJava(JavaValue&& v) {
    if constexpr (std::is_void_v<R>) {
        return;
    } else if constexpr (std::is_same_v<R, JavaValue>) {
        return std::move(v);
    } else if constexpr (std::is_same_v<R, std::string>) {
        auto* s = std::get_if<std::string>(&v);
        return s ? std::move(*s) : std::string();
    } else if constexpr (kIsOptionalString<R>) {
        auto* s = std::get_if<std::string>(&v);
        return s ? std::optional<std::string>(std::move(*s)) : std::nullopt;
    } else if constexpr (std::is_same_v<R, JavaObject>) {
        auto* o = std::get_if<JavaObject>(&v);
        return o ? std::move(*o) : JavaObject();
    } else if constexpr (std::is_same_v<R, bool>) {
        return std::get<bool>(v);
    } else if constexpr (std::is_integral_v<R>) {
        if (auto* i = std::get_if<std::int32_t>(&v)) return static_cast<R>(*i);
        return static_cast<R>(std::get<std::int64_t>(v));
    } else if constexpr (std::is_same_v<R, float>) {
        return std::get<float>(v);
    } else {
        return std::get<double>(v);
    }
}

template <class... A>
std::vector<JavaValue> Args(A&&... args) {
    std::vector<JavaValue> out;
    out.reserve(sizeof...(A));
    (out.push_back(ToJava(std::forward<A>(args))), ...);
    return out;
}

[[noreturn]] void ThrowNullReceiver(std::string_view method);
std::shared_ptr<const JavaClassDef> ClassOf(const JavaObject& obj, std::string_view method);

}  // namespace detail

template <class... A>
JavaObject JavaObject::New(std::string_view className, A&&... args) {
    return JavaClass(className).New(std::forward<A>(args)...);
}

template <class R, class... A>
R JavaObject::Call(std::string_view method, A&&... args) const {
    const auto cls = detail::ClassOf(*this, method);
    return detail::FromJava<R>(
        JavaVm::Current().Invoke(*cls, this, method, detail::Args(std::forward<A>(args)...), detail::Wanted<R>()));
}

template <class R>
R JavaClass::GetStatic(std::string_view field) const {
    if (!def_) detail::ThrowNullReceiver(field);
    return detail::FromJava<R>(JavaVm::Current().GetStaticField(*def_, field, detail::Wanted<R>()));
}

template <class T>
void JavaClass::SetStatic(std::string_view field, T&& value) const {
    if (!def_) detail::ThrowNullReceiver(field);
    JavaVm::Current().SetStaticField(*def_, field, detail::ToJava(std::forward<T>(value)));
}

template <class R, class... A>
R JavaClass::CallStatic(std::string_view method, A&&... args) const {
    if (!def_) detail::ThrowNullReceiver(method);
    return detail::FromJava<R>(
        JavaVm::Current().Invoke(*def_, nullptr, method, detail::Args(std::forward<A>(args)...), detail::Wanted<R>()));
}

template <class... A>
JavaObject JavaClass::New(A&&... args) const {
    if (!def_) detail::ThrowNullReceiver("<init>");
    return detail::FromJava<JavaObject>(JavaVm::Current().Invoke(*def_, nullptr, "<init>",
                                                                 detail::Args(std::forward<A>(args)...),
                                                                 JavaType::Object(def_->name)));
}

}  // namespace platform::android
