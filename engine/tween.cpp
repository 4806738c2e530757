/*
 * Evaluates easing curves and drives tweens: timed changes of a transform or another value,
 * advanced once per runtime update. The factory functions fill a TweenCore and hand it to one
 * scheduler per runtime, which owns it, while the returned Tween keeps only a weak reference. Each
 * update passes elapsed time through delay, loop and ease handling, then calls the core's Apply
 * and the user's callbacks. Ending a tween only marks it killed; the scheduler drops it after its
 * update loop, so callbacks may create or kill tweens while others are being walked.
 */
#include "engine/tween.h"
#include "engine/strings.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <vector>

#include "engine/runtime.h"

namespace engine {

// ---- eases ----

namespace {

constexpr float kPi = 3.14159265358979f;
constexpr double kTimeEpsilon = 1e-9;  // frame steps summed in doubles land a hair off exact durations

// Durations arrive as floats: 0.1f is a little more than a tenth, so allow for its rounding too.
double Slack(double seconds) { return kTimeEpsilon + seconds * 1e-7; }

// Four parabolas, each centred on one bounce. Since n1 equals d1 squared, they all meet at 1: the
// second spans 1/d1 to 2/d1 around 1.5/d1, so its edges give 0.5² + 0.75 = 1. At t = 1 the last
// one gives 0.125² + 0.984375 = 1.
float OutBounce(float t) {
    constexpr float n1 = 7.5625f, d1 = 2.75f;
    if (t < 1.f / d1) return n1 * t * t;
    if (t < 2.f / d1) {
        t -= 1.5f / d1;
        return n1 * t * t + 0.75f;
    }
    if (t < 2.5f / d1) {
        t -= 2.25f / d1;
        return n1 * t * t + 0.9375f;
    }
    t -= 2.625f / d1;
    return n1 * t * t + 0.984375f;
}

struct EaseEntry {
    Ease ease;
    std::string_view name;
};
// Read in both directions, by EaseName and ParseEase. The size is fixed at 31, so it has to grow
// along with a new entry.
constexpr std::array<EaseEntry, 31> kEaseNames{{
    {Ease::Linear, "Linear"},         {Ease::InSine, "InSine"},         {Ease::OutSine, "OutSine"},
    {Ease::InOutSine, "InOutSine"},   {Ease::InQuad, "InQuad"},         {Ease::OutQuad, "OutQuad"},
    {Ease::InOutQuad, "InOutQuad"},   {Ease::InCubic, "InCubic"},       {Ease::OutCubic, "OutCubic"},
    {Ease::InOutCubic, "InOutCubic"}, {Ease::InQuart, "InQuart"},       {Ease::OutQuart, "OutQuart"},
    {Ease::InOutQuart, "InOutQuart"}, {Ease::InQuint, "InQuint"},       {Ease::OutQuint, "OutQuint"},
    {Ease::InOutQuint, "InOutQuint"}, {Ease::InExpo, "InExpo"},         {Ease::OutExpo, "OutExpo"},
    {Ease::InOutExpo, "InOutExpo"},   {Ease::InCirc, "InCirc"},         {Ease::OutCirc, "OutCirc"},
    {Ease::InOutCirc, "InOutCirc"},   {Ease::InBack, "InBack"},         {Ease::OutBack, "OutBack"},
    {Ease::InOutBack, "InOutBack"},   {Ease::InElastic, "InElastic"},   {Ease::OutElastic, "OutElastic"},
    {Ease::InOutElastic, "InOutElastic"}, {Ease::InBounce, "InBounce"}, {Ease::OutBounce, "OutBounce"},
    {Ease::InOutBounce, "InOutBounce"},
}};

}  // namespace

// Progress is clamped on the way in, but the result may leave 0..1: InBack at t = 0.5 gives about
// 0.338 - 0.425 = -0.088. Code that takes an eased value must cope with such overshoot.
float EaseValue(Ease ease, float t) {
    t = Clamp01(t);
    constexpr float c1 = 1.70158f, c2 = c1 * 1.525f, c3 = c1 + 1.f;
    constexpr float c4 = 2.f * kPi / 3.f, c5 = 2.f * kPi / 4.5f;
    switch (ease) {
        case Ease::Linear: return t;
        case Ease::InSine: return 1.f - std::cos(t * kPi / 2.f);
        case Ease::OutSine: return std::sin(t * kPi / 2.f);
        case Ease::InOutSine: return -(std::cos(kPi * t) - 1.f) / 2.f;
        case Ease::InQuad: return t * t;
        case Ease::OutQuad: return 1.f - (1.f - t) * (1.f - t);
        // The InOut curves join two halves at t = 0.5. Here both give one half: 2 * 0.25 on the
        // left, 1 - 1/2 on the right.
        case Ease::InOutQuad: return t < 0.5f ? 2.f * t * t : 1.f - std::pow(-2.f * t + 2.f, 2.f) / 2.f;
        case Ease::InCubic: return t * t * t;
        case Ease::OutCubic: return 1.f - std::pow(1.f - t, 3.f);
        case Ease::InOutCubic: return t < 0.5f ? 4.f * t * t * t : 1.f - std::pow(-2.f * t + 2.f, 3.f) / 2.f;
        case Ease::InQuart: return t * t * t * t;
        case Ease::OutQuart: return 1.f - std::pow(1.f - t, 4.f);
        case Ease::InOutQuart: return t < 0.5f ? 8.f * std::pow(t, 4.f) : 1.f - std::pow(-2.f * t + 2.f, 4.f) / 2.f;
        case Ease::InQuint: return std::pow(t, 5.f);
        case Ease::OutQuint: return 1.f - std::pow(1.f - t, 5.f);
        case Ease::InOutQuint:
            return t < 0.5f ? 16.f * std::pow(t, 5.f) : 1.f - std::pow(-2.f * t + 2.f, 5.f) / 2.f;
        // The exponential never quite reaches its ends, as 2^-10 is about 0.001, so the expo eases
        // return exact values there to avoid a small jump.
        case Ease::InExpo: return t <= 0.f ? 0.f : std::pow(2.f, 10.f * t - 10.f);
        case Ease::OutExpo: return t >= 1.f ? 1.f : 1.f - std::pow(2.f, -10.f * t);
        case Ease::InOutExpo:
            if (t <= 0.f) return 0.f;
            if (t >= 1.f) return 1.f;
            return t < 0.5f ? std::pow(2.f, 20.f * t - 10.f) / 2.f : (2.f - std::pow(2.f, -20.f * t + 10.f)) / 2.f;
        case Ease::InCirc: return 1.f - std::sqrt(1.f - t * t);
        case Ease::OutCirc: return std::sqrt(1.f - (t - 1.f) * (t - 1.f));
        case Ease::InOutCirc:
            return t < 0.5f ? (1.f - std::sqrt(1.f - 4.f * t * t)) / 2.f
                            : (std::sqrt(1.f - std::pow(-2.f * t + 2.f, 2.f)) + 1.f) / 2.f;
        case Ease::InBack: return c3 * t * t * t - c1 * t * t;
        case Ease::OutBack: return 1.f + c3 * std::pow(t - 1.f, 3.f) + c1 * std::pow(t - 1.f, 2.f);
        case Ease::InOutBack:
            return t < 0.5f ? (std::pow(2.f * t, 2.f) * ((c2 + 1.f) * 2.f * t - c2)) / 2.f
                            : (std::pow(2.f * t - 2.f, 2.f) * ((c2 + 1.f) * (t * 2.f - 2.f) + c2) + 2.f) / 2.f;
        case Ease::InElastic:
            if (t <= 0.f) return 0.f;
            if (t >= 1.f) return 1.f;
            return -std::pow(2.f, 10.f * t - 10.f) * std::sin((t * 10.f - 10.75f) * c4);
        case Ease::OutElastic:
            if (t <= 0.f) return 0.f;
            if (t >= 1.f) return 1.f;
            return std::pow(2.f, -10.f * t) * std::sin((t * 10.f - 0.75f) * c4) + 1.f;
        case Ease::InOutElastic:
            if (t <= 0.f) return 0.f;
            if (t >= 1.f) return 1.f;
            return t < 0.5f ? -(std::pow(2.f, 20.f * t - 10.f) * std::sin((20.f * t - 11.125f) * c5)) / 2.f
                            : (std::pow(2.f, -20.f * t + 10.f) * std::sin((20.f * t - 11.125f) * c5)) / 2.f + 1.f;
        // The In form is the Out form mirrored in both time and value, so a single bounce routine
        // serves all three variants.
        case Ease::InBounce: return 1.f - OutBounce(1.f - t);
        case Ease::OutBounce: return OutBounce(t);
        case Ease::InOutBounce:
            return t < 0.5f ? (1.f - OutBounce(1.f - 2.f * t)) / 2.f : (1.f + OutBounce(2.f * t - 1.f)) / 2.f;
    }
    // Reached only by an enum value outside the switch, which then behaves as linear.
    return t;
}

std::string_view EaseName(Ease ease) {
    for (const auto& e : kEaseNames)
        if (e.ease == ease) return e.name;
    return "Linear";
}

// Accepts names with or without the "ease" prefix, in either case: "easeOutQuad" is cut to
// "OutQuad". The length test keeps a bare "ease" from becoming an empty name.
std::optional<Ease> ParseEase(std::string_view name) {
    if (name.size() > 4 && EqualsNoCase(name.substr(0, 4), "ease")) name.remove_prefix(4);
    for (const auto& e : kEaseNames)
        if (EqualsNoCase(e.name, name)) return e.ease;
    return std::nullopt;
}

// Blends two rotations along the arc between them and renormalises the result. t is not clamped
// here, so an ease that overshoots carries the rotation past its end.
Quat Slerp(Quat a, Quat b, float t) {
    float dot = a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w;
    // q and -q are the same rotation, so negating one of them when the dot product is negative
    // selects the shorter way round.
    if (dot < 0.f) {
        b = {-b.x, -b.y, -b.z, -b.w};
        dot = -dot;
    }
    float wa, wb;
    // For nearly equal rotations sin(theta) approaches zero and the division below would lose
    // precision, so plain linear weights are used. This also keeps a dot product rounded slightly
    // above 1 away from acos.
    if (dot > 0.9995f) {
        wa = 1.f - t;
        wb = t;
    } else {
        const float theta = std::acos(dot);
        const float s = std::sin(theta);
        wa = std::sin((1.f - t) * theta) / s;
        wb = std::sin(t * theta) / s;
    }
    Quat q{a.x * wa + b.x * wb, a.y * wa + b.y * wb, a.z * wa + b.z * wb, a.w * wa + b.w * wb};
    const float len = std::sqrt(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w);
    if (len > 1e-6f) q = {q.x / len, q.y / len, q.z / len, q.w / len};
    return q;
}

// ---- the scheduler ----

namespace {

using detail::TweenCore;

// Sole owner of the registered tweens. Entries leave the list only at the end of Update, and each
// core sits behind its own shared_ptr, so a raw TweenCore pointer stays valid across callbacks
// even when an Add makes the vector reallocate.
class TweenScheduler {
public:
    // The hook captures `this`, so the scheduler has to stay at one address for as long as the
    // runtime can call it.
    TweenScheduler() {
        Runtime::Current().AddUpdateHook([this] { Update(); });
    }

