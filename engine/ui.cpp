/*
 * Lays out a tree of canvases and widgets, finds what lies under a point, and turns pointer input
 * into button events and scrolling. Layout runs from each root canvas downwards and writes
 * positions into Transforms; hit tests, button searches and drawing visits then read world
 * rectangles from those Transforms, so a layout pass has to come first. The screen size and the
 * enabled canvases sit in one shared state object fetched from the current Runtime, whose
 * frame-start hook drives the pointer handling. A position changed directly on a Transform is
 * respected: the anchored position is worked out again from it before layout writes it back.
 */
#include "engine/ui.h"

#include <algorithm>
#include <cmath>

#include "engine/audio.h"
#include "engine/input.h"
#include "engine/runtime.h"

namespace engine {

namespace {

constexpr float kDragThreshold = 10.f;  // screen pixels a press must travel before it becomes a drag

// Setters reject NaN and infinity through this, since one such value would spread to the positions
// and sizes of the whole subtree.
bool Finite(Vec2 v) { return std::isfinite(v.x) && std::isfinite(v.y); }

}  // namespace

namespace detail {
// Canvases are held as raw pointers; each Canvas takes itself out of the list when it is disabled
// or destroyed.
struct UISystem {
    Vec2 screen{1080, 1920};
    std::vector<Canvas*> canvases;  // enabled canvases, registration order
    // Sorted roots, reused so taps, button searches and drawing do not allocate once warmed up.
    std::vector<Canvas*> scratch;
    // Kept apart from scratch because FindButtons runs hit tests, which overwrite scratch, and a
    // Visit callback may do either while visitRoots is being walked.
    std::vector<Canvas*> findRoots;
    std::vector<Canvas*> visitRoots;
    // Starts at 1 because an order of 0 marks a canvas that has not been numbered yet.
    std::uint64_t nextOrder = 1;
};
}  // namespace detail

// Lets the tree walks below use the layout steps that take the parent's values as arguments,
// instead of the public calls that climb the ancestors again for each node.
struct UILayoutAccess {
    static void SyncSelf(RectTransform& r) { r.SyncSelf(); }
    // What a node's layout takes from its parent, worked out once per node of a pass down a tree.
    struct Above {
        bool rect = false;  // the parent has a RectTransform, of this size and pivot
        Vec2 size{}, pivot{};
        bool canvas = false;  // some ancestor has a Canvas
    };
    // SyncSelf with the parent's layout known; gives this node's size and pivot for its children.
    static void SyncBelow(RectTransform& r, bool root, const Above& above, Vec2& size, Vec2& pivot) {
        // A root canvas takes its size from the screen and its scale factor, so nothing in above
        // matters to it.
        if (root) {
            r.SyncSelf();
            size = r.size();
            pivot = r.pivot();
            return;
        }
        const Vec2 ref = above.rect ? r.AnchorReferenceIn(above.size, above.pivot) : Vec2{};
        // Adopting has to come before writing. Otherwise a position set directly on the Transform
        // since the last pass would be overwritten by the old anchored one.
        if (!r.Adopted()) r.AdoptAt(ref);
        r.WriteAt(ref);
        size = r.SizeIn(above.rect ? above.size : Vec2{});
        pivot = r.pivot_;
    }
    static UIRect WorldRect(const RectTransform& r) { return r.WorldRectNoSync(); }
    static std::uint64_t Order(const Canvas& c) { return c.order_; }
};

namespace {

using detail::UISystem;

// Goes through the media hub first, so using the UI in any way also brings up input, pointer
// events and audio.
UISystem& Sys() {
    detail::EnsureMediaSystems();
    return Runtime::Current().Static<UISystem>();
}

// The UI-relevant components of one object, found in one pass.
struct Parts {
    RectTransform* rect = nullptr;
    CanvasGroup* group = nullptr;
    bool mask = false;
    bool canvasOff = false;  // a disabled Canvas hides its subtree
    bool raycast = false;
};

// Components being destroyed are ignored. A disabled group or mask counts as absent, whereas a
// disabled Canvas is recorded, because it hides the object and all below it.
Parts Scan(const GameObject& go) {
    Parts p;
    for (const auto& owned : go.components()) {
        Component* c = owned.get();
        if (c->IsDestroying()) continue;
        if (auto* r = ComponentCast<RectTransform>(c)) {
            p.rect = r;
        } else if (auto* g = ComponentCast<CanvasGroup>(c)) {
            if (g->enabled()) p.group = g;
        } else if (ComponentCast<RectMask2D>(c)) {
            if (c->enabled()) p.mask = true;
        } else if (ComponentCast<Canvas>(c)) {
            if (!c->enabled()) p.canvasOff = true;
        } else if (auto* gr = dynamic_cast<Graphic*>(c)) {
            if (gr->enabled() && gr->raycastTarget) p.raycast = true;
        }
    }
    return p;
}

bool Usable(const GameObject* go) { return go && go->activeInHierarchy() && !go->IsDestroying(); }

// Leaves the roots in drawing order, lowest first. Registration numbers are unique, so ties are
// settled without a stable sort: sorting orders 5, 0, 5 with numbers 1, 2, 3 come out as numbers
// 2, 1, 3, and a hit test, walking backwards, asks number 3 first.
void SortRoots(std::vector<Canvas*>& list) {
    std::erase_if(list, [](Canvas* c) { return !c->isRootCanvas() || !c->isActiveAndEnabled() || c->IsDestroying(); });
    std::sort(list.begin(), list.end(), [](Canvas* a, Canvas* b) {
        if (a->sortingOrder != b->sortingOrder) return a->sortingOrder < b->sortingOrder;
        return UILayoutAccess::Order(*a) < UILayoutAccess::Order(*b);
    });
}

// Each node's layout from its parent's, found on the way down once: a node's own size and place do not depend
// on anything below it, and laying out moves only Transforms, so the parent's size and pivot are what asking
// the parent would give.
void SyncTree(GameObject* go, const UILayoutAccess::Above& above) {
    if (go->IsDestroying()) return;
    const bool canvas = go->GetComponent<Canvas>() != nullptr;
    UILayoutAccess::Above here;
    here.canvas = above.canvas || canvas;
    if (auto* r = go->GetComponent<RectTransform>()) {
        here.rect = true;
        // Root means a Canvas here and none above. A nested canvas is placed by its anchors like
        // any other node.
        UILayoutAccess::SyncBelow(*r, canvas && !above.canvas, above, here.size, here.pivot);
    }
    // Inactive children are laid out too. Below an object without a RectTransform, here.rect is
    // false, so children measure their anchors against a zero-sized parent at the origin.
    const auto& kids = go->children();
    for (std::size_t i = 0; i < kids.size(); ++i) SyncTree(kids[i], here);
}

// Entry point for a subtree that does not start at the top: collects from the real ancestors what
// the recursive pass would have handed down, so both routes give the same layout.
void SyncTree(GameObject* go) {
    UILayoutAccess::Above above;
    if (const GameObject* parent = go->parentObject()) {
        if (const auto* pr = parent->GetComponent<RectTransform>()) {
            above.rect = true;
            above.size = pr->size();
            above.pivot = pr->pivot();
        }
        for (const GameObject* g = parent; g && !above.canvas; g = g->parentObject())
            above.canvas = g->GetComponent<Canvas>() != nullptr;
    }
    SyncTree(go, above);
}

// Walks in the reverse of drawing order: last child first, and children before the node itself, so
// the first hit is the topmost one. Transforms must already be laid out.
GameObject* HitNode(GameObject* go, Vec2 p, bool blocks) {
    if (!Usable(go)) return nullptr;
    Parts parts = Scan(*go);
    if (parts.canvasOff) return nullptr;
    // A group that ignores its parents starts afresh. Under a parent with blocksRaycasts off, a
    // child group with both flags on gives (true || false) && true, so its graphics can be hit
    // again.
    if (parts.group) blocks = (parts.group->ignoreParentGroups || blocks) && parts.group->blocksRaycasts;
    // A point outside the mask rules out the node and its whole subtree, even children that reach
    // beyond the mask.
    if (parts.mask && parts.rect && !UILayoutAccess::WorldRect(*parts.rect).Contains(p)) return nullptr;
    const auto& kids = go->children();
    for (std::size_t i = kids.size(); i-- > 0;)
        if (GameObject* hit = HitNode(kids[i], p, blocks)) return hit;
    if (blocks && parts.raycast && parts.rect && UILayoutAccess::WorldRect(*parts.rect).Contains(p)) return go;
    return nullptr;
}

// Expects UI::Layout to have run, which lets callers test many points after a single pass. A
// non-finite point hits nothing.
GameObject* HitTestLaidOut(Vec2 p) {
    if (!Finite(p)) return nullptr;
    auto& sys = Sys();
    sys.scratch.assign(sys.canvases.begin(), sys.canvases.end());
    SortRoots(sys.scratch);
    for (std::size_t i = sys.scratch.size(); i-- > 0;)
        if (GameObject* hit = HitNode(&sys.scratch[i]->gameObject(), p, true)) return hit;
    return nullptr;
}

// Climbs from the hit object to the nearest active button, so a press on a label inside a button
// counts for the button. Interactability is not checked here: a button that cannot be clicked
// still shadows one further up.
Button* ResolveButton(GameObject* hit) {
    for (GameObject* g = hit; g; g = g->parentObject()) {
        for (const auto& owned : g->components())
            if (auto* b = dynamic_cast<Button*>(owned.get()); b && b->isActiveAndEnabled() && !b->IsDestroying())
                return b;
    }
    return nullptr;
}

// The innermost active ScrollRect wins when they are nested. It need not be related to the button
// found for the same hit.
ScrollRect* ResolveScroll(GameObject* hit) {
    for (GameObject* g = hit; g; g = g->parentObject())
        for (const auto& owned : g->components())
            if (auto* s = dynamic_cast<ScrollRect*>(owned.get()); s && s->isActiveAndEnabled() && !s->IsDestroying())
                return s;
    return nullptr;
}

void VisitNode(GameObject* go, float alpha, bool clipped, UIRect clip, int depth,
               const std::function<void(const UIDrawNode&)>& fn) {
    if (!Usable(go)) return;
    Parts parts = Scan(*go);
    if (parts.canvasOff) return;
    // Alphas multiply down the tree: 0.5 inside 0.5 gives 0.25, but stays 0.5 if the inner group
    // ignores its parents. The range is clamped here because alpha is a plain field that can be
    // set to anything.
    if (parts.group) alpha = (parts.group->ignoreParentGroups ? 1.f : alpha) * Clamp01(parts.group->alpha);
    UIDrawNode node;
    node.object = go;
    node.rect = parts.rect;
    if (parts.rect) node.worldRect = UILayoutAccess::WorldRect(*parts.rect);
    node.alpha = alpha;
    node.clip = clip;
    node.clipped = clipped;
    node.depth = depth;
    fn(node);
    // The mask is applied after the node has been reported, so it clips the children and not the
    // node's own graphic. Nested masks narrow the clip to their overlap.
    if (parts.mask && parts.rect) {
        clip = clipped ? UIRect::Intersect(clip, node.worldRect) : node.worldRect;
        clipped = true;
    }
    const auto& kids = go->children();
    for (std::size_t i = 0; i < kids.size(); ++i) VisitNode(kids[i], alpha, clipped, clip, depth + 1, fn);
}

// Finds buttons by the handler name on their onClick listeners, with a point to press for each.
// Buttons on objects without a RectTransform are skipped, though the search still goes on into
// their children.
void CollectButtons(GameObject* go, std::string_view handler, bool clipped, UIRect clip, const UIRect& screen,
                    std::vector<ButtonTarget>& out) {
    if (!Usable(go)) return;
    Parts parts = Scan(*go);
    if (parts.canvasOff) return;
    if (parts.rect) {
        for (const auto& owned : go->components()) {
            auto* b = ComponentCast<Button>(owned.get());
            if (!b || !b->onClick.HasHandler(handler) || !b->IsInteractable()) continue;
            // The target is the middle of the visible part, not of the button: one spanning x 900
            // to 1200 on a screen 1080 wide is visible from 900 to 1080 and gets x 990.
            UIRect vis = UIRect::Intersect(UILayoutAccess::WorldRect(*parts.rect), screen);
            if (clipped) vis = UIRect::Intersect(vis, clip);
            if (vis.Empty()) continue;
            out.push_back({b, vis.center()});
        }
        if (parts.mask) {
            UIRect r = UILayoutAccess::WorldRect(*parts.rect);
            clip = clipped ? UIRect::Intersect(clip, r) : r;
            clipped = true;
        }
    }
    const auto& kids = go->children();
    for (std::size_t i = 0; i < kids.size(); ++i) CollectButtons(kids[i], handler, clipped, clip, screen, out);
}

// Turns the primary pointer's press and release into pointer down, up and click on the button under it.
struct EventSystemState {
    // Held as checked references because handlers and game code may destroy either widget while
    // the pointer is down.
    Ref<Button> pressed;
    Ref<ScrollRect> scroll;
    // pressPos stays put to measure the drag threshold; lastPos moves each tracked frame to give
    // the scroll step.
    Vec2 pressPos{}, lastPos{};
    bool tracking = false;
    bool dragging = false;
    bool eligible = false;  // a drag cancels the click

