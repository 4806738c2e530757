/*
 * Advances animation once per frame: state machines and clips that fire events at set times, and
 * particle systems; blend shape weights are only stored here. Enabling an AnimatedComponent puts
 * it in the AnimationSystem's list, and that system's update hook then calls AnimationStep on it.
 * Animator and Animation both move their clock through AdvanceTimeline, which fires the events it
 * passes by way of FireEvents and Dispatch. An event callback may restart, stop or disable the
 * component being stepped, so both keep a generation counter that changes with the play and
 * compare it after callbacks. ParticleSystem keeps its own clock and moves its old particles
 * before it emits new ones.
 */
#include "engine/animation.h"

#include <algorithm>
#include <cmath>
#include <deque>
#include <string>

#include "engine/runtime.h"
#include "engine/tween_callbacks.h"

namespace engine {

namespace {

constexpr double kEventEpsilon = 1e-6;  // frame steps summed in doubles land a hair off exact event times

// Steps every enabled animated component once per frame, after the Update pass.
class AnimationSystem {
public:
    // The hook holds a raw pointer to this object, so the system has to stay at one address for as
    // long as the runtime calls its hooks.
    AnimationSystem() {
        Runtime::Current().AddUpdateHook([this] { Update(); });
    }
    void Add(detail::AnimatedComponent* c) { items_.push_back(c); }
    void Remove(detail::AnimatedComponent* c) {
        auto it = std::find(items_.begin(), items_.end(), c);
        if (it == items_.end()) return;
        // During a pass the slot is only blanked: erasing it would shift the later components down
        // and the loop in Update() would skip one of them this frame. Update() drops the blanks
        // when the pass is over.
        if (iterating_) {
            *it = nullptr;
            dirty_ = true;
        } else {
            items_.erase(it);
        }
    }

private:
    void Update() {
        if (items_.empty()) return;
        const TimeState& ts = Runtime::Current().time();
        iterating_ = true;
        const std::size_t n = items_.size();  // components enabled by a callback start next frame
        // Goes by index because an Add() from a callback may reallocate items_. The slot is read
        // at its turn, so a component removed earlier in the same pass is seen as null.
        for (std::size_t i = 0; i < n; ++i)
            if (detail::AnimatedComponent* c = items_[i]) c->AnimationStep(ts);
        iterating_ = false;
        if (dirty_) {
            dirty_ = false;
            std::erase(items_, nullptr);
        }
    }