    void Add(std::shared_ptr<TweenCore> core) {
        core->serial = nextSerial_++;
        // Step compares this with the current frame, so a tween never advances in the frame that
        // created it and chained setters get to finish first.
        core->createdFrame = Runtime::Current().time().frameCount;
        tweens_.push_back(std::move(core));
    }

    // A tween without a target never counts as gone; hasTarget tells that case apart from a target
    // that has since been destroyed.
    static bool TargetGone(const TweenCore& t) {
        if (!t.hasTarget) return false;
        Object* o = t.target.Get();
        return !o || o->IsDestroying();
    }

    // Ends the tween where it stands, without onComplete. The flag is set before the callback, so
    // an onKill that kills the same tween again does nothing.
    void KillSilently(TweenCore& t) {
        if (t.killed) return;
        t.killed = true;
        dirty_ = true;
        if (t.onKill) t.onKill();
    }

    // Jump to the end state and report completion.
    void Complete(TweenCore& t) {
        if (t.killed) return;
        // With the target gone there is nothing to move to the end state, so the tween is killed
        // and onComplete does not run.
        if (TargetGone(t)) {
            KillSilently(t);
            return;
        }
        // A tween still waiting out its delay has not run Startup, which must happen before Apply.
        // Start can run other tweens' onKill callbacks, and one of those may kill this tween,
        // hence the second check.
        if (!t.started) {
            Start(t);
            if (t.killed) return;
        }
        // The leg decides where a yoyo tween ends: with two loops the last leg is 1, which runs
        // backwards and finishes at the start value. An endless tween is completed as if on leg 0,
        // at its end value.
        const std::int64_t lastLeg = t.loops < 0 ? 0 : std::max<std::int64_t>(t.loops - 1, 0);
        ApplyAt(t, lastLeg, 1.0);
        Finish(t);
    }

