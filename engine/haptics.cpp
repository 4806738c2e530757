/*
 * Turns a haptic request into a trace record when both switches are on. The switches sit in state
 * held by the current Runtime and reached through State(), which is null without one; setters then
 * do nothing and getters answer false. Names and enum values convert through one table indexed by
 * the enum's number.
 */
#include "engine/haptics.h"

#include <array>

#include "engine/runtime.h"

namespace engine {

namespace {

// Must follow the declaration order of HapticType, with "None" last, because back() is the
// fallback name.
constexpr std::array<std::string_view, 10> kNames{"Selection",   "Success",      "Warning",     "Failure",
                                                   "LightImpact", "MediumImpact", "HeavyImpact", "RigidImpact",
                                                   "SoftImpact",  "None"};

struct HapticsState {
    bool active = true;
    bool supported = true;
};

HapticsState* State() { return Runtime::HasCurrent() ? &Runtime::Current().Static<HapticsState>() : nullptr; }

}  // namespace

std::string_view HapticTypeName(HapticType type) {
    const auto i = static_cast<std::size_t>(type);
    return i < kNames.size() ? kNames[i] : kNames.back();
}

// The match is exact and case-sensitive: "Success" gives value 1, "success" gives nullopt.
std::optional<HapticType> ParseHapticType(std::string_view name) {
    for (std::size_t i = 0; i < kNames.size(); ++i)
        if (kNames[i] == name) return static_cast<HapticType>(i);
    return std::nullopt;
}

void Haptics::SetActive(bool active) {
    if (auto* s = State()) s->active = active;
}

bool Haptics::IsActive() {
    auto* s = State();
    return s && s->active;
}

void Haptics::SetSupported(bool supported) {
    if (auto* s = State()) s->supported = supported;
}

bool Haptics::IsSupported() {
    auto* s = State();
    return s && s->supported;
}

bool Haptics::Play(HapticType type) {
    auto* s = State();
    if (!s || !s->active || !s->supported) return false;
    const auto i = static_cast<std::size_t>(type);
    // The bounds check must come before kNames[i] below; a negative value cast to size_t is huge
    // and fails it too.
    if (type == HapticType::None || i >= kNames.size()) return false;
    Trace& trace = Runtime::Current().trace();
    if (trace.Enabled()) trace.Emit("haptic", TraceFields{{"type", kNames[i]}});
    return true;
}

}  // namespace engine
