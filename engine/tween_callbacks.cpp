#include "engine/tween_callbacks.h"

#include <algorithm>

namespace engine {

void NamedCallbacks::Register(std::string name, Action fn) {
    Unregister(name);
    entries_.push_back({std::move(name), std::make_shared<const Action>(std::move(fn)), nullptr});
}

void NamedCallbacks::Register(std::string name, ParamAction fn) {
    Unregister(name);
    entries_.push_back({std::move(name), nullptr, std::make_shared<const ParamAction>(std::move(fn))});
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
        // Held: the callback may register or unregister names on this component.
        if (e.paramAction && *e.paramAction) {
            const std::shared_ptr<const ParamAction> fn = e.paramAction;
            (*fn)(arg);
        } else if (e.action && *e.action) {
            const std::shared_ptr<const Action> fn = e.action;
            (*fn)();
        }
        return true;
    }
    return false;
}

bool SendNamedCallback(GameObject& go, std::string_view name, const std::any& arg) {
    // The components there now, by index and without a copy of the list (this runs on animation events
    // every frame): a call may add components, which the count leaves out, and destroyed ones stay in memory
    // until the frame ends.
    const std::size_t n = go.components().size();
    bool any = false;
    for (std::size_t i = 0; i < n; ++i) {
        auto* r = dynamic_cast<NamedCallbacks*>(go.components()[i].get());
        if (!r || r->IsDestroying() || !r->Has(name)) continue;
        any = r->Call(name, arg) || any;
    }
    return any;
}

}  // namespace engine
