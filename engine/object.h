#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <typeinfo>
#include <vector>

#include "engine/math.h"

namespace engine {

class Runtime;
class Scene;
class GameObject;
class Component;
class Collider;
class Routine;

// Base of everything the engine can destroy. The life token lets Ref<T> notice destruction.
class Object {
public:
    Object() : life_(std::make_shared<char>(0)) {}
    virtual ~Object() = default;
    Object(const Object&) = delete;
    Object& operator=(const Object&) = delete;
    const std::shared_ptr<char>& LifeToken() const { return life_; }
    // True from Destroy() until the object is removed at the end of the frame.
    bool IsDestroying() const { return destroying_; }

protected:
    void ExpireLife() { life_.reset(); }
    bool destroying_ = false;
    friend class Runtime;

private:
    std::shared_ptr<char> life_;
};

// Ends the process with one line naming the type: a member reached through a null or destroyed Ref.
[[noreturn]] void RefFault(const std::type_info& type);

// Checked reference: Get() is null once the target has been destroyed, so stale pointers never escape;
// -> and * on such a reference stop the process with a message naming the type instead of a stray access.
template <class T>
class Ref {
public:
    Ref() = default;
    Ref(std::nullptr_t) {}
    Ref(T* p) : p_(p) {
        if (p) life_ = p->LifeToken();
    }
    T* Get() const { return (p_ && !life_.expired()) ? p_ : nullptr; }
    T* operator->() const { return Checked(); }
    T& operator*() const { return *Checked(); }
    explicit operator bool() const { return Get() != nullptr; }
    bool operator==(const Ref& o) const { return Get() == o.Get(); }
    bool operator==(std::nullptr_t) const { return Get() == nullptr; }
    bool operator==(const T* o) const { return Get() == o; }
    void Reset() { *this = Ref(); }

private:
    T* Checked() const {
        T* p = Get();
        if (!p) RefFault(typeid(T));
        return p;
    }
    T* p_ = nullptr;
    std::weak_ptr<char> life_;
};

class Transform;

namespace detail {
template <class T>
struct PoseValue {
    explicit PoseValue(const T& v) : value_(v) {}
    T value_;
};
// Read-only views of a pose value's parts, bound to the value beside them.
template <class T>
struct PoseParts;
template <>
struct PoseParts<Vec3> {
    explicit PoseParts(const Vec3& v) : x(v.x), y(v.y), z(v.z) {}
    const float &x, &y, &z;
};
template <>
struct PoseParts<Quat> {
    explicit PoseParts(const Quat& q) : x(q.x), y(q.y), z(q.z), w(q.w) {}
    const float &x, &y, &z, &w;
};
}  // namespace detail

// One local pose value of a transform. It reads as the value (and its parts, read-only); every assignment
// tells the transform, so a system mirroring world poses (the physics world) only looks at those that moved.
// Assign the whole value: `t.localPosition = {x, y, z}`.
template <class T>
class PoseField : private detail::PoseValue<T>, public detail::PoseParts<T> {
public:
    PoseField(Transform& owner, const T& v)
        : detail::PoseValue<T>(v), detail::PoseParts<T>(this->value_), owner_(&owner) {}
    PoseField(const PoseField&) = delete;
    PoseField& operator=(const PoseField& other) { return *this = other.value(); }
    inline PoseField& operator=(const T& v);
    PoseField& operator+=(const T& v) { return *this = this->value_ + v; }
    PoseField& operator-=(const T& v) { return *this = this->value_ - v; }
    operator const T&() const { return this->value_; }
    const T& value() const { return this->value_; }

private:
    Transform* owner_;
};

// Something that mirrors its object's world pose or layer elsewhere (a physics shape or body); see
// Transform::Watch.
class PoseWatcher {
public:
    // Its object's pose or layer, or an ancestor's pose, was written since the moved transforms were taken.
    virtual void PoseWritten() = 0;

protected:
    PoseWatcher() = default;
    PoseWatcher(const PoseWatcher&) = delete;
    PoseWatcher& operator=(const PoseWatcher&) = delete;
    virtual ~PoseWatcher() = default;

private:
    friend class Transform;
    PoseWatcher* nextOnObject_ = nullptr;
};

class Transform {
public:
    explicit Transform(GameObject& owner) : owner_(owner) {}
    Transform(const Transform&) = delete;
    Transform& operator=(const Transform&) = delete;
    GameObject& gameObject() const { return owner_; }

    PoseField<Vec3> localPosition{*this, Vec3{}};
    PoseField<Quat> localRotation{*this, Quat{}};
    PoseField<Vec3> localScale{*this, Vec3{1, 1, 1}};

