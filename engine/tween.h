#pragma once
#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "engine/math.h"
#include "engine/object.h"

namespace engine {

// Easing curves: value at t in [0, 1], 0 at 0 and 1 at 1 (back and elastic overshoot in between).
enum class Ease : std::uint8_t {
    Linear,
    InSine,
    OutSine,
    InOutSine,
    InQuad,
    OutQuad,
    InOutQuad,
    InCubic,
    OutCubic,
    InOutCubic,
    InQuart,
    OutQuart,
    InOutQuart,
    InQuint,
    OutQuint,
    InOutQuint,
    InExpo,
    OutExpo,
    InOutExpo,
    InCirc,
    OutCirc,
    InOutCirc,
    InBack,
    OutBack,
    InOutBack,
    InElastic,
    OutElastic,
    InOutElastic,
    InBounce,
    OutBounce,
    InOutBounce,
};

float EaseValue(Ease ease, float t);
std::string_view EaseName(Ease ease);  // "OutBounce"
// Case-insensitive, with or without an "ease" prefix: "easeOutBounce", "outBounce", "linear".
std::optional<Ease> ParseEase(std::string_view name);

// What happens at the end of each loop: jump back to the start, or play the next loop backwards.
enum class LoopType : std::uint8_t { Restart, Yoyo };

// Shortest: the shortest turn to the target orientation. Beyond360: Euler angles are tweened as numbers,
// so (0, 720, 0) from rest turns twice.
enum class RotateMode : std::uint8_t { Shortest, Beyond360 };

Quat Slerp(Quat a, Quat b, float t);

namespace detail {

inline float TweenLerp(float a, float b, float t) { return a + (b - a) * t; }
inline double TweenLerp(double a, double b, float t) { return a + (b - a) * t; }
inline int TweenLerp(int a, int b, float t) { return static_cast<int>(std::lround(a + (b - a) * double(t))); }
inline Vec2 TweenLerp(Vec2 a, Vec2 b, float t) { return a + (b - a) * t; }
inline Vec3 TweenLerp(Vec3 a, Vec3 b, float t) { return Vec3::Lerp(a, b, t); }
inline Color TweenLerp(Color a, Color b, float t) { return Color::Lerp(a, b, t); }
inline Quat TweenLerp(Quat a, Quat b, float t) { return Slerp(a, b, t); }

template <class T>
T TweenSnap(const T& v) {
    if constexpr (std::is_same_v<T, float> || std::is_same_v<T, double>) return std::round(v);
    else if constexpr (std::is_same_v<T, Vec2>) return {std::round(v.x), std::round(v.y)};
    else if constexpr (std::is_same_v<T, Vec3>) return {std::round(v.x), std::round(v.y), std::round(v.z)};
    else return v;
}

// One running tween: timing and callbacks here, the value it drives in the subclass.
class TweenCore {
public:
    virtual ~TweenCore() = default;
    // Reads start values, once, when the delay has run out (or earlier for From and Complete).
    virtual void Startup() {}
    // Drives the value at eased progress t of the current leg.
    virtual void Apply(float t) = 0;
    // The current value becomes the end and the end the start, shown at once. False if unsupported.
    virtual bool MakeFrom() { return false; }

    std::uint64_t serial = 0;
    std::string id;
    Ref<Object> target;
    const Object* targetKey = nullptr;         // identity only, never dereferenced
    const GameObject* targetOwner = nullptr;   // the object of a component target
    bool hasTarget = false;
    double duration = 0;
    double delay = 0;
    double delayElapsed = 0;
    double position = 0;  // seconds into the current loop
    std::int64_t loops = 1;  // -1: endless
    std::int64_t completedLoops = 0;
    Ease ease = Ease::OutQuad;
    LoopType loopType = LoopType::Restart;
    bool ignoreTimeScale = false;
    bool paused = false;
    bool delayDone = false;
    bool started = false;  // start values read
    bool killed = false;
    std::uint64_t createdFrame = 0;
    // Named-parameter motions of one kind replace each other on an object when the newer one starts.
    std::uint8_t conflictGroup = 0;
    bool restoreOnConflict = false;  // punches snap back to rest before the next one reads its base
    std::function<void()> onStart, onUpdate, onStepComplete, onComplete, onKill;
};

template <class T>
class ValueTween final : public TweenCore {
public:
    std::function<T()> getter;                   // empty: start is fixed
    std::function<void(const T&)> setter;
    std::function<void(T& start, T& end)> prepare;  // adjusts the end once the start is known
    T start{};
    T end{};
    bool snapping = false;

    void Startup() override {
        if (getter) start = getter();
        if (prepare) prepare(start, end);
    }
    void Apply(float t) override {
        T v = TweenLerp(start, end, t);
        if (snapping) v = TweenSnap(v);
        setter(v);
    }
    bool MakeFrom() override {
        if (!getter) return false;
        T from = end;
        Startup();
        end = start;
        start = from;
        started = true;
        Apply(0.f);
        return true;
    }
};

}  // namespace detail

// Handle to a tween. Tweens run on the engine's frame loop (after the Update pass) on scaled time unless
// SetIgnoreTimeScale(true). A tween created during a frame starts counting on the next frame. A tween with a
// target dies silently when the target is destroyed. Handles stay safe after the tween ends: every setter
// becomes a no-op and IsActive() turns false.
class Tween {
public:
    Tween() = default;

