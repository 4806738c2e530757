#pragma once
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/android.h"

namespace engine {
class SettingsStore;
}

namespace platform {

// The app's default shared preferences: a SettingsStore file in the data directory. Every committed write is
// traced as a `prefs` record. Booleans are kept as ints 0/1. Reading a key as the wrong type fails as Android's
// ClassCastException does (nullopt here, JavaException through the bridge).
class SharedPreferences {
public:
    enum class Kind { Missing, Int, Float, String };

    // ":memory:" keeps nothing across launches.
    explicit SharedPreferences(const std::filesystem::path& file);
    // Switches to another file; editors already handed out write to the new one.
    void Open(const std::filesystem::path& file);
    ~SharedPreferences();
    SharedPreferences(const SharedPreferences&) = delete;
    SharedPreferences& operator=(const SharedPreferences&) = delete;

    Kind KindOf(std::string_view key) const;
    bool Contains(std::string_view key) const;
    // nullopt when the key is missing or holds another type.
    std::optional<std::string> GetString(std::string_view key) const;
    std::optional<int> GetInt(std::string_view key) const;
    std::optional<float> GetFloat(std::string_view key) const;
    std::optional<bool> GetBoolean(std::string_view key) const;

    // Changes are collected and written on Apply/Commit; a clear runs before the edits, as on Android.
    class Editor {
    public:
        explicit Editor(SharedPreferences& prefs) : prefs_(&prefs) {}
        Editor& PutString(std::string_view key, std::string_view value);
        Editor& PutInt(std::string_view key, int value);
        Editor& PutFloat(std::string_view key, float value);
        Editor& PutBoolean(std::string_view key, bool value);
        Editor& Remove(std::string_view key);
        Editor& Clear();
        void Apply() { Commit(); }
        bool Commit();

    private:
        struct Op {
            enum class Type { String, Int, Float, Remove } type;
            std::string key;
            std::string text;
            int i = 0;
            float f = 0;
        };
        SharedPreferences* prefs_;
        bool clear_ = false;
        std::vector<Op> ops_;
    };
    Editor Edit() { return Editor(*this); }

    const std::filesystem::path& File() const;

private:
    std::unique_ptr<engine::SettingsStore> store_;
};

enum class NetworkReachability { NotReachable, ReachableViaCarrierDataNetwork, ReachableViaLocalAreaNetwork };

struct PhoneConfig {
    std::filesystem::path dataDir;  // empty: nothing persists
    std::uint64_t seed = 1;         // the advertising id is drawn from it the first time a data directory is used
};

// One toast on the phone's screen queue. Android shows an app's toasts one after another.
struct ToastEntry {
    std::uint64_t id = 0;
    std::string text;
    bool isLong = false;
    double shownAt = 0;    // unscaled time it comes on screen
    double expiresAt = 0;  // unscaled time it goes away
};

// The phone for one process: network, memory, language (live from the device profile), screen sleep, app focus,
// the default shared preferences, the advertising id and the toast queue, plus the Java VM that game code
// reaches them through. Owned by the process statics: Phone::Current(). Configure it (Start) before use; until
// then it runs with nothing persisted and seed 1.
class Phone {
public:
    static constexpr int kNeverSleep = -1;
    static constexpr int kSystemSetting = -2;
    static constexpr double kShortToastSeconds = 2.0;
    static constexpr double kLongToastSeconds = 3.5;

    Phone();  // for the process statics; use Current()
    ~Phone();
    Phone(const Phone&) = delete;
    Phone& operator=(const Phone&) = delete;

    static Phone& Current();
    // Configures the current process's phone. On a data directory that cannot be made or written, returns the
    // phone with *error set; it then keeps what it could not store in memory for this run.
    static Phone& Start(const PhoneConfig& config, std::string* error = nullptr);
    bool Configure(const PhoneConfig& config, std::string* error = nullptr);
    const std::filesystem::path& dataDir() const { return dataDir_; }

    // Network, as the device profile says; `net on/off` switches it here.
    bool networkReachable() const;
    NetworkReachability internetReachability() const;
    void SetNetworkReachable(bool reachable);
    std::int64_t systemMemorySize() const;
    void SetSystemMemorySize(std::int64_t megabytes);
    std::string systemLanguage() const;
    void SetSystemLanguage(std::string language);

    // Seconds of inactivity before the screen dims, or kNeverSleep / kSystemSetting.
    int sleepTimeout() const { return sleepTimeout_; }
    // Traced as a `screen` record when it changes.
    void SetSleepTimeout(int value);

    // Foreground state. Leaving sends focus(false) then pause(true) to the components, coming back pause(false)
    // then focus(true); then the listeners hear it. Repeating the current state does nothing.
    bool focused() const { return focused_; }
    bool paused() const { return paused_; }
    void SetForeground(bool foreground);
    // Another activity of the app (a full-screen ad) is in front of the game: the game loses focus while the
    // app stays in the foreground, so pause and the app-state listeners hear nothing. Counted; the focus comes
    // back with the last uncover (or, when the app is in the background then, with the return to the front).
    void SetActivityCovered(bool covered);
    bool activityCovered() const { return covers_ > 0; }
    int AddAppStateListener(std::function<void(bool foreground)> listener);
    void RemoveAppStateListener(int id);

    // Quits the app as a person would (the `quit` record).
    void Quit();
    // Opens a web or store address in the system browser (the `url` record). False for an empty address.
    // When a person is at the screen the address also goes to the desktop's opener (xdg-open), started
    // directly with the address as its one argument; headless runs only record it.
    bool OpenURL(std::string_view url);
    void SetSystemBrowser(bool enabled) { systemBrowser_ = enabled; }
    // Starts an activity for an intent action (the `intent` record). False when nothing on the phone handles it.
    bool StartIntent(std::string_view action);

    SharedPreferences& defaultSharedPreferences() { return *prefs_; }
    const std::string& advertisingId() const { return advertisingId_; }
    android::JavaVm& java() { return *vm_; }
    // Whether the player class has a current activity; tests take it away.
    bool activityPresent() const { return activityPresent_; }
    void SetActivityPresent(bool present) { activityPresent_ = present; }
    const android::JavaObject& activity();

    // Queues a toast after the ones already showing (the `toast` record); what Toast.show() does.
    std::uint64_t ShowToast(std::string_view text, bool isLong);
    void CancelToast(std::uint64_t id);
    // Toasts not yet gone, in screen order; the first is on screen when its shownAt has come.
    std::span<const ToastEntry> Toasts();
    const ToastEntry* VisibleToast();

private:
    void PruneToasts(double now);

    std::filesystem::path dataDir_;
    std::unique_ptr<SharedPreferences> prefs_;
    std::string advertisingId_;
    std::unique_ptr<android::JavaVm> vm_;
    android::JavaObject activity_;
    bool systemBrowser_ = false;
    bool activityPresent_ = true;
    int sleepTimeout_ = kSystemSetting;
    bool focused_ = true;
    bool paused_ = false;
    int covers_ = 0;
    std::vector<std::pair<int, std::function<void(bool)>>> appStateListeners_;
    int nextListener_ = 1;
    std::vector<ToastEntry> toasts_;
    std::uint64_t nextToast_ = 1;
};

}  // namespace platform