    Vec3 position() const;
    void SetPosition(Vec3 world);
    Quat rotation() const;
    void SetRotation(Quat world);
    Vec3 eulerAngles() const { return rotation().EulerAngles(); }
    void SetEulerAngles(Vec3 deg) { SetRotation(Quat::Euler(deg)); }
    Vec3 localEulerAngles() const { return localRotation.value().EulerAngles(); }
    void SetLocalEulerAngles(Vec3 deg) { localRotation = Quat::Euler(deg); }
    Vec3 lossyScale() const;
    // position(), rotation() and lossyScale() together, with the same results, in one walk up the parents.
    void WorldPose(Vec3& position, Quat& rotation, Vec3& scale) const;
    Vec3 forward() const { return rotation() * Vec3::Forward(); }
    Vec3 up() const { return rotation() * Vec3::Up(); }
    Vec3 right() const { return rotation() * Vec3::Right(); }
    void Translate(Vec3 worldDelta) { SetPosition(position() + worldDelta); }
    void Rotate(Vec3 axis, float degrees) {
        localRotation = localRotation.value() * Quat::AngleAxis(degrees, axis);
    }
    void LookAt(Vec3 worldTarget) { SetRotation(Quat::LookRotation(worldTarget - position())); }
    Vec3 TransformPoint(Vec3 local) const;
    Vec3 InverseTransformPoint(Vec3 world) const;

    Transform* parent() const;
    // worldPositionStays keeps the world pose, as when dragging an object under another in an editor.
    void SetParent(Transform* parent, bool worldPositionStays = true);
    std::size_t childCount() const;
    Transform& GetChild(std::size_t i) const;
    // Finds a descendant by a '/'-separated path of names ("Panel/Button").
    Transform* Find(std::string_view path) const;
    int GetSiblingIndex() const;
    void SetSiblingIndex(int index);
    void SetAsLastSibling();

    // Pose watching, for systems that mirror world poses. A write to the local pose or the layer of an object
    // with watchers on it or below it, or a new parent for it, lists its transform once in the runtime's
    // moved transforms (Runtime::TakeMovedTransforms), whose taker calls TellWatchers(). Other writes cost
    // one test. A watcher stays on one object and unwatches before it goes.
    void Watch(PoseWatcher& w);
    void Unwatch(PoseWatcher& w);
    // Calls PoseWritten() on every watcher on this object and below it.
    void TellWatchers();
    // Watchers on this object and below it.
    int watchers() const { return watchers_; }
    // Called by every pose write.
    void Moved() {
        if (watchers_ != 0 && !queued_) Queue();
    }

private:
    friend class Runtime;
    friend class GameObject;
    void Queue();

    GameObject& owner_;
    PoseWatcher* ownWatchers_ = nullptr;  // those on this object, linked through them
    int watchers_ = 0;
    bool queued_ = false;  // in the runtime's list of moved transforms
};

template <class T>
PoseField<T>& PoseField<T>::operator=(const T& v) {
    this->value_ = v;
    owner_->Moved();
    return *this;
}

// An object's physics layer (0..31). Reads as an int; assigning tells a watched transform (see
// Transform::Watch), so the physics world refilters the object's colliders at the next step.
class LayerField {
public:
    explicit LayerField(GameObject& owner) : owner_(&owner) {}
    LayerField(const LayerField&) = delete;
    LayerField& operator=(const LayerField& other) { return *this = other.value_; }
    LayerField& operator=(int v);
    operator int() const { return value_; }

private:
    GameObject* owner_;
    int value_ = 0;
};

class GameObject final : public Object {
public:
    GameObject(Runtime& rt, std::string name);
    ~GameObject() override;

    std::string name;
    std::string tag = "Untagged";
    LayerField layer{*this};

    Transform& transform() { return transform_; }
    const Transform& transform() const { return transform_; }
    Runtime& runtime() const { return rt_; }
    Scene* scene() const;

    bool activeSelf() const { return activeSelf_; }
    bool activeInHierarchy() const { return activeCached_; }
    void SetActive(bool value);
    bool CompareTag(std::string_view t) const { return tag == t; }

    template <class T, class... Args>
    T* AddComponent(Args&&... args);
    template <class T>
    T* GetComponent() const;
    template <class T>
    void GetComponents(std::vector<T*>& out) const;
    template <class T>
    T* GetComponentInChildren(bool includeInactive = false) const;
    template <class T>
    void GetComponentsInChildren(std::vector<T*>& out, bool includeInactive = false) const;
    template <class T>
    T* GetComponentInParent() const;
    const std::vector<std::unique_ptr<Component>>& components() const { return components_; }
    const std::vector<GameObject*>& children() const { return children_; }
    GameObject* parentObject() const { return parent_; }

private:
    friend class Runtime;
    friend class Transform;
    friend class Component;
    friend class Scene;
    void Attach(std::unique_ptr<Component> c);
    void UpdateActiveTree(bool parentActive);

