#pragma once
#include <atomic>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <typeindex>
#include <vector>

#include "engine/log.h"
#include "engine/main_queue.h"
#include "engine/object.h"
#include "engine/random.h"
#include "engine/routine.h"
#include "engine/trace.h"

namespace engine {

class SettingsStore;
class Resources;

enum class LoadSceneMode { Single, Additive };

class Scene {
public:
    Scene(std::string n, int index, bool persistent) : name(std::move(n)), buildIndex(index), persistent_(persistent) {}
    const std::string name;
    const int buildIndex;
    bool persistent() const { return persistent_; }
    void GetRootObjects(std::vector<GameObject*>& out) const;

private:
    friend class Runtime;
    bool persistent_;
    Runtime* rt_ = nullptr;
};

struct TimeState {
    double time = 0;               // scaled game time since start
    double deltaTime = 0;          // scaled frame delta (the step inside physics steps)
    double unscaledTime = 0;       // real time since start; the virtual clock when headless
    double unscaledDeltaTime = 0;
    double fixedTime = 0;
    double fixedDeltaTime = 0.02;
    double timeScale = 1;
    std::uint64_t frameCount = 0;
    bool inFixedStep = false;
};

using SceneBuilder = std::function<void(Runtime&, Scene&)>;

// One simulated process: objects, scenes, time, routines, delayed calls, the settings store and every piece
// of process-lifetime static state. Destroying it and creating another gives a fresh process.
class Runtime {
public:
    Runtime();
    ~Runtime();
    static Runtime& Current();
    static bool HasCurrent();

    // Objects. Created objects go to the active scene unless a parent is given.
    GameObject* CreateObject(std::string name, Transform* parent = nullptr);
    void Destroy(GameObject* go, float delay = 0);
    void Destroy(Component* c);
    void DontDestroyOnLoad(GameObject* go);
    GameObject* Find(std::string_view name) const;
    template <class T>
    T* FindObjectOfType(bool includeInactive = false) const {
        for (auto& go : objects_) {
            if (go->IsDestroying() || (!includeInactive && !go->activeInHierarchy())) continue;
            if (auto* t = go->GetComponent<T>()) return t;
        }
        return nullptr;
    }
    template <class T>
    void FindObjectsOfType(std::vector<T*>& out, bool includeInactive = false) const {
        for (auto& go : objects_) {
            if (go->IsDestroying() || (!includeInactive && !go->activeInHierarchy())) continue;
            go->GetComponents(out);
        }
    }

    // While a build scope is open, creation and enable notifications are held back and sent when the
    // outermost scope closes, so builders can wire fields before components wake up.
    class BuildScope {
    public:
        explicit BuildScope(Runtime& rt) : rt_(rt) { ++rt_.buildDepth_; }
        ~BuildScope() {
            if (--rt_.buildDepth_ == 0) rt_.FlushAwake();
        }
        BuildScope(const BuildScope&) = delete;
        BuildScope& operator=(const BuildScope&) = delete;

    private:
        Runtime& rt_;
    };

    // Scenes by build index; loads run at the end of the frame that asked for them.
    void RegisterScene(int buildIndex, std::string name, SceneBuilder builder);
    void LoadScene(int buildIndex, LoadSceneMode mode = LoadSceneMode::Single);
    // Runs a pending load now (start-up, tests); normally the frame loop does it.
    void ApplyPendingLoads();
    Scene* ActiveScene() const { return active_; }
    void SetActiveScene(Scene* s) { active_ = s; }
    Scene* GetSceneByName(std::string_view name) const;
    bool IsSceneLoaded(std::string_view name) const { return GetSceneByName(name) != nullptr; }
    const std::vector<std::unique_ptr<Scene>>& Scenes() const { return scenes_; }
    std::string SceneName(int buildIndex) const;

    // Time.
    const TimeState& time() const { return time_; }
    void SetTimeScale(double scale);

    // One frame of `unscaledDelta` seconds: the headless loop passes its fixed step, the window real time.
    void Frame(double unscaledDelta);
    void AddFrameStartHook(std::function<void()> hook) { frameStart_.push_back(std::move(hook)); }
    void AddFrameEndHook(std::function<void()> hook) { frameEnd_.push_back(std::move(hook)); }
    // Runs after the Update pass of every frame, before routines resume (engine systems such as tweens).
    void AddUpdateHook(std::function<void()> hook) { update_.push_back(std::move(hook)); }
    // Runs after the FixedUpdate pass of every physics step (the physics world steps and reports contacts).
    void AddPhysicsStepHook(std::function<void(double step)> hook) { physicsStep_.push_back(std::move(hook)); }

