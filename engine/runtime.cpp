/*
 * Runs the object and component lifecycle, coroutine scheduling, delayed calls, scene loading and
 * the frame loop for the one Runtime that may be alive at a time. Frame drives it: pending Start
 * calls, fixed steps, Update, routines and delayed calls, LateUpdate, the end-of-frame routine
 * pass, then freeing of destroyed objects and queued scene loads. Destruction has two stages:
 * objects are marked and queued at once, while notifications and freeing wait for
 * ProcessDestroyed. Component pointers are kept raw in several lists, so those lists must be
 * purged before the owning objects are freed.
 */
#include "engine/runtime.h"

#include <fmt/format.h>

#include <algorithm>
#include <new>
#include <stdexcept>
#include <utility>

#include "engine/resources.h"
#include "engine/settings_store.h"

namespace engine {

namespace {
Runtime* g_current = nullptr;
// Source of Runtime serials. It is incremented before use, so 0 is never handed out and can mean
// "nothing cached" in Runtime::Static. A destructor takes a number too: the first Runtime gets 1,
// its shutdown 2, and the next Runtime 3.
std::uint64_t g_processes = 0;
constexpr double kTimeEpsilon = 1e-9;  // accumulated frame steps land a hair off exact waits
}  // namespace

std::string_view LogLevelName(LogLevel level) {
    switch (level) {
        case LogLevel::Info: return "info";
        case LogLevel::Warning: return "warning";
        case LogLevel::Error: return "error";
    }
    // Reached only for a value outside the enum.
    return "info";
}

namespace Debug {
void Log(std::string_view line) { Runtime::Current().console().Write(LogLevel::Info, line); }
void LogWarning(std::string_view line) { Runtime::Current().console().Write(LogLevel::Warning, line); }
void LogError(std::string_view line) { Runtime::Current().console().Write(LogLevel::Error, line); }
}  // namespace Debug

namespace detail {
// The promise gets its state from StartRoutine, or from the outer routine when it is awaited, so
// this holds only once the coroutine has been entered in one of those ways.
RoutineState& StateOf(Routine::Handle h) { return *h.promise().state; }
std::uint64_t FrameCount() { return Runtime::Current().time().frameCount; }
double ScaledNow() { return Runtime::Current().time().time; }
double RealNow() { return Runtime::Current().time().unscaledTime; }
bool InEndOfFramePass() { return Runtime::Current().InEndOfFramePass(); }
}  // namespace detail

namespace {
// Freed coroutine frames by size class, each class a list threaded through its free blocks.
class FramePool {
public:
    // Block sizes are multiples of kGrain. Frames of class kClasses or above bypass the pool, and
    // each class keeps at most kKeep free blocks.
    static constexpr std::size_t kGrain = 64, kClasses = 32, kKeep = 64;
    FramePool() = default;
    FramePool(const FramePool&) = delete;
    FramePool& operator=(const FramePool&) = delete;
    ~FramePool() {
        // The next pointer is read as an argument, before the block holding it is deleted.
        for (Block*& head : heads_)
            while (head) ::operator delete(std::exchange(head, head->next));
    }
    void* Take(std::size_t size) {
        // Rounds up to whole grains: 100 bytes gives class 2, a 128-byte block. The largest pooled
        // frame is 31 * 64 = 1984 bytes; 1985 gives class 32 and goes straight to the heap.
        const std::size_t c = (size + kGrain - 1) / kGrain;
        if (c >= kClasses) return ::operator new(size);
        if (Block* b = heads_[c]) {
            heads_[c] = b->next;
            --counts_[c];
            return b;
        }
        return ::operator new(c * kGrain);
    }
    void Give(void* frame, std::size_t size) noexcept {
        // Must be the same formula as in Take, or a block would be handed out later for a size it
        // can't hold.
        const std::size_t c = (size + kGrain - 1) / kGrain;
        if (c >= kClasses || counts_[c] >= kKeep) {
            ::operator delete(frame);
            return;
        }
        // The free block stores its own link. The old head is read before the new one replaces it,
        // which pushes the block on the front of the list.
        heads_[c] = new (frame) Block{heads_[c]};
        ++counts_[c];
    }

private:
    struct Block {
        Block* next;
    };
    Block* heads_[kClasses] = {};
    std::size_t counts_[kClasses] = {};
};
// One pool per thread, so no locking is needed. A frame freed on another thread simply joins that
// thread's pool.
thread_local FramePool t_framePool;
}  // namespace

void* Routine::promise_type::operator new(std::size_t size) { return t_framePool.Take(size); }

void Routine::promise_type::operator delete(void* frame, std::size_t size) noexcept {
    t_framePool.Give(frame, size);
}

// Runs inside the catch handler the language wraps around the coroutine body, so the bare rethrow
// below can recover the exception's type. The exception goes no further than this log line.
void Routine::promise_type::unhandled_exception() {
    std::string what = "unknown exception";
    try {
        throw;
    } catch (const std::exception& e) {
        what = e.what();
    } catch (...) {
    }
    Debug::LogError(fmt::format("Routine ended by an exception: {}", what));
    // The frame is still executing here and can't be destroyed yet. ResumeRoutine sees the flag
    // when control returns to it and frees the chain.
    if (state) state->stopRequested = true;
}

// Appends to the list without clearing it, in creation order. Objects already marked for
// destruction are left out even though they still exist until ProcessDestroyed.
void Scene::GetRootObjects(std::vector<GameObject*>& out) const {
    if (!rt_) return;
    for (auto& go : rt_->objects_)
        if (!go->parentObject() && go->scene_ == this && !go->IsDestroying()) out.push_back(go.get());
}

Runtime::Runtime() : serial_(++g_processes) {
    if (g_current) throw std::logic_error("a Runtime is already running in this process");
    g_current = this;
    // Must stay the first scene: DontDestroyOnLoad and CreateObject take scenes_.front() as the
    // persistent one, and Single loads skip it by its flag.
    auto persistent = std::make_unique<Scene>("DontDestroyOnLoad", -1, true);
    persistent->rt_ = this;
    scenes_.push_back(std::move(persistent));
    resources_ = std::make_unique<Resources>(*this);
    console_.AddSink([this](LogLevel level, std::string_view line) {
        if (!trace_.Enabled()) return;
        trace_.Emit("log", TraceFields{{"sink", "console"}, {"level", LogLevelName(level)}, {"line", line}});
    });
}

Runtime::~Runtime() {
    // Shutdown as a process exit: every object gets its disable and destroy notifications.
    for (auto& go : objects_)
        if (!go->parentObject()) MarkDestroyed(go.get());
    // Notifications run while the store, resources and statics still exist, so OnDisable and
    // OnDestroy can use them.
    ProcessDestroyed();
    routines_.clear();
    invokes_.clear();
    // Statics go in reverse order of creation so later ones may still use earlier ones; none is found through
    // the per-thread shortcuts from here on.
    serial_.store(++g_processes, std::memory_order_release);
    {
        std::lock_guard lock(staticsMutex_);
        // Destroys nothing yet, as staticsOrder_ still shares ownership of each one.
        statics_.clear();
    }
    // One at a time and outside the lock: a static's destructor may join a thread that is asking for one.
    for (;;) {
        std::shared_ptr<void> last;
        {
            std::lock_guard lock(staticsMutex_);
            if (staticsOrder_.empty()) break;
            last = std::move(staticsOrder_.back());
            staticsOrder_.pop_back();
        }
        last.reset();
    }
    store_.reset();
    resources_.reset();
    // Cleared after the notifications and static destructors above, which may still call
    // Runtime::Current().
    g_current = nullptr;
}

Runtime& Runtime::Current() {
    if (!g_current) throw std::logic_error("no Runtime is running");
    return *g_current;
}

bool Runtime::HasCurrent() { return g_current != nullptr; }

Resources& Runtime::resources() { return *resources_; }

void Runtime::OpenStore(const std::filesystem::path& file) {
    // Replaces any store opened before, so references obtained earlier from store() must not be
    // kept across this call.
    store_ = std::make_unique<SettingsStore>(file, [this](std::string_view line) { console_.Write(LogLevel::Error, line); });
    store_->SetObserver([this](const StoreChange& ch) {
        if (!trace_.Enabled()) return;
        TraceFields f{{"key", ch.key}};
        if (ch.deleted) {
            f["op"] = "delete";
        } else {
            switch (ch.type) {
                case StoreType::Int: f["type"] = "int"; f["value"] = ch.intValue; break;
                // Shortest text that reads back as the same float, so 0.1f shows as 0.1.
                case StoreType::Float: f["type"] = "float"; f["value"] = std::stod(fmt::format("{}", ch.floatValue)); break;
                case StoreType::String: f["type"] = "string"; f["value"] = ch.stringValue; break;
            }
        }
        trace_.Emit("store", std::move(f));
    });
}

// Opens a store on first use if OpenStore was not called.
SettingsStore& Runtime::store() {
    if (!store_) OpenStore(":memory:");
    return *store_;
}

// ---- objects ----

GameObject* Runtime::CreateObject(std::string name, Transform* parent) {
    objects_.push_back(std::make_unique<GameObject>(*this, std::move(name)));
    GameObject* go = objects_.back().get();
    if (parent) {
        // A child starts with its parent's active state and gets no scene of its own here; scene
        // lookups such as GetRootObjects look at roots only.
        go->parent_ = &parent->gameObject();
        go->parent_->children_.push_back(go);
        go->activeCached_ = go->parent_->activeInHierarchy();
    } else {
        // A root goes to the scene being built, else the active one, else the persistent one.
        go->scene_ = buildTarget_ ? buildTarget_ : active_;
        if (!go->scene_) go->scene_ = scenes_.front().get();
    }
    return go;
}

void Runtime::ComponentAttached(Component* c) {
    components_.push_back(c);
    // Orders only grow and components are appended, so components_ stays sorted by order_. The
    // binary search in RunStarts depends on that.
    c->order_ = nextComponentOrder_++;
    if (buildDepth_ > 0)
        pendingAwake_.push_back(c);
    else if (c->go_->activeInHierarchy())
        Activate(c);
}

// Awake runs once in a component's life, OnEnable each time it becomes active. Calling this again
// when nothing changed does nothing.
void Runtime::Activate(Component* c) {
    if (c->IsDestroying()) return;
    if (!c->awoken_) {
        if (buildDepth_ > 0) return;  // the scope's flush wakes it
        c->awoken_ = true;
        c->Awake();
    }
    // Checked after Awake, since Awake may have disabled or destroyed the component or deactivated
    // its object.
    if (!c->notifiedEnabled_ && c->enabled_ && c->go_->activeInHierarchy() && !c->IsDestroying()) {
        // Set before the callback, so a nested Activate can't send OnEnable twice.
        c->notifiedEnabled_ = true;
        c->OnEnable();
        // Lets RunStarts begin at the earliest candidate. An already started component that is
        // enabled again may lower it too; the pass just skips it.
        startFrom_ = std::min(startFrom_, c->order_);
    }
}

// OnDisable is sent only if OnEnable was, so the two stay paired.
void Runtime::Deactivate(Component* c, bool stopRoutines) {
    if (c->notifiedEnabled_) {
        c->notifiedEnabled_ = false;
        c->OnDisable();
    }
    if (stopRoutines) StopRoutines(c);
}

void Runtime::FlushAwake() {
    std::vector<Component*> list;
    // Swapped out first, because an Awake may open another build scope and queue more components.
    list.swap(pendingAwake_);
    for (Component* c : list)
        if (!c->IsDestroying() && c->go_->activeInHierarchy()) Activate(c);
}

void Runtime::Destroy(GameObject* go, float delay) {
    if (!go || go->IsDestroying()) return;
    if (delay > 0) {
        // A checked reference, so an object destroyed earlier by other means is simply dropped
        // from the list. The due time is in scaled time and stands still while the scale is 0.
        delayedDestroy_.emplace_back(Ref<GameObject>(go), time_.time + delay);
        return;
    }
    MarkDestroyed(go);
}

void Runtime::MarkDestroyed(GameObject* go) {
    if (go->destroying_) return;
    // Set before the recursion: children then see their parent going and stay out of the queue, as
    // DestroyNow reaches them through it.
    go->destroying_ = true;
    for (auto& c : go->components_) c->destroying_ = true;
    for (GameObject* ch : go->children_) MarkDestroyed(ch);
    if (!go->parent_ || !go->parent_->destroying_) pendingDestroy_.push_back(go);
}

void Runtime::Destroy(Component* c) {
    if (!c || c->IsDestroying()) return;
    // Only marked here. The component stays allocated until the next ProcessDestroyed, so code
    // still running in it can finish.
    c->destroying_ = true;
    pendingDestroyComponents_.push_back(c);
}

void Runtime::DontDestroyOnLoad(GameObject* go) {
    if (!go) return;
    while (go->parent_) go = go->parent_;
    // Applied to the root, since a child follows its root's scene.
    go->scene_ = scenes_.front().get();
}

GameObject* Runtime::Find(std::string_view name) const {
    for (auto& go : objects_)
        if (go->name == name && go->activeInHierarchy() && !go->IsDestroying()) return go.get();
    return nullptr;
}

// Sends notifications only; ProcessDestroyed does the freeing. Loops go by index because a
// callback may add to these lists.
void Runtime::DestroyNow(GameObject* go) {
    // Children first, then the object: disable, then destroy notifications.
    for (std::size_t i = 0; i < go->children_.size(); ++i) DestroyNow(go->children_[i]);
    // All components of the object are disabled before the first OnDestroy, so none gets OnDestroy
    // while a sibling is still enabled.
    for (std::size_t i = 0; i < go->components_.size(); ++i) Deactivate(go->components_[i].get(), true);
    for (std::size_t i = 0; i < go->components_.size(); ++i) {
        Component* c = go->components_[i].get();
        // A component that never woke gets no OnDestroy.
        if (c->awoken_) c->OnDestroy();
        StopRoutines(c);
        c->CancelInvoke();
    }
}

void Runtime::ProcessDestroyed() {
    bool any = false;
    // Notifications may destroy more; loop until quiet.
    while (!pendingDestroy_.empty() || !pendingDestroyComponents_.empty()) {
        any = true;
        std::vector<Component*> comps;
        // Taken as a batch, so anything destroyed by the callbacks lands in a fresh list for the
        // next round.
        comps.swap(pendingDestroyComponents_);
        for (Component* c : comps) {
            if (c->go_->destroying_) continue;  // goes with its object
            Deactivate(c, true);
            if (c->awoken_) c->OnDestroy();
            StopRoutines(c);
            c->CancelInvoke();
        }
        std::vector<GameObject*> gos;
        gos.swap(pendingDestroy_);
        for (GameObject* go : gos) DestroyNow(go);
        // Now unlink and free.
        for (Component* c : comps) {
            if (c->go_->destroying_) continue;
            auto& list = c->go_->components_;
            // The raw pointer leaves the shared lists before the erase from the object's own list,
            // which frees the component.
            components_.erase(std::remove(components_.begin(), components_.end(), c), components_.end());
            for (CallList* calls : {&fixedCalls_, &updateCalls_, &lateCalls_})
                if (c->started_) std::erase(calls->list, c);
            list.erase(std::remove_if(list.begin(), list.end(), [c](auto& p) { return p.get() == c; }), list.end());
        }
        for (GameObject* go : gos)
            if (go->parent_) {
                // Only the top of a destroyed subtree can have a surviving parent, and that parent
                // must not keep a pointer to it.
                auto& sib = go->parent_->children_;
                sib.erase(std::remove(sib.begin(), sib.end(), go), sib.end());
                go->parent_ = nullptr;
            }
    }
    if (!any) return;
    // These sweeps read c->go_, so they must come before objects_ is purged at the end.
    std::erase_if(components_, [](Component* c) { return c->go_->destroying_; });
    for (CallList* calls : {&fixedCalls_, &updateCalls_, &lateCalls_})
        std::erase_if(calls->list, [](Component* c) { return c->go_->destroying_; });
    std::erase_if(invokes_, [](auto& e) { return e->cancelled; });
    DropFinishedRoutines();
    std::erase_if(objects_, [](auto& go) { return go->destroying_; });
}

// ---- routines ----

RoutineHandle Runtime::StartRoutine(Component* owner, Routine r) {
    // Runs the routine at once up to its first wait, so its opening code executes inside this
    // call. An empty routine or an inactive owner yields an empty handle.
    if (!r.Valid()) return {};
    if (!owner->isActiveAndEnabled() || owner->IsDestroying()) {
        Debug::LogWarning(fmt::format("Routine not started: '{}' is inactive", owner->gameObject().name));
        return {};
    }
    std::unique_ptr<RoutineState> st;
    if (spareRoutines_.empty()) {
        st = std::make_unique<RoutineState>();
    } else {
        st = std::move(spareRoutines_.back());
        spareRoutines_.pop_back();
        *st = RoutineState{};
    }
    RoutineState* s = st.get();
    // The frame now belongs to the record, and FinishRoutine destroys it.
    auto h = r.Release();
    // Needed before the first resume, as awaiters and the final suspend find the record through
    // the promise.
    h.promise().state = s;
    s->id = nextRoutineId_++;
    s->owner = owner;
    s->top = h;
    s->current = h;
    routines_.push_back(std::move(st));
    owner->routines_.push_back(s);
    ResumeRoutine(*s);
    // The record is still there even if the routine has already ended, because finished ones stay
    // in routines_ until DropFinishedRoutines.
    return {s->id};
}

void Runtime::ResumeRoutine(RoutineState& s) {
    // While set, StopRoutine only leaves a request, since destroying a frame that is executing is
    // undefined behavior.
    s.running = true;
    // Reset before resuming, because the next awaiter writes its own wait into the record.
    s.wait = WaitKind::None;
    // Resumes the innermost frame. When that ends, its final suspend passes control directly to
    // the routine awaiting it, so several frames may run within this one call.
    s.current.resume();
    s.running = false;
    if (!s.finished && !s.stopRequested) return;
    // Done or stopped from inside: free the frame chain now that nothing runs in it.
    FinishRoutine(s);
}

void Runtime::FinishRoutine(RoutineState& s) {
    // An awaited temporary Routine lives in the frame that awaits it, so destroying the outermost
    // frame takes the nested ones with it.
    if (s.top) s.top.destroy();
    s.top = {};
    s.current = {};
    s.finished = true;
    s.predicate = nullptr;
    // The record itself stays in routines_, which keeps indexes valid for a RunRoutines pass in
    // progress.
    if (s.owner) std::erase(s.owner->routines_, &s);
    s.owner = nullptr;
}

void Runtime::StopRoutine(RoutineState* s) {
    if (s->finished) return;
    if (s->running) {
        s->stopRequested = true;
        return;
    }
    FinishRoutine(*s);
}

void Runtime::StopRoutines(Component* owner) {
    // Copy: stopping edits the owner's list.
    auto list = owner->routines_;
    for (RoutineState* s : list) StopRoutine(s);
}

void Runtime::RunRoutines(bool endOfFramePass) {
    inEndOfFrame_ = endOfFramePass;
    // Fixed up front: routines started during the pass have already run to their first wait and
    // are looked at in the next pass.
    const std::size_t n = routines_.size();
    bool anyFinished = false;
    for (std::size_t i = 0; i < n; ++i) {
        RoutineState& s = *routines_[i];
        if (s.finished) {
            anyFinished = true;
            continue;
        }
        if (s.running) continue;
        // Keeps a wait from ending in the frame that began it: a WaitFrame made in frame 10
        // resumes in frame 11, and even a wait of zero seconds takes one frame.
        const bool later = time_.frameCount > s.waitFrame;
        bool ready = false;
        switch (s.wait) {
            case WaitKind::None: break;
            case WaitKind::Frame: ready = !endOfFramePass && later; break;
            case WaitKind::ScaledSeconds: ready = !endOfFramePass && later && time_.time + kTimeEpsilon >= s.until; break;
            case WaitKind::RealSeconds:
                ready = !endOfFramePass && later && time_.unscaledTime + kTimeEpsilon >= s.until;
                break;
            case WaitKind::Until: ready = !endOfFramePass && later && s.predicate(); break;
            case WaitKind::While: ready = !endOfFramePass && later && !s.predicate(); break;
            // May end in the same frame: a wait made during Update of frame 10 ends in that
            // frame's last pass. One made inside that pass carries waitFrame 11, so it can't loop
            // within the pass.
            case WaitKind::EndOfFrame: ready = endOfFramePass && time_.frameCount >= s.waitFrame; break;
        }
        if (ready) {
            // Cleared before resuming, as the routine may install a new predicate for its next
            // wait.
            s.predicate = nullptr;
            ResumeRoutine(s);
        }
        if (s.finished) anyFinished = true;
    }
    inEndOfFrame_ = false;
    if (anyFinished) DropFinishedRoutines();
}

void Runtime::DropFinishedRoutines() {
    // Finished records are kept for the next starts: routines started and ended every frame allocate nothing.
    constexpr std::size_t kSpare = 64;
    std::size_t kept = 0;
    for (std::size_t i = 0; i < routines_.size(); ++i) {
        if (!routines_[i]->finished) {
            // Shifts live records down over emptied slots and keeps their order, which is the
            // order routines resume in.
            if (kept != i) routines_[kept] = std::move(routines_[i]);
            ++kept;
        } else if (spareRoutines_.size() < kSpare) {
            spareRoutines_.push_back(std::move(routines_[i]));
        } else {
            routines_[i].reset();
        }
    }
    routines_.resize(kept);
}

// ---- delayed calls ----

void Runtime::RunInvokes() {
    // Calls added by a running call wait for the next frame.
    const std::size_t n = invokes_.size();
    bool anyDone = false;
    for (std::size_t i = 0; i < n; ++i) {
        InvokeEntry& e = *invokes_[i];
        if (e.cancelled) {
            anyDone = true;
            continue;
        }
        // Compared with scaled time, so nothing falls due while the scale is 0.
        if (time_.time + kTimeEpsilon < e.due || e.owner->IsDestroying()) continue;
        // The next due time counts from the previous one, not from now, so late frames don't add
        // up: due 1.0 with repeat 0.5, run at 1.02, is next due at 1.5. At most one call runs per
        // frame, even when several are overdue. A repeat of 0 runs once.
        if (e.repeat > 0)
            e.due += e.repeat;
        else
            e.cancelled = true;
        auto fn = e.fn;  // the call may cancel (and so clear) its own entry
        fn();
        anyDone = anyDone || e.cancelled;
    }
    if (anyDone) std::erase_if(invokes_, [](auto& e) { return e->cancelled; });
}

// ---- scenes ----

void Runtime::RegisterScene(int buildIndex, std::string name, SceneBuilder builder) {
    // Registering an index again replaces its earlier definition.
    sceneDefs_[buildIndex] = SceneDef{std::move(name), std::move(builder)};
}

std::string Runtime::SceneName(int buildIndex) const {
    auto it = sceneDefs_.find(buildIndex);
    return it == sceneDefs_.end() ? std::string{} : it->second.name;
}

void Runtime::LoadScene(int buildIndex, LoadSceneMode mode) {
    if (!sceneDefs_.count(buildIndex)) {
        Debug::LogError(fmt::format("Scene with build index {} is not registered", buildIndex));
        return;
    }
    // Queued, so the current scene stays intact for the rest of the frame.
    pendingLoads_.push_back({buildIndex, mode});
}

Scene* Runtime::GetSceneByName(std::string_view name) const {
    for (auto& s : scenes_)
        if (s->name == name) return s.get();
    return nullptr;
}

void Runtime::UnloadScene(Scene* s) {
    for (auto& go : objects_)
        if (!go->parent_ && go->scene_ == s) MarkDestroyed(go.get());
    // Must finish before the scene is erased below, as the objects hold plain pointers to it.
    ProcessDestroyed();
    if (active_ == s) active_ = nullptr;
    std::erase_if(scenes_, [s](auto& p) { return p.get() == s; });
}

void Runtime::ApplyPendingLoads() {
    // A builder or an Awake may queue further loads; they are carried out in this same call.
    while (!pendingLoads_.empty()) {
        // Copied, since the next line removes the entry.
        PendingLoad load = pendingLoads_.front();
        pendingLoads_.erase(pendingLoads_.begin());
        const SceneDef& def = sceneDefs_.at(load.index);
        if (load.mode == LoadSceneMode::Single) {
            // Collected first, because UnloadScene erases from scenes_.
            std::vector<Scene*> old;
            for (auto& s : scenes_)
                if (!s->persistent()) old.push_back(s.get());
            for (Scene* s : old) UnloadScene(s);
        }
        auto scene = std::make_unique<Scene>(def.name, load.index, false);
        scene->rt_ = this;
        Scene* raw = scene.get();
        scenes_.push_back(std::move(scene));
        // An additive load leaves the active scene alone unless there is none.
        if (load.mode == LoadSceneMode::Single || !active_) active_ = raw;
        trace_.Emit("scene", TraceFields{{"scene", def.name},
                                         {"mode", load.mode == LoadSceneMode::Single ? "single" : "additive"}});
        Scene* prevTarget = buildTarget_;
        buildTarget_ = raw;
        {
            // Holds back Awake and OnEnable until the builder has finished, so components wake
            // with their fields wired.
            BuildScope scope(*this);
            if (def.builder) def.builder(*this, *raw);
            // Restored before the scope closes: objects that an Awake creates during the flush go
            // to the active scene, not automatically to the one just built.
            buildTarget_ = prevTarget;
        }
    }
}

// ---- time and the frame ----

void Runtime::SetTimeScale(double scale) {
    if (scale < 0) scale = 0;
    if (scale == time_.timeScale) return;
    time_.timeScale = scale;
    trace_.Emit("timescale", TraceFields{{"value", scale}});
}

void Runtime::RunStarts() {
    if (startFrom_ == kNoStart) return;
    const std::uint64_t from = startFrom_;
    // Reset before the loop, so a component enabled by a Start below can set it again.
    startFrom_ = kNoStart;
    const auto first = std::lower_bound(components_.begin(), components_.end(), from,
                                        [](Component* c, std::uint64_t order) { return c->order_ < order; });
    // The size is read anew each turn, so components that a Start creates are started in this same
    // pass.
    for (auto i = static_cast<std::size_t>(first - components_.begin()); i < components_.size(); ++i) {
        Component* c = components_[i];
        if (c->started_ || !c->notifiedEnabled_ || c->IsDestroying()) continue;
        // Marked first, so a nested pass can't start it twice.
        Started(c);
        c->Start();
    }
}

void Runtime::Started(Component* c) {
    c->started_ = true;
    // Into each call list at its place in creation order (mostly the end: components start in that order).
    for (CallList* calls : {&fixedCalls_, &updateCalls_, &lateCalls_}) {
        if (!(c->frameCalls_ & calls->bit)) continue;
        auto& list = calls->list;
        auto at = list.end();
        // Example: a component with order 9 joining orders 3, 7, 12 goes before 12. This happens
        // when it was enabled later than components created after it.
        if (!list.empty() && list.back()->order_ > c->order_)
            at = std::upper_bound(list.begin(), list.end(), c->order_,
                                  [](std::uint64_t order, Component* x) { return order < x->order_; });
        list.insert(at, c);
    }
}

// Calls one frame method on each active component in the list. A component whose bit is clear
// after its call is removed at the end, so later frames don't visit it.
template <class Call>
void Runtime::RunFrameCalls(CallList& calls, Call call) {
    // Components started by a call wait for the next pass, as they would in creation order.
    const std::size_t n = calls.list.size();
    for (std::size_t i = 0; i < n; ++i) {
        Component* c = calls.list[i];
        if (c->IsDestroying() || !c->isActiveAndEnabled()) continue;
        call(c);
        if (!(c->frameCalls_ & calls.bit)) calls.idle = true;
    }
    if (calls.idle) {
        // Done after the loop, since erasing inside it would shift the indexes.
        std::erase_if(calls.list, [&](Component* c) { return !(c->frameCalls_ & calls.bit); });
        calls.idle = false;
    }
}

// A negative delta counts as zero. The order of the steps below is what scripts rely on.
void Runtime::Frame(double unscaledDelta) {
    if (unscaledDelta < 0) unscaledDelta = 0;
    ++time_.frameCount;
    time_.unscaledDeltaTime = unscaledDelta;
    time_.unscaledTime += unscaledDelta;
    const double scaledDelta = unscaledDelta * time_.timeScale;
    const double target = time_.time + scaledDelta;

    for (std::size_t i = 0; i < frameStart_.size(); ++i) frameStart_[i]();  // hooks may add hooks
    mainQueue_.Drain();
    // Ahead of the fixed steps and Update, so Start comes before a component's first frame call.
    RunStarts();

    // Fixed steps as scaled time advances: none while the scale is 0.
    while (time_.fixedTime + time_.fixedDeltaTime <= target + kTimeEpsilon) {
        // fixedTime carries the remainder between frames. With a step of 0.02 and frames of 1/60
        // s, the targets 0.0167, 0.0333 and 0.05 give 0, 1 and 1 steps.
        time_.fixedTime += time_.fixedDeltaTime;
        // Scripts see the step's own time and delta while it runs; the frame's values are put back
        // after the loop.
        time_.time = time_.fixedTime;
        time_.deltaTime = time_.fixedDeltaTime;
        time_.inFixedStep = true;
        RunFrameCalls(fixedCalls_, [](Component* c) { c->FixedUpdate(); });
        for (std::size_t i = 0; i < physicsStep_.size(); ++i) physicsStep_[i](time_.fixedDeltaTime);
        time_.inFixedStep = false;
        // Components created in this step get Start before the next step or Update.
        RunStarts();
    }
    time_.time = target;
    time_.deltaTime = scaledDelta;

    // Components enabled from here on get their Start in the next frame.
    RunFrameCalls(updateCalls_, [](Component* c) { c->Update(); });
    for (std::size_t i = 0; i < update_.size(); ++i) update_[i]();
    RunRoutines(false);
    RunInvokes();
    if (!delayedDestroy_.empty()) {
        for (auto& [ref, due] : delayedDestroy_)
            if (ref && time_.time + kTimeEpsilon >= due) {
                // Marked before LateUpdate, so the object no longer gets that call this frame.
                MarkDestroyed(ref.Get());
                ref.Reset();
            }
        // Also drops entries whose object was already gone.
        std::erase_if(delayedDestroy_, [](auto& e) { return !e.first; });
    }
    RunFrameCalls(lateCalls_, [](Component* c) { c->LateUpdate(); });
    RunRoutines(true);
    // Freed only after every pass of the frame, so component pointers stay valid throughout them.
    ProcessDestroyed();
    ApplyPendingLoads();
    for (std::size_t i = 0; i < frameEnd_.size(); ++i) frameEnd_[i]();
}

// ---- app state ----

void Runtime::SendApplicationPause(bool paused) {
    // By index, as a callback may create components and make the list reallocate.
    for (std::size_t i = 0; i < components_.size(); ++i)
        if (components_[i]->isActiveAndEnabled() && !components_[i]->IsDestroying())
            components_[i]->OnApplicationPause(paused);
}

void Runtime::SendApplicationFocus(bool focused) {
    for (std::size_t i = 0; i < components_.size(); ++i)
        if (components_[i]->isActiveAndEnabled() && !components_[i]->IsDestroying())
            components_[i]->OnApplicationFocus(focused);
}

// Only the first call notifies. The frame loop isn't stopped here; whoever drives it reads
// QuitRequested.
void Runtime::Quit() {
    if (quit_) return;
    quit_ = true;
    for (std::size_t i = 0; i < components_.size(); ++i)
        if (components_[i]->isActiveAndEnabled() && !components_[i]->IsDestroying())
            components_[i]->OnApplicationQuit();
    trace_.Emit("quit");
}

}  // namespace engine