    void Finish(TweenCore& t) {
        t.killed = true;  // first, so callbacks see it as ended and cannot finish it twice
        dirty_ = true;
        if (t.onComplete) t.onComplete();
        if (t.onKill) t.onKill();
    }

    // Kills or completes each live tween that matches and returns how many were hit. The killed
    // flag is tested again at every index because a callback from an earlier one may already have
    // ended a later one.
    template <class Pred>
    int KillWhere(Pred pred, bool complete) {
        int count = 0;
        const std::size_t n = tweens_.size();  // tweens made by callbacks below survive
        for (std::size_t i = 0; i < n; ++i) {
            TweenCore* t = tweens_[i].get();
            if (t->killed || !pred(*t)) continue;
            ++count;
            if (complete) Complete(*t);
            else KillSilently(*t);
        }
        return count;
    }

    int KillTarget(const Object* key, bool complete) {
        // targetOwner is null for a target that is not a component, so a null key would otherwise
        // match unrelated tweens.
        if (!key) return 0;
        // Matching the owner as well means that killing by game object also reaches tweens aimed
        // at one of its components. The pointers are only compared here, not followed.
        return KillWhere([key](const TweenCore& t) { return t.targetKey == key || t.targetOwner == key; },
                         complete);
    }

    // Paused and delayed tweens count too. One whose target is gone does not, even though it stays
    // listed until the next Step kills it.
    bool IsTweening(const Object* key) const {
        if (!key) return false;
        for (const auto& t : tweens_)
            if (!t->killed && (t->targetKey == key || t->targetOwner == key) && !TargetGone(*t)) return true;
        return false;
    }

