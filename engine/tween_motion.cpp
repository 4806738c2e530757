/*
 * Turns a bag of named arguments into running tweens on a game object. An entry point checks the
 * object, reads its target values, builds a tween core with getter, setter and an end value worked
 * out when the motion starts, and registers it. Configure then applies the shared arguments (time,
 * delay, ease, loops, callbacks), so it has to come after registration, when the handle has a
 * core. Bad arguments are logged and give either a default or an empty handle, depending on
 * whether the motion can run without them.
 */
#include "engine/tween_motion.h"

#include <fmt/format.h>

#include <cctype>
#include <optional>
#include <string>

#include "engine/runtime.h"

namespace engine {

namespace {

// The cast to unsigned char is needed because std::tolower is undefined for negative values, which
// a plain char can hold for non-ASCII bytes.
std::string Lower(std::string_view s) {
    std::string out(s);
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// Values for TweenCore::conflictGroup. RotateTo, RotateAdd and RotateBy share kRotate, while
// punches have groups of their own, apart from the plain move and scale motions.
enum Group : std::uint8_t { kNone = 0, kMove, kScale, kRotate, kPunchScale, kPunchPosition };
constexpr Ease kDefaultEase = Ease::OutExpo;

// Silent without a current runtime.
void Warn(std::string_view motion, std::string_view what) {
    if (!Runtime::HasCurrent()) return;
    Debug::LogWarning(std::string(motion) + ": " + std::string(what));
}

// Gate for every motion that takes an object. Without a runtime it fails before looking at the
// object, since no tween could be registered.
bool Usable(GameObject* go, std::string_view motion) {
    if (!Runtime::HasCurrent()) return false;
    if (!go || go->IsDestroying()) {
        Warn(motion, "no object to move");
        return false;
    }
    return true;
}

// A missing key is silent, a value of another type is logged; both come back empty, so callers
// treat a mistyped argument as one not given.
std::optional<float> FloatArg(const TweenArgs& a, std::string_view key, std::string_view motion) {
    const TweenArgs::Value* v = a.Find(key);
    if (!v) return std::nullopt;
    if (auto* f = std::get_if<float>(v)) return *f;
    Warn(motion, "\"" + std::string(key) + "\" must be a number");
    return std::nullopt;
}

std::optional<Vec3> Vec3Arg(const TweenArgs& a, std::string_view key, std::string_view motion) {
    const TweenArgs::Value* v = a.Find(key);
    if (!v) return std::nullopt;
    if (auto* p = std::get_if<Vec3>(v)) return *p;
    // A single number fills all three axes: "scale" given as 2 becomes (2, 2, 2).
    if (auto* f = std::get_if<float>(v)) return Vec3{*f, *f, *f};
    Warn(motion, "\"" + std::string(key) + "\" must be a vector");
    return std::nullopt;
}

// Numbers count as flags, nonzero being true. Any other type gives the fallback without a warning.
bool BoolArg(const TweenArgs& a, std::string_view key, bool fallback) {
    if (auto* b = a.Get<bool>(key)) return *b;
    if (auto* f = a.Get<float>(key)) return *f != 0.f;
    return fallback;
}

// A vector given whole ("position") and/or per axis ("x", "y", "z") over a base value.
struct AxisTarget {
    std::optional<Vec3> whole;
    std::optional<float> x, y, z;
    bool Any() const { return whole || x || y || z; }
    // Single axes win over the whole vector, and the base fills only what neither names. With base
    // (1, 2, 3) and y = 5 the result is (1, 5, 3); with "position" (4, 4, 4) as well it is (4, 5,
    // 4).
    Vec3 Over(Vec3 base) const {
        Vec3 v = whole ? *whole : base;
        if (x) v.x = *x;
        if (y) v.y = *y;
        if (z) v.z = *z;
        return v;
    }
};

AxisTarget Axes(const TweenArgs& a, std::string_view wholeKey, std::string_view motion) {
    return AxisTarget{Vec3Arg(a, wholeKey, motion), FloatArg(a, "x", motion), FloatArg(a, "y", motion),
                    FloatArg(a, "z", motion)};
}

// The motion's target axes; warns and fails when the arguments name none.
bool NeedAxes(const TweenArgs& args, std::string_view key, std::string_view motion, AxisTarget& out) {
    // A value of the wrong type counts as absent here, so it can produce its own warning and then
    // the one below.
    out = Axes(args, key, motion);
    if (out.Any()) return true;
    Warn(motion, fmt::format("needs \"{}\" or \"x\", \"y\", \"z\"", key));
    return false;
}

// The callback under `key`, as an action of the finished motion.
std::function<void()> Callback(const TweenArgs& a, std::string_view key, GameObject& go, std::string_view motion) {
    const TweenArgs::Value* v = a.Find(key);
    if (!v) return {};
    std::any params;
    // Companion keys are built from the callback's key: "oncomplete" reads "oncompleteparams" and
    // "oncompletetarget". Parameters are copied now, so later changes to the arguments don't reach
    // the callback.
    if (auto* p = a.Get<std::any>(std::string(key) + "params")) params = *p;
    Ref<GameObject> receiver(&go);
    // The motion's own object answers unless a target that is alive at this moment was given.
    if (auto* r = a.Get<Ref<GameObject>>(std::string(key) + "target"); r && r->Get()) receiver = *r;

    // A plain action takes no argument, so the parameters are dropped; the other two forms pass
    // them on.
    if (auto* fn = std::get_if<TweenArgs::Action>(v)) return *fn;
    if (auto* fn = std::get_if<TweenArgs::ParamAction>(v)) {
        return [f = *fn, params] { f(params); };
    }
    if (auto* name = std::get_if<std::string>(v)) {
        // The name is looked up when the callback fires, so it may be registered after the motion
        // is created. The receiver can be destroyed in the meantime, hence the second check
        // inside.
        return [receiver, n = *name, params] {
            GameObject* r = receiver.Get();
            if (r && !r->IsDestroying()) SendNamedCallback(*r, n, params);
        };
    }
    Warn(motion, "\"" + std::string(key) + "\" must be an action or a callback name");
    return {};
}

// Time, delay, ease, loops, id and callbacks common to every motion.
Tween Configure(Tween t, const TweenArgs& a, GameObject& go, std::string_view motion, bool useEase,
                std::uint8_t group) {
    detail::TweenCore* core = t.core();
    // Register hands back an empty handle when there is no runtime.
    if (!core) return t;
    float time = FloatArg(a, "time", motion).value_or(1.f);
    // Replaces the duration the tween was built with. Zero and negative times both become 0, and a
    // missing time means one second.
    core->duration = time > 0 ? time : 0;
    t.SetDelay(FloatArg(a, "delay", motion).value_or(0.f));
    // The setters hold a bare Transform pointer, so the tween must end with the object; making the
    // object the target ensures that. It is also how Stop finds the motion.
    t.SetTarget(&go);
    core->conflictGroup = group;
    core->restoreOnConflict = group == kPunchScale || group == kPunchPosition;
    // Punches skip this and keep the ease they were built with, so "easetype" has no effect on
    // them. Elsewhere an unknown or mistyped ease is logged and the default stays.
    if (useEase) {
        Ease ease = kDefaultEase;
        if (const TweenArgs::Value* v = a.Find("easetype")) {
            if (auto* e = std::get_if<Ease>(v)) {
                ease = *e;
            } else if (auto* s = std::get_if<std::string>(v)) {
                if (auto parsed = ParseEase(*s)) ease = *parsed;
                else Warn(motion, "unknown ease \"" + *s + "\"");
            } else {
                Warn(motion, "\"easetype\" must be an ease or its name");
            }
        }
        t.SetEase(ease);
    }
    // Both looping types are endless. "none", an unknown name or no entry leaves the single play a
    // tween starts with.
    if (auto* loop = a.Get<std::string>("looptype")) {
        const std::string l = Lower(*loop);
        if (l == "loop") t.SetLoops(-1, LoopType::Restart);
        else if (l == "pingpong") t.SetLoops(-1, LoopType::Yoyo);
        else if (l != "none") Warn(motion, "unknown loop type \"" + *loop + "\"");
    }
    t.SetIgnoreTimeScale(BoolArg(a, "ignoretimescale", false));
    if (auto* id = a.Get<std::string>("name")) t.SetId(*id);
    // An empty result means no usable callback was given, so the tween's handler is left alone.
    if (auto fn = Callback(a, "onstart", go, motion)) t.OnStart(std::move(fn));
    if (auto fn = Callback(a, "oncomplete", go, motion)) t.OnComplete(std::move(fn));
    return t;
}

// Takes no end value: prepare has to set it from the start, which is read once the delay has run
// out.
Tween Vec3Motion(std::function<Vec3()> get, std::function<void(const Vec3&)> set,
                 std::function<void(Vec3&, Vec3&)> prepare) {
    auto core = std::make_shared<detail::ValueTween<Vec3>>();
    core->getter = std::move(get);
    core->setter = std::move(set);
    core->prepare = std::move(prepare);
    return Tween::Register(std::move(core));
}

// Adds an offset to the Euler angles, with unit scaling the amount to degrees. For RotateBy, y =
// 0.25 is 90 degrees, so a start of 30 ends at 120. Angles are tweened as plain numbers, so an
// amount of 2 really turns twice.
Tween RotateAmount(GameObject* go, const TweenArgs& args, float unit, std::string_view motion) {
    if (!Usable(go, motion)) return {};
    AxisTarget want;
    if (!NeedAxes(args, "amount", motion, want)) return {};
    const Vec3 amount = want.Over(Vec3::Zero()) * unit;
    Transform* tr = &go->transform();
    Tween t;
    auto add = [amount](Vec3& start, Vec3& end) { end = start + amount; };
    // Local space is the default here, unlike in MoveTo and RotateTo.
    if (BoolArg(args, "islocal", true))
        t = Vec3Motion([tr] { return tr->localEulerAngles(); },
                       [tr](const Vec3& v) { tr->SetLocalEulerAngles(v); }, add);
    else
        t = Vec3Motion([tr] { return tr->eulerAngles(); }, [tr](const Vec3& v) { tr->SetEulerAngles(v); }, add);
    return Configure(t, args, *go, motion, true, kRotate);
}

Tween Punch(GameObject* go, const TweenArgs& args, bool scale, std::string_view motion) {
    if (!Usable(go, motion)) return {};
    AxisTarget want;
    if (!NeedAxes(args, "amount", motion, want)) return {};
    const Vec3 amount = want.Over(Vec3::Zero());
    Transform& tr = go->transform();
    // The one-second duration is a filler that Configure overwrites.
    Tween t = scale ? Tween::PunchScale(tr, amount, 1.f) : Tween::PunchPosition(tr, amount, 1.f);
    return Configure(t, args, *go, motion, false, scale ? kPunchScale : kPunchPosition);
}

// T must match the callback's parameter type exactly, or the callback must take std::any, which
// then holds a T.
template <class T>
Tween ValueMotion(GameObject& go, const TweenArgs& args, T from, T to, std::string_view motion) {
    std::function<void(T)> report;
    const TweenArgs::Value* v = args.Find("onupdate");
    using Typed = std::function<void(T)>;
    if (!v) {
        // A value nobody hears about is allowed: completion may be all the caller wants.
    } else if (auto* fn = std::get_if<Typed>(v)) {
        report = *fn;
    } else if (auto* pfn = std::get_if<TweenArgs::ParamAction>(v)) {
        report = [f = *pfn](T value) { f(std::any(value)); };
    } else if (auto* name = std::get_if<std::string>(v)) {
        Ref<GameObject> receiver(&go);
        if (auto* r = args.Get<Ref<GameObject>>("onupdatetarget"); r && r->Get()) receiver = *r;
        report = [receiver, n = *name](T value) {
            GameObject* r = receiver.Get();
            if (r && !r->IsDestroying()) SendNamedCallback(*r, n, std::any(value));
        };
    } else {
        Warn(motion, "\"onupdate\" does not take the type of \"from\" and \"to\"");
        // No tween is created in this case, so "onstart" and "oncomplete" don't run either.
        return {};
    }
    Tween t = Tween::Value<T>(from, to, 1.f, std::move(report));
    return Configure(t, args, go, motion, true, kNone);
}

}  // namespace

// ---- TweenArgs ----

bool TweenArgs::IsParamsKey(std::string_view key) {
    const std::string k = Lower(key);
    // Something must precede the suffix: "onCompleteParams" qualifies, a bare "params" does not.
    return k.size() > 6 && k.compare(k.size() - 6, 6, "params") == 0;
}

// Keys are stored in lower case, so "Time" and "time" are one entry and the later value wins.
void TweenArgs::Put(std::string_view key, Value v) {
    std::string k = Lower(key);
    for (auto& [name, value] : entries_)
        if (name == k) {
            value = std::move(v);
            return;
        }
    entries_.emplace_back(std::move(k), std::move(v));
}

// The pointer refers to the stored entry, so a later Put can change what it points to.
const TweenArgs::Value* TweenArgs::Find(std::string_view key) const {
    const std::string k = Lower(key);
    for (const auto& [name, value] : entries_)
        if (name == k) return &value;
    return nullptr;
}

// ---- Motion ----

Tween Motion::MoveTo(GameObject* go, const TweenArgs& args) {
    constexpr std::string_view motion = "MoveTo";
    if (!Usable(go, motion)) return {};
    AxisTarget want;
    if (!NeedAxes(args, "position", motion, want)) return {};
    Transform* tr = &go->transform();
    // Axes not named take their value from the start position. The setter still writes all three,
    // so they are held there while the motion runs.
    auto to = [want](Vec3& start, Vec3& end) { end = want.Over(start); };
    Tween t = BoolArg(args, "islocal", false)
                  ? Vec3Motion([tr] { return tr->localPosition.value(); },
                               [tr](const Vec3& v) { tr->localPosition = v; }, to)
                  : Vec3Motion([tr] { return tr->position(); }, [tr](const Vec3& v) { tr->SetPosition(v); }, to);
    return Configure(t, args, *go, motion, true, kMove);
}

Tween Motion::ScaleTo(GameObject* go, const TweenArgs& args) {
    constexpr std::string_view motion = "ScaleTo";
    if (!Usable(go, motion)) return {};
    AxisTarget want;
    if (!NeedAxes(args, "scale", motion, want)) return {};
    Transform* tr = &go->transform();
    Tween t = Vec3Motion([tr] { return tr->localScale.value(); }, [tr](const Vec3& v) { tr->localScale = v; },
                         [want](Vec3& start, Vec3& end) { end = want.Over(start); });
    return Configure(t, args, *go, motion, true, kScale);
}

Tween Motion::ScaleFrom(GameObject* go, const TweenArgs& args) {
    constexpr std::string_view motion = "ScaleFrom";
    if (!Usable(go, motion)) return {};
    AxisTarget want;
    if (!NeedAxes(args, "scale", motion, want)) return {};
    Transform* tr = &go->transform();
    auto core = std::make_shared<detail::ValueTween<Vec3>>();
    core->setter = [tr](const Vec3& v) { tr->localScale = v; };
    // Both ends are fixed at the call, not after the delay as in ScaleTo. With a scale of (1, 1,
    // 1) and x = 0, the motion runs from (0, 1, 1) to (1, 1, 1).
    core->end = tr->localScale;
    core->start = want.Over(tr->localScale);
    core->started = true;
    // Shown at once, so the object doesn't appear at its full scale during the delay or before the
    // first update.
    tr->localScale = core->start;
    return Configure(Tween::Register(std::move(core)), args, *go, motion, true, kScale);
}

Tween Motion::RotateTo(GameObject* go, const TweenArgs& args) {
    constexpr std::string_view motion = "RotateTo";
    if (!Usable(go, motion)) return {};
    AxisTarget want;
    if (!NeedAxes(args, "rotation", motion, want)) return {};
    Transform* tr = &go->transform();
    const bool local = BoolArg(args, "islocal", false);
    auto core = std::make_shared<detail::ValueTween<Quat>>();
    if (local) {
        core->getter = [tr] { return tr->localRotation.value(); };
        core->setter = [tr](const Quat& q) { tr->localRotation = q; };
    } else {
        core->getter = [tr] { return tr->rotation(); };
        core->setter = [tr](const Quat& q) { tr->SetRotation(q); };
    }
    // Unnamed axes keep the start's Euler angles. The end is an orientation, so whole turns are
    // lost: y = 450 ends where 90 does. RotateAdd and RotateBy keep them.
    core->prepare = [want](Quat& start, Quat& end) { end = Quat::Euler(want.Over(start.EulerAngles())); };
    return Configure(Tween::Register(std::move(core)), args, *go, motion, true, kRotate);
}

Tween Motion::RotateAdd(GameObject* go, const TweenArgs& args) { return RotateAmount(go, args, 1.f, "RotateAdd"); }

Tween Motion::RotateBy(GameObject* go, const TweenArgs& args) { return RotateAmount(go, args, 360.f, "RotateBy"); }

Tween Motion::PunchScale(GameObject* go, const TweenArgs& args) { return Punch(go, args, true, "PunchScale"); }

Tween Motion::PunchPosition(GameObject* go, const TweenArgs& args) {
    return Punch(go, args, false, "PunchPosition");
}

Tween Motion::ValueTo(GameObject* go, const TweenArgs& args) {
    constexpr std::string_view motion = "ValueTo";
    if (!Usable(go, motion)) return {};
    const TweenArgs::Value* from = args.Find("from");
    const TweenArgs::Value* to = args.Find("to");
    // Equal variant indexes guarantee that the std::get calls on "to" below cannot throw.
    if (!from || !to || from->index() != to->index()) {
        Warn(motion, "needs \"from\" and \"to\" of one type");
        return {};
    }
    if (auto* f = std::get_if<float>(from)) return ValueMotion<float>(*go, args, *f, std::get<float>(*to), motion);
    if (auto* v = std::get_if<Vec3>(from)) return ValueMotion<Vec3>(*go, args, *v, std::get<Vec3>(*to), motion);
    if (auto* c = std::get_if<Color>(from)) return ValueMotion<Color>(*go, args, *c, std::get<Color>(*to), motion);
    Warn(motion, "\"from\" and \"to\" must be numbers, vectors or colours");
    return {};
}

// Values stay where they are and "oncomplete" doesn't run. It reaches every tween targeting the
// object or its components, not just those made here.
int Motion::Stop(GameObject* go) { return go ? Tween::KillTarget(go, false) : 0; }

int Motion::StopAll() { return Tween::KillAll(false); }

}  // namespace engine
