#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/math.h"
#include "engine/object.h"
#include "engine/ui_text.h"

namespace engine {

// Screen space: pixels, origin at the bottom-left corner, y up (the window front end flips its events).
// A screen-space canvas maps its units onto these pixels, so the world position of any UI object is a
// screen point: transform().position() of a button is where it sits on screen.
struct UIRect {
    float xMin = 0, yMin = 0, xMax = 0, yMax = 0;
    float width() const { return xMax - xMin; }
    float height() const { return yMax - yMin; }
    Vec2 center() const { return {(xMin + xMax) * 0.5f, (yMin + yMax) * 0.5f}; }
    bool Empty() const { return !(xMax > xMin && yMax > yMin); }
    bool Contains(Vec2 p) const { return p.x >= xMin && p.x <= xMax && p.y >= yMin && p.y <= yMax; }
    static UIRect Intersect(const UIRect& a, const UIRect& b);
    friend bool operator==(const UIRect&, const UIRect&) = default;
};

class Canvas;
class Button;
struct UILayoutAccess;
namespace detail {
struct UISystem;
}  // namespace detail

// Layout rectangle of a UI object, relative to its parent's rectangle. The size is
// parentSize * (anchorMax - anchorMin) + sizeDelta; the pivot sits at anchoredPosition from the anchor
// reference point. The object's Transform follows: its local x/y are written from this data, and a move of
// the Transform itself (a tween, SetPosition, SetParent keeping the world position) is taken over as the new
// anchored position. Rotation is ignored for rectangles and hit tests; scale is honoured.
class RectTransform final : public Component {
public:
    // The object's RectTransform, added when missing.
    static RectTransform* Of(GameObject& go);

    Vec2 anchorMin() const { return anchorMin_; }
    Vec2 anchorMax() const { return anchorMax_; }
    Vec2 pivot() const;
    Vec2 sizeDelta() const { return sizeDelta_; }
    Vec2 anchoredPosition();
    void SetAnchorMin(Vec2 v);
    void SetAnchorMax(Vec2 v);
    void SetAnchors(Vec2 min, Vec2 max);
    void SetPivot(Vec2 v);
    void SetSizeDelta(Vec2 v);
    void SetAnchoredPosition(Vec2 v);
    // Size in own units; SetSize keeps the anchors and adjusts sizeDelta.
    Vec2 size() const;
    void SetSize(Vec2 size);
    void SetWidth(float w) { SetSize({w, size().y}); }
    void SetHeight(float h) { SetSize({size().x, h}); }
    // Anchors on the parent's corners with no margin: the rectangle fills its parent.
    void Stretch();
    // The rectangle in own units around the pivot (what a renderer lays graphics into).
    UIRect rect() const;
    // The rectangle on screen.
    UIRect WorldRect();

    // Brings this object's Transform in line with the layout data (parents first).
    void Sync();

private:
    friend struct UILayoutAccess;
    bool IsCanvasRoot() const;
    Vec2 ParentSize() const;
    Vec2 AnchorReference() const;  // in the parent's local units, relative to the parent's pivot
    // The same from the parent's size and pivot; the size (below a root canvas) in a parent of that size.
    Vec2 AnchorReferenceIn(Vec2 parentSize, Vec2 parentPivot) const;
    Vec2 SizeIn(Vec2 parentSize) const;
    void Adopt();  // takes an outside move of the Transform over as anchored position
    bool Adopted() const;
    void AdoptAt(Vec2 anchorReference);
    void Write();
    void WriteAt(Vec2 anchorReference);
    void SyncSelf();
    void SyncSubtree();
    UIRect WorldRectNoSync() const;

    Vec2 anchorMin_{0.5f, 0.5f};
    Vec2 anchorMax_{0.5f, 0.5f};
    Vec2 pivot_{0.5f, 0.5f};
    Vec2 sizeDelta_{100, 100};
    Vec2 anchoredPosition_{};
    Vec2 lastWritten_{};
    bool touched_ = false;  // adopted the Transform's position on first contact
};

// Root of a screen-space UI tree. Canvases draw in ascending sortingOrder (ties: first enabled first), so a
// higher order is in front. The canvas scales its units from referenceResolution to the screen, blending
// between matching the width (0) and the height (1). A Canvas below another Canvas is a plain container.
class Canvas final : public Component {
public:
    int sortingOrder = 0;
    Vec2 referenceResolution{1080, 1920};
    float matchWidthOrHeight = 0;