    int ActiveCount() const {
        int n = 0;
        for (const auto& t : tweens_)
            if (!t->killed) ++n;
        return n;
    }

    int KillAll(bool complete) {
        return KillWhere([](const TweenCore&) { return true; }, complete);
    }

    int KillId(std::string_view id, bool complete) {
        return KillWhere([id](const TweenCore& t) { return t.id == id; }, complete);
    }

private:
    // The tween that starts last wins: it ends any running tween in the same nonzero conflict
    // group on the same target. Tweens that have not started are left alone, and may in turn end
    // this one when their delay runs out.
    void Start(TweenCore& t) {
        if (t.conflictGroup != 0 && t.targetKey) {
            const std::size_t n = tweens_.size();
            for (std::size_t i = 0; i < n; ++i) {
                TweenCore* o = tweens_[i].get();
                if (o == &t || o->killed || !o->started || o->conflictGroup != t.conflictGroup ||
                    o->targetKey != t.targetKey)
                    continue;
                // The old tween is put at its end state before Startup runs below, so a start
                // value read there comes from the settled pose rather than from halfway through.
                if (o->restoreOnConflict && !TargetGone(*o)) o->Apply(EaseValue(o->ease, 1.f));
                KillSilently(*o);
            }
        }
        t.started = true;
        t.Startup();
    }

    static void ApplyAt(TweenCore& t, std::int64_t leg, double fraction) {
        float raw = static_cast<float>(fraction);
        // Time is flipped before easing, so the return leg retraces the outward curve exactly
        // backwards.
        if (t.loopType == LoopType::Yoyo && (leg % 2) == 1) raw = 1.f - raw;
        t.Apply(EaseValue(t.ease, raw));
    }

