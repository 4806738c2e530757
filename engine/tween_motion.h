#pragma once
#include <any>
#include <functional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "engine/tween.h"
#include "engine/tween_callbacks.h"

namespace engine {

// Named parameters of a motion. Keys are case-insensitive. Values are typed on the way in: numbers become
// float, strings std::string, objects (GameObject*, any Component*) a checked reference to the object,
// callables an action by their signature, and anything under "oncompleteparams" is kept as std::any.
class TweenArgs {
public:
    using Action = std::function<void()>;
    using ParamAction = std::function<void(const std::any&)>;
    using FloatAction = std::function<void(float)>;
    using Vec3Action = std::function<void(Vec3)>;
    using ColorAction = std::function<void(Color)>;
    using Value = std::variant<std::monostate, float, Vec3, Color, bool, std::string, Ease, Ref<GameObject>, Action,
                               ParamAction, FloatAction, Vec3Action, ColorAction, std::any>;

    TweenArgs() = default;

    // TweenArgs::Hash("position", Vec3{0, 1, 0}, "time", 0.5f, "easetype", "easeOutBounce")
    template <class... KV>
    static TweenArgs Hash(KV&&... kv) {
        static_assert(sizeof...(KV) % 2 == 0, "keys and values come in pairs");
        TweenArgs a;
        a.SetPairs(std::forward<KV>(kv)...);
        return a;
    }

    // A later value under the same key replaces the earlier one.
    template <class T>
    TweenArgs& Set(std::string_view key, T&& value) {
        Put(key, Convert(key, std::forward<T>(value)));
        return *this;
    }

    const Value* Find(std::string_view key) const;
    template <class T>
    const T* Get(std::string_view key) const {
        const Value* v = Find(key);
        return v ? std::get_if<T>(v) : nullptr;
    }
    bool Has(std::string_view key) const { return Find(key) != nullptr; }
    std::size_t size() const { return entries_.size(); }

private:
    template <class K, class V, class... Rest>
    void SetPairs(K&& k, V&& v, Rest&&... rest) {
        Set(std::string_view(k), std::forward<V>(v));
        if constexpr (sizeof...(Rest) > 0) SetPairs(std::forward<Rest>(rest)...);
    }
    static bool IsParamsKey(std::string_view key);
    void Put(std::string_view key, Value v);

    template <class T>
    static Value Convert(std::string_view key, T&& value) {
        using D = std::remove_cvref_t<T>;
        if constexpr (std::is_convertible_v<const D&, std::string_view>) {
            if (IsParamsKey(key)) return Value(std::in_place_type<std::any>, std::any(std::string(std::string_view(value))));
        } else if constexpr (std::is_copy_constructible_v<D> && !std::is_same_v<D, std::any>) {
            if (IsParamsKey(key)) return Value(std::in_place_type<std::any>, std::any(std::forward<T>(value)));
        }
        if constexpr (std::is_same_v<D, std::any>) {
            return Value(std::in_place_type<std::any>, std::forward<T>(value));
        } else if constexpr (std::is_same_v<D, std::nullptr_t>) {
            return Value(std::in_place_type<Ref<GameObject>>);
        } else if constexpr (std::is_same_v<D, bool>) {
            return Value(std::in_place_type<bool>, value);
        } else if constexpr (std::is_arithmetic_v<D>) {
            return Value(std::in_place_type<float>, static_cast<float>(value));
        } else if constexpr (std::is_same_v<D, Vec3> || std::is_same_v<D, Color> || std::is_same_v<D, Ease>) {
            return Value(std::in_place_type<D>, value);
        } else if constexpr (std::is_same_v<D, Vec2>) {
            return Value(std::in_place_type<Vec3>, Vec3{value.x, value.y, 0});
        } else if constexpr (std::is_convertible_v<const D&, std::string_view>) {
            return Value(std::in_place_type<std::string>, std::string(std::string_view(value)));
        } else if constexpr (std::is_pointer_v<D> && std::is_base_of_v<GameObject, std::remove_pointer_t<D>>) {
            return Value(std::in_place_type<Ref<GameObject>>, value);
        } else if constexpr (std::is_pointer_v<D> && std::is_base_of_v<Component, std::remove_pointer_t<D>>) {
            return Value(std::in_place_type<Ref<GameObject>>, value ? &value->gameObject() : nullptr);
        } else if constexpr (std::is_base_of_v<GameObject, D>) {
            return Value(std::in_place_type<Ref<GameObject>>, &value);
        } else if constexpr (std::is_invocable_v<D&>) {
            return Value(std::in_place_type<Action>, std::forward<T>(value));
        } else if constexpr (std::is_invocable_v<D&, const std::any&>) {
            return Value(std::in_place_type<ParamAction>, std::forward<T>(value));
        } else if constexpr (std::is_invocable_v<D&, float>) {
            return Value(std::in_place_type<FloatAction>, std::forward<T>(value));
        } else if constexpr (std::is_invocable_v<D&, Vec3>) {
            return Value(std::in_place_type<Vec3Action>, std::forward<T>(value));
        } else if constexpr (std::is_invocable_v<D&, Color>) {
            return Value(std::in_place_type<ColorAction>, std::forward<T>(value));
        } else {
            static_assert(std::is_copy_constructible_v<D>, "a motion argument must be copyable");
            return Value(std::in_place_type<std::any>, std::any(std::forward<T>(value)));
        }
    }

    std::vector<std::pair<std::string, Value>> entries_;
};

// Motions addressed by named parameters, on the same tween core as the fluent Tween API.
// Keys: "position", "scale", "rotation", "amount", "x", "y", "z", "time" (seconds, default 1), "delay",
// "easetype" (Ease or a name such as "easeOutBounce", "linear"; default OutExpo), "islocal",
// "looptype" ("none", "loop", "pingpong"), "ignoretimescale", "name" (the tween id),
// "oncomplete" (an action, an action taking std::any, or the name of a NamedCallbacks entry),
// "oncompleteparams" (handed to that action), "oncompletetarget" (the object whose NamedCallbacks answer a
// named oncomplete; default the moved object), "onstart" likewise; ValueTo also "from", "to", "onupdate".
// Start values are read when the delay has run out. A newer motion of the same kind (move, scale, rotate,
// punch) on an object replaces the older one when it starts. Bad arguments log a warning and give an empty
// handle (or the default, for an unknown ease).
class Motion {
public:
    static Tween MoveTo(GameObject* go, const TweenArgs& args);
    static Tween ScaleTo(GameObject* go, const TweenArgs& args);
    // Shows the given scale at once and grows (or shrinks) back to the current one.
    static Tween ScaleFrom(GameObject* go, const TweenArgs& args);
    static Tween RotateTo(GameObject* go, const TweenArgs& args);
    // Adds "amount" (or x/y/z) degrees to the Euler angles; local unless "islocal" is false.
    static Tween RotateAdd(GameObject* go, const TweenArgs& args);
    // The same in whole turns: an amount of 1 is 360 degrees.
    static Tween RotateBy(GameObject* go, const TweenArgs& args);
    // Kicks the scale by "amount" (or x/y/z) and springs back; the ease does not apply.
    static Tween PunchScale(GameObject* go, const TweenArgs& args);
    static Tween PunchPosition(GameObject* go, const TweenArgs& args);
    // Tweens "from" to "to" (float, Vec3 or Color), reporting each value through "onupdate".
    static Tween ValueTo(GameObject* go, const TweenArgs& args);
    // Stops every tween of the object (its components' too), where they are, without completion.
    static int Stop(GameObject* go);
    static int StopAll();
};

}  // namespace engine
