#include "engine/tween_callbacks.h"

#include <algorithm>

namespace engine {

void NamedCallbacks::Register(std::string name, Action fn) {
    Unregister(name);
    entries_.push_back({std::move(name), std::move(fn), nullptr});
}

void NamedCallbacks::Register(std::string name, ParamAction fn) {
    Unregister(name);
    entries_.push_back({std::move(name), nullptr, std::move(fn)});
}

void NamedCallbacks::Unregister(std::string_view name) {
    std::erase_if(entries_, [name](const Entry& e) { return e.name == name; });
}

bool NamedCallbacks::Has(std::string_view name) const {
    return std::any_of(entries_.begin(), entries_.end(), [name](const Entry& e) { return e.name == name; });
}

bool NamedCallbacks::Call(std::string_view name, const std::any& arg) {
    for (const Entry& e : entries_) {
        if (e.name != name) continue;
        // Copy: the callback may register or unregister names on this component.
        if (e.paramAction) {
            ParamAction fn = e.paramAction;
            fn(arg);
        } else if (e.action) {
            Action fn = e.action;
            fn();
        }
        return true;
    }
    return false;
}

bool SendNamedCallback(GameObject& go, std::string_view name, const std::any& arg) {
    std::vector<NamedCallbacks*> receivers;
    go.GetComponents(receivers);
    bool any = false;
    for (NamedCallbacks* r : receivers) {
        // Destroyed components stay in memory until the frame ends, so the list is still safe to walk.
        if (r->IsDestroying() || !r->Has(name)) continue;
        any = r->Call(name, arg) || any;
    }
    return any;
}

}  // namespace engine