    // App state as the phone reports it.
    void SendApplicationPause(bool paused);
    void SendApplicationFocus(bool focused);
    void Quit();
    bool QuitRequested() const { return quit_; }

    // Process services.
    LogConsole& console() { return console_; }
    Trace& trace() { return trace_; }
    MainThreadQueue& mainQueue() { return mainQueue_; }
    Random& random() { return random_; }
    Resources& resources();
    // Opens the settings store file; until then PlayerPrefs works on an in-memory store.
    void OpenStore(const std::filesystem::path& file);
    SettingsStore& store();

    // Process-lifetime static state of one type, created on first use, destroyed with the process. Safe from
    // any thread: SDK threads reach the dispatcher and the device through here while the frame loop runs.
    template <class T>
    T& Static() {
        // The last one found, per thread and type, for this process (hot paths reach statics every query).
        struct Found {
            std::uint64_t process = 0;
            T* value = nullptr;
        };
        thread_local Found found;
        const std::uint64_t serial = serial_.load(std::memory_order_acquire);
        if (found.process == serial) return *found.value;
        // Held while T is made: a second thread asking meanwhile gets the same one. Recursive, as a static's
        // constructor may reach others.
        std::lock_guard lock(staticsMutex_);
        auto it = statics_.find(std::type_index(typeid(T)));
        if (it != statics_.end()) {
            found = {serial, static_cast<T*>(it->second.get())};
            return *found.value;
        }
        auto holder = std::shared_ptr<void>(new T(), [](void* p) { delete static_cast<T*>(p); });
        T* raw = static_cast<T*>(holder.get());
        statics_.emplace(std::type_index(typeid(T)), holder);
        staticsOrder_.push_back(std::move(holder));
        found = {serial, raw};
        return *raw;
    }

    // Watched transforms written since the last call (see Transform::Watch), each once, in the order of their
    // first write since then.
    template <class F>
    void TakeMovedTransforms(F&& visit) {
        for (std::size_t i = 0; i < moved_.size(); ++i) {  // a visit that writes adds to the end
            Transform* t = moved_[i];
            t->queued_ = false;
            visit(*t);
        }
        moved_.clear();
    }

    // Counters for tests and the driver.
    std::size_t ObjectCount() const { return objects_.size(); }
    std::size_t RoutineCount() const { return routines_.size(); }
    bool InEndOfFramePass() const { return inEndOfFrame_; }

private:
    friend class GameObject;
    friend class Component;
    friend class Transform;
    friend class Scene;

    struct InvokeEntry {
        Component* owner;
        std::string name;
        double due;
        double repeat;  // < 0: once
        std::function<void()> fn;
        bool cancelled = false;
    };
    struct PendingLoad {
        int index;
        LoadSceneMode mode;
    };
    // Started components of one frame call in creation order, less those found to have only its base version.
    struct CallList {
        explicit CallList(std::uint8_t b) : bit(b) {}
        std::uint8_t bit;
        std::vector<Component*> list;
        bool idle = false;  // some turned out to have only the base version
    };

    void Register(GameObject* go);
    void ComponentAttached(Component* c);
    void Activate(Component* c);
    void Deactivate(Component* c, bool stopRoutines);
    void FlushAwake();
    void RunStarts();
    void Started(Component* c);
    template <class Call>
    void RunFrameCalls(CallList& calls, Call call);
    void RunRoutines(bool endOfFramePass);
    void ResumeRoutine(RoutineState& s);
    void FinishRoutine(RoutineState& s);
    void DropFinishedRoutines();
    void RunInvokes();
    void ProcessDestroyed();
    void DestroyNow(GameObject* go);
    void MarkDestroyed(GameObject* go);
    void UnloadScene(Scene* s);
    RoutineHandle StartRoutine(Component* owner, Routine r);
    void StopRoutines(Component* owner);
    void StopRoutine(RoutineState* s);

    TimeState time_;
    LogConsole console_;
    Trace trace_;
    MainThreadQueue mainQueue_;
    Random random_;
    std::unique_ptr<Resources> resources_;
    std::unique_ptr<SettingsStore> store_;