    std::vector<detail::AnimatedComponent*> items_;
    bool iterating_ = false;
    bool dirty_ = false;
};

AnimationSystem& System() { return Runtime::Current().Static<AnimationSystem>(); }

// Needs a list already sorted by time and keeps it so. upper_bound puts a new event after those
// with the same time, so equal times fire in the order they were added.
void InsertByTime(std::vector<AnimationEvent>& events, AnimationEvent ev) {
    auto at = std::upper_bound(events.begin(), events.end(), ev.time,
                               [](float t, const AnimationEvent& e) { return t < e.time; });
    events.insert(at, std::move(ev));
}

// Names of the named events being dispatched, one per nesting level, kept between frames: an event's name is
// copied out of its clip (a callback may add events to that very clip) into room that is already there.
thread_local std::deque<std::string> t_dispatchNames;
// Number of named dispatches now running on this thread, which is also the index of the next free
// name slot. Growing a deque at its end leaves references to its elements valid, so an outer
// dispatch can go on using its name while a nested one adds a slot.
thread_local std::size_t t_dispatchDepth = 0;

// Runs one event of `events`, from copies of what it needs: the callback may add events to the same list.
void Dispatch(const std::vector<AnimationEvent>& events, std::size_t i, GameObject& go) {
    const AnimationEvent& ev = events[i];
    // A direct callback wins over a function name when an event has both; an event with neither
    // does nothing.
    if (ev.callback) {
        const std::function<void()> fn = ev.callback;
        fn();
        return;
    }
    if (ev.function.empty()) return;
    if (t_dispatchNames.size() <= t_dispatchDepth) t_dispatchNames.emplace_back();
    std::string& name = t_dispatchNames[t_dispatchDepth];
    name.assign(ev.function);
    const std::any argument = ev.argument;
    // The guard lowers the depth again even when the callback throws; otherwise the slot would
    // stay taken.
    struct Level {
        Level() { ++t_dispatchDepth; }
        ~Level() { --t_dispatchDepth; }
    } level;
    SendNamedCallback(go, name, argument);
}

template <class Valid>
bool FireEvents(const std::vector<AnimationEvent>& events, double from, double to, bool includeStart,
                GameObject& go, const Valid& valid);

// Fires the events in (from, to], or [from, to] when includeStart. False once a callback ended the play.
// Most clips have no events: those cost a test here rather than a call.
template <class Valid>
bool FireWindow(const std::vector<AnimationEvent>& events, double from, double to, bool includeStart,
                GameObject& go, const Valid& valid) {
    return events.empty() || FireEvents(events, from, to, includeStart, go, valid);
}

// Scans by index and rereads size() on each pass, since a callback may insert into this very list
// and move its storage.
template <class Valid>
bool FireEvents(const std::vector<AnimationEvent>& events, double from, double to, bool includeStart,
                GameObject& go, const Valid& valid) {
    for (std::size_t i = 0; i < events.size(); ++i) {
        const double t = events[i].time;
        // The tolerance is added on both sides so that neighbouring windows share no event. With
        // an event at 0.2 and a frame ending at 0.1999995, the event fires now (0.2 is within
        // 0.2000005), and the next window, which starts at 0.1999995, rejects it because 0.2 is
        // not above 0.2000005.
        const bool after = includeStart ? t + kEventEpsilon >= from : t > from + kEventEpsilon;
        if (!after || t > to + kEventEpsilon) continue;
        Dispatch(events, i, go);
        // Asked after each callback, so the remaining events of a play that was just replaced or
        // disabled do not fire.
        if (!valid()) return false;
    }
    return true;
}

struct TimelineResult {
    bool stillPlaying = true;  // false when a callback ended or replaced the play
    bool reachedEnd = false;   // a clip that does not loop got to its end
    // Laps completed in this step; Animator adds them to its loop count.
    int wraps = 0;
};

// Moves `time` on by dt along a clip of `length`, firing the events passed on the way.
template <class Valid>
TimelineResult AdvanceTimeline(const std::vector<AnimationEvent>& events, double& time, bool& fresh, double dt,
                               double length, bool loop, GameObject& go, const Valid& valid) {
    TimelineResult r;
    // `time` and `fresh` refer to the component's own fields. They are written before events fire,
    // never after, so a callback that starts another play does not have its new position
    // overwritten here.
    double from = time;
    double to = time + std::max(0.0, dt);
    // A looping clip of practically no length is handled here as well, because the lap loop below
    // could not use up any time on it. It is held at its end but does not report reachedEnd.
    if (!loop || length <= kEventEpsilon) {
        if (to + kEventEpsilon >= length) {
            to = std::max(0.0, length);
            r.reachedEnd = !loop;
        }
        time = to;
        const bool start = fresh;
        fresh = false;
        r.stillPlaying = FireWindow(events, from, to, start, go, valid);
        return r;
    }
    // Each turn finishes one lap. With length 1, time 0.9 and dt 0.3, `to` is 1.2: events in (0.9,
    // 1] fire, one wrap is counted, `to` becomes 0.2, and the code after the loop fires [0, 0.2].
    // Events at 0 and at the very end therefore both fire when the clip wraps.
    while (to + kEventEpsilon >= length) {
        // Callbacks of the finishing lap see the clock at the end of the clip, not at the frame's
        // final position.
        time = length;
        const bool start = fresh;
        fresh = false;
        if (!FireWindow(events, from, length, start, go, valid)) {
            r.stillPlaying = false;
            return r;
        }
        ++r.wraps;
        fresh = true;  // the next lap includes its start
        from = 0;
        to = std::max(0.0, to - length);
        // Cuts the remainder to less than one lap so that the loop ends soon. The laps skipped
        // this way fire no events and are not counted in wraps.
        if (r.wraps > 1000) to = std::fmod(to, length);  // a huge step over a tiny clip
    }
    time = to;
    const bool start = fresh;
    fresh = false;
    r.stillPlaying = FireWindow(events, from, to, start, go, valid);
    return r;
}

// A negative product, or a NaN one, fails the test and becomes 0, so a negative speed holds a clip
// still instead of running it backwards.
double FrameDelta(const TimeState& ts, bool unscaled, double speed) {
    const double d = (unscaled ? ts.unscaledDeltaTime : ts.deltaTime) * speed;
    return d > 0 ? d : 0;
}

}  // namespace

// ---- AnimatedComponent ----

namespace detail {

// Registers before the subclass hook runs. A component enabled from inside a pass lies beyond the
// count taken by Update() and gets its first step in the next frame.
void AnimatedComponent::OnEnable() {
    System().Add(this);
    Enabled();
}

void AnimatedComponent::OnDisable() {
    System().Remove(this);
    Disabled();
}

}  // namespace detail

// ---- Animator ----

int Animator::StringToHash(std::string_view name) {
    // Characters are read as unsigned bytes, so names outside ASCII hash alike whether or not
    // plain char is signed. The result may be negative; it is compared only for equality.
    std::uint32_t h = 2166136261u;  // FNV-1a
    for (unsigned char c : name) {
        h ^= c;
        h *= 16777619u;
    }
    return static_cast<int>(h);
}

AnimatorState& AnimatorState::AddEvent(float t, std::function<void()> fn) {
    InsertByTime(events, AnimationEvent{t, {}, {}, std::move(fn)});
    return *this;
}

AnimatorState& AnimatorState::AddEvent(float t, std::string function, std::any argument) {
    InsertByTime(events, AnimationEvent{t, std::move(function), std::move(argument), nullptr});
    return *this;
}

AnimatorTransition& AnimatorTransition::When(std::string_view parameter, AnimatorConditionMode mode,
                                             float threshold) {
    conditions.push_back({Animator::StringToHash(parameter), mode, threshold});
    // `changes` points at the owning Animator's change counter. Raising it makes a settled
    // Animator look at its transitions again, so an edit made during play takes effect.
    if (changes) ++*changes;
    return *this;
}

AnimatorTransition& AnimatorTransition::AfterExitTime(float normalizedTime) {
    hasExitTime = true;
    exitTime = normalizedTime;
    if (changes) ++*changes;
    return *this;
}

void Animator::AddParameter(std::string name, AnimatorParameterType type, float f, int i, bool b) {
    const int hash = StringToHash(name);
    // The first definition of a name wins: a repeated call changes neither the type, the value nor
    // the default, even if it asks for another type. This also keeps hashes unique in parameters_,
    // which the lookups rely on.
    for (const auto& p : parameters_)
        if (p.nameHash == hash) return;
    AnimatorParameter p;
    p.name = std::move(name);
    p.nameHash = hash;
    p.type = type;
    // The default is kept beside the live value so that Rebind() can go back to it.
    p.floatValue = p.defaultFloat = f;
    p.intValue = p.defaultInt = i;
    p.boolValue = p.defaultBool = b;
    parameters_.push_back(std::move(p));
    ++changes_;
}

void Animator::AddBool(std::string name, bool defaultValue) {
    AddParameter(std::move(name), AnimatorParameterType::Bool, 0, 0, defaultValue);
}
void Animator::AddFloat(std::string name, float defaultValue) {
    AddParameter(std::move(name), AnimatorParameterType::Float, defaultValue, 0, false);
}
void Animator::AddInt(std::string name, int defaultValue) {
    AddParameter(std::move(name), AnimatorParameterType::Int, 0, defaultValue, false);
}
void Animator::AddTrigger(std::string name) { AddParameter(std::move(name), AnimatorParameterType::Trigger, 0, 0, false); }

AnimatorState& Animator::AddState(std::string name, float length, bool loop) {
    // A state that already exists is returned as it is; the length and loop passed here are then
    // ignored.
    if (int i = StateIndex(name); i >= 0) return states_[static_cast<std::size_t>(i)];
    AnimatorState s;
    s.nameHash = StringToHash(name);
    s.name = std::move(name);
    // A negative or NaN length becomes 0, a state that is finished as soon as it is entered.
    s.length = length > 0 ? length : 0;
    s.loop = loop;
    states_.push_back(std::move(s));
    return states_.back();
}

bool Animator::SetDefaultState(std::string_view name) {
    const int i = StateIndex(name);
    if (i < 0) return false;
    defaultState_ = i;
    return true;
}

AnimatorTransition& Animator::AddTransition(std::string_view from, std::string_view to) {
    const int a = StateIndex(from), b = StateIndex(to);
    // With an unknown state name the caller still gets a transition to chain When() and
    // AfterExitTime() on, but it is a scratch object outside transitions_, so it is not evaluated.
    // It is reset on each such call.
    if (a < 0 || b < 0) {
        detached_ = {};
        return detached_;
    }
    // Starts with no conditions and no exit time, and in that form AnimationStep() passes it over.
    // It becomes live once the caller adds one or the other.
    transitions_.push_back(AnimatorTransition{a, b, {}, false, 1, &changes_});
    ++changes_;
    return transitions_.back();
}

AnimatorTransition& Animator::AddAnyStateTransition(std::string_view to) {
    const int b = StateIndex(to);
    if (b < 0) {
        detached_ = {};
        return detached_;
    }
    // A source of -1 stands for any state.
    transitions_.push_back(AnimatorTransition{-1, b, {}, false, 1, &changes_});
    ++changes_;
    return transitions_.back();
}

AnimatorParameter* Animator::Find(int hash, AnimatorParameterType type) {
    // A parameter found under another type counts as missing, so SetBool() on a float parameter
    // returns false and leaves it alone.
    for (auto& p : parameters_)
        if (p.nameHash == hash) return p.type == type ? &p : nullptr;
    return nullptr;
}

const AnimatorParameter* Animator::Find(int hash, AnimatorParameterType type) const {
    return const_cast<Animator*>(this)->Find(hash, type);
}

// Returns whether the parameter exists, not whether its value changed. Here and in the setters
// below changes_ rises only on a real change, so writing the same value every frame does not cause
// transitions to be evaluated again.
bool Animator::SetBool(int hash, bool value) {
    auto* p = Find(hash, AnimatorParameterType::Bool);
    if (p && p->boolValue != value) {
        p->boolValue = value;
        ++changes_;
    }
    return p != nullptr;
}

bool Animator::GetBool(int hash) const {
    auto* p = Find(hash, AnimatorParameterType::Bool);
    return p && p->boolValue;
}

bool Animator::SetFloat(int hash, float value) {
    auto* p = Find(hash, AnimatorParameterType::Float);
    if (p && !(p->floatValue == value)) {
        p->floatValue = value;
        ++changes_;
    }
    return p != nullptr;
}

float Animator::GetFloat(int hash) const {
    auto* p = Find(hash, AnimatorParameterType::Float);
    return p ? p->floatValue : 0.f;
}

bool Animator::SetInteger(int hash, int value) {
    auto* p = Find(hash, AnimatorParameterType::Int);
    if (p && p->intValue != value) {
        p->intValue = value;
        ++changes_;
    }
    return p != nullptr;
}

int Animator::GetInteger(int hash) const {
    auto* p = Find(hash, AnimatorParameterType::Int);
    return p ? p->intValue : 0;
}

// A trigger stays set until a transition that names it is taken, or until ResetTrigger() or
// Rebind(). Setting it twice before then counts once.
bool Animator::SetTrigger(int hash) {
    auto* p = Find(hash, AnimatorParameterType::Trigger);
    if (p && !p->boolValue) {
        p->boolValue = true;
        ++changes_;
    }
    return p != nullptr;
}

bool Animator::ResetTrigger(int hash) {
    auto* p = Find(hash, AnimatorParameterType::Trigger);
    if (p && p->boolValue) {
        p->boolValue = false;
        ++changes_;
    }
    return p != nullptr;
}

bool Animator::IsTriggerSet(int hash) const {
    auto* p = Find(hash, AnimatorParameterType::Trigger);
    return p && p->boolValue;
}

// A disabled or inactive Animator reports no parameters here or in parameterCount(), which also
// makes GetParameter() return null. The getters and setters by hash work regardless.
bool Animator::HasParameter(int hash) const {
    if (!isActiveAndEnabled()) return false;
    return std::any_of(parameters_.begin(), parameters_.end(), [hash](const auto& p) { return p.nameHash == hash; });
}

int Animator::parameterCount() const { return isActiveAndEnabled() ? static_cast<int>(parameters_.size()) : 0; }

const AnimatorParameter* Animator::GetParameter(int index) const {
    if (index < 0 || index >= parameterCount()) return nullptr;
    return &parameters_[static_cast<std::size_t>(index)];
}

// Resets values and playback but keeps states, transitions and parameters. With current_ at -1 the
// next step enters the default state, and the new generation stops the remaining events if this is
// called from a callback.
void Animator::Rebind() {
    ++changes_;
    for (auto& p : parameters_) {
        p.floatValue = p.defaultFloat;
        p.intValue = p.defaultInt;
        p.boolValue = p.defaultBool;
    }
    current_ = -1;
    stateTime_ = 0;
    stateLoops_ = 0;
    freshState_ = true;
    ++generation_;
}

int Animator::StateIndex(std::string_view name) const {
    for (std::size_t i = 0; i < states_.size(); ++i)
        if (states_[i].name == name) return static_cast<int>(i);
    return -1;
}

int Animator::StateIndexByHash(int hash) const {
    for (std::size_t i = 0; i < states_.size(); ++i)
        if (states_[i].nameHash == hash) return static_cast<int>(i);
    return -1;
}

// Needs a valid state index. Entering the state that is already current restarts it, and the new
// generation tells a step in progress that its play is over.
void Animator::Enter(int state, float normalizedTime) {
    current_ = state;
    const AnimatorState& s = states_[static_cast<std::size_t>(state)];
    double t = std::max(0.f, normalizedTime) * double(s.length);
    // A looping state splits the start into position and laps: with length 2 and normalizedTime
    // 2.25, t is 4.5, the position is 0.5 and the loop count 2, which reads back as 2.25. A state
    // that does not loop is clamped to its end.
    if (s.loop && s.length > 0) t = std::fmod(t, double(s.length));
    else t = std::min(t, double(s.length));
    stateTime_ = t;
    stateLoops_ = s.loop && s.length > 0 ? std::floor(std::max(0.f, normalizedTime)) : 0;
    // Events lying exactly at the entry position belong to the first window.
    freshState_ = true;
    ++generation_;
}

bool Animator::Play(std::string_view stateName, float normalizedTime) {
    const int i = StateIndex(stateName);
    if (i < 0) return false;
    Enter(i, normalizedTime);
    return true;
}

bool Animator::Play(int stateHash, float normalizedTime) {
    const int i = StateIndexByHash(stateHash);
    if (i < 0) return false;
    Enter(i, normalizedTime);
    return true;
}

std::string_view Animator::CurrentStateName() const {
    const int i = EffectiveState();
    return i >= 0 ? std::string_view(states_[static_cast<std::size_t>(i)].name) : std::string_view();
}

int Animator::CurrentStateHash() const {
    const int i = EffectiveState();
    return i >= 0 ? states_[static_cast<std::size_t>(i)].nameHash : 0;
}

float Animator::CurrentStateTime() const { return current_ >= 0 ? static_cast<float>(stateTime_) : 0.f; }

float Animator::CurrentStateNormalizedTime() const {
    if (current_ < 0) return 0.f;
    const AnimatorState& s = states_[static_cast<std::size_t>(current_)];
    // A state without length counts as complete, so an exit time of up to 1 is met at once.
    if (s.length <= 0) return 1.f;
    return static_cast<float>(stateLoops_ + stateTime_ / s.length);
}

// All conditions must hold. With none the answer is true, which is what a transition with only an
// exit time needs.
bool Animator::ConditionsHold(const AnimatorTransition& t) const {
    for (const AnimatorCondition& c : t.conditions) {
        const AnimatorParameter* p = nullptr;
        // The slot remembers where the parameter was found last time. It is trusted only if it is
        // in range and the hash there still matches; otherwise the search below finds it and
        // stores the new index.
        if (c.slot >= 0 && static_cast<std::size_t>(c.slot) < parameters_.size() &&
            parameters_[static_cast<std::size_t>(c.slot)].nameHash == c.parameter) {
            p = &parameters_[static_cast<std::size_t>(c.slot)];
        } else {
            for (std::size_t i = 0; i < parameters_.size(); ++i)
                if (parameters_[i].nameHash == c.parameter) {
                    p = &parameters_[i];
                    c.slot = static_cast<int>(i);
                }
        }
        // A condition on a parameter that was not added blocks its transition.
        if (!p) return false;
        switch (p->type) {
            case AnimatorParameterType::Bool:
            case AnimatorParameterType::Trigger:
                if (c.mode == AnimatorConditionMode::If && !p->boolValue) return false;
                if (c.mode == AnimatorConditionMode::IfNot && p->boolValue) return false;
                // A mode that does not suit the parameter's type fails the condition rather than
                // being ignored.
                if (c.mode != AnimatorConditionMode::If && c.mode != AnimatorConditionMode::IfNot) return false;
                break;
            case AnimatorParameterType::Float:
                if (c.mode == AnimatorConditionMode::Greater && !(p->floatValue > c.threshold)) return false;
                if (c.mode == AnimatorConditionMode::Less && !(p->floatValue < c.threshold)) return false;
                if (c.mode != AnimatorConditionMode::Greater && c.mode != AnimatorConditionMode::Less) return false;
                break;
            case AnimatorParameterType::Int: {
                const float v = static_cast<float>(p->intValue);
                switch (c.mode) {
                    case AnimatorConditionMode::Greater: if (!(v > c.threshold)) return false; break;
                    case AnimatorConditionMode::Less: if (!(v < c.threshold)) return false; break;
                    case AnimatorConditionMode::Equals: if (v != c.threshold) return false; break;
                    case AnimatorConditionMode::NotEqual: if (v == c.threshold) return false; break;
                    default: return false;
                }
                break;
            }
        }
    }
    return true;
}

// Takes at most one transition, then advances the state that is current afterwards by the whole
// frame, so a state entered here already moves in the same step.
void Animator::AnimationStep(const TimeState& ts) {
    if (!isActiveAndEnabled() || states_.empty()) return;
    if (current_ < 0) Enter(defaultState_, 0);

    // The scan is skipped while its result cannot differ: the last one fired nothing, no
    // transition it could take waits for time, and neither the parameters or transitions
    // (changes_) nor the play (generation_) have changed since.
    if (!settled_ || settledChanges_ != changes_ || settledGeneration_ != generation_) {
        bool waitsForTime = false;
        bool fired = false;
        for (const AnimatorTransition& t : transitions_) {
            if (t.from != -1 && t.from != current_) continue;
            // Without this an any-state transition whose conditions stay true would restart its
            // own target every frame.
            if (t.from == -1 && t.to == current_) continue;
            if (t.conditions.empty() && !t.hasExitTime) continue;
            // Noted before the exit time is tested, so a transition that is not yet due keeps the
            // scan running in later frames.
            waitsForTime = waitsForTime || t.hasExitTime;
            // Normalized time includes finished laps. With exitTime 0.75 a 2-second state may
            // leave from 1.5 seconds on, and if it loops it may still leave in later laps.
            if (t.hasExitTime && CurrentStateNormalizedTime() + float(kEventEpsilon) < t.exitTime) continue;
            if (!ConditionsHold(t)) continue;
            // Only the transition that is taken uses up triggers. Find() with the Trigger type
            // returns null for other parameters, so bools and numbers keep their values.
            for (const AnimatorCondition& c : t.conditions)
                if (auto* p = Find(c.parameter, AnimatorParameterType::Trigger)) p->boolValue = false;
            ++changes_;
            Enter(t.to, 0);
            fired = true;
            // Transitions are tried in the order they were added, and the first that holds wins.
            break;
        }
        // After a transition fired the next frame must scan again, because other transitions lead
        // out of the new state.
        settled_ = !fired && !waitsForTime;
        settledChanges_ = changes_;
        settledGeneration_ = generation_;
    }

    AnimatorState& s = states_[static_cast<std::size_t>(current_)];
    const std::uint64_t gen = generation_;
    auto valid = [this, gen] { return generation_ == gen && !IsDestroying() && isActiveAndEnabled(); };
    // The two speeds multiply: an Animator at 2 with a state at 0.5 plays at the normal rate.
    TimelineResult r = AdvanceTimeline(s.events, stateTime_, freshState_, FrameDelta(ts, ignoreTimeScale, speed * s.speed),
                                       s.length, s.loop, gameObject(), valid);
    // If a callback entered another state, stateLoops_ already belongs to that one and these laps
    // must not be added to it.
    if (generation_ == gen) stateLoops_ += r.wraps;
}

// Restarts only after the object itself was inactive; switching just the component off and on goes
// on from where it was. Disabled() tells the two cases apart by whether the object is still active
// in the hierarchy.
void Animator::Enabled() {
    if (!restartOnEnable_) return;
    restartOnEnable_ = false;
    current_ = -1;  // the default state again, from its start
    stateTime_ = 0;
    freshState_ = true;
    ++generation_;
}

void Animator::Disabled() { restartOnEnable_ = !gameObject().activeInHierarchy(); }

// ---- Animation ----

AnimationClip& AnimationClip::AddEvent(float t, std::function<void()> fn) {
    InsertByTime(events, AnimationEvent{t, {}, {}, std::move(fn)});
    return *this;
}

AnimationClip& AnimationClip::AddEvent(float t, std::string function, std::any argument) {
    InsertByTime(events, AnimationEvent{t, std::move(function), std::move(argument), nullptr});
    return *this;
}

Animation::Animation(std::vector<AnimationClip> clips, bool autoPlay) : playAutomatically(autoPlay) {
    for (auto& c : clips) {
        // Of several clips with one name the first is kept and the others are dropped.
        if (Index(c.name) >= 0) continue;
        if (c.length < 0) c.length = 0;
        // Clips passed in whole may carry events in any order, while InsertByTime() needs them
        // sorted. Events with equal times have no guaranteed order after this sort.
        std::sort(c.events.begin(), c.events.end(),
                  [](const AnimationEvent& a, const AnimationEvent& b) { return a.time < b.time; });
        clips_.push_back(std::move(c));
    }
}

AnimationClip& Animation::AddClip(std::string name, float length, WrapMode wrapMode) {
    if (int i = Index(name); i >= 0) return clips_[static_cast<std::size_t>(i)];
    clips_.push_back(AnimationClip{std::move(name), length > 0 ? length : 0, wrapMode, {}});
    AnimationClip& c = clips_.back();
    // Catches up on an automatic play that found no clips when the component was enabled. Play()
    // only resets the clock, and events fire in a later step, so those the caller adds through the
    // returned clip are still in time.
    if (autoPlayPending_ && playAutomatically && isActiveAndEnabled()) Play();
    return c;
}

int Animation::Index(std::string_view name) const {
    for (std::size_t i = 0; i < clips_.size(); ++i)
        if (clips_[i].name == name) return static_cast<int>(i);
    return -1;
}

AnimationClip* Animation::GetClip(std::string_view name) {
    const int i = Index(name);
    return i >= 0 ? &clips_[static_cast<std::size_t>(i)] : nullptr;
}

const AnimationClip* Animation::GetClip(std::string_view name) const {
    const int i = Index(name);
    return i >= 0 ? &clips_[static_cast<std::size_t>(i)] : nullptr;
}

bool Animation::SetDefaultClip(std::string_view name) {
    const int i = Index(name);
    if (i < 0) return false;
    default_ = i;
    return true;
}

std::string_view Animation::defaultClip() const {
    return clips_.empty() ? std::string_view() : std::string_view(clips_[static_cast<std::size_t>(default_)].name);
}

float Animation::ClipLength(std::string_view name) const {
    const AnimationClip* c = GetClip(name);
    return c ? c->length : 0.f;
}

bool Animation::Play() {
    if (clips_.empty()) return false;
    return Play(clips_[static_cast<std::size_t>(default_)].name);
}

// Starts from the beginning even if this clip is already running. An unknown name leaves the
// present play as it is.
bool Animation::Play(std::string_view name) {
    const int i = Index(name);
    if (i < 0) return false;
    current_ = i;
    time_ = 0;
    playing_ = true;
    fresh_ = true;
    // Any successful play settles the pending automatic one, so a later AddClip() does not restart
    // things.
    autoPlayPending_ = false;
    ++generation_;
    return true;
}

// current_ is kept, so CurrentClip() still names the stopped clip. The new generation keeps the
// rest of a step's events from firing when a callback calls this.
void Animation::Stop() {
    playing_ = false;
    time_ = 0;
    ++generation_;
}

void Animation::Stop(std::string_view name) {
    if (current_ >= 0 && clips_[static_cast<std::size_t>(current_)].name == name) Stop();
}

bool Animation::IsPlaying(std::string_view name) const {
    return playing_ && current_ >= 0 && clips_[static_cast<std::size_t>(current_)].name == name;
}

std::string_view Animation::CurrentClip() const {
    return current_ >= 0 ? std::string_view(clips_[static_cast<std::size_t>(current_)].name) : std::string_view();
}

void Animation::Enabled() {
    if (!playAutomatically) return;
    if (!Play()) autoPlayPending_ = true;
}

void Animation::AnimationStep(const TimeState& ts) {
    if (!playing_ || !isActiveAndEnabled() || current_ < 0) return;
    AnimationClip& c = clips_[static_cast<std::size_t>(current_)];
    const std::uint64_t gen = generation_;
    auto valid = [this, gen] { return generation_ == gen && !IsDestroying() && isActiveAndEnabled(); };
    TimelineResult r = AdvanceTimeline(c.events, time_, fresh_, FrameDelta(ts, ignoreTimeScale, speed), c.length,
                                       c.wrapMode == WrapMode::Loop, gameObject(), valid);
    // A callback that started or stopped a play has already set playing_, and the old clip's
    // result must not overwrite it.
    if (generation_ != gen) return;
    // Only WrapMode::Once ends by itself. Another mode that does not loop stays at the end and
    // still counts as playing.
    if (r.reachedEnd && c.wrapMode == WrapMode::Once) playing_ = false;
}

// ---- BlendShapes ----

BlendShapes::BlendShapes(std::vector<std::string> names) : names_(std::move(names)), weights_(names_.size(), 0.f) {}

// names_ and weights_ are parallel and must grow together. Names are not checked for duplicates;
// looking one up finds the first.
int BlendShapes::AddBlendShape(std::string name) {
    names_.push_back(std::move(name));
    weights_.push_back(0.f);
    return static_cast<int>(names_.size()) - 1;
}

int BlendShapes::GetBlendShapeIndex(std::string_view name) const {
    for (std::size_t i = 0; i < names_.size(); ++i)
        if (names_[i] == name) return static_cast<int>(i);
    return -1;
}

std::string_view BlendShapes::GetBlendShapeName(int index) const {
    if (index < 0 || index >= blendShapeCount()) return {};
    return names_[static_cast<std::size_t>(index)];
}

// Refuses NaN and infinities but does not clamp, so any finite weight is stored as given.
bool BlendShapes::SetBlendShapeWeight(int index, float weight) {
    if (index < 0 || index >= blendShapeCount() || !std::isfinite(weight)) return false;
    weights_[static_cast<std::size_t>(index)] = weight;
    return true;
}

float BlendShapes::GetBlendShapeWeight(int index) const {
    if (index < 0 || index >= blendShapeCount()) return 0.f;
    return weights_[static_cast<std::size_t>(index)];
}

// ---- ParticleSystem ----

namespace {

// Seeds for the systems' own streams: taken from a copy of the game's stream, so particles follow the run's
// seed while the game's own draws stay exactly as they would be without them.
struct ParticleSeeds {
    ParticleSeeds() {
        Random copy = Runtime::Current().random();
        random.Seed(copy.Next() ^ 0x9e3779b97f4a7c15ull);
    }
    Random random;
};

Color Tint(Color a, Color b) { return {a.r * b.r, a.g * b.g, a.b * b.b, a.a * b.a}; }

// The spread is a fraction of the base: base 5 with spread 0.2 gives 4 to 6. A spread above 1 can
// turn the sign, which is why Spawn() clamps life and size. With no spread no random number is
// drawn.
float Spread(Random& r, float base, float spread) {
    return spread > 0 ? base * (1.f + r.Range(-spread, spread)) : base;
}

}  // namespace

void ParticleSystem::Play() {
    // While playing this only lifts a pause; it does not reset the clock or turn emission back on.
    if (playing_) {
        paused_ = false;
        return;
    }
    Reserve();
    // Seeded once, unless Seed() was called before. Later plays go on in the same random stream
    // instead of repeating the first.
    if (!seeded_) Seed(Runtime::Current().Static<ParticleSeeds>().random.Next());
    Clear();
    playing_ = true;
    paused_ = false;
    emitting_ = true;
    time_ = 0;
    clock_ = 0;
    emitCarry_ = 0;
    // Earliest clock time at which the play may end: duration 2 with lifetime 1.5 gives 3.5.
    // Particles that live longer through lifetimeSpread still finish, since the step also waits
    // for the list to be empty.
    stopAt_ = double(std::max(0.f, duration)) + double(std::max(0.f, startLifetime));
    // Keeps the first step from drawing a trail from where the object stood in an earlier play.
    hasLastOrigin_ = false;
    ++plays_;
}

void ParticleSystem::Stop() {
    playing_ = false;
    paused_ = false;
    emitting_ = false;
    time_ = 0;
    Clear();
}

// Unlike Stop(), lets the living particles finish. With stopAt_ set to now, the play ends in the
// step that finds none left.
void ParticleSystem::StopEmitting() {
    if (!playing_ || !emitting_) return;
    emitting_ = false;
    stopAt_ = clock_;
}

void ParticleSystem::Pause() {
    if (playing_) paused_ = true;
}

void ParticleSystem::Emit(int count) {
    if (count <= 0) return;
    // Comes before Spawn() because Play() clears the particles. It also starts the system's
    // regular emission.
    if (!playing_) Play();
    const Vec3 origin = transform().position();
    Spawn(count, origin, origin, 0);
}

void ParticleSystem::Seed(std::uint64_t seed) {
    random_.Seed(seed);
    seeded_ = true;
}

void ParticleSystem::Enabled() {
    if (playOnAwake) Play();
}

void ParticleSystem::Disabled() { Stop(); }

void ParticleSystem::Reserve() {
    const auto n = static_cast<std::size_t>(std::max(0, maxParticles));
    if (motion_.capacity() < n) motion_.reserve(n);
    if (drawn_.capacity() < n) drawn_.reserve(n);
}

// Entry i of motion_ and of drawn_ describe the same particle, so the two are always changed
// together. Clearing keeps the room made by Reserve().
void ParticleSystem::Clear() {
    motion_.clear();
    drawn_.clear();
}

Vec3 ParticleSystem::DrawDirection() {
    Vec3 axis = direction.Normalized();
    // A zero direction has no axis to spread around, so up is used.
    if (axis == Vec3{}) axis = Vec3::Up();
    const float spread = std::clamp(spreadAngle, 0.f, 180.f) * Quat::kDegToRad;
    // Uniform over the cap of the sphere around the axis.
    const float cosTheta = random_.Range(std::cos(spread), 1.f);
    // The cosine, not the angle, is drawn evenly, which gives equal areas of the cap equal
    // chances. The max() keeps a rounding error from putting a negative number under the root.
    const float sinTheta = std::sqrt(std::max(0.f, 1.f - cosTheta * cosTheta));
    const float phi = random_.Range(0.f, 6.2831853f);
    // Crossing a nearly vertical axis with up would give a vector close to zero, so right is used
    // there. u, v and the axis then stand at right angles to each other.
    const Vec3 helper = std::abs(axis.y) < 0.9f ? Vec3::Up() : Vec3::Right();
    const Vec3 u = Vec3::Cross(axis, helper).Normalized();
    const Vec3 v = Vec3::Cross(axis, u);
    return axis * cosTheta + (u * std::cos(phi) + v * std::sin(phi)) * sinTheta;
}

// `from` and `to` are where the object was at the start and end of the emitting time; particles are spread
// along that path and aged by the part of the frame they already lived, so a fast emitter leaves an even
// trail rather than clumps.
void ParticleSystem::Spawn(int count, Vec3 from, Vec3 to, float frameSeconds) {
    const Vec3 origin = to;  // the end of the emitting time is now
    for (int i = 0; i < count && motion_.size() < static_cast<std::size_t>(std::max(0, maxParticles)); ++i) {
        // Places particles in the middle of equal parts of the path: four get 0.125, 0.375, 0.625
        // and 0.875. A single one is born at the end, with no age.
        const float along = count > 1 ? (static_cast<float>(i) + 0.5f) / static_cast<float>(count) : 1.f;
        Motion m;
        Vec3 at = Vec3::Lerp(from, to, along);
        at += Vec3{random_.Range(-emitBox.x, emitBox.x), random_.Range(-emitBox.y, emitBox.y),
                   random_.Range(-emitBox.z, emitBox.z)};
        m.velocity = DrawDirection() * Spread(random_, startSpeed, speedSpread);
        // The lower bound keeps life above zero, since Shade() divides by it.
        m.life = std::max(1e-3f, Spread(random_, startLifetime, lifetimeSpread));
        m.sizeScale = std::max(0.f, Spread(random_, 1.f, sizeSpread));
        m.angularSpeed = angularSpeed;
        if (angularSpeedSpread > 0) m.angularSpeed += random_.Range(-angularSpeedSpread, angularSpeedSpread);
        if (!palette.empty())
            m.tint = palette[static_cast<std::size_t>(random_.Range(0, static_cast<int>(palette.size())))];
        Particle p;
        p.rotation = startRotationSpread > 0 ? random_.Range(-startRotationSpread, startRotationSpread) : 0.f;
        // The nearer the path's start, the older: with a 0.1 second frame, a particle at 0.125 has
        // already lived 0.0875 seconds.
        const float lived = frameSeconds * (1.f - along);
        m.age = lived;
        at += m.velocity * lived;
        // Outside world space the offset is relative to the object, and Shade() adds the object's
        // position each frame, so the particles travel with it.
        m.offset = worldSpace ? at : at - origin;
        motion_.push_back(m);
        drawn_.push_back(p);
        Shade(motion_.size() - 1, origin);
    }
}

// Works out position, size and colour from the motion entry alone. Rotation is not touched here;
// Simulate() adds it up step by step. Both lists must already hold entry i.
void ParticleSystem::Shade(std::size_t i, Vec3 origin) {
    const Motion& m = motion_[i];
    Particle& p = drawn_[i];
    const float t = Clamp01(m.age / m.life);
    p.position = worldSpace ? m.offset : origin + m.offset;
    p.size = Lerp(startSize, endSize, t) * m.sizeScale;
    p.color = Tint(m.tint, Color::Lerp(startColor, endColor, t));
}

void ParticleSystem::Simulate(float dt, Vec3 origin) {
    // Share of the velocity that survives the step: drag 0.5 over 0.1 seconds keeps 0.95. The
    // floor at 0 makes a long step halt a particle rather than reverse it.
    const float keep = drag > 0 ? std::max(0.f, 1.f - drag * dt) : 1.f;
    std::size_t out = 0;
    // In place: survivors move down over the dead, whose entries are left behind.
    for (std::size_t i = 0; i < motion_.size(); ++i) {
        Motion& m = motion_[i];
        m.age += dt;
        if (m.age >= m.life) continue;
        m.velocity += gravity * dt;
        m.velocity = m.velocity * keep;
        m.offset += m.velocity * dt;
        drawn_[i].rotation += m.angularSpeed * dt;
        // Until the first death both indices agree and nothing is copied. If the second of three
        // dies, the third moves to index 1 and the lists are cut to two.
        if (out != i) {
            motion_[out] = m;
            drawn_[out] = drawn_[i];
        }
        Shade(out, origin);
        ++out;
    }
    motion_.resize(out);
    drawn_.resize(out);
}

void ParticleSystem::AnimationStep(const TimeState& ts) {
    if (!isPlaying() || !isActiveAndEnabled()) return;
    const double dt = FrameDelta(ts, ignoreTimeScale, 1.0);
    const Vec3 origin = transform().position();
    const Vec3 from = hasLastOrigin_ ? lastOrigin_ : origin;
    lastOrigin_ = origin;
    hasLastOrigin_ = true;
    // Must precede the spawning below: new particles are already aged to the end of this frame and
    // would otherwise move twice.
    Simulate(static_cast<float>(dt), origin);
    clock_ += dt;
    if (!emitting_) {
        if (!looping) time_ = clock_;
    } else {
        const double cycle = std::max(0.0, double(duration));
        double start = time_;
        double left = dt;
        // One pass per emission cycle the frame touches; bursts fire at [start, end) of each.
        for (int guard = 0; guard < 64; ++guard) {
            const double end = std::min(start + left, cycle);
            const double span = std::max(0.0, end - start);
            // The fraction is carried over, so low rates come out right: 30 a second at 1/60
            // second frames owes half a particle a frame and emits one every second frame.
            emitCarry_ += double(std::max(0.f, emissionRate)) * span;
            const auto owed = static_cast<int>(emitCarry_);
            emitCarry_ -= owed;
            int burst = 0;
            const double last = end + (end >= cycle ? 2 * kEventEpsilon : 0);  // a burst at the very end fires
            // A burst exactly at the end of a frame is left to the next one, which starts there.
            // At the end of the cycle no such frame follows, so `last` is widened to let it fire
            // now.
            for (const ParticleBurst& b : bursts)
                if (b.time + kEventEpsilon >= start && b.time + kEventEpsilon < last) burst += std::max(0, b.count);
            // A burst appears all at once at the object's present position, while the steady
            // stream is spread along the path covered in this frame.
            if (burst > 0) Spawn(burst, origin, origin, 0);
            if (owed > 0) Spawn(owed, from, origin, static_cast<float>(dt));
            left -= span;
            if (end + kEventEpsilon < cycle) {
                start = end;
                break;
            }
            // A single run, or a cycle of practically no length, stops emitting after this pass.
            // Bursts at time 0 have fired by then, so a system with zero duration still shows
            // them.
            if (!looping || cycle <= kEventEpsilon) {
                emitting_ = false;
                start = end;
                break;
            }
            start = 0;
            // When the frame ends together with the cycle, the next cycle's bursts at 0 wait for
            // the next frame.
            if (left <= kEventEpsilon) break;
        }
        // For a looping system this is the place within the cycle, otherwise the time since
        // Play().
        time_ = looping ? start : clock_;
    }
    // An empty list alone does not end the play, because stopAt_ may lie later than the last
    // death.
    if (!emitting_ && motion_.empty() && clock_ + kEventEpsilon >= stopAt_) Stop();
}

}  // namespace engine