    // Advances one tween by one frame: delay, then position and loop count, then Apply, then
    // callbacks. Every callback may kill the tween, so the flag is checked before going on.
    void Step(TweenCore& t, const TimeState& ts) {
        if (TargetGone(t)) {
            KillSilently(t);
            return;
        }
        // The target check comes first, so a paused tween is still cleaned up when its target goes
        // away. Pausing freezes the delay as well as the motion.
        if (t.paused || t.createdFrame == ts.frameCount) return;
        double dt = t.ignoreTimeScale ? ts.unscaledDeltaTime : ts.deltaTime;
        if (!t.delayDone) {
            t.delayElapsed += dt;
            if (t.delayElapsed + Slack(t.delay) < t.delay) return;
            // Time beyond the delay goes into the motion. With a delay of 0.5 and frames of 0.2,
            // the third frame reaches 0.6 and the tween begins 0.1 in.
            dt = std::max(0.0, t.delayElapsed - t.delay);
            t.delayDone = true;
            if (!t.started) Start(t);
            if (t.onStart) t.onStart();
            if (t.killed) return;
        }
        t.position += dt;

        bool finished = false;
        std::int64_t stepsDone = 0;
        if (t.duration <= kTimeEpsilon) {
            // A zero-length tween cannot be divided into legs, so any finite loop count finishes
            // in a single step, without step callbacks.
            if (t.loops >= 0) {
                finished = true;
            } else {
                t.position = t.duration;  // an endless zero-length tween rests at its end
            }
        } else if (t.position + Slack(t.duration) >= t.duration) {
            // A long frame may cross several legs at once. With duration 1 and position 2.5,
            // crossed is 2, and a tween with loops to spare continues at 0.5.
            auto crossed = static_cast<std::int64_t>(std::floor((t.position + Slack(t.duration)) / t.duration));
            if (t.loops >= 0 && t.completedLoops + crossed >= t.loops) {
                // The final leg is reported by onComplete and not as a step. With 3 loops, none
                // completed and all crossed in one frame, this gives 2 step callbacks.
                stepsDone = std::max<std::int64_t>(t.loops - t.completedLoops - 1, 0);
                t.completedLoops = t.loops;
                t.position = t.duration;
                finished = true;
            } else {
                stepsDone = crossed;
                t.completedLoops += crossed;
                // The slack may count a leg as crossed slightly early, which would leave a tiny
                // negative position, so it is held at zero.
                t.position = std::max(0.0, t.position - double(crossed) * t.duration);
            }
        }

        if (finished) {
            // The last frame applies a fraction of exactly 1, so the end state does not depend on
            // how frame times happened to add up.
            ApplyAt(t, std::max<std::int64_t>(t.loops - 1, 0), 1.0);
        } else {
            const double fraction = t.duration > kTimeEpsilon ? t.position / t.duration : 1.0;
            ApplyAt(t, t.completedLoops, fraction);
        }
        if (t.onUpdate) {
            t.onUpdate();
            if (t.killed) return;
        }
        for (std::int64_t i = 0; i < stepsDone && t.onStepComplete; ++i) {
            t.onStepComplete();
            if (t.killed) return;
        }
        if (finished) Finish(t);
    }

    void Update() {
        if (tweens_.empty()) return;
        const TimeState& ts = Runtime::Current().time();
        // Tweens added by callbacks lie past n and wait for the next update.
        const std::size_t n = tweens_.size();
        for (std::size_t i = 0; i < n; ++i) {
            TweenCore* t = tweens_[i].get();
            if (!t->killed) Step(*t, ts);
        }
        // The sweep waits until the loop is over, since erasing earlier would shift the indices
        // and free cores still in use.
        if (dirty_) {
            dirty_ = false;
            std::erase_if(tweens_, [](const std::shared_ptr<TweenCore>& t) { return t->killed; });
        }
    }

    std::vector<std::shared_ptr<TweenCore>> tweens_;
    std::uint64_t nextSerial_ = 1;
    bool dirty_ = false;
};

// Returns null when there is no current runtime. The static Tween functions then do nothing and
// report zero, false or an empty handle.
TweenScheduler* Scheduler() {
    if (!Runtime::HasCurrent()) return nullptr;
    return &Runtime::Current().Static<TweenScheduler>();
}

// Shake offsets: each shake heads roughly back the way the last one came, turned by up to `randomness`.
std::vector<Vec3> ShakePoints(float duration, Vec3 strength, int vibrato, float randomness, bool fadeOut) {
    Random& rnd = Runtime::Current().random();
    double wanted = double(std::max(0, vibrato)) * double(duration);
    // Written as a negated comparison so that NaN also becomes 0.
    if (!(wanted >= 0)) wanted = 0;
    // Vibrato is shakes per second: 10 over 0.5 seconds gives 5 points. The minimum of 2 keeps
    // count - 1, the divisor of the fade below, from being zero.
    const int count = static_cast<int>(std::clamp(std::round(wanted), 2.0, 4096.0));
    randomness = std::clamp(randomness, 0.f, 180.f);
    // A uniform height and a uniform angle around the axis give directions spread evenly over the
    // sphere.
    auto randomUnit = [&rnd] {
        const float z = rnd.Range(-1.f, 1.f);
        const float a = rnd.Range(0.f, 2.f * kPi);
        const float r = std::sqrt(std::max(0.f, 1.f - z * z));
        return Vec3{r * std::cos(a), r * std::sin(a), z};
    };
    std::vector<Vec3> points;
    points.reserve(static_cast<std::size_t>(count));
    Vec3 dir = randomUnit();
    for (int i = 0; i < count - 1; ++i) {
        if (i > 0) {
            // Turn the way back about an axis across it.
            Vec3 back = -dir;
            Vec3 axis = Vec3::Cross(back, randomUnit());
            // The cross product almost vanishes when the random vector lies along `back`, so up is
            // tried next, then right, to get a usable axis.
            if (axis.Length() < 1e-4f) axis = Vec3::Cross(back, Vec3::Up());
            if (axis.Length() < 1e-4f) axis = Vec3::Right();
            dir = Quat::AngleAxis(rnd.Range(-randomness, randomness), axis) * back;
        }
        // Fades linearly: with 5 points the magnitudes are 1, 0.75, 0.5 and 0.25, and the closing
        // zero point brings the transform back to its origin.
        const float magnitude = fadeOut ? float(count - 1 - i) / float(count - 1) : 1.f;
        points.push_back(Vec3::Scale(dir, strength) * magnitude);
    }
    points.push_back(Vec3::Zero());
    return points;
}

// Moves the local position through a list of random offsets from where it was at the start. The
// list is made once in Startup, so every loop repeats the same shake.
class ShakeTween final : public TweenCore {
public:
    Transform* transform = nullptr;
    Vec3 strength;
    int vibrato = 10;
    float randomness = 90;
    bool snapping = false;
    bool fadeOut = true;

