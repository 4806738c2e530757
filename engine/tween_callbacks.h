#pragma once
#include <any>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/object.h"

namespace engine {

// Callbacks reachable by name, for data that names a method (a motion's completion target, an animation
// event). Add one to an object, or derive a script from it, and register the methods it answers to.
class NamedCallbacks : public Component {
public:
    using Action = std::function<void()>;
    using ParamAction = std::function<void(const std::any&)>;

    // A later registration under the same name replaces the earlier one.
    void Register(std::string name, Action fn);
    void Register(std::string name, ParamAction fn);
    void Unregister(std::string_view name);
    bool Has(std::string_view name) const;
    // Runs the callback; false when none has that name. Plain actions ignore the argument.
    bool Call(std::string_view name, const std::any& arg = {});

private:
    struct Entry {
        std::string name;
        // Shared, so a call holds its callback for its duration (it may replace itself) without a copy.
        std::shared_ptr<const Action> action;
        std::shared_ptr<const ParamAction> paramAction;
    };
    std::vector<Entry> entries_;
};

// Calls `name` on every NamedCallbacks of the object that has it; false when none answered.
bool SendNamedCallback(GameObject& go, std::string_view name, const std::any& arg = {});

}  // namespace engine
