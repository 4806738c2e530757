#pragma once
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// Pieces of the simulated AdMob SDK that exist before any ad does: the app-state notifier (the whole app
// going to the background and coming back) and the reader of the app's default shared preferences.
namespace platform::admob {

enum class AppState { Background, Foreground };
std::string_view ToString(AppState state);  // "Background", "Foreground"

// Hears the phone's foreground changes and tells its subscribers on the SDK's own thread ("AdMob app state"),
// on the frame after the change, as the real notifier's callbacks arrive off the main thread.
class AppStateEventNotifier {
public:
    using Handler = std::function<void(AppState state)>;

    // Main thread. Returns an id for Unsubscribe.
    static int Subscribe(Handler handler);
    static void Unsubscribe(int id);
    static std::size_t SubscriberCount();
};

// The app's default shared preferences as the ad SDK reads them (the IAB TCF values the UMP SDK leaves).
// Main thread.
class ApplicationPreferences {
public:
    // nullopt when the key is missing or holds another type.
    static std::optional<std::string> GetString(std::string_view key);
    // 0 when the key is missing or holds another type, as the SDK's reader answers.
    static int GetInt(std::string_view key);
};

}  // namespace platform::admob
