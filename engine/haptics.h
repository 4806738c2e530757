#pragma once
#include <optional>
#include <string_view>

namespace engine {

enum class HapticType {
    Selection,
    Success,
    Warning,
    Failure,
    LightImpact,
    MediumImpact,
    HeavyImpact,
    RigidImpact,
    SoftImpact,
    None,
};

std::string_view HapticTypeName(HapticType type);  // "MediumImpact"; "None" for values out of range
std::optional<HapticType> ParseHapticType(std::string_view name);

// The phone's haptics: typed feedback behind one switch for the whole process. A played haptic is reported
// as a trace record of kind "haptic" with its "type". Main thread only; without a Runtime every call is a no-op.
class Haptics {
public:
    // The global switch; on until switched off. While off, Play does nothing.
    static void SetActive(bool active);
    static bool IsActive();
    // Whether the device can play haptics at all (on unless the device says otherwise).
    static void SetSupported(bool supported);
    static bool IsSupported();
    // True when the haptic was played: switched on, supported, and not None.
    static bool Play(HapticType type);
};

}  // namespace engine