    void Startup() override {
        // Read at start and not at creation, so a delayed shake leaves from wherever the transform
        // is by then.
        origin_ = transform->localPosition;
        points_ = ShakePoints(static_cast<float>(duration), strength, vibrato, randomness, fadeOut);
    }
    void Apply(float t) override {
        const auto n = points_.size();
        if (n == 0) return;
        // Spreads progress over the points. With 5 points and t = 0.5, s is 2.5, so the position
        // is halfway from point 1 to point 2. At t = 1 the index is held at the last point and f
        // becomes 1.
        const float s = Clamp01(t) * float(n);
        std::size_t i = std::min(static_cast<std::size_t>(s), n - 1);
        const float f = Clamp01(s - float(i));
        const Vec3 from = i == 0 ? Vec3::Zero() : points_[i - 1];
        Vec3 v = origin_ + Vec3::Lerp(from, points_[i], f);
        if (snapping) v = detail::TweenSnap(v);
        transform->localPosition = v;
    }

private:
    Vec3 origin_;
    std::vector<Vec3> points_;
};

// Swings a vector field around its starting value with a sine whose height falls linearly to zero.
class PunchTween final : public TweenCore {
public:
    // Local scale or local position of a transform held alive by the target check.
    PoseField<Vec3>* field = nullptr;
    Vec3 punch;
    int vibrato = 10;
    float elasticity = 1;

