#pragma once
#include <any>
#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/object.h"

namespace engine {

struct TimeState;

// Something that happens at a time inside a clip or state: `callback` if set, otherwise `function` is called
// by name on the object's NamedCallbacks with `argument`.
struct AnimationEvent {
    float time = 0;  // seconds from the start of the clip
    std::string function;
    std::any argument;
    std::function<void()> callback;
};

namespace detail {

// Components that advance with the frame loop: stepped once per frame after the Update pass, while enabled.
class AnimatedComponent : public Component {
public:
    void OnEnable() final;
    void OnDisable() final;
    virtual void AnimationStep(const TimeState& ts) = 0;

protected:
    virtual void Enabled() {}
    virtual void Disabled() {}
};

}  // namespace detail

// ---- Animator: a state machine driven by named parameters ----

enum class AnimatorParameterType : std::uint8_t { Float, Int, Bool, Trigger };
enum class AnimatorConditionMode : std::uint8_t { If, IfNot, Greater, Less, Equals, NotEqual };

struct AnimatorParameter {
    std::string name;
    int nameHash = 0;
    AnimatorParameterType type = AnimatorParameterType::Bool;
    float floatValue = 0, defaultFloat = 0;
    int intValue = 0, defaultInt = 0;
    bool boolValue = false, defaultBool = false;  // triggers: set until a transition uses them
};

struct AnimatorCondition {
    int parameter = 0;  // name hash
    AnimatorConditionMode mode = AnimatorConditionMode::If;
    float threshold = 0;
};

struct AnimatorState {
    std::string name;
    int nameHash = 0;
    float length = 1;  // seconds of the state's clip
    bool loop = true;
    float speed = 1;
    std::vector<AnimationEvent> events;

    AnimatorState& AddEvent(float time, std::function<void()> callback);
    AnimatorState& AddEvent(float time, std::string function, std::any argument = {});
};

struct AnimatorTransition {
    int from = -1;  // state index; -1: from any state
    int to = 0;
    std::vector<AnimatorCondition> conditions;
    bool hasExitTime = false;
    float exitTime = 1;  // normalized time of the source state

    // If: a bool is true or a trigger is set. Greater/Less: a float or int. Equals/NotEqual: an int.
    AnimatorTransition& When(std::string_view parameter, AnimatorConditionMode mode, float threshold = 0);
    AnimatorTransition& If(std::string_view parameter) { return When(parameter, AnimatorConditionMode::If); }
    AnimatorTransition& IfNot(std::string_view parameter) { return When(parameter, AnimatorConditionMode::IfNot); }
    // Waits until the source state has played this far (1 = once through).
    AnimatorTransition& AfterExitTime(float normalizedTime = 1);
};

// Parameters are addressed by name hash (StringToHash) or by name. Setting a parameter the animator does
// not have, or of another type, does nothing and returns false. Values are kept while the animator is
// disabled, but HasParameter reports false then, as the parameter list of a stopped animator is empty.
// Transitions are checked once per frame in the order added (any-state ones too); the first whose
// conditions hold fires and consumes the triggers it tested. A transition needs a condition or an exit time.
// Disabling the component freezes the state; deactivating the object restarts the default state when it
// comes back.
class Animator : public detail::AnimatedComponent {
public:
    static int StringToHash(std::string_view name);

    // ---- configuration ----
    void AddBool(std::string name, bool defaultValue = false);
    void AddFloat(std::string name, float defaultValue = 0);
    void AddInt(std::string name, int defaultValue = 0);
    void AddTrigger(std::string name);
    // The first state added is the default state. References stay valid as more are added.
    AnimatorState& AddState(std::string name, float length = 1, bool loop = true);
    bool SetDefaultState(std::string_view name);
    // An unknown state name gives a detached transition that never fires.
    AnimatorTransition& AddTransition(std::string_view from, std::string_view to);
    AnimatorTransition& AddAnyStateTransition(std::string_view to);

    // ---- parameters ----
    bool SetBool(int hash, bool value);
    bool SetBool(std::string_view name, bool value) { return SetBool(StringToHash(name), value); }
    bool GetBool(int hash) const;
    bool GetBool(std::string_view name) const { return GetBool(StringToHash(name)); }
    bool SetFloat(int hash, float value);
    bool SetFloat(std::string_view name, float value) { return SetFloat(StringToHash(name), value); }
    float GetFloat(int hash) const;
    float GetFloat(std::string_view name) const { return GetFloat(StringToHash(name)); }
    bool SetInteger(int hash, int value);
    bool SetInteger(std::string_view name, int value) { return SetInteger(StringToHash(name), value); }
    int GetInteger(int hash) const;
    int GetInteger(std::string_view name) const { return GetInteger(StringToHash(name)); }
    bool SetTrigger(int hash);
    bool SetTrigger(std::string_view name) { return SetTrigger(StringToHash(name)); }
    bool ResetTrigger(int hash);
    bool ResetTrigger(std::string_view name) { return ResetTrigger(StringToHash(name)); }
    bool IsTriggerSet(int hash) const;
    // False while the component is disabled or its object inactive.
    bool HasParameter(int hash) const;
    bool HasParameter(std::string_view name) const { return HasParameter(StringToHash(name)); }
    // Empty while disabled or inactive, like HasParameter.
    int parameterCount() const;
    const AnimatorParameter* GetParameter(int index) const;
    // Parameters back to their defaults, triggers cleared, the default state from its start.
    void Rebind();

    // ---- states ----
    // Jumps to the state at once; false for an unknown state.
    bool Play(std::string_view stateName, float normalizedTime = 0);
    bool Play(int stateHash, float normalizedTime = 0);
    std::string_view CurrentStateName() const;
    int CurrentStateHash() const;
    bool IsInState(std::string_view stateName) const { return CurrentStateName() == stateName; }
    float CurrentStateTime() const;            // seconds in the current state
    float CurrentStateNormalizedTime() const;  // 1 per full play of the state
    const std::deque<AnimatorState>& states() const { return states_; }

