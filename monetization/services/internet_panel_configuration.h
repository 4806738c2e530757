#pragma once
#include <string>

namespace Monetization::Runtime::Internet {

// "Configurations/InternetPopupSettings": how the no-internet panel is driven and what it pauses.
struct InternetPanelConfiguration {
    enum class PanelVisibility : int { ViaCode = 0, UpdateLoop = 1 };

    PanelVisibility Visibility = PanelVisibility::ViaCode;
    bool PauseTimeScale = true;
    bool MuteAudioListener = true;
    std::string PanelPath;

    template <class V>
    void Fields(V& v) {
        v("Visibility", Visibility);
        v("PauseTimeScale", PauseTimeScale);
        v("MuteAudioListener", MuteAudioListener);
        v("PanelPath", PanelPath);
    }
};

// The template the shipped settings name; built by code (RegisterInternetPanelTemplate).
inline constexpr const char* kNoInternetPanelTemplate = "Prefabs/NoInternetPanel";

}  // namespace Monetization::Runtime::Internet
