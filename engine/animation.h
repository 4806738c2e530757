#pragma once
#include <any>
#include <cstdint>
#include <deque>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/math.h"
#include "engine/object.h"
#include "engine/random.h"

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
    mutable int slot = -1;  // where its animator last found the parameter, to look there first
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
    std::uint64_t* changes = nullptr;  // its animator's change count, told of every condition added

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
    // Parameter values, parameters and transitions changed so far; with no change and no exit time to wait
    // for, the transitions checked last frame still do not fire and are not checked again.
    std::uint64_t changes_ = 0;
    std::uint64_t settledChanges_ = 0, settledGeneration_ = 0;
    bool settled_ = false;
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

// One live particle as drawn: world position and size in world units, rotation in degrees about the view axis.
struct Particle {
    Vec3 position;
    float size = 0;
    float rotation = 0;
    Color color;
};

// A burst of `count` particles `time` seconds into every emission cycle.
struct ParticleBurst {
    float time = 0;
    int count = 0;
};

// Emits for `duration` seconds, again and again when looping: `emissionRate` particles per second plus the
// bursts, each living `startLifetime` seconds (a non-looping system with no particles waits that long after
// its emission before it stops by itself). Particles are simulated on the game clock in the animation step:
// a start speed in a cone around `direction`, gravity and drag, size and colour eased from start to end over
// their life. Storage for `maxParticles` is taken when the system starts, so a warm system allocates nothing
// per frame; particles past that count are not emitted. Draws come from the system's own seeded stream, so a
// run plays the same particles every time without touching the game's random draws. Stopping or deactivating
// the object clears the particles; with playOnAwake it starts whenever it becomes enabled.
class ParticleSystem : public detail::AnimatedComponent {
public:
    explicit ParticleSystem(float emitSeconds = 5, bool loops = true, bool autoPlay = true)
        : duration(emitSeconds), looping(loops), playOnAwake(autoPlay) {}

    float duration;
    bool looping;
    bool playOnAwake;
    float startLifetime = 0;  // seconds each particle lives
    bool ignoreTimeScale = false;

    // ---- emission ----
    float emissionRate = 0;  // particles per second while emitting
    std::vector<ParticleBurst> bursts;
    int maxParticles = 64;
    float lifetimeSpread = 0;  // each lifetime is startLifetime * (1 +- this)
    // Simulated in world space: emitted particles stay where they were left (trails). Otherwise they move
    // with the object.
    bool worldSpace = true;
    Vec3 emitBox;  // half extents around the object's position where particles appear

    // ---- motion ----
    float startSpeed = 1;  // world units per second
    float speedSpread = 0;  // each speed is startSpeed * (1 +- this)
    Vec3 direction = Vec3::Up();
    float spreadAngle = 180;  // degrees off `direction`; 180 sends particles every way
    Vec3 gravity;  // world units per second squared
    float drag = 0;  // share of the speed lost per second
    float startRotationSpread = 0;  // degrees, +- around 0
    float angularSpeed = 0;  // degrees per second
    float angularSpeedSpread = 0;  // degrees per second, +-

    // ---- look ----
    float startSize = 0.2f, endSize = 0.2f;  // world units, over each particle's life
    float sizeSpread = 0;  // each size is scaled by 1 +- this
    Color startColor, endColor;  // over each particle's life
    std::vector<Color> palette;  // when set, each particle takes one of these, tinted by the colour over life
    std::string art;  // art file drawn per particle; empty: a round speck

    // Starts from the beginning when stopped, resumes when paused, continues when playing.
    void Play();
    // Stops and clears every particle.
    void Stop();
    // Ends the emission and lets the live particles finish their lives; the system then stops by itself.
    void StopEmitting();
    void Pause();
    // Emits `count` particles at once (starting the system if it is stopped), within maxParticles.
    void Emit(int count);
    // Restarts the system's stream of draws; until called, the stream is seeded when the system first starts.
    void Seed(std::uint64_t seed);
    // Takes the storage for maxParticles now (otherwise at the first start), so a system built ahead starts
    // later without allocating.
    void Reserve();

    bool isPlaying() const { return playing_ && !paused_; }
    bool isPaused() const { return playing_ && paused_; }
    bool isStopped() const { return !playing_; }
    bool isEmitting() const { return playing_ && emitting_; }
    float time() const { return static_cast<float>(time_); }  // seconds into the current emission cycle
    int playCount() const { return plays_; }                  // starts from the beginning so far
    std::span<const Particle> particles() const { return {drawn_.data(), drawn_.size()}; }
    int particleCount() const { return static_cast<int>(drawn_.size()); }

    void AnimationStep(const TimeState& ts) override;

private:
    struct Motion {
        Vec3 offset;  // world position, or offset from the object when not in world space
        Vec3 velocity;
        float age = 0, life = 1;
        float sizeScale = 1;
        float angularSpeed = 0;
        Color tint;
    };

    void Enabled() override;
    void Disabled() override;
    void Clear();
    void Spawn(int count, Vec3 from, Vec3 to, float frameSeconds);
    void Shade(std::size_t i, Vec3 origin);
    void Simulate(float dt, Vec3 origin);
    Vec3 DrawDirection();

    bool playing_ = false;
    bool paused_ = false;
    bool emitting_ = false;
    bool seeded_ = false;
    double time_ = 0;
    double clock_ = 0;   // seconds since the start, not wrapped by loops
    double stopAt_ = 0;  // a system with nothing left to show stops once its clock is this far
    double emitCarry_ = 0;  // part of a particle owed by the rate
    int plays_ = 0;
    Vec3 lastOrigin_;
    bool hasLastOrigin_ = false;
    Random random_;
    std::vector<Motion> motion_;
    std::vector<Particle> drawn_;
};

}  // namespace engine
