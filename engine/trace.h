#pragma once
#include <functional>
#include <nlohmann/json.hpp>
#include <string_view>

namespace engine {

using TraceFields = nlohmann::ordered_json;

// Everything the app shows or sends outward is reported here as (kind, fields); the automation driver
// stamps time and frame and writes JSON Lines. With no writer installed, callers can skip building fields.
class Trace {
public:
    using Writer = std::function<void(std::string_view kind, TraceFields&& fields)>;
    void SetWriter(Writer w) { writer_ = std::move(w); }
    bool Enabled() const { return static_cast<bool>(writer_); }
    void Emit(std::string_view kind, TraceFields fields = TraceFields::object()) const {
        if (writer_) writer_(kind, std::move(fields));
    }

private:
    Writer writer_;
};

}  // namespace engine
