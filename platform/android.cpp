/*
 * Resolves and runs Java-style calls against a registry of class definitions kept in C++. A typed
 * call in the header converts its arguments to JavaValue, finds the class definition and enters
 * JavaVm::Invoke, which picks an overload by argument and result types and runs its body with a
 * JavaCall. Static fields are found through FindField in a similar way. JavaObject and JavaClass
 * share a counter of live references with the VM. The registry sits behind a mutex and hands out
 * shared definitions, so a replaced one lives on while in use. Runnables for the UI thread run at
 * once or wait in the main queue.
 */
#include "platform/android.h"

#include <fmt/format.h>

#include "engine/log.h"
#include "engine/runtime.h"
#include "platform/phone.h"

namespace platform::android {

namespace {

constexpr std::string_view kObjectClass = "java.lang.Object";
constexpr std::string_view kRunnableClass = "java.lang.Runnable";
// The proxy a C++ action becomes when handed to Java as a Runnable.
constexpr std::string_view kNativeRunnableClass = "com.shiftrace.bridge.NativeRunnable";

class RunnablePeer : public JavaPeer {
public:
    explicit RunnablePeer(std::function<void()> fn) : action(std::move(fn)) {}
    std::function<void()> action;
};

// Gives the JNI form of a class name: java.lang.String becomes Ljava/lang/String; with its dots
// turned to slashes.
std::string ClassDescriptor(std::string_view name) {
    std::string out = "L";
    for (char c : name) out += c == '.' ? '/' : c;
    out += ';';
    return out;
}

// Describes an argument by the value it holds, for error text only. Null carries no type of its
// own, so it is shown as java.lang.Object.
std::string ValueDescriptor(const JavaValue& v) {
    struct {
        std::string operator()(std::monostate) const { return ClassDescriptor(kObjectClass); }
        std::string operator()(bool) const { return "Z"; }
        std::string operator()(std::int32_t) const { return "I"; }
        std::string operator()(std::int64_t) const { return "J"; }
        std::string operator()(float) const { return "F"; }
        std::string operator()(double) const { return "D"; }
        std::string operator()(const std::string&) const { return ClassDescriptor("java.lang.String"); }
        std::string operator()(const JavaObject& o) const {
            return o.IsNull() ? ClassDescriptor(kObjectClass) : ClassDescriptor(o.ClassName());
        }
    } visit;
    return std::visit(visit, v);
}

std::string MethodDescriptor(const std::vector<JavaType>& params, const JavaType& result) {
    std::string out = "(";
    for (auto& p : params) out += p.Descriptor();
    return out + ")" + result.Descriptor();
}

bool IsStringType(std::string_view cls) {
    return cls == "java.lang.String" || cls == "java.lang.CharSequence" || cls == kObjectClass;
}

}  // namespace

// The base class is initialized first and only reads both strings, so they can be moved into the
// members afterwards. An empty message leaves the class name alone, without the colon.
JavaException::JavaException(std::string javaClass, std::string message)
    : std::runtime_error(message.empty() ? javaClass : javaClass + ": " + message),
      javaClass_(std::move(javaClass)),
      message_(std::move(message)) {}

std::string JavaType::Descriptor() const {
    switch (kind) {
        case Kind::Void: return "V";
        case Kind::Boolean: return "Z";
        case Kind::Int: return "I";
        case Kind::Long: return "J";
        case Kind::Float: return "F";
        case Kind::Double: return "D";
        case Kind::String: return ClassDescriptor("java.lang.String");
        case Kind::Object: return ClassDescriptor(className);
    }
    return "V";
}

// ---- references ----

JavaObject::JavaObject(std::shared_ptr<JavaPeer> peer, std::shared_ptr<detail::RefCount> refs)
    : peer_(std::move(peer)), refs_(std::move(refs)) {
    // Only a reference with both a peer and a counter is counted, and Dispose tests the same pair,
    // so each increment meets one decrement.
    if (peer_ && refs_) ++refs_->live;
}

JavaObject::JavaObject(const JavaObject& other) : peer_(other.peer_), refs_(other.refs_) {
    if (peer_ && refs_) ++refs_->live;
}

// The count stays as it is: the reference changes hands, and the emptied source has nothing left
// to release.
JavaObject::JavaObject(JavaObject&& other) noexcept
    : peer_(std::move(other.peer_)), refs_(std::move(other.refs_)) {}

JavaObject& JavaObject::operator=(const JavaObject& other) {
    if (this != &other) *this = JavaObject(other);
    return *this;
}

JavaObject& JavaObject::operator=(JavaObject&& other) noexcept {
    if (this != &other) {
        Dispose();
        peer_ = std::move(other.peer_);
        refs_ = std::move(other.refs_);
    }
    return *this;
}

// Clearing both pointers makes a second call do nothing, which matters because the destructor
// calls this again after an explicit release.
void JavaObject::Dispose() {
    if (peer_ && refs_) --refs_->live;
    peer_.reset();
    refs_.reset();
}

std::string JavaObject::ClassName() const { return peer_ ? peer_->className() : std::string(); }

JavaObject JavaRunnable(std::function<void()> action) {
    return JavaVm::Current().NewInstance(kNativeRunnableClass, std::make_shared<RunnablePeer>(std::move(action)));
}

JavaClass::JavaClass(std::string_view name) : name_(name) {
    JavaVm& vm = JavaVm::Current();
    def_ = vm.FindClass(name);
    // Thrown before the count goes up: the destructor does not run for an object whose constructor
    // threw, so nothing would take the count back down.
    if (!def_) throw JavaException("java.lang.ClassNotFoundException", std::string(name));
    refs_ = vm.refs_;
    ++refs_->live;
}

JavaClass::JavaClass(const JavaClass& other) : name_(other.name_), def_(other.def_), refs_(other.refs_) {
    if (def_ && refs_) ++refs_->live;
}

JavaClass& JavaClass::operator=(const JavaClass& other) {
    if (this == &other) return *this;
    Dispose();
    name_ = other.name_;
    def_ = other.def_;
    refs_ = other.refs_;
    if (def_ && refs_) ++refs_->live;
    return *this;
}

void JavaClass::Dispose() {
    if (def_ && refs_) --refs_->live;
    def_.reset();
    refs_.reset();
}

// ---- call arguments ----

std::int64_t JavaCall::Long(std::size_t i) const {
    // Overload matching lets an int argument through to a long parameter without converting it, so
    // the widening happens here when the body reads it.
    if (auto* v = std::get_if<std::int32_t>(&args[i])) return *v;
    return std::get<std::int64_t>(args[i]);
}

float JavaCall::Float(std::size_t i) const {
    // Int and long arguments may reach a float parameter unconverted. Large values lose precision
    // as in Java: 16777217 becomes 16777216.
    if (auto* v = std::get_if<std::int32_t>(&args[i])) return static_cast<float>(*v);
    if (auto* v = std::get_if<std::int64_t>(&args[i])) return static_cast<float>(*v);
    return std::get<float>(args[i]);
}

const std::string& JavaCall::String(std::size_t i) const {
    if (auto* s = std::get_if<std::string>(&args[i])) return *s;
    throw JavaException("java.lang.NullPointerException", fmt::format("argument {} is null", i + 1));
}

JavaObject JavaCall::Object(std::size_t i) const {
    if (auto* o = std::get_if<JavaObject>(&args[i])) return *o;
    return {};
}

namespace detail {

void ThrowNullReceiver(std::string_view method) {
    throw JavaException("java.lang.NullPointerException",
                        fmt::format("Attempt to invoke '{}' on a null object reference", method));
}

std::shared_ptr<const JavaClassDef> ClassOf(const JavaObject& obj, std::string_view method) {
    if (obj.IsNull()) ThrowNullReceiver(method);
    // Looked up by name at each call, so an object made before its class was redefined uses the
    // new definition. The returned pointer keeps that definition alive until the call ends.
    auto def = JavaVm::Current().FindClass(obj.ClassName());
    if (!def) throw JavaException("java.lang.ClassNotFoundException", obj.ClassName());
    return def;
}

}  // namespace detail

// ---- the VM ----

JavaVm::JavaVm(Phone& phone) : phone_(phone) {
    DefineClass({std::string(kObjectClass), {}, {}, {}});
    DefineClass({"java.lang.CharSequence", {std::string(kObjectClass)}, {}, {}});
    DefineClass({"java.lang.String", {std::string(kObjectClass), "java.lang.CharSequence"}, {}, {}});
    DefineClass({std::string(kRunnableClass), {std::string(kObjectClass)}, {}, {}});
    JavaClassDef proxy{std::string(kNativeRunnableClass), {std::string(kObjectClass), std::string(kRunnableClass)}, {}, {}};
    proxy.methods.push_back({"run", {}, JavaType::Void(), false, [](JavaCall& c) -> JavaValue {
                                 auto* peer = c.self.State<RunnablePeer>();
                                 if (peer && peer->action) peer->action();
                                 return {};
                             }});
    DefineClass(std::move(proxy));
}

JavaVm& JavaVm::Current() {
    if (!engine::Runtime::HasCurrent())
        throw JavaException("java.lang.IllegalStateException", "no app process is running");
    return Phone::Current().java();
}

void JavaVm::DefineClass(JavaClassDef def) {
    std::string name = def.name;
    auto shared = std::make_shared<const JavaClassDef>(std::move(def));
    std::lock_guard lock(mutex_);
    // Replacing a class swaps only the pointer in the map; a call already holding the old
    // definition finishes with it.
    classes_.insert_or_assign(std::move(name), std::move(shared));
}

std::shared_ptr<const JavaClassDef> JavaVm::FindClass(std::string_view name) const {
    std::lock_guard lock(mutex_);
    auto it = classes_.find(name);
    return it == classes_.end() ? nullptr : it->second;
}

bool JavaVm::IsAssignable(std::string_view from, std::string_view to) const {
    // Depth-first over the supertypes; the bound keeps a cyclic definition from looping.
    std::vector<std::string> pending{std::string(from)};
    for (int steps = 0; !pending.empty() && steps < 256; ++steps) {
        std::string cls = std::move(pending.back());
        pending.pop_back();
        // The name is compared before it is looked up, so a supertype that was never defined still
        // matches itself. From the native runnable proxy to java.lang.Runnable, the first step
        // pushes Object and Runnable, and the second pops Runnable and answers true.
        if (cls == to || to == kObjectClass) return true;
        if (auto def = FindClass(cls))
            for (auto& s : def->supertypes) pending.push_back(s);
    }
    return false;
}

// Attaches state to a defined class without running its constructor. The class name is written
// into the peer, so a peer passed to two calls would take the later name.
JavaObject JavaVm::NewInstance(std::string_view className, std::shared_ptr<JavaPeer> state) {
    auto def = FindClass(className);
    if (!def) throw JavaException("java.lang.ClassNotFoundException", std::string(className));
    if (!state) state = std::make_shared<JavaPeer>();
    state->className_ = def->name;
    return JavaObject(std::move(state), refs_);
}

// Decides whether one argument can go to one parameter. Null, in either of its two forms
// (monostate or an empty JavaObject), fits String and Object parameters and no primitive; bool and
// double are never converted.
bool JavaVm::ArgFits(const JavaValue& arg, const JavaType& param, bool exact) const {
    using K = JavaType::Kind;
    const K k = param.kind;
    if (std::holds_alternative<std::monostate>(arg)) return k == K::String || k == K::Object;
    if (std::holds_alternative<bool>(arg)) return k == K::Boolean;
    // Primitive widening as Java applies it to method arguments, unless only exact matches are asked for.
    if (std::holds_alternative<std::int32_t>(arg))
        return k == K::Int || (!exact && (k == K::Long || k == K::Float || k == K::Double));
    if (std::holds_alternative<std::int64_t>(arg)) return k == K::Long || (!exact && (k == K::Float || k == K::Double));
    if (std::holds_alternative<float>(arg)) return k == K::Float || (!exact && k == K::Double);
    if (std::holds_alternative<double>(arg)) return k == K::Double;
    if (std::holds_alternative<std::string>(arg)) return k == K::String || (k == K::Object && IsStringType(param.className));
    const auto& obj = std::get<JavaObject>(arg);
    if (obj.IsNull()) return k == K::String || k == K::Object;
    return k == K::Object && IsAssignable(obj.ClassName(), param.className);
}

// Results are not widened: a caller wanting long does not match a method declared int. A caller
// wanting JavaObject asks for java.lang.Object, which takes any declared Object class but not a
// String result.
bool JavaVm::ResultFits(const JavaType& declared, const std::optional<JavaType>& wanted) const {
    if (!wanted) return true;
    if (wanted->kind == JavaType::Kind::Object)
        return declared.kind == JavaType::Kind::Object && IsAssignable(declared.className, wanted->className);
    return declared.kind == wanted->kind;
}

std::shared_ptr<const JavaMethodDef> JavaVm::FindMethod(const JavaClassDef& cls, std::string_view name,
                                                        bool isStatic, std::span<const JavaValue> args,
                                                        const std::optional<JavaType>& wanted, bool exact) const {
    const bool ctor = name == "<init>";
    std::vector<std::shared_ptr<const JavaClassDef>> pending;
    auto fits = [&](const JavaMethodDef& m) {
        if (m.name != name || m.params.size() != args.size()) return false;
        if (!ctor && m.isStatic != isStatic) return false;
        for (std::size_t i = 0; i < args.size(); ++i)
            if (!ArgFits(args[i], m.params[i], exact)) return false;
        return ResultFits(m.result, wanted);
    };
    // The caller holds `cls`; methods of supertypes share ownership of their class (which may be redefined).
    for (auto& m : cls.methods)
        if (fits(m)) return std::shared_ptr<const JavaMethodDef>(std::shared_ptr<const JavaMethodDef>(), &m);
    if (ctor) return nullptr;  // constructors are not inherited
    for (auto& s : cls.supertypes)
        if (auto def = FindClass(s)) pending.push_back(std::move(def));
    // Breadth first: the superclass chain before interfaces; the bound stops a cyclic definition.
    for (std::size_t i = 0; i < pending.size() && i < 256; ++i) {
        // Copied rather than referenced, because push_back below may move the vector's storage.
        // The copy also becomes the owner in the returned pointer, so the method outlives a
        // redefinition of its class.
        const auto def = pending[i];
        for (auto& m : def->methods)
            if (fits(m)) return std::shared_ptr<const JavaMethodDef>(def, &m);
        for (auto& s : def->supertypes)
            if (auto super = FindClass(s)) pending.push_back(std::move(super));
    }
    return nullptr;
}

// Finds a field by name alone, own class first and then supertypes breadth first. A nearer field
// hides a farther one of the same name even when its type is wrong, since the callers check the
// type afterwards.
std::shared_ptr<const JavaFieldDef> JavaVm::FindField(const JavaClassDef& cls, std::string_view name) const {
    for (auto& f : cls.staticFields)
        if (f.name == name) return std::shared_ptr<const JavaFieldDef>(std::shared_ptr<const JavaFieldDef>(), &f);
    std::vector<std::shared_ptr<const JavaClassDef>> pending;
    for (auto& s : cls.supertypes)
        if (auto def = FindClass(s)) pending.push_back(std::move(def));
    for (std::size_t i = 0; i < pending.size() && i < 256; ++i) {
        const auto def = pending[i];
        for (auto& f : def->staticFields)
            if (f.name == name) return std::shared_ptr<const JavaFieldDef>(def, &f);
        for (auto& s : def->supertypes)
            if (auto super = FindClass(s)) pending.push_back(std::move(super));
    }
    return nullptr;
}

JavaValue JavaVm::Invoke(const JavaClassDef& cls, const JavaObject* self, std::string_view method,
                         std::vector<JavaValue> args, const std::optional<JavaType>& wanted) {
    const bool isStatic = self == nullptr;
    // An overload taking the arguments as they are wins over one that needs them widened.
    auto m = FindMethod(cls, method, isStatic, args, wanted, true);
    // The exact search covers the whole hierarchy before this one starts, so for an int argument
    // an inherited f(int) beats the class's own f(long).
    if (!m) m = FindMethod(cls, method, isStatic, args, wanted, false);
    if (!m) {
        std::string sig = "(";
        // Builds the signature that was asked for: an int and a string with no result wanted give
        // (ILjava/lang/String;)V.
        for (auto& a : args) sig += ValueDescriptor(a);
        sig += ")" + (wanted ? wanted->Descriptor() : std::string("V"));
        std::string declared;
        // Lists the class's own overloads of that name as a hint; inherited ones are not included.
        for (auto& d : cls.methods)
            if (d.name == method)
                declared += fmt::format("{}{}{}{}", declared.empty() ? "; declared: " : ", ",
                                        d.isStatic ? "static " : "", d.name, MethodDescriptor(d.params, d.result));
        const char* what = method == "<init>" ? "constructor" : isStatic ? "static method" : "method";
        throw JavaException("java.lang.NoSuchMethodError",
                            fmt::format("no {} with name='{}' signature='{}' in class {}{}", what, method, sig,
                                        ClassDescriptor(cls.name), declared));
    }
    // JavaCall holds a reference to its receiver, so the null object has to live as long as the
    // call does.
    const JavaObject noSelf;
    JavaCall call{phone_, *this, self ? *self : noSelf, args};
    try {
        return m->body(call);
    } catch (const JavaException&) {
        // Rethrown as it is, since JavaException is also a std::exception and the next handler
        // would replace its class with RuntimeException.
        throw;
    } catch (const std::exception& e) {
        // A fault inside a simulated method still reaches the caller as a Java exception.
        throw JavaException("java.lang.RuntimeException", e.what());
    }
}

JavaValue JavaVm::GetStaticField(const JavaClassDef& cls, std::string_view field,
                                 const std::optional<JavaType>& wanted) {
    const auto f = FindField(cls, field);
    if (!f || !ResultFits(f->type, wanted))
        throw JavaException("java.lang.NoSuchFieldError",
                            fmt::format("no \"{}\" field \"{}\" in class \"{}\" or its superclasses",
                                        wanted ? wanted->Descriptor() : (f ? f->type.Descriptor() : "?"), field,
                                        ClassDescriptor(cls.name)));
    return f->get(phone_);
}

void JavaVm::SetStaticField(const JavaClassDef& cls, std::string_view field, JavaValue value) {
    const auto f = FindField(cls, field);
    // Accepts a value that needs widening, such as an int for a long field, but passes it to the
    // setter unconverted. The type is checked before finality, so a wrong type on a final field
    // reports NoSuchFieldError.
    if (!f || !ArgFits(value, f->type, false))
        throw JavaException("java.lang.NoSuchFieldError",
                            fmt::format("no \"{}\" field \"{}\" in class \"{}\" or its superclasses",
                                        ValueDescriptor(value), field, ClassDescriptor(cls.name)));
    if (!f->set)
        throw JavaException("java.lang.IllegalAccessException",
                            fmt::format("field {}.{} is final", cls.name, field));
    f->set(phone_, value);
}

void JavaVm::RunOnUiThread(JavaObject runnable) {
    if (runnable.IsNull())
        throw JavaException("java.lang.NullPointerException", "runOnUiThread was given a null Runnable");
    if (OnUiThread()) {
        RunUi(runnable);
        return;
    }
    // The VM lives as long as the process statics; the queue is drained only inside frames.
    engine::Runtime::Current().mainQueue().Post([this, r = std::move(runnable)] { RunUi(r); });
}

void JavaVm::RunUi(const JavaObject& runnable) {
    // Marks the current thread as the UI thread for the run and remembers the old mark, so a
    // runnable started inside another one leaves the mark set for the outer one.
    const std::thread::id previous = uiThread_.exchange(std::this_thread::get_id());
    try {
        runnable.Call("run");
    } catch (const std::exception& e) {
        // On a phone this would end the app; here it is reported and the UI thread carries on.
        if (engine::Runtime::HasCurrent())
            engine::Runtime::Current().console().Write(engine::LogLevel::Error,
                                                        fmt::format("Uncaught exception on the UI thread: {}", e.what()));
    }
    // Reached after a std::exception too, because the handler above swallows it; otherwise
    // OnUiThread would keep answering true for this thread.
    uiThread_.store(previous);
}

}  // namespace platform::android
