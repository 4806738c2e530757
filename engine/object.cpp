/*
 * Keeps the object tree: world poses, re-parenting, active state and the component calls passed on
 * to Runtime. World poses are worked out from the ancestors on request and not stored. Two values
 * are cached and must be kept in step when the tree changes: the number of pose watchers on or
 * below a transform, and an object's active-in-hierarchy flag. Pose and layer writes go through
 * Moved(), which lists a watched transform in Runtime's moved_ once.
 */
#include "engine/object.h"

#include <cxxabi.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "engine/runtime.h"

namespace engine {

void RefFault(const std::type_info& type) {
    int status = 0;
    // The demangled name is allocated with malloc, hence the free() below; if demangling fails,
    // the raw type name is printed instead.
    char* name = abi::__cxa_demangle(type.name(), nullptr, nullptr, &status);
    std::fprintf(stderr, "fatal: a Ref<%s> was used after its target was destroyed (or it never had one)\n",
                 status == 0 && name ? name : type.name());
    std::free(name);
    std::fflush(stderr);
    std::abort();
}

// ---- Transform ----

Transform* Transform::parent() const { return owner_.parent_ ? &owner_.parent_->transform_ : nullptr; }

// Recurses to the root, then combines on the way back: scale first, then rotation, then offset.
// With an unrotated parent at x = 10 and scale 2, a local x of 1 lands at 12.
void Transform::WorldPose(Vec3& position, Quat& rotation, Vec3& scale) const {
    const Transform* p = parent();
    if (!p) {
        position = localPosition;
        rotation = localRotation;
        scale = localScale;
        return;
    }
    Vec3 pp, ps;
    Quat pr;
    p->WorldPose(pp, pr, ps);
    position = pp + pr * Vec3::Scale(ps, localPosition);
    rotation = pr * localRotation;
    scale = Vec3::Scale(ps, localScale);
}

Vec3 Transform::position() const {
    const Transform* p = parent();
    if (!p) return localPosition;
    // Most objects that ask hang off a root: its local pose is its world pose, read in place.
    if (!p->parent())
        return p->localPosition + p->localRotation.value() * Vec3::Scale(p->localScale, localPosition);
    return p->TransformPoint(localPosition);
}

void Transform::SetPosition(Vec3 world) {
    Transform* p = parent();
    localPosition = p ? p->InverseTransformPoint(world) : world;
}

Quat Transform::rotation() const {
    Transform* p = parent();
    return p ? p->rotation() * localRotation : localRotation;
}

void Transform::SetRotation(Quat world) {
    Transform* p = parent();
    // Removes the parent's turn from the left, since world = parent * local: under a parent at 30
    // degrees about y, a world 90 becomes a local 60.
    localRotation = p ? p->rotation().Inverse() * world : world;
}

Vec3 Transform::lossyScale() const {
    Transform* p = parent();
    return p ? Vec3::Scale(p->lossyScale(), localScale) : localScale;
}

Vec3 Transform::TransformPoint(Vec3 local) const {
    Vec3 p, s;
    Quat r;
    WorldPose(p, r, s);
    return p + r * Vec3::Scale(s, local);
}

// Undoes TransformPoint in reverse order: offset, rotation, scale. An axis with zero scale has no
// inverse and gives 0 instead of a division by zero.
Vec3 Transform::InverseTransformPoint(Vec3 world) const {
    Vec3 p, s;
    Quat r;
    WorldPose(p, r, s);
    Vec3 v = r.Inverse() * (world - p);
    auto safe = [](float a, float b) { return b != 0 ? a / b : 0.f; };
    return {safe(v.x, s.x), safe(v.y, s.y), safe(v.z, s.z)};
}

void Transform::SetParent(Transform* newParent, bool worldPositionStays) {
    GameObject* np = newParent ? &newParent->owner_ : nullptr;
    if (np == owner_.parent_) return;
    for (GameObject* g = np; g; g = g->parent_)
        if (g == &owner_) return;  // would make a cycle
    // The world pose must be read while the old parent is still linked.
    Vec3 wp = position();
    Quat wr = rotation();
    // scene() walks to the root, so it too is read before the link changes. Only roots hold a
    // scene pointer, and an object that becomes a root needs this one.
    Scene* oldScene = owner_.scene();
    // The watched things below move with the subtree to its new ancestors.
    for (GameObject* g = owner_.parent_; g && watchers_; g = g->parent_) g->transform_.watchers_ -= watchers_;
    if (owner_.parent_) {
        auto& sib = owner_.parent_->children_;
        sib.erase(std::remove(sib.begin(), sib.end(), &owner_), sib.end());
    }
    owner_.parent_ = np;
    if (np) {
        np->children_.push_back(&owner_);
        owner_.scene_ = nullptr;
    } else {
        owner_.scene_ = oldScene;
    }
    for (GameObject* g = np; g && watchers_; g = g->parent_) g->transform_.watchers_ += watchers_;
    Moved();  // a new parent is a new world pose, whatever the local one
    // Position and rotation are put back through the new parent; localScale is left alone, so
    // world size can change.
    if (worldPositionStays) {
        SetPosition(wp);
        SetRotation(wr);
    }
    // Runs last, so notifications sent from here see the finished tree.
    owner_.UpdateActiveTree(np ? np->activeInHierarchy() : true);
}

void Transform::Watch(PoseWatcher& w) {
    w.nextOnObject_ = ownWatchers_;
    ownWatchers_ = &w;
    // Counting in every ancestor lets Moved() decide with one test whether a write matters to
    // anything below.
    for (GameObject* g = &owner_; g; g = g->parent_) ++g->transform_.watchers_;
}

void Transform::Unwatch(PoseWatcher& w) {
    // Walks the links themselves, so removing the first watcher needs no special case. A watcher
    // that is not found leaves the counts untouched.
    for (PoseWatcher** link = &ownWatchers_; *link; link = &(*link)->nextOnObject_)
        if (*link == &w) {
            *link = w.nextOnObject_;
            w.nextOnObject_ = nullptr;
            for (GameObject* g = &owner_; g; g = g->parent_) --g->transform_.watchers_;
            return;
        }
}

void Transform::TellWatchers() {
    // The next link is read after PoseWritten() returns, so a watcher must stay linked during that
    // call.
    for (PoseWatcher* w = ownWatchers_; w; w = w->nextOnObject_) w->PoseWritten();
    for (GameObject* child : owner_.children_)
        if (child->transform_.watchers_ > 0) child->transform_.TellWatchers();
}

void Transform::Queue() {
    queued_ = true;
    owner_.rt_.moved_.push_back(this);
}

std::size_t Transform::childCount() const { return owner_.children_.size(); }
Transform& Transform::GetChild(std::size_t i) const { return owner_.children_.at(i)->transform_; }

// "Panel/Button" takes the first live child named Panel, then looks for Button in it; a second
// Panel is not tried if that fails. An empty path returns this transform.
Transform* Transform::Find(std::string_view path) const {
    const GameObject* cur = &owner_;
    while (!path.empty()) {
        auto slash = path.find('/');
        std::string_view part = path.substr(0, slash);
        const GameObject* next = nullptr;
        for (GameObject* ch : cur->children_)
            if (ch->name == part && !ch->IsDestroying()) {
                next = ch;
                break;
            }
        if (!next) return nullptr;
        cur = next;
        path = slash == std::string_view::npos ? std::string_view{} : path.substr(slash + 1);
    }
    return const_cast<Transform*>(&cur->transform_);
}

int Transform::GetSiblingIndex() const {
    if (!owner_.parent_) return 0;
    auto& sib = owner_.parent_->children_;
    return static_cast<int>(std::find(sib.begin(), sib.end(), &owner_) - sib.begin());
}

void Transform::SetSiblingIndex(int index) {
    if (!owner_.parent_) return;
    auto& sib = owner_.parent_->children_;
    sib.erase(std::remove(sib.begin(), sib.end(), &owner_), sib.end());
    // Clamped after the removal, so index is the final place: with four siblings, 9 becomes 3.
    // Roots have no sibling list here and are left alone.
    index = std::clamp(index, 0, static_cast<int>(sib.size()));
    sib.insert(sib.begin() + index, &owner_);
}

void Transform::SetAsLastSibling() { SetSiblingIndex(1 << 30); }

// ---- GameObject ----

GameObject::GameObject(Runtime& rt, std::string n) : name(std::move(n)), rt_(rt), transform_(*this) {}

GameObject::~GameObject() {
    // moved_ holds raw pointers, so a queued transform must leave it before it goes.
    if (transform_.queued_) std::erase(rt_.moved_, &transform_);
}

LayerField& LayerField::operator=(int v) {
    value_ = v;
    owner_->transform().Moved();
    return *this;
}

Scene* GameObject::scene() const {
    const GameObject* g = this;
    while (g->parent_) g = g->parent_;
    return g->scene_;
}

// Under an inactive parent this only stores the flag; it takes effect when the parent becomes
// active.
void GameObject::SetActive(bool value) {
    if (activeSelf_ == value) return;
    activeSelf_ = value;
    UpdateActiveTree(parent_ ? parent_->activeInHierarchy() : true);
}

void GameObject::UpdateActiveTree(bool parentActive) {
    bool now = parentActive && activeSelf_;
    // Descendants depend on this object only through the cached flag, so if it is unchanged the
    // whole subtree can be skipped.
    if (now == activeCached_) return;
    activeCached_ = now;
    // Index loops: a notification may add components or children.
    for (std::size_t i = 0; i < components_.size(); ++i) {
        Component* c = components_[i].get();
        if (c->IsDestroying()) continue;
        if (now)
            rt_.Activate(c);
        else
            rt_.Deactivate(c, true);
    }
    for (std::size_t i = 0; i < children_.size(); ++i) children_[i]->UpdateActiveTree(now);
}

void GameObject::Attach(std::unique_ptr<Component> c) {
    Component* raw = c.get();
    // Set before the runtime is told, because a component reaches its object and runtime through
    // go_.
    raw->go_ = this;
    components_.push_back(std::move(c));
    rt_.ComponentAttached(raw);
}

// ---- Component ----

Component::~Component() = default;

void Component::SetEnabled(bool value) {
    if (enabled_ == value) return;
    enabled_ = value;
    // The flag is kept even when the object is inactive; UpdateActiveTree() handles the component
    // later. Deactivate() gets false here and true when the object itself went inactive.
    if (!go_ || !go_->activeInHierarchy() || IsDestroying()) return;
    if (value)
        runtime().Activate(this);
    else
        runtime().Deactivate(this, false);
}

RoutineHandle Component::StartRoutine(Routine routine) { return runtime().StartRoutine(this, std::move(routine)); }

void Component::StopRoutine(RoutineHandle handle) {
    for (RoutineState* s : routines_)
        if (s->id == handle.id) {
            runtime().StopRoutine(s);
            return;
        }
}

void Component::StopAllRoutines() { runtime().StopRoutines(this); }

bool Component::IsRoutineRunning(RoutineHandle handle) const {
    return handle.id != 0 && std::any_of(routines_.begin(), routines_.end(), [&](RoutineState* s) {
               // A routine may still be listed after it finished or was asked to stop; neither
               // counts as running.
               return s->id == handle.id && !s->finished && !s->stopRequested;
           });
}

void Component::Invoke(std::string name, float delay, std::function<void()> fn) {
    // Shares the repeating call's entry, with a rate of -1 to mark a single call.
    InvokeRepeating(std::move(name), delay, -1.f, std::move(fn));
}

void Component::InvokeRepeating(std::string name, float delay, float rate, std::function<void()> fn) {
    auto& rt = runtime();
    // Stores an absolute due time: at time 10, a delay of 2.5 gives 12.5. A name already in use is
    // not replaced, so both entries stay.
    rt.invokes_.push_back(std::make_unique<Runtime::InvokeEntry>(
        Runtime::InvokeEntry{this, std::move(name), rt.time_.time + delay, rate, std::move(fn)}));
}

void Component::CancelInvoke(std::string_view name) {
    // Entries are marked, not erased, so the list keeps its size and order; IsInvoking() skips the
    // marked ones.
    for (auto& e : runtime().invokes_)
        if (e->owner == this && e->name == name) e->cancelled = true;
}

void Component::CancelInvoke() {
    for (auto& e : runtime().invokes_)
        if (e->owner == this) e->cancelled = true;
}

bool Component::IsInvoking(std::string_view name) const {
    for (auto& e : runtime().invokes_)
        if (e->owner == this && !e->cancelled && e->name == name) return true;
    return false;
}

}  // namespace engine