    // The hook captures this, so the state must stay at its address for as long as the Runtime
    // calls the hook.
    EventSystemState() {
        Runtime::Current().AddFrameStartHook([this] { Process(); });
    }

    // A button already marked for destruction may still be reachable through its reference, but
    // should get no more events.
    static Button* Live(const Ref<Button>& r) {
        Button* b = r.Get();
        return b && !b->IsDestroying() ? b : nullptr;
    }

    // Tracks one gesture from press to release. Both may arrive in the same frame, in which case
    // the press block runs first and the release block right after it, so a quick tap still
    // clicks.
    void Process() {
        const bool down = Input::GetPointerDown();
        const bool up = Input::GetPointerUp();
        if (!down && !up && !tracking) return;
        const Vec2 pos = Input::PointerPosition();
        if (down) {
            // Objects may have moved since the last pass, and the hit test reads Transforms as
            // they are.
            UI::Layout();
            GameObject* hit = HitTestLaidOut(pos);
            Button* b = ResolveButton(hit);
            pressed = b;
            scroll = hit ? ResolveScroll(hit) : nullptr;
            pressPos = lastPos = pos;
            tracking = true;
            dragging = false;
            eligible = b != nullptr;
            // Invoked last, once the gesture state is complete, since the handler may run
            // arbitrary code.
            if (b) b->onPointerDown.Invoke();
        } else if (tracking) {  // also on the release frame: the release position may have moved
            ScrollRect* s = scroll.Get();
            // A drag needs a ScrollRect under the press; without one the pointer may wander and
            // still click on returning to the button. A move of (6, 8) has length 10 and starts a
            // drag, (6, 7) is about 9.2 and does not.
            if (s && !dragging && (pos - pressPos).Length() >= kDragThreshold) {
                dragging = true;
                eligible = false;
                // The button gets its pointer up now, and pressed is cleared so that the release
                // does not send a second one.
                if (Button* b = Live(pressed)) b->onPointerUp.Invoke();
                pressed.Reset();
            }
            // Scrolls by the step since the previous frame, so the distance covered before the
            // threshold is not made up in one jump.
            if (s && dragging && !s->IsDestroying()) s->ScrollBy(pos - lastPos);
            lastPos = pos;
        }
        if (up && tracking) {
            Button* b = Live(pressed);
            if (b) b->onPointerUp.Invoke();
            b = Live(pressed);  // the up handler may have destroyed it
            if (b && eligible) {
                // The up handler may have moved things, so layout runs again. The click goes
                // through if the release point still resolves to the button that was pressed.
                UI::Layout();
                if (ResolveButton(HitTestLaidOut(pos)) == b && b->IsInteractable()) b->onClick.Invoke();
            }
            pressed.Reset();
            scroll.Reset();
            tracking = dragging = eligible = false;
        }
    }
};

// Input is created before the event state that reads it. The statics are fetched directly rather
// than through Sys(), which would ask for this hub again while it is still being constructed.
struct MediaHub {
    MediaHub() {
        detail::CreateInputSystem();
        auto& rt = Runtime::Current();
        rt.Static<UISystem>();
        rt.Static<EventSystemState>();
        detail::CreateAudioSystem();
    }
};

}  // namespace

namespace detail {
void EnsureMediaSystems() { Runtime::Current().Static<MediaHub>(); }
}  // namespace detail

// ---- UIRect ----

UIRect UIRect::Intersect(const UIRect& a, const UIRect& b) {
    // Rectangles that do not overlap give an inverted result: x 0 to 10 with 20 to 30 yields xMin
    // 20 and xMax 10. CollectButtons therefore asks Empty() before taking a centre.
    return {std::max(a.xMin, b.xMin), std::max(a.yMin, b.yMin), std::min(a.xMax, b.xMax), std::min(a.yMax, b.yMax)};
}

// ---- RectTransform ----

RectTransform* RectTransform::Of(GameObject& go) {
    if (auto* r = go.GetComponent<RectTransform>()) return r;
    return go.AddComponent<RectTransform>();
}

// Climbs the whole ancestor chain for a topmost canvas; the tree pass avoids this cost by handing
// the answer down.
bool RectTransform::IsCanvasRoot() const {
    const GameObject& go = gameObject();
    if (!go.GetComponent<Canvas>()) return false;
    for (const GameObject* g = go.parentObject(); g; g = g->parentObject())
        if (g->GetComponent<Canvas>()) return false;
    return true;
}

// A root canvas is pinned to the screen centre, so its stored pivot is ignored.
Vec2 RectTransform::pivot() const { return IsCanvasRoot() ? Vec2{0.5f, 0.5f} : pivot_; }

// For a root this is the screen in canvas units: 1080 x 1920 pixels at scale 2 give 540 x 960.
// Other nodes ask their parent, which recurses up to the root or to the first object without a
// RectTransform.
Vec2 RectTransform::size() const {
    if (IsCanvasRoot()) {
        const float s = gameObject().GetComponent<Canvas>()->scaleFactor();
        const Vec2 screen = UI::ScreenSize();
        return {screen.x / s, screen.y / s};
    }
    return SizeIn(ParentSize());
}

// The span between the anchors plus sizeDelta: in a parent 400 wide, anchors 0 to 1 with a delta
// of -20 give 380. When both anchors are equal, the delta is the size itself.
Vec2 RectTransform::SizeIn(Vec2 ps) const {
    return {ps.x * (anchorMax_.x - anchorMin_.x) + sizeDelta_.x, ps.y * (anchorMax_.y - anchorMin_.y) + sizeDelta_.y};
}

// Solves SizeIn for sizeDelta: to be 300 wide in a parent of 400 with anchors 0 to 1, the delta
// becomes -100. The anchors stay, so the size still follows later changes of the parent.
void RectTransform::SetSize(Vec2 s) {
    if (!Finite(s)) return;
    const Vec2 ps = ParentSize();
    SetSizeDelta({s.x - ps.x * (anchorMax_.x - anchorMin_.x), s.y - ps.y * (anchorMax_.y - anchorMin_.y)});
}

Vec2 RectTransform::ParentSize() const {
    const GameObject* parent = gameObject().parentObject();
    if (!parent) return {};
    const auto* pr = parent->GetComponent<RectTransform>();
    return pr ? pr->size() : Vec2{};
}

Vec2 RectTransform::AnchorReference() const {
    const GameObject* parent = gameObject().parentObject();
    const auto* pr = parent ? parent->GetComponent<RectTransform>() : nullptr;
    if (!pr) return {};
    return AnchorReferenceIn(pr->size(), pr->pivot());
}

// The point, relative to the parent's pivot, from which anchoredPosition is measured. For a parent
// of size 400 with pivot 0.5, both anchors at 1 give -200 + 400 = 200, the right edge; anchors 0
// to 1 with an own pivot of 0.5 give 0, the centre.
Vec2 RectTransform::AnchorReferenceIn(Vec2 ps, Vec2 pp) const {
    auto axis = [&](float amin, float amax, float piv, float size, float ppiv) {
        return -ppiv * size + size * (amin + (amax - amin) * piv);
    };
    return {axis(anchorMin_.x, anchorMax_.x, pivot_.x, ps.x, pp.x), axis(anchorMin_.y, anchorMax_.y, pivot_.y, ps.y, pp.y)};
}

// Measured from the pivot, which is the local origin: 100 x 40 with pivot (0, 0.5) runs from x 0
// to 100 and y -20 to 20.
UIRect RectTransform::rect() const {
    const Vec2 s = size();
    const Vec2 p = pivot();
    return {-p.x * s.x, -p.y * s.y, (1 - p.x) * s.x, (1 - p.y) * s.y};
}

void RectTransform::Adopt() {
    if (!Adopted()) AdoptAt(AnchorReference());
}

// True while the Transform still holds what layout last wrote. The exact float comparison works
// because lastWritten_ is copied from the same fields; a change of z does not count as a move.
bool RectTransform::Adopted() const {
    const Vec3& lp = transform().localPosition;
    return touched_ && lp.x == lastWritten_.x && lp.y == lastWritten_.y;
}

// Turns the current local position into an anchored one: with a reference x of 200, an object
// moved to x 150 gets an anchored x of -50. The first sync does this as well, keeping a position
// set before any layout.
void RectTransform::AdoptAt(Vec2 ref) {
    const Vec3& lp = transform().localPosition;
    touched_ = true;
    anchoredPosition_ = {lp.x - ref.x, lp.y - ref.y};
    lastWritten_ = {lp.x, lp.y};
}

void RectTransform::Write() { WriteAt(AnchorReference()); }

void RectTransform::WriteAt(Vec2 ref) {
    Transform& t = transform();
    // Layout owns x and y; z belongs to whoever set it.
    t.localPosition = {ref.x + anchoredPosition_.x, ref.y + anchoredPosition_.y, t.localPosition.z};
    lastWritten_ = {t.localPosition.x, t.localPosition.y};
    touched_ = true;
}

// When the parent was resized, the anchored position holds and the Transform follows the new
// reference. When the Transform was moved from outside, the anchored position changes and the
// object stays where it was put.
void RectTransform::SyncSelf() {
    if (!IsCanvasRoot()) {
        Adopt();
        Write();
        return;
    }
    // A root canvas covers the screen: centred, scaled from canvas units to pixels.
    Transform& t = transform();
    const float s = gameObject().GetComponent<Canvas>()->scaleFactor();
    // Divides out the parent's scale so that the canvas ends up at world scale s: a factor of 2
    // under a parent scaled 0.5 needs a local 4. A zero parent scale cannot be undone, so s is
    // used as it is.
    Vec3 parentScale = t.parent() ? t.parent()->lossyScale() : Vec3::One();
    auto safe = [](float a, float b) { return b != 0 ? a / b : a; };
    t.localScale = {safe(s, parentScale.x), safe(s, parentScale.y), t.localScale.z};
    const Vec2 screen = UI::ScreenSize();
    t.SetPosition({screen.x * 0.5f, screen.y * 0.5f, t.position().z});
    lastWritten_ = {t.localPosition.x, t.localPosition.y};
    touched_ = true;
}

void RectTransform::SyncSubtree() { SyncTree(&gameObject()); }

// Ancestors go first because each position depends on the one above. The climb ends at a parent
// without a RectTransform, and siblings and children are left as they were.
void RectTransform::Sync() {
    GameObject* parent = gameObject().parentObject();
    if (parent)
        if (auto* pr = parent->GetComponent<RectTransform>()) pr->Sync();
    SyncSelf();
}

Vec2 RectTransform::anchoredPosition() {
    if (!IsCanvasRoot()) Adopt();
    return anchoredPosition_;
}

// Adopt comes first so that SyncSelf finds the Transform up to date; otherwise a pending outside
// move would replace v. Children need no pass, as their local positions do not depend on where
// this node sits.
void RectTransform::SetAnchoredPosition(Vec2 v) {
    if (!Finite(v)) return;
    Adopt();
    anchoredPosition_ = v;
    SyncSelf();
}

void RectTransform::SetAnchorMin(Vec2 v) { SetAnchors(v, anchorMax_); }
void RectTransform::SetAnchorMax(Vec2 v) { SetAnchors(anchorMin_, v); }

// Any outside move is adopted against the old anchors before they change. The anchored offset is
// then kept, so the object shifts with its new reference point, and the subtree is laid out
// because the size may change too.
void RectTransform::SetAnchors(Vec2 min, Vec2 max) {
    if (!Finite(min) || !Finite(max)) return;
    Adopt();
    anchorMin_ = min;
    anchorMax_ = max;
    SyncSubtree();
}

void RectTransform::SetPivot(Vec2 v) {
    if (!Finite(v)) return;
    Adopt();
    pivot_ = v;
    SyncSubtree();
}

void RectTransform::SetSizeDelta(Vec2 v) {
    if (!Finite(v)) return;
    Adopt();
    sizeDelta_ = v;
    SyncSubtree();
}

// Fills the parent exactly whatever the pivot is, and drops any earlier offset.
void RectTransform::Stretch() {
    Adopt();
    anchorMin_ = {0, 0};
    anchorMax_ = {1, 1};
    sizeDelta_ = {0, 0};
    anchoredPosition_ = {0, 0};
    SyncSubtree();
}

// An axis-aligned box from position and scale; rotation is not taken into account. The Transforms
// must already be in sync.
UIRect RectTransform::WorldRectNoSync() const {
    const Transform& t = transform();
    const Vec3 p = t.position();
    const Vec3 s = t.lossyScale();
    const UIRect r = rect();
    UIRect w{p.x + r.xMin * s.x, p.y + r.yMin * s.y, p.x + r.xMax * s.x, p.y + r.yMax * s.y};
    // A negative scale mirrors the edges: x 0 to 100 at scale -1 comes out as 0 to -100, and is
    // swapped to -100 to 0.
    if (w.xMin > w.xMax) std::swap(w.xMin, w.xMax);
    if (w.yMin > w.yMax) std::swap(w.yMin, w.yMax);
    return w;
}

UIRect RectTransform::WorldRect() {
    Sync();
    return WorldRectNoSync();
}

// ---- Canvas ----

float Canvas::scaleFactor() const {
    const Vec2 screen = UI::ScreenSize();
    // A reference of zero or less falls back to the screen size, which makes the ratio on that
    // axis 1.
    const float rw = referenceResolution.x > 0 ? referenceResolution.x : screen.x;
    const float rh = referenceResolution.y > 0 ? referenceResolution.y : screen.y;
    const float m = std::isfinite(matchWidthOrHeight) ? Clamp01(matchWidthOrHeight) : 0.f;
    // Blended as logarithms so that doubling and halving cancel out: ratios of 2 and 0.5 at a
    // match of 0.5 average 1 and -1 to 0, giving a scale of 1, where a plain mean would give 1.25.
    const float logScale = Lerp(std::log2(screen.x / rw), std::log2(screen.y / rh), m);
    return std::exp2(logScale);
}

bool Canvas::isRootCanvas() const {
    for (const GameObject* g = gameObject().parentObject(); g; g = g->parentObject())
        if (g->GetComponent<Canvas>()) return false;
    return true;
}

void Canvas::OnEnable() {
    auto& sys = Sys();
    // The number is kept when a canvas is disabled and enabled again, so its place among equal
    // sorting orders does not change.
    if (order_ == 0) order_ = sys.nextOrder++;
    if (!system_) {
        sys.canvases.push_back(this);
        system_ = &sys;
    }
    RectTransform::Of(gameObject());
    SyncTree(&gameObject());
}

// Called on disable and again from the destructor, so a second call must do nothing. The stored
// system_ is used, which avoids looking up the Runtime during destruction.
void Canvas::Unregister() {
    if (!system_) return;
    auto& list = system_->canvases;
    list.erase(std::remove(list.begin(), list.end(), this), list.end());
    system_ = nullptr;
}

void Canvas::OnDisable() { Unregister(); }

Canvas::~Canvas() { Unregister(); }

// ---- widgets ----

void Image::SetFillAmount(float v) { fillAmount_ = std::isnan(v) ? 0.f : Clamp01(v); }

// Setting the same text again keeps the parsed result.
void Text::SetText(std::string value) {
    if (value == text_) return;
    text_ = std::move(value);
    dirty_ = true;
}

const RichText& Text::Rich() const {
    // The colour and richText are plain fields with no setter to mark them dirty, so the values
    // used for the last parse are compared as well.
    if (!dirty_ && parsedColor_ == color && parsedRich_ == richText) return parsed_;
    if (richText) {
        parsed_ = ParseRichText(text_, color);
    } else {
        parsed_ = RichText{};
        // With rich text off, the text is one run with any tags left as literal characters; an
        // empty text has no runs.
        if (!text_.empty()) parsed_.runs.push_back({text_, color});
        parsed_.plain = text_;
    }
    parsedColor_ = color;
    parsedRich_ = richText;
    dirty_ = false;
    return parsed_;
}

std::uint64_t UIEvent::AddListener(Fn fn, std::string handler) {
    const std::uint64_t id = nextId_++;
    listeners_.push_back({id, std::move(handler), std::move(fn)});
    return id;
}

bool UIEvent::RemoveListener(std::uint64_t id) {
    return std::erase_if(listeners_, [id](const Listener& l) { return l.id == id; }) > 0;
}

void UIEvent::Invoke() const {
    if (listeners_.empty()) return;
    // Works on a copy because a handler may add or remove listeners or destroy the event's owner.
    // A listener removed during the call still runs this time; one added waits for the next.
    const std::vector<Listener> snapshot = listeners_;
    for (const auto& l : snapshot)
        if (l.fn) l.fn();
}

bool UIEvent::HasHandler(std::string_view handler) const {
    return std::any_of(listeners_.begin(), listeners_.end(), [&](const Listener& l) { return l.handler == handler; });
}

bool Button::IsInteractable() const {
    if (!interactable || !isActiveAndEnabled() || IsDestroying()) return false;
    // One enabled group that is not interactable blocks all buttons below it, unless a group
    // nearer the button ignores its parents and ends the climb first.
    for (const GameObject* g = &gameObject(); g; g = g->parentObject()) {
        const auto* cg = g->GetComponent<CanvasGroup>();
        if (!cg || !cg->enabled()) continue;
        if (!cg->interactable) return false;
        if (cg->ignoreParentGroups) break;
    }
    return true;
}

std::vector<std::string> Button::BoundHandlers() const {
    std::vector<std::string> out;
    for (const auto& l : onClick.listeners())
        if (!l.handler.empty()) out.push_back(l.handler);
    return out;
}

// Does no hit test and sends no pointer down or up, so a covered button can be clicked this way.
bool Button::Click() {
    if (!IsInteractable()) return false;
    onClick.Invoke();
    return true;
}

// ---- ScrollRect ----

RectTransform* ScrollRect::View() {
    if (RectTransform* v = viewport.Get()) return v;
    return gameObject().GetComponent<RectTransform>();
}

// Gives 0 when the lower edges of content and view meet and 1 when the upper edges do. With
// content 1000 high in a view of 400, 600 are hidden; content starting 150 below the view gives
// 150 / 600 = 0.25.
float ScrollRect::Normalized(int axis) {
    RectTransform* c = content.Get();
    RectTransform* v = View();
    if (!c || !v) return 0;
    const UIRect cr = c->WorldRect(), vr = v->WorldRect();
    const float cMin = axis ? cr.yMin : cr.xMin, vMin = axis ? vr.yMin : vr.xMin;
    const float hidden = (axis ? cr.height() - vr.height() : cr.width() - vr.width());
    // Content that fits leaves nothing to divide by, so the answer is one end or the other.
    if (hidden <= 1e-4f) return vMin > cMin ? 1.f : 0.f;
    return (vMin - cMin) / hidden;
}

void ScrollRect::SetNormalized(int axis, float value) {
    if (std::isnan(value)) return;
    value = Clamp01(value);
    RectTransform* c = content.Get();
    RectTransform* v = View();
    if (!c || !v) return;
    const UIRect cr = c->WorldRect(), vr = v->WorldRect();
    const float cMin = axis ? cr.yMin : cr.xMin, vMin = axis ? vr.yMin : vr.xMin;
    const float hidden = (axis ? cr.height() - vr.height() : cr.width() - vr.width());
    if (hidden <= 0) return;
    // Inverts Normalized: for value 0.5, 600 hidden and the view at 0, the content should start at
    // -300; from -150 that is a delta of -150.
    const float delta = (vMin - value * hidden) - cMin;
    // Passes the axis itself, so setting a position works even where the horizontal or vertical
    // flag stops ScrollBy.
    MoveContent(axis ? Vec2{0, delta} : Vec2{delta, 0}, axis == 0, axis == 1);
}

float ScrollRect::verticalNormalizedPosition() { return Normalized(1); }
void ScrollRect::SetVerticalNormalizedPosition(float v) { SetNormalized(1, v); }
float ScrollRect::horizontalNormalizedPosition() { return Normalized(0); }
void ScrollRect::SetHorizontalNormalizedPosition(float v) { SetNormalized(0, v); }

void ScrollRect::ScrollBy(Vec2 d) { MoveContent(d, horizontal, vertical); }

// Takes d in world units, the same units as pointer movement on screen.
void ScrollRect::MoveContent(Vec2 d, bool alongX, bool alongY) {
    RectTransform* c = content.Get();
    RectTransform* v = View();
    if (!c || !v || !Finite(d)) return;
    const UIRect cr = c->WorldRect(), vr = v->WorldRect();
    // The content may move while it still covers the view on that axis.
    auto clampAxis = [](float delta, float cMin, float cSize, float vMin, float vSize) {
        const float hidden = cSize - vSize;
        if (hidden <= 0) return 0.f;
        // With the view at 0 and 600 hidden, the content may start between -600 and 0: from -550 a
        // delta of -100 is cut to -50.
        return std::clamp(cMin + delta, vMin - hidden, vMin) - cMin;
    };
    const Vec2 move{alongX ? clampAxis(d.x, cr.xMin, cr.width(), vr.xMin, vr.width()) : 0.f,
                    alongY ? clampAxis(d.y, cr.yMin, cr.height(), vr.yMin, vr.height()) : 0.f};
    if (move.x == 0 && move.y == 0) return;
    const Transform* parent = c->transform().parent();
    // The anchored position is in the parent's units, so a world move of -50 under a parent scaled
    // 2 becomes -25. A zero scale gives no move instead of a division by zero.
    const Vec3 ps = parent ? parent->lossyScale() : Vec3::One();
    auto safe = [](float a, float b) { return b != 0 ? a / b : 0.f; };
    const Vec2 ap = c->anchoredPosition();
    c->SetAnchoredPosition({ap.x + safe(move.x, ps.x), ap.y + safe(move.y, ps.y)});
}

// ---- UI ----

Vec2 UI::ScreenSize() { return Sys().screen; }

bool UI::SetScreenSize(Vec2 size) {
    // Zero is refused because scaleFactor takes the logarithm of the screen size.
    if (!Finite(size) || size.x <= 0 || size.y <= 0) return false;
    Sys().screen = size;
    Layout();
    return true;
}

GameObject* UI::CreateObject(std::string name, Transform* parent) {
    GameObject* go = Runtime::Current().CreateObject(std::move(name), parent);
    RectTransform::Of(*go);
    return go;
}

Canvas* UI::CreateCanvas(std::string name, int sortingOrder) {
    GameObject* go = CreateObject(std::move(name));
    auto* c = go->AddComponent<Canvas>();
    c->sortingOrder = sortingOrder;
    return c;
}

Image* UI::CreateImage(Transform& parent, std::string name, Color color) {
    // The size is a placeholder, as Stretch resets sizeDelta right after.
    Image* image = CreateImage(parent, std::move(name), color, {});
    RectTransform::Of(image->gameObject())->Stretch();
    return image;
}

Image* UI::CreateImage(Transform& parent, std::string name, Color color, Vec2 size) {
    GameObject* go = CreateObject(std::move(name), &parent);
    RectTransform::Of(*go)->SetSizeDelta(size);
    auto* image = go->AddComponent<Image>();
    image->color = color;
    return image;
}

Button* UI::CreateButton(Transform& parent, std::string label, std::string handler, Vec2 anchoredPosition,
                         Vec2 size, Color color, std::function<void()> onClick) {
    // Copies the label for the object's name; it is moved into the Text further down.
    GameObject* go = CreateObject(label, &parent);
    auto* rect = RectTransform::Of(*go);
    rect->SetSizeDelta(size);
    rect->SetAnchoredPosition(anchoredPosition);
    go->AddComponent<Image>()->color = color;
    auto* button = go->AddComponent<Button>();
    // Registered even if onClick is empty: Invoke skips it, while the handler name still lets
    // FindButtons locate the button.
    button->onClick.AddListener(std::move(onClick), std::move(handler));
    GameObject* textGo = CreateObject("Label", &go->transform());
    RectTransform::Of(*textGo)->Stretch();
    auto* text = textGo->AddComponent<Text>();
    text->SetText(std::move(label));
    text->color = {1, 1, 1, 1};
    return button;
}

Text* UI::CreateText(Transform& parent, std::string value, Vec2 anchoredPosition, Vec2 size, int fontSize,
                     Color color) {
    GameObject* go = CreateObject("Text", &parent);
    auto* rect = RectTransform::Of(*go);
    rect->SetSizeDelta(size);
    rect->SetAnchoredPosition(anchoredPosition);
    auto* text = go->AddComponent<Text>();
    text->fontSize = fontSize;
    text->color = color;
    text->SetText(std::move(value));
    return text;
}

void UI::Layout() {
    auto& sys = Sys();
    for (std::size_t i = 0; i < sys.canvases.size(); ++i) {
        Canvas* c = sys.canvases[i];
        // Nested canvases are covered by the pass over their root.
        if (c->isRootCanvas() && !c->IsDestroying()) SyncTree(&c->gameObject());
    }
}

GameObject* UI::HitTest(Vec2 p) {
    Layout();
    return HitTestLaidOut(p);
}

Button* UI::ButtonAt(Vec2 p) { return ResolveButton(HitTest(p)); }

std::vector<ButtonTarget> UI::FindButtons(std::string_view handler, bool requireReachable) {
    std::vector<ButtonTarget> out;
    FindButtons(handler, out, requireReachable);
    return out;
}

// Clears out and reuses its storage. With requireReachable, a button is dropped when its target
// point resolves to something else, such as an overlay above it.
void UI::FindButtons(std::string_view handler, std::vector<ButtonTarget>& out, bool requireReachable) {
    out.clear();
    Layout();
    auto& sys = Sys();
    RootCanvases(sys.findRoots);
    const Vec2 s = ScreenSize();
    const UIRect screen{0, 0, s.x, s.y};
    for (Canvas* c : sys.findRoots) CollectButtons(&c->gameObject(), handler, false, {}, screen, out);
    if (requireReachable)
        std::erase_if(out, [](const ButtonTarget& t) { return ResolveButton(HitTestLaidOut(t.point)) != t.button; });
    // Insertion sort: stable without the buffer std::stable_sort allocates; the lists are short.
    auto before = [](const ButtonTarget& a, const ButtonTarget& b) {
        // World y points up, so results read top to bottom, then left to right: (300, 500), (100,
        // 500), (200, 900) become (200, 900), (100, 500), (300, 500).
        if (a.point.y != b.point.y) return a.point.y > b.point.y;
        return a.point.x < b.point.x;
    };
    for (std::size_t i = 1; i < out.size(); ++i)
        for (std::size_t j = i; j > 0 && before(out[j], out[j - 1]); --j) std::swap(out[j], out[j - 1]);
}

// Reports nodes back to front, parents before children, so drawing them in call order puts later
// ones on top.
void UI::Visit(const std::function<void(const UIDrawNode&)>& fn) {
    Layout();
    auto& roots = Sys().visitRoots;
    RootCanvases(roots);
    for (std::size_t i = 0; i < roots.size(); ++i) VisitNode(&roots[i]->gameObject(), 1.f, false, {}, 0, fn);
}

void UI::RootCanvases(std::vector<Canvas*>& out) {
    auto& sys = Sys();
    out.assign(sys.canvases.begin(), sys.canvases.end());
    SortRoots(out);
}

}  // namespace engine