    // Screen pixels per canvas unit.
    float scaleFactor() const;
    bool isRootCanvas() const;

    void OnEnable() override;
    void OnDisable() override;
    ~Canvas() override;

private:
    friend struct UILayoutAccess;
    void Unregister();
    std::uint64_t order_ = 0;  // first-enable sequence, breaks sortingOrder ties
    detail::UISystem* system_ = nullptr;  // set while registered
};

// Fades and gates a subtree: alpha multiplies down the tree; interactable=false makes every button below
// non-interactable; blocksRaycasts=false lets taps pass through the subtree to whatever is behind (alpha
// does not matter for hits). ignoreParentGroups starts afresh from this group.
class CanvasGroup final : public Component {
public:
    float alpha = 1;
    bool interactable = true;
    bool blocksRaycasts = true;
    bool ignoreParentGroups = false;
};

// Clips the hits and the drawing of everything below it to its rectangle (a scroll view's viewport).
class RectMask2D final : public Component {};

// Something drawn; raycastTarget graphics take taps.
class Graphic : public Component {
public:
    Color color{};
    bool raycastTarget = true;
};

enum class ImageType { Simple, Sliced, Tiled, Filled };
enum class FillMethod { Horizontal, Vertical, Radial90, Radial180, Radial360 };

class Image : public Graphic {
public:
    std::string sprite;  // sprite name; empty draws a plain rectangle of `color`
    ImageType type = ImageType::Simple;
    FillMethod fillMethod = FillMethod::Radial360;
    int fillOrigin = 0;
    bool fillClockwise = true;
    bool preserveAspect = false;

    // 0..1 (NaN reads as 0); only a Filled image shows it.
    float fillAmount() const { return fillAmount_; }
    void SetFillAmount(float v);

private:
    float fillAmount_ = 1;
};

enum class TextAnchor {
    UpperLeft, UpperCenter, UpperRight,
    MiddleLeft, MiddleCenter, MiddleRight,
    LowerLeft, LowerCenter, LowerRight,
};

// A label. Colour tags are interpreted when richText is on (see ParseRichText). Labels do not take taps
// unless raycastTarget is set, so a caption laid over a sibling button never swallows its taps.
class Text : public Graphic {
public:
    Text() { raycastTarget = false; }
    int fontSize = 36;
    TextAnchor alignment = TextAnchor::MiddleCenter;
    bool richText = true;
    std::string font;

    const std::string& text() const { return text_; }
    void SetText(std::string value);
    // Parsed runs and plain text for the current string and colour.
    const RichText& Rich() const;
    const std::vector<TextRun>& Runs() const { return Rich().runs; }
    const std::string& PlainText() const { return Rich().plain; }

private:
    std::string text_;
    mutable RichText parsed_;
    mutable Color parsedColor_{};
    mutable bool parsedRich_ = true;
    mutable bool dirty_ = true;
};

// A parameterless event whose listeners may carry a handler name (the name of the method it calls, e.g.
// "OnPlayBtnClick") so automation can find a button by what it does.
class UIEvent {
public:
    using Fn = std::function<void()>;
    struct Listener {
        std::uint64_t id = 0;
        std::string handler;
        Fn fn;
    };
    std::uint64_t AddListener(Fn fn, std::string handler = {});
    bool RemoveListener(std::uint64_t id);
    void RemoveAllListeners() { listeners_.clear(); }
    // Runs the listeners present when the call starts; listeners may add or remove listeners.
    void Invoke() const;
    std::size_t ListenerCount() const { return listeners_.size(); }
    const std::vector<Listener>& listeners() const { return listeners_; }
    bool HasHandler(std::string_view handler) const;

private:
    std::vector<Listener> listeners_;
    std::uint64_t nextId_ = 1;
};

// A tappable control. A press that is released over the same button clicks it, if it is interactable then.
// Pointer down and up go to the pressed button even when it is not interactable (press feedback).
class Button final : public Component {
public:
    UIEvent onClick;
    UIEvent onPointerDown;
    UIEvent onPointerUp;
    bool interactable = true;