    // ---- creation ----
    // Generic: any value reachable through a getter and a setter (UI fill amounts, scroll positions, colours).
    template <class T>
    static Tween To(std::function<T()> getter, std::function<void(T)> setter, std::type_identity_t<T> end,
                    float duration) {
        auto core = std::make_shared<detail::ValueTween<T>>();
        core->getter = std::move(getter);
        core->setter = [set = std::move(setter)](const T& v) { set(v); };
        core->end = end;
        core->duration = duration;
        return Register(std::move(core));
    }
    // A field of a live object; the owner is the target, so the tween dies with it.
    template <class T>
    static Tween Field(Object& owner, T& field, std::type_identity_t<T> end, float duration) {
        T* p = &field;
        return To<T>([p] { return *p; }, [p](T v) { *p = v; }, end, duration).SetTarget(&owner);
    }
    // A value with no owner: from -> to, reported through onValue.
    template <class T>
    static Tween Value(std::type_identity_t<T> from, std::type_identity_t<T> to, float duration,
                       std::function<void(T)> onValue) {
        auto core = std::make_shared<detail::ValueTween<T>>();
        core->setter = [fn = std::move(onValue)](const T& v) {
            if (fn) fn(v);
        };
        core->start = from;
        core->end = to;
        core->started = true;
        core->duration = duration;
        return Register(std::move(core));
    }

    // Transform shorthands; the transform's object is the target.
    static Tween Move(Transform& t, Vec3 to, float duration, bool snapping = false);
    static Tween LocalMove(Transform& t, Vec3 to, float duration, bool snapping = false);
    static Tween Rotate(Transform& t, Vec3 euler, float duration, RotateMode mode = RotateMode::Shortest);
    static Tween LocalRotate(Transform& t, Vec3 euler, float duration, RotateMode mode = RotateMode::Shortest);
    static Tween Scale(Transform& t, Vec3 to, float duration);
    static Tween Scale(Transform& t, float to, float duration);
    // Shakes the local position around where it is when the shake starts and ends there. strength is the
    // largest offset per axis, vibrato the shakes per second, randomness (0..180 degrees) how far each shake
    // turns away from straight back; fadeOut shrinks the shakes towards the end. Drawn from Runtime::random().
    static Tween ShakePosition(Transform& t, float duration, Vec3 strength, int vibrato = 10, float randomness = 90,
                               bool snapping = false, bool fadeOut = true);
    static Tween ShakePosition(Transform& t, float duration, float strength, int vibrato = 10,
                               float randomness = 90, bool snapping = false, bool fadeOut = true);
    // Kicks the local scale (or position) by punch and springs back to where it was; vibrato counts the swings,
    // elasticity (0..1) how far the swing back goes past the rest value.
    static Tween PunchScale(Transform& t, Vec3 punch, float duration, int vibrato = 10, float elasticity = 1);
    static Tween PunchPosition(Transform& t, Vec3 punch, float duration, int vibrato = 10, float elasticity = 1);

    // ---- control by target / id (returns how many tweens were affected) ----
    // complete: jump to the end value and run on-complete first. A GameObject target also covers tweens
    // that target its components.
    static int KillTarget(const Object* target, bool complete = false);
    static int KillTarget(Transform& t, bool complete = false);
    static int KillId(std::string_view id, bool complete = false);
    static int KillAll(bool complete = false);
    static bool IsTweening(const Object* target);
    static bool IsTweening(Transform& t);
    static int ActiveCount();

    // ---- configuration (chainable) ----
    Tween& SetEase(Ease ease);
    // loops: number of plays, -1 endless.
    Tween& SetLoops(int loops, LoopType type = LoopType::Restart);
    Tween& SetDelay(float seconds);
    Tween& SetIgnoreTimeScale(bool ignore = true);
    // The owner: the tween ends silently when it is destroyed, and KillTarget finds it. Transform tweens
    // already target their object; a getter/setter tween should target whatever its lambdas touch.
    Tween& SetTarget(Object* target);
    Tween& SetId(std::string id);
    // Plays from the given end value to the current one; the given value is shown at once.
    Tween& From();
    Tween& OnStart(std::function<void()> fn);
    Tween& OnUpdate(std::function<void()> fn);
    Tween& OnStepComplete(std::function<void()> fn);
    Tween& OnComplete(std::function<void()> fn);
    Tween& OnKill(std::function<void()> fn);

    // ---- state ----
    void Kill(bool complete = false);
    void Complete() { Kill(true); }
    void Pause();
    void Play();
    bool IsActive() const;
    bool IsPlaying() const;  // active and not paused (also while waiting out the delay)
    float Elapsed() const;   // seconds into the current loop
    float Duration() const;
    int CompletedLoops() const;
    std::string_view Id() const;
    explicit operator bool() const { return IsActive(); }

    // For tween kinds built outside this class: adds the core to the current runtime (an empty handle without
    // one) and gives access to a live core (null once the tween has ended).
    static Tween Register(std::shared_ptr<detail::TweenCore> core);
    detail::TweenCore* core() const;

private:
    explicit Tween(std::weak_ptr<detail::TweenCore> c) : core_(std::move(c)) {}
    std::weak_ptr<detail::TweenCore> core_;
};

}  // namespace engine
