#pragma once
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "game/flow/forms.h"

namespace shiftrace {

// One value per hero of the meta mode. Its names form the heroes' stored keys ("FlashUpgradeLevel") and equal
// the names of the runner forms that wear the hero. Values are stored as numbers; never renumber.
enum class ModelType : std::int32_t {
    Flash = 1,
    Spiderman = 2,
    Aquaman = 3,
    Shazam = 4,
    Batman = 5,
    Thanos = 6,
    BlackPanther = 7,
    Snowman = 8,
    Antman = 9,
    Thing = 10,
};

// Every hero in the order of the enumeration, which is also the yard's unlock order.
inline constexpr ModelType kAllModelTypes[] = {
    ModelType::Flash,  ModelType::Spiderman,    ModelType::Aquaman, ModelType::Shazam, ModelType::Batman,
    ModelType::Thanos, ModelType::BlackPanther, ModelType::Snowman, ModelType::Antman, ModelType::Thing,
};

// "Flash"; empty for a value outside the enumeration.
std::string_view ModelTypeName(ModelType type);
// The runner form of the same name, and back; none for _Miles or an unknown value.
std::optional<RunnerType> RunnerTypeOf(ModelType type);
std::optional<ModelType> ModelTypeOf(RunnerType type);

// Field rule for content: a value read as a hero must name one.
struct KnownModelType {
    std::string operator()(ModelType type) const;
};

// A callback list of the meta mode's components (a character's step, a container entered, an upgrade).
// Raising it runs the callbacks present when it starts. A callback may add callbacks (they run from the next
// raise on) but must not reset the list it is raised from.
template <class... Args>
class MetaEvent {
  public:
    using Fn = std::function<void(Args...)>;
    void Add(Fn fn) {
        if (fn) fns_.push_back(std::move(fn));
    }
    // Holds only `fn` from now on (none when it is empty).
    void Reset(Fn fn = {}) {
        fns_.clear();
        Add(std::move(fn));
    }
    bool empty() const { return fns_.empty(); }
    std::size_t size() const { return fns_.size(); }
    void operator()(Args... args) const {
        const std::size_t n = fns_.size();
        // A deque keeps the running callback in place while another is added.
        for (std::size_t i = 0; i < n; ++i) fns_[i](args...);
    }

  private:
    std::deque<Fn> fns_;
};

}  // namespace shiftrace