    void Startup() override { origin_ = *field; }
    void Apply(float t) override {
        // Writes the stored origin back as it was, so no rounding from the sine remains after the
        // punch.
        if (t >= 1.f) {
            *field = origin_;
            return;
        }
        // Two vibrato units make one full swing, so 10 gives 5 cycles; the minimum of 1 keeps some
        // motion at low values.
        const float cycles = std::max(1.f, float(vibrato) * 0.5f);
        float k = std::sin(2.f * kPi * cycles * t) * (1.f - t);
        // Elasticity scales only the swing opposite to the punch: at 0 the field never passes
        // behind its origin, at 1 both sides are equal.
        if (k < 0.f) k *= std::clamp(elasticity, 0.f, 1.f);
        *field = origin_ + punch * k;
    }

private:
    Vec3 origin_;
};

// Builds a tween from a getter and a setter. Its callers capture a raw Transform pointer in both,
// so the game object is set as target here: the scheduler checks it before each step and stops
// once it is gone.
template <class T>
Tween TransformTween(Transform& t, std::function<T()> get, std::function<void(const T&)> set, T end, float d,
                     bool snapping) {
    auto core = std::make_shared<detail::ValueTween<T>>();
    core->getter = std::move(get);
    core->setter = std::move(set);
    core->end = end;
    core->duration = d;
    core->snapping = snapping;
    return Tween::Register(std::move(core)).SetTarget(&t.gameObject());
}

}  // namespace

// ---- Tween ----

Tween Tween::Register(std::shared_ptr<detail::TweenCore> core) {
    TweenScheduler* s = Scheduler();
    if (!s || !core) return {};
    if (!(core->duration >= 0)) core->duration = 0;  // negative or NaN
    // The weak reference has to be taken first, as the move into the scheduler empties `core`.
    std::weak_ptr<detail::TweenCore> weak = core;
    s->Add(std::move(core));
    return Tween(std::move(weak));
}

// A killed tween counts as ended even while the scheduler still holds it, so setters on a finished
// handle quietly do nothing.
detail::TweenCore* Tween::core() const {
    auto p = core_.lock();
    return p && !p->killed ? p.get() : nullptr;
}

Tween Tween::Move(Transform& t, Vec3 to, float duration, bool snapping) {
    Transform* p = &t;
    return TransformTween<Vec3>(t, [p] { return p->position(); }, [p](const Vec3& v) { p->SetPosition(v); }, to,
                                duration, snapping);
}

Tween Tween::LocalMove(Transform& t, Vec3 to, float duration, bool snapping) {
    Transform* p = &t;
    return TransformTween<Vec3>(
        t, [p] { return p->localPosition.value(); }, [p](const Vec3& v) { p->localPosition = v; }, to,
        duration, snapping);
}

// Beyond360 interpolates the Euler angles as plain numbers, so going from 0 to 720 makes two full
// turns. The other path uses quaternions, where 720 degrees is the same rotation as 0.
Tween Tween::Rotate(Transform& t, Vec3 euler, float duration, RotateMode mode) {
    Transform* p = &t;
    if (mode == RotateMode::Beyond360)
        return TransformTween<Vec3>(t, [p] { return p->eulerAngles(); },
                                    [p](const Vec3& v) { p->SetEulerAngles(v); }, euler, duration, false);
    return TransformTween<Quat>(t, [p] { return p->rotation(); }, [p](const Quat& q) { p->SetRotation(q); },
                                Quat::Euler(euler), duration, false);
}

Tween Tween::LocalRotate(Transform& t, Vec3 euler, float duration, RotateMode mode) {
    Transform* p = &t;
    if (mode == RotateMode::Beyond360)
        return TransformTween<Vec3>(t, [p] { return p->localEulerAngles(); },
                                    [p](const Vec3& v) { p->SetLocalEulerAngles(v); }, euler, duration, false);
    return TransformTween<Quat>(
        t, [p] { return p->localRotation.value(); }, [p](const Quat& q) { p->localRotation = q; },
        Quat::Euler(euler), duration, false);
}

Tween Tween::Scale(Transform& t, Vec3 to, float duration) {
    Transform* p = &t;
    return TransformTween<Vec3>(
        t, [p] { return p->localScale.value(); }, [p](const Vec3& v) { p->localScale = v; }, to, duration,
        false);
}

Tween Tween::Scale(Transform& t, float to, float duration) { return Scale(t, Vec3{to, to, to}, duration); }

Tween Tween::ShakePosition(Transform& t, float duration, Vec3 strength, int vibrato, float randomness,
                           bool snapping, bool fadeOut) {
    auto core = std::make_shared<ShakeTween>();
    core->transform = &t;
    core->strength = strength;
    core->vibrato = vibrato;
    core->randomness = randomness;
    core->snapping = snapping;
    core->fadeOut = fadeOut;
    core->duration = duration;
    // Linear, so the points are passed at an even pace; the fade is already part of their
    // magnitudes.
    core->ease = Ease::Linear;
    return Register(std::move(core)).SetTarget(&t.gameObject());
}

Tween Tween::ShakePosition(Transform& t, float duration, float strength, int vibrato, float randomness,
                           bool snapping, bool fadeOut) {
    return ShakePosition(t, duration, Vec3{strength, strength, strength}, vibrato, randomness, snapping, fadeOut);
}

Tween Tween::PunchScale(Transform& t, Vec3 punch, float duration, int vibrato, float elasticity) {
    auto core = std::make_shared<PunchTween>();
    core->field = &t.localScale;
    core->punch = punch;
    core->vibrato = vibrato;
    core->elasticity = elasticity;
    core->duration = duration;
    // The punch curve has its own decay, so time is passed through unchanged.
    core->ease = Ease::Linear;
    return Register(std::move(core)).SetTarget(&t.gameObject());
}

Tween Tween::PunchPosition(Transform& t, Vec3 punch, float duration, int vibrato, float elasticity) {
    auto core = std::make_shared<PunchTween>();
    core->field = &t.localPosition;
    core->punch = punch;
    core->vibrato = vibrato;
    core->elasticity = elasticity;
    core->duration = duration;
    core->ease = Ease::Linear;
    return Register(std::move(core)).SetTarget(&t.gameObject());
}

int Tween::KillTarget(const Object* target, bool complete) {
    TweenScheduler* s = Scheduler();
    return s ? s->KillTarget(target, complete) : 0;
}

// Goes through the game object because the transform tweens above are registered with it as their
// target, not with the transform.
int Tween::KillTarget(Transform& t, bool complete) { return KillTarget(&t.gameObject(), complete); }

int Tween::KillId(std::string_view id, bool complete) {
    TweenScheduler* s = Scheduler();
    return s ? s->KillId(id, complete) : 0;
}

int Tween::KillAll(bool complete) {
    TweenScheduler* s = Scheduler();
    return s ? s->KillAll(complete) : 0;
}

bool Tween::IsTweening(const Object* target) {
    TweenScheduler* s = Scheduler();
    return s && s->IsTweening(target);
}

bool Tween::IsTweening(Transform& t) { return IsTweening(&t.gameObject()); }

int Tween::ActiveCount() {
    TweenScheduler* s = Scheduler();
    return s ? s->ActiveCount() : 0;
}

Tween& Tween::SetEase(Ease ease) {
    if (auto* c = core()) c->ease = ease;
    return *this;
}

Tween& Tween::SetLoops(int loops, LoopType type) {
    if (auto* c = core()) {
        // Any negative count means endless and is stored as -1; zero is raised to one pass.
        c->loops = loops < 0 ? -1 : std::max(loops, 1);
        c->loopType = type;
    }
    return *this;
}

Tween& Tween::SetDelay(float seconds) {
    // Has no effect once the delay has run out. Negative and NaN delays become 0.
    if (auto* c = core(); c && !c->delayDone) c->delay = seconds > 0 ? seconds : 0;
    return *this;
}

Tween& Tween::SetIgnoreTimeScale(bool ignore) {
    if (auto* c = core()) c->ignoreTimeScale = ignore;
    return *this;
}

Tween& Tween::SetTarget(Object* target) {
    if (auto* c = core()) {
        // The Ref tells whether the object still exists, while the raw key is for matching in
        // KillTarget and conflict checks. For a component, the owning game object is kept as a
        // second key.
        c->target = Ref<Object>(target);
        c->targetKey = target;
        c->hasTarget = target != nullptr;
        auto* comp = dynamic_cast<Component*>(target);
        c->targetOwner = comp ? &comp->gameObject() : nullptr;
    }
    return *this;
}

Tween& Tween::SetId(std::string id) {
    if (auto* c = core()) c->id = std::move(id);
    return *this;
}

// Ignored once the tween has started or its target is gone.
Tween& Tween::From() {
    if (auto* c = core(); c && !c->started && !TweenScheduler::TargetGone(*c)) c->MakeFrom();
    return *this;
}

Tween& Tween::OnStart(std::function<void()> fn) {
    if (auto* c = core()) c->onStart = std::move(fn);
    return *this;
}

Tween& Tween::OnUpdate(std::function<void()> fn) {
    if (auto* c = core()) c->onUpdate = std::move(fn);
    return *this;
}

// Runs between legs only: a tween with 3 loops calls it twice and then OnComplete.
Tween& Tween::OnStepComplete(std::function<void()> fn) {
    if (auto* c = core()) c->onStepComplete = std::move(fn);
    return *this;
}

Tween& Tween::OnComplete(std::function<void()> fn) {
    if (auto* c = core()) c->onComplete = std::move(fn);
    return *this;
}

// Runs on every ending, after OnComplete when the tween finishes and alone when it is killed
// without completing.
Tween& Tween::OnKill(std::function<void()> fn) {
    if (auto* c = core()) c->onKill = std::move(fn);
    return *this;
}

// Completing a tween that has not started calls neither OnStart nor OnUpdate, just OnComplete and
// OnKill.
void Tween::Kill(bool complete) {
    auto* c = core();
    TweenScheduler* s = Scheduler();
    if (!c || !s) return;
    if (complete) s->Complete(*c);
    else s->KillSilently(*c);
}

void Tween::Pause() {
    if (auto* c = core()) c->paused = true;
}

void Tween::Play() {
    if (auto* c = core()) c->paused = false;
}

bool Tween::IsActive() const { return core() != nullptr; }

bool Tween::IsPlaying() const {
    auto* c = core();
    return c && !c->paused;
}

// Time within the current leg, without the delay; it drops back each time a leg is crossed.
float Tween::Elapsed() const {
    auto* c = core();
    return c ? static_cast<float>(c->position) : 0.f;
}

float Tween::Duration() const {
    auto* c = core();
    return c ? static_cast<float>(c->duration) : 0.f;
}

// An endless tween counts in 64 bits, so the result stops at INT32_MAX instead of wrapping.
int Tween::CompletedLoops() const {
    auto* c = core();
    return c ? static_cast<int>(std::min<std::int64_t>(c->completedLoops, INT32_MAX)) : 0;
}

// The view points into the tween's own string, so it must not be kept past a SetId or the tween's
// removal.
std::string_view Tween::Id() const {
    auto* c = core();
    return c ? std::string_view(c->id) : std::string_view();
}

}  // namespace engine