    float speed = 1;
    bool ignoreTimeScale = false;

    void AnimationStep(const TimeState& ts) override;

private:
    void Enabled() override;
    void Disabled() override;
    AnimatorParameter* Find(int hash, AnimatorParameterType type);
    const AnimatorParameter* Find(int hash, AnimatorParameterType type) const;
    int StateIndex(std::string_view name) const;
    int StateIndexByHash(int hash) const;
    int EffectiveState() const { return current_ >= 0 ? current_ : (states_.empty() ? -1 : defaultState_); }
    void Enter(int state, float normalizedTime);
    bool ConditionsHold(const AnimatorTransition& t) const;
    void AddParameter(std::string name, AnimatorParameterType type, float f, int i, bool b);

    std::vector<AnimatorParameter> parameters_;
    std::deque<AnimatorState> states_;
    std::deque<AnimatorTransition> transitions_;
    AnimatorTransition detached_;
    int defaultState_ = 0;
    int current_ = -1;  // not entered yet
    double stateTime_ = 0;
    double stateLoops_ = 0;  // full plays of a looping state so far
    bool freshState_ = true;  // events at the state's start time still due
    std::uint64_t generation_ = 0;
    bool restartOnEnable_ = false;
};

// ---- Animation: plays named clips ----

enum class WrapMode : std::uint8_t { Once, Loop, ClampForever };

struct AnimationClip {
    std::string name;
    float length = 1;
    WrapMode wrapMode = WrapMode::Once;
    std::vector<AnimationEvent> events;

    AnimationClip& AddEvent(float time, std::function<void()> callback);
    AnimationClip& AddEvent(float time, std::string function, std::any argument = {});
};

// One clip plays at a time. Events fire once each as play time passes them (again on every loop). A Once clip
// stops at its end; ClampForever keeps playing at its end; Loop wraps. Disabling the component freezes the
// clip. With playAutomatically the default clip starts whenever the component becomes enabled.
class Animation : public detail::AnimatedComponent {
public:
    Animation() = default;
    explicit Animation(std::vector<AnimationClip> clips, bool autoPlay = true);

    // The first clip added becomes the default. References stay valid as more are added.
    AnimationClip& AddClip(std::string name, float length, WrapMode wrapMode = WrapMode::Once);
    AnimationClip* GetClip(std::string_view name);
    const AnimationClip* GetClip(std::string_view name) const;
    bool SetDefaultClip(std::string_view name);
    std::string_view defaultClip() const;
    std::size_t clipCount() const { return clips_.size(); }
    // Seconds, 0 for an unknown clip.
    float ClipLength(std::string_view name) const;

    // Starts the clip from its beginning, stopping any other; false for an unknown clip.
    bool Play();
    bool Play(std::string_view name);
    void Stop();
    void Stop(std::string_view name);
    bool IsPlaying() const { return playing_; }
    bool IsPlaying(std::string_view name) const;
    std::string_view CurrentClip() const;
    float time() const { return static_cast<float>(time_); }

    bool playAutomatically = true;
    bool ignoreTimeScale = false;
    float speed = 1;

    void AnimationStep(const TimeState& ts) override;

private:
    void Enabled() override;
    int Index(std::string_view name) const;

    std::deque<AnimationClip> clips_;
    int default_ = 0;
    int current_ = -1;
    double time_ = 0;
    bool playing_ = false;
    bool fresh_ = false;
    bool autoPlayPending_ = false;
    std::uint64_t generation_ = 0;
};

// ---- blend shapes of a skinned model ----

class BlendShapes : public Component {
public:
    BlendShapes() = default;
    explicit BlendShapes(std::vector<std::string> names);

    int AddBlendShape(std::string name);
    int blendShapeCount() const { return static_cast<int>(names_.size()); }
    int GetBlendShapeIndex(std::string_view name) const;  // -1 when absent
    std::string_view GetBlendShapeName(int index) const;
    // Weights are usually 0..100; they are stored as given. False for an index out of range.
    bool SetBlendShapeWeight(int index, float weight);
    float GetBlendShapeWeight(int index) const;  // 0 out of range

private:
    std::vector<std::string> names_;
    std::vector<float> weights_;
};

// ---- particle effect ----

// Emits for `duration` seconds, again and again when looping. A system that does not loop stops by itself
// once its emission and the last particles' lifetime are over. Deactivating its object stops and clears it;
// with playOnAwake it starts whenever it becomes enabled.
class ParticleSystem : public detail::AnimatedComponent {
public:
    explicit ParticleSystem(float emitSeconds = 5, bool loops = true, bool autoPlay = true)
        : duration(emitSeconds), looping(loops), playOnAwake(autoPlay) {}

    float duration;
    bool looping;
    bool playOnAwake;
    float startLifetime = 0;  // how long the last particles stay after emission ends
    bool ignoreTimeScale = false;

    // Starts from the beginning when stopped, resumes when paused, continues when playing.
    void Play();
    void Stop();
    void Pause();
    bool isPlaying() const { return playing_ && !paused_; }
    bool isPaused() const { return playing_ && paused_; }
    bool isStopped() const { return !playing_; }
    float time() const { return static_cast<float>(time_); }  // seconds into the current emission cycle
    int playCount() const { return plays_; }                  // starts from the beginning so far

    void AnimationStep(const TimeState& ts) override;

private:
    void Enabled() override;
    void Disabled() override;

    bool playing_ = false;
    bool paused_ = false;
    double time_ = 0;
    int plays_ = 0;
};

}  // namespace engine