    // Own flag, enabled and active, and every CanvasGroup above allowing interaction.
    bool IsInteractable() const;
    // Handler names of the click listeners, in binding order (unnamed listeners left out).
    std::vector<std::string> BoundHandlers() const;
    // Clicks as a tap would: only when interactable. Returns whether it clicked.
    bool Click();
};

// A scrolling view: content moves inside viewport (the view's own rectangle when unset). Normalised
// positions run 0..1: vertical 1 shows the top of the content, 0 its bottom; horizontal 0 shows its left.
// Dragging a press that starts inside the view scrolls it (clamped, no inertia) and cancels the click.
// Give the viewport a RectMask2D so content outside it is neither drawn nor tappable.
class ScrollRect : public Component {
public:
    Ref<RectTransform> content;
    Ref<RectTransform> viewport;
    bool horizontal = false;
    bool vertical = true;

    float verticalNormalizedPosition();
    void SetVerticalNormalizedPosition(float v);
    float horizontalNormalizedPosition();
    void SetHorizontalNormalizedPosition(float v);
    // Moves the content by a screen-space delta, clamped to its scroll range.
    void ScrollBy(Vec2 screenDelta);

private:
    RectTransform* View();
    float Normalized(int axis);
    void SetNormalized(int axis, float v);
    void MoveContent(Vec2 screenDelta, bool alongX, bool alongY);
};

// What automation can tap: a button and the screen point a tap would use (centre of its visible part).
struct ButtonTarget {
    Button* button = nullptr;
    Vec2 point{};
};

// Everything the renderer needs about one UI object, in drawing order (back to front).
struct UIDrawNode {
    GameObject* object = nullptr;
    RectTransform* rect = nullptr;
    UIRect worldRect;
    float alpha = 1;   // product of the CanvasGroups above
    UIRect clip;       // valid when clipped
    bool clipped = false;
    int depth = 0;     // below the canvas root
};

// The process's UI: screen size, layout, hit testing and button discovery over every enabled root canvas.
class UI {
public:
    static Vec2 ScreenSize();
    // Resizes the screen and lays every canvas out again. Non-positive or NaN sizes are refused.
    static bool SetScreenSize(Vec2 size);

    // A new object with a RectTransform under `parent` (a root when null).
    static GameObject* CreateObject(std::string name, Transform* parent = nullptr);
    // A new root object with a Canvas and a RectTransform.
    static Canvas* CreateCanvas(std::string name, int sortingOrder = 0);
    // A plain rectangle of `color` filling the parent, or of `size` at the parent's centre.
    static Image* CreateImage(Transform& parent, std::string name, Color color);
    static Image* CreateImage(Transform& parent, std::string name, Color color, Vec2 size);
    // A button named after its label: an Image of `color` clicking `onClick` (bound as `handler`) under a
    // white "Label" Text stretched over it.
    static Button* CreateButton(Transform& parent, std::string label, std::string handler, Vec2 anchoredPosition,
                                Vec2 size, Color color, std::function<void()> onClick);
    // A Text named "Text", in dark ink unless told otherwise (panel copy on a light box).
    static Text* CreateText(Transform& parent, std::string value, Vec2 anchoredPosition, Vec2 size, int fontSize,
                            Color color = {0.1f, 0.1f, 0.12f, 1});

    // Brings every canvas's Transforms in line with their layout data.
    static void Layout();

    // The front-most raycast-target graphic's object under the point, or null. Order: canvases by sort
    // order, later siblings in front of earlier ones, children in front of their parent. Inactive objects,
    // disabled graphics and canvases, subtrees below a group that does not block, and points outside a
    // RectMask2D are skipped.
    static GameObject* HitTest(Vec2 screenPoint);
    // The button a tap at the point goes to (the nearest enabled Button at or above the hit), or null.
    static Button* ButtonAt(Vec2 screenPoint);

    // Buttons bound to `handler` that are active, enabled, interactable and on screen (some part inside
    // the screen and their masks), each with the centre of that visible part, top to bottom then left to
    // right. With requireReachable, only those a tap at that point would reach (not covered by a blocking
    // panel in front).
    static std::vector<ButtonTarget> FindButtons(std::string_view handler, bool requireReachable = true);
    // The same into a caller-owned list (a per-frame wait does not allocate once the list has grown).
    static void FindButtons(std::string_view handler, std::vector<ButtonTarget>& out, bool requireReachable = true);

    // Visits every active object under the enabled root canvases in drawing order.
    static void Visit(const std::function<void(const UIDrawNode&)>& fn);
    // Enabled root canvases in drawing order.
    static void RootCanvases(std::vector<Canvas*>& out);
};

namespace detail {
// Creates the per-process input, UI and audio systems together and in a fixed order, so their hooks run
// input first, then the UI events, then audio, whichever of them is used first.
void EnsureMediaSystems();
}  // namespace detail

}  // namespace engine