    Runtime& rt_;
    Transform transform_;
    bool activeSelf_ = true;
    bool activeCached_ = true;  // active in hierarchy
    GameObject* parent_ = nullptr;
    std::vector<GameObject*> children_;
    std::vector<std::unique_ptr<Component>> components_;
    Scene* scene_ = nullptr;  // for roots; children follow their root
};

struct RoutineState;

// Identifies a started routine; stale handles are harmless.
struct RoutineHandle {
    std::uint64_t id = 0;
    explicit operator bool() const { return id != 0; }
};

// Scripts attach to objects and receive the engine's notifications in its fixed order:
// Awake, OnEnable, Start (before the first Update), Update, LateUpdate, FixedUpdate (physics steps),
// trigger entry/exit, OnDisable, OnApplicationPause/Focus, OnDestroy.
class Component : public Object {
public:
    Component() = default;
    ~Component() override;

    GameObject& gameObject() const { return *go_; }
    Transform& transform() const { return go_->transform(); }
    Runtime& runtime() const { return go_->runtime(); }

    bool enabled() const { return enabled_; }
    void SetEnabled(bool value);
    bool isActiveAndEnabled() const { return enabled_ && go_ && go_->activeInHierarchy(); }

    virtual void Awake() {}
    virtual void OnEnable() {}
    virtual void Start() {}
    // The runtime calls these on every component that overrides them. The base versions tell it that this one
    // does not, so it stops calling (components without frame work cost nothing per frame): an override never
    // calls them.
    virtual void Update() { frameCalls_ &= ~kUpdateCall; }
    virtual void LateUpdate() { frameCalls_ &= ~kLateUpdateCall; }
    virtual void FixedUpdate() { frameCalls_ &= ~kFixedUpdateCall; }
    virtual void OnTriggerEnter(Collider&) {}
    virtual void OnTriggerExit(Collider&) {}
    virtual void OnDisable() {}
    virtual void OnApplicationPause(bool) {}
    virtual void OnApplicationFocus(bool) {}
    virtual void OnApplicationQuit() {}
    virtual void OnDestroy() {}

    // Routines run on the main thread, belong to this component and end when its object is disabled or destroyed.
    RoutineHandle StartRoutine(Routine routine);
    void StopRoutine(RoutineHandle handle);
    void StopAllRoutines();
    bool IsRoutineRunning(RoutineHandle handle) const;

    // Named delayed calls on scaled game time.
    void Invoke(std::string name, float delay, std::function<void()> fn);
    void InvokeRepeating(std::string name, float delay, float rate, std::function<void()> fn);
    void CancelInvoke(std::string_view name);
    void CancelInvoke();
    bool IsInvoking(std::string_view name) const;

private:
    friend class GameObject;
    friend class Runtime;
    enum : std::uint8_t { kFixedUpdateCall = 1, kUpdateCall = 2, kLateUpdateCall = 4 };
    GameObject* go_ = nullptr;
    // The calls not yet found to be the base versions.
    std::uint8_t frameCalls_ = kFixedUpdateCall | kUpdateCall | kLateUpdateCall;
    std::uint64_t order_ = 0;  // creation order
    bool enabled_ = true;
    bool awoken_ = false;
    bool started_ = false;
    bool notifiedEnabled_ = false;  // last OnEnable/OnDisable sent
    std::vector<RoutineState*> routines_;
};

// dynamic_cast from a component, quicker for a final type: one type comparison in place of a walk through the
// bases. A component type nobody derives from can be final for that.
template <class T>
T* ComponentCast(Component* c) {
    if constexpr (std::is_final_v<T>)
        return typeid(*c) == typeid(T) ? static_cast<T*>(c) : nullptr;
    else
        return dynamic_cast<T*>(c);
}

template <class T, class... Args>
T* GameObject::AddComponent(Args&&... args) {
    auto c = std::make_unique<T>(std::forward<Args>(args)...);
    T* raw = c.get();
    Attach(std::move(c));
    return raw;
}
template <class T>
T* GameObject::GetComponent() const {
    for (auto& c : components_)
        if (auto* t = ComponentCast<T>(c.get()); t && !c->IsDestroying()) return t;
    return nullptr;
}
template <class T>
void GameObject::GetComponents(std::vector<T*>& out) const {
    for (auto& c : components_)
        if (auto* t = ComponentCast<T>(c.get()); t && !c->IsDestroying()) out.push_back(t);
}
template <class T>
T* GameObject::GetComponentInChildren(bool includeInactive) const {
    if (!includeInactive && !activeInHierarchy()) return nullptr;
    if (auto* t = GetComponent<T>()) return t;
    for (GameObject* ch : children_)
        if (auto* t = ch->GetComponentInChildren<T>(includeInactive)) return t;
    return nullptr;
}
template <class T>
void GameObject::GetComponentsInChildren(std::vector<T*>& out, bool includeInactive) const {
    if (!includeInactive && !activeInHierarchy()) return;
    GetComponents(out);
    for (GameObject* ch : children_) ch->GetComponentsInChildren(out, includeInactive);
}
template <class T>
T* GameObject::GetComponentInParent() const {
    for (const GameObject* g = this; g; g = g->parent_)
        if (auto* t = g->GetComponent<T>()) return t;
    return nullptr;
}

}  // namespace engine