    std::vector<Transform*> moved_;  // before the objects: their destructors leave it
    std::vector<std::unique_ptr<GameObject>> objects_;
    std::vector<Component*> components_;  // creation order; compacted at frame end
    CallList fixedCalls_{Component::kFixedUpdateCall}, updateCalls_{Component::kUpdateCall},
        lateCalls_{Component::kLateUpdateCall};
    std::uint64_t nextComponentOrder_ = 0;
    std::vector<Component*> pendingAwake_;
    std::vector<GameObject*> pendingDestroy_;
    std::vector<Component*> pendingDestroyComponents_;
    Scene* buildTarget_ = nullptr;
    std::vector<std::pair<Ref<GameObject>, double>> delayedDestroy_;
    int buildDepth_ = 0;
    // Creation order of the earliest component enabled since the last start pass and not started yet, if any:
    // components are kept in creation order, so the pass begins there rather than at the first.
    static constexpr std::uint64_t kNoStart = ~std::uint64_t{0};
    std::uint64_t startFrom_ = kNoStart;
    bool removeComponents_ = false;

    std::vector<std::unique_ptr<RoutineState>> routines_;
    std::vector<std::unique_ptr<RoutineState>> spareRoutines_;  // finished records, for reuse
    std::uint64_t nextRoutineId_ = 1;
    bool inEndOfFrame_ = false;
    std::vector<std::unique_ptr<InvokeEntry>> invokes_;

    struct SceneDef {
        std::string name;
        SceneBuilder builder;
    };
    std::map<int, SceneDef> sceneDefs_;
    std::vector<std::unique_ptr<Scene>> scenes_;  // [0] is the persistent scene
    Scene* active_ = nullptr;
    std::vector<PendingLoad> pendingLoads_;

    // Deques: a hook that registers another hook must not move the one running.
    std::deque<std::function<void()>> frameStart_;
    std::deque<std::function<void()>> frameEnd_;
    std::deque<std::function<void()>> update_;
    std::deque<std::function<void(double)>> physicsStep_;
    bool quit_ = false;

    std::recursive_mutex staticsMutex_;  // guards the two below
    std::map<std::type_index, std::shared_ptr<void>> statics_;
    std::vector<std::shared_ptr<void>> staticsOrder_;
    std::atomic<std::uint64_t> serial_;  // this process among all made in the program, never 0
};

// Free-function shorthands on the current runtime, as scripts use them.
inline void Destroy(GameObject* go, float delay = 0) { Runtime::Current().Destroy(go, delay); }
inline void Destroy(Component* c) { Runtime::Current().Destroy(c); }
inline void DontDestroyOnLoad(GameObject* go) { Runtime::Current().DontDestroyOnLoad(go); }

namespace Time {
inline const TimeState& State() { return Runtime::Current().time(); }
inline float time() { return static_cast<float>(State().time); }
inline float deltaTime() { return static_cast<float>(State().deltaTime); }
inline float unscaledTime() { return static_cast<float>(State().unscaledTime); }
inline float unscaledDeltaTime() { return static_cast<float>(State().unscaledDeltaTime); }
inline float realtimeSinceStartup() { return static_cast<float>(State().unscaledTime); }
inline float fixedDeltaTime() { return static_cast<float>(State().fixedDeltaTime); }
inline float timeScale() { return static_cast<float>(State().timeScale); }
inline void SetTimeScale(float s) { Runtime::Current().SetTimeScale(s); }
inline std::uint64_t frameCount() { return State().frameCount; }
}  // namespace Time

// "The first created becomes Instance": a manager derives from SharedInstance<Self> and calls ClaimInstance()
// at creation. The slot is a checked reference held in the process statics, so a destroyed instance reads
// as absent and a fresh process starts empty.
template <class T>
class SharedInstance {
public:
    static T* Instance() {
        if (!Runtime::HasCurrent()) return nullptr;
        return Runtime::Current().Static<Slot>().ref.Get();
    }

protected:
    // Returns false when another live instance already holds the slot.
    bool ClaimInstance() {
        auto& slot = Runtime::Current().Static<Slot>();
        if (slot.ref.Get() && slot.ref.Get() != static_cast<T*>(this)) return false;
        slot.ref = Ref<T>(static_cast<T*>(this));
        return true;
    }

private:
    struct Slot {
        Ref<T> ref;
    };
};

}  // namespace engine
