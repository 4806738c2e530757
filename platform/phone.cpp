/*
 * Keeps the state of one simulated phone and reports its changes to the current engine runtime as
 * trace records and component callbacks. Configure picks where preferences and the advertising id
 * live: in files under the data directory, or in memory when there is none or it cannot be made.
 * Preference edits collect in an Editor and reach the settings store on Commit, whose observer
 * traces them. Pause and cover state together decide focus. Toasts form a time-ordered queue on
 * the runtime's unscaled clock; expired entries are dropped when the queue is next used, so no
 * timer is involved.
 */
#include "platform/phone.h"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <system_error>
#include <thread>

#ifdef __EMSCRIPTEN__
#include <emscripten.h>
// The page's browser opens addresses in a tab of its own.
EM_JS(void, shiftrace_open_tab, (const char* url), { window.open(UTF8ToString(url), "_blank", "noopener"); });
#else
#include <spawn.h>
#include <sys/wait.h>
#endif

#include "engine/log.h"
#include "engine/random.h"
#include "engine/runtime.h"
#include "engine/settings_store.h"
#include "platform/android_classes.h"
#include "platform/device.h"

namespace platform {

namespace {

constexpr const char* kPrefsFile = "shared_prefs.sqlite";
constexpr const char* kAdvertisingIdFile = "advertising_id";
constexpr const char* kMemoryStore = ":memory:";

// Drops the line when no runtime is current, because the console belongs to the runtime.
void ConsoleError(std::string_view line) {
    if (engine::Runtime::HasCurrent()) engine::Runtime::Current().console().Write(engine::LogLevel::Error, line);
}

// Called by the settings store for a change. A delete carries only the key and an op, while a
// write carries its type and value. Building the fields is skipped when tracing is off.
void TracePrefsChange(const engine::StoreChange& ch) {
    if (!engine::Runtime::HasCurrent()) return;
    auto& trace = engine::Runtime::Current().trace();
    if (!trace.Enabled()) return;
    engine::TraceFields f{{"key", ch.key}};
    if (ch.deleted) {
        f["op"] = "delete";
    } else {
        switch (ch.type) {
            case engine::StoreType::Int: f["type"] = "int"; f["value"] = ch.intValue; break;
            // Shortest text that reads back as the same float, as the settings store's records do.
            case engine::StoreType::Float: f["type"] = "float"; f["value"] = std::stod(fmt::format("{}", ch.floatValue)); break;
            case engine::StoreType::String: f["type"] = "string"; f["value"] = ch.stringValue; break;
        }
    }
    trace.Emit("prefs", std::move(f));
}

// A version-4 UUID, the form Android advertising ids take.
std::string GenerateAdvertisingId(std::uint64_t seed) {
    // Its own stream, so the game's draws are the same whether or not the id already existed.
    engine::Random rng(seed ^ 0x6164766572746964ULL);
    // The masks fix the bits that version 4 prescribes and leave the rest random: the third group
    // starts with 4, and the top two bits of `lo` become 10, so the fourth group starts with 8, 9,
    // a or b.
    const std::uint64_t hi = (rng.Next() & 0xFFFFFFFFFFFF0FFFULL) | 0x0000000000004000ULL;
    const std::uint64_t lo = (rng.Next() & 0x3FFFFFFFFFFFFFFFULL) | 0x8000000000000000ULL;
    // Each half is cut into groups by shifting; a `hi` of 0x0123456789AB4DEF prints as
    // 01234567-89ab-4def. Zero padding keeps the length at 36, which IsAdvertisingId requires on
    // the next read.
    return fmt::format("{:08x}-{:04x}-{:04x}-{:04x}-{:012x}", hi >> 32, (hi >> 16) & 0xFFFF, hi & 0xFFFF, lo >> 48,
                       lo & 0xFFFFFFFFFFFFULL);
}

// Checks only the 8-4-4-4-12 shape with hex digits in either case; the version and variant digits
// are not looked at.
bool IsAdvertisingId(std::string_view s) {
    if (s.size() != 36) return false;
    for (std::size_t i = 0; i < s.size(); ++i) {
        const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
        if (dash ? s[i] != '-' : !std::isxdigit(static_cast<unsigned char>(s[i]))) return false;
    }
    return true;
}

// Only the first line counts, with trailing whitespace such as a carriage return removed. A
// missing, empty or malformed file gives nullopt, and Configure then generates an id and replaces
// the file.
std::optional<std::string> ReadIdFile(const std::filesystem::path& file) {
    std::ifstream in(file);
    std::string line;
    if (!in || !std::getline(in, line)) return std::nullopt;
    while (!line.empty() && std::isspace(static_cast<unsigned char>(line.back()))) line.pop_back();
    if (!IsAdvertisingId(line)) return std::nullopt;
    return line;
}

bool WriteIdFile(const std::filesystem::path& file, const std::string& id, std::string* why) {
    // Written aside and renamed, so a crash leaves the old file or the new one, never half of one.
    const auto tmp = std::filesystem::path(file).concat(".tmp");
    {
        // The inner block closes the stream before the rename.
        std::ofstream out(tmp, std::ios::trunc);
        out << id << '\n';
        // Flushing here makes a failed write, such as on a full disk, show in the stream state;
        // the destructor would swallow it.
        out.flush();
        if (!out) {
            *why = fmt::format("cannot write '{}'", tmp.string());
            return false;
        }
    }
    std::error_code ec;
    std::filesystem::rename(tmp, file, ec);
    if (ec) {
        *why = fmt::format("cannot replace '{}': {}", file.string(), ec.message());
        // The message above is already formatted, so `ec` can be reused; a failure to remove the
        // leftover is ignored.
        std::filesystem::remove(tmp, ec);
        return false;
    }
    return true;
}

bool KnownIntentAction(std::string_view action) {
    return action == android::kWifiPickerAction || action == "android.settings.WIFI_SETTINGS" ||
           action == "android.settings.WIRELESS_SETTINGS" || action == "android.settings.SETTINGS";
}

}  // namespace

// ---- shared preferences ----

SharedPreferences::SharedPreferences(const std::filesystem::path& file) { Open(file); }
SharedPreferences::~SharedPreferences() = default;

void SharedPreferences::Open(const std::filesystem::path& file) {
    // The old store is destroyed before the new one is built, so reopening the same file never has
    // two stores on it. Editors point at this object rather than at the store, which is why they
    // follow the switch.
    store_.reset();
    store_ = std::make_unique<engine::SettingsStore>(file, [](std::string_view line) { ConsoleError(line); });
    store_->SetObserver(TracePrefsChange);
}

const std::filesystem::path& SharedPreferences::File() const { return store_->File(); }

SharedPreferences::Kind SharedPreferences::KindOf(std::string_view key) const {
    // A missing key is routed through the Int case, where the empty optional tells it apart from a
    // real int.
    switch (auto t = store_->TypeOf(key); t.value_or(engine::StoreType::Int)) {
        case engine::StoreType::Int: return t ? Kind::Int : Kind::Missing;
        case engine::StoreType::Float: return Kind::Float;
        case engine::StoreType::String: return Kind::String;
    }
    return Kind::Missing;
}

bool SharedPreferences::Contains(std::string_view key) const { return store_->HasKey(key); }

std::optional<std::string> SharedPreferences::GetString(std::string_view key) const {
    // The type is checked first, so a key of another type reads as nullopt instead of whatever the
    // store would return for it.
    if (KindOf(key) != Kind::String) return std::nullopt;
    return store_->GetString(key);
}

std::optional<int> SharedPreferences::GetInt(std::string_view key) const {
    if (KindOf(key) != Kind::Int) return std::nullopt;
    return store_->GetInt(key);
}

std::optional<float> SharedPreferences::GetFloat(std::string_view key) const {
    if (KindOf(key) != Kind::Float) return std::nullopt;
    return store_->GetFloat(key);
}

std::optional<bool> SharedPreferences::GetBoolean(std::string_view key) const {
    if (KindOf(key) != Kind::Int) return std::nullopt;
    // Any nonzero int reads as true, so a key written with PutInt(key, 5) is true here and still 5
    // through GetInt.
    return store_->GetInt(key) != 0;
}

SharedPreferences::Editor& SharedPreferences::Editor::PutString(std::string_view key, std::string_view value) {
    // Key and value are copied, so the caller's views need not outlive this call.
    ops_.push_back({Op::Type::String, std::string(key), std::string(value)});
    return *this;
}

SharedPreferences::Editor& SharedPreferences::Editor::PutInt(std::string_view key, int value) {
    ops_.push_back({Op::Type::Int, std::string(key), {}, value});
    return *this;
}

SharedPreferences::Editor& SharedPreferences::Editor::PutFloat(std::string_view key, float value) {
    ops_.push_back({Op::Type::Float, std::string(key), {}, 0, value});
    return *this;
}

SharedPreferences::Editor& SharedPreferences::Editor::PutBoolean(std::string_view key, bool value) {
    return PutInt(key, value ? 1 : 0);
}

SharedPreferences::Editor& SharedPreferences::Editor::Remove(std::string_view key) {
    ops_.push_back({Op::Type::Remove, std::string(key), {}});
    return *this;
}

SharedPreferences::Editor& SharedPreferences::Editor::Clear() {
    // A flag rather than a queued op, so its place in the chain does not matter: PutInt("a",
    // 1).Clear().Commit() still ends with a = 1.
    clear_ = true;
    return *this;
}

bool SharedPreferences::Editor::Commit() {
    engine::SettingsStore& store = *prefs_->store_;
    if (clear_) store.DeleteAll();
    // Edits run in the order they were made, so the last one for a key wins.
    for (const Op& op : ops_) {
        switch (op.type) {
            case Op::Type::String: store.SetString(op.key, op.text); break;
            case Op::Type::Int: store.SetInt(op.key, op.i); break;
            case Op::Type::Float: store.SetFloat(op.key, op.f); break;
            case Op::Type::Remove:
                // Removing a key that is not there leaves the store untouched.
                if (store.HasKey(op.key)) store.DeleteKey(op.key);
                break;
        }
    }
    // Resetting both lets the same editor collect a fresh batch without replaying this one.
    clear_ = false;
    ops_.clear();
    return true;
}

// ---- the phone ----

Phone::Phone()
    : prefs_(std::make_unique<SharedPreferences>(kMemoryStore)),
      advertisingId_(GenerateAdvertisingId(1)),
      vm_(std::make_unique<android::JavaVm>(*this)) {
    // The classes are defined before the activity is created from one of them. `activity_` is
    // declared after `vm_`, so it is destroyed while the VM still exists.
    android::DefineStandardClasses(*vm_);
    activity_ = vm_->NewInstance(android::kActivityClass);
}

Phone::~Phone() = default;

Phone& Phone::Current() { return engine::Runtime::Current().Static<Phone>(); }

Phone& Phone::Start(const PhoneConfig& config, std::string* error) {
    Phone& phone = Current();
    phone.Configure(config, error);
    return phone;
}

// May be called again: the preferences are reopened and the id is chosen anew for the given
// directory.
bool Phone::Configure(const PhoneConfig& config, std::string* error) {
    dataDir_ = config.dataDir;
    std::string why;
    // Logs the message before moving it into `why`. An empty `why` is what counts as success at
    // the end.
    auto fail = [&](std::string message) {
        ConsoleError(message);
        if (why.empty()) why = std::move(message);
    };
    if (dataDir_.empty()) {
        prefs_->Open(kMemoryStore);
        advertisingId_ = GenerateAdvertisingId(config.seed);
    } else {
        std::error_code ec;
        std::filesystem::create_directories(dataDir_, ec);
        // Tests `ec` and not the return value, since create_directories returns false for a
        // directory that already exists.
        if (ec) {
            fail(fmt::format("phone: cannot create data directory '{}': {}", dataDir_.string(), ec.message()));
            prefs_->Open(kMemoryStore);
            advertisingId_ = GenerateAdvertisingId(config.seed);
        } else {
            prefs_->Open(dataDir_ / kPrefsFile);
            const auto idFile = dataDir_ / kAdvertisingIdFile;
            // A stored id wins over the seed, so changing the seed does not change the id of a
            // used directory.
            if (auto stored = ReadIdFile(idFile)) {
                advertisingId_ = *stored;
            } else {
                advertisingId_ = GenerateAdvertisingId(config.seed);
                std::string writeError;
                // If this fails, the new id still serves this run and the preferences stay on
                // their file.
                if (!WriteIdFile(idFile, advertisingId_, &writeError))
                    fail("phone: cannot store the advertising id: " + writeError);
            }
        }
    }
    // Also assigned on success, which clears an old message in the caller's string.
    if (error) *error = why;
    return why.empty();
}

bool Phone::networkReachable() const { return Device().profile.network; }

NetworkReachability Phone::internetReachability() const {
    // The profile has a single network switch, so the carrier value is not returned here.
    return networkReachable() ? NetworkReachability::ReachableViaLocalAreaNetwork : NetworkReachability::NotReachable;
}

void Phone::SetNetworkReachable(bool reachable) { Device().profile.network = reachable; }
std::int64_t Phone::systemMemorySize() const { return Device().profile.memoryMB; }
void Phone::SetSystemMemorySize(std::int64_t megabytes) { Device().profile.memoryMB = megabytes; }
std::string Phone::systemLanguage() const { return Device().profile.language; }
void Phone::SetSystemLanguage(std::string language) { Device().profile.language = std::move(language); }

void Phone::SetForeground(bool foreground) {
    // Being in the foreground is the same as not being paused, so equality means nothing changes.
    if (foreground == !paused_) return;
    auto& rt = engine::Runtime::Current();
    rt.trace().Emit("app", engine::TraceFields{{"state", foreground ? "foreground" : "background"}});
    if (foreground) {
        // Here and below the flag changes before the callback, so a component that asks paused()
        // or focused() gets the new state.
        paused_ = false;
        rt.SendApplicationPause(false);
        // The activity in front of the game comes back first and keeps the focus.
        if (covers_ == 0) {
            focused_ = true;
            rt.SendApplicationFocus(true);
        }
    } else {
        // A covering activity may already have taken the focus; without this test the components
        // would hear focus(false) twice.
        if (focused_) {
            focused_ = false;
            rt.SendApplicationFocus(false);
        }
        paused_ = true;
        rt.SendApplicationPause(true);
    }
    // A copy, so a listener may add or remove listeners.
    const auto listeners = appStateListeners_;
    // A listener removed during the loop is still called for this change, and one added waits for
    // the next.
    for (auto& [id, fn] : listeners)
        if (fn) fn(foreground);
}

void Phone::SetActivityCovered(bool covered) {
    // An uncover without a matching cover is ignored, so the count never drops below zero.
    if (!covered && covers_ == 0) return;
    covers_ += covered ? 1 : -1;
    // With two covers, the first uncover leaves covers_ at 1 and focus stays off; the second
    // brings it to 0 and restores focus, unless the app is paused.
    const bool focus = covers_ == 0 && !paused_;
    if (focus == focused_) return;
    focused_ = focus;
    engine::Runtime::Current().SendApplicationFocus(focus);
}

int Phone::AddAppStateListener(std::function<void(bool foreground)> listener) {
    // Ids count up from 1 and are not reused after removal, so an old id cannot remove a newer
    // listener.
    const int id = nextListener_++;
    appStateListeners_.emplace_back(id, std::move(listener));
    return id;
}

void Phone::RemoveAppStateListener(int id) {
    std::erase_if(appStateListeners_, [id](const auto& entry) { return entry.first == id; });
}

void Phone::Quit() { engine::Runtime::Current().Quit(); }

void Phone::SetSleepTimeout(int value) {
    if (value == sleepTimeout_) return;
    sleepTimeout_ = value;
    engine::Runtime::Current().trace().Emit("screen", engine::TraceFields{{"sleepTimeout", value}});
}

// POSIX leaves this declaration to the program. C linkage makes it the process-wide variable even
// inside this namespace; it hands our environment to the opener.
extern "C" char** environ;

namespace {

// An address must start with a scheme ("https:", "market:"), so it can never read as an opener option.
bool HasScheme(std::string_view url) {
    std::size_t colon = url.find(':');
    // Ruling out a colon at 0 also guarantees that url[0] exists. "market:x" passes, "-x:y" fails
    // on its first character, and "localhost:80" passes with "localhost" as its scheme.
    if (colon == std::string_view::npos || colon == 0) return false;
    if (!std::isalpha(static_cast<unsigned char>(url[0]))) return false;
    for (char c : url.substr(0, colon))
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '-' && c != '.') return false;
    return true;
}

// No shell: the address is one argv entry of xdg-open, whatever characters it holds.
void LaunchSystemOpener(std::string_view url) {
    if (!HasScheme(url)) {
        engine::Debug::LogWarning("The address has no scheme; not opened in the browser.");
        return;
    }
    // A string_view need not end in a null, and both openers take C strings.
    std::string address(url);
#ifdef __EMSCRIPTEN__
    shiftrace_open_tab(address.c_str());
#else
    // A writable array, because argv entries are pointers to non-const char.
    char program[] = "xdg-open";
    char* argv[] = {program, address.data(), nullptr};
    pid_t pid = 0;
    // Searches PATH and returns an error number directly, with 0 for success.
    if (posix_spawnp(&pid, program, nullptr, nullptr, argv, environ) != 0) {
        engine::Debug::LogWarning("No system browser could be started.");
        return;
    }
    // Reaped at once by a detached waiter so no zombie is left behind.
    std::thread([pid] { waitpid(pid, nullptr, 0); }).detach();
#endif
}

}  // namespace

bool Phone::OpenURL(std::string_view url) {
    if (url.empty()) return false;
    auto& trace = engine::Runtime::Current().trace();
    if (trace.Enabled()) trace.Emit("url", engine::TraceFields{{"url", url}});
    if (systemBrowser_) LaunchSystemOpener(url);
    // True means the address was not empty, not that a browser opened: without `systemBrowser_`,
    // or without a scheme, nothing is launched.
    return true;
}

bool Phone::StartIntent(std::string_view action) {
    // An unknown action returns before the trace, so it leaves no record.
    if (!KnownIntentAction(action)) return false;
    auto& trace = engine::Runtime::Current().trace();
    if (trace.Enabled()) trace.Emit("intent", engine::TraceFields{{"action", action}});
    return true;
}

const android::JavaObject& Phone::activity() { return activity_; }

// ---- toasts ----

std::uint64_t Phone::ShowToast(std::string_view text, bool isLong) {
    const double now = engine::Runtime::Current().time().unscaledTime;
    PruneToasts(now);
    // Starts when the last queued toast ends. With a short toast shown at 10 (gone at 12), a long
    // one requested at 10.5 runs from 12 to 15.5.
    const double start = toasts_.empty() ? now : std::max(now, toasts_.back().expiresAt);
    const std::uint64_t id = nextToast_++;
    toasts_.push_back({id, std::string(text), isLong, start, start + (isLong ? kLongToastSeconds : kShortToastSeconds)});
    auto& trace = engine::Runtime::Current().trace();
    if (trace.Enabled()) trace.Emit("toast", engine::TraceFields{{"text", text}, {"long", isLong}});
    return id;
}

void Phone::CancelToast(std::uint64_t id) {
    const double now = engine::Runtime::Current().time().unscaledTime;
    auto it = std::find_if(toasts_.begin(), toasts_.end(), [id](const ToastEntry& t) { return t.id == id; });
    // An unknown id, or a toast already pruned, changes nothing.
    if (it == toasts_.end()) return;
    // Taken before the erase, which invalidates `it`.
    const auto index = static_cast<std::size_t>(it - toasts_.begin());
    toasts_.erase(it);
    // The ones queued behind it move up.
    for (std::size_t i = index; i < toasts_.size(); ++i) {
        // Say A runs 10 to 12, B 12 to 15.5 and C 15.5 to 17.5. Cancelling A at 11 moves B to 11
        // to 14.5 and then C to 14.5 to 16.5. Going front to back matters, as each start uses the
        // end just computed before it.
        const double start = i == 0 ? now : std::max(now, toasts_[i - 1].expiresAt);
        const double length = toasts_[i].expiresAt - toasts_[i].shownAt;
        // Reached when the cancelled toast had expired but was not yet pruned; the one now showing
        // keeps its times.
        if (toasts_[i].shownAt <= now) continue;  // already on screen
        toasts_[i].shownAt = start;
        toasts_[i].expiresAt = start + length;
    }
    PruneToasts(now);
}

void Phone::PruneToasts(double now) {
    // A toast ending exactly now is gone, which matches the next one starting at that same moment,
    // so two never show together.
    std::erase_if(toasts_, [now](const ToastEntry& t) { return t.expiresAt <= now; });
}

std::span<const ToastEntry> Phone::Toasts() {
    // The span views `toasts_` directly, so it holds only until the queue is next changed or
    // pruned.
    PruneToasts(engine::Runtime::Current().time().unscaledTime);
    return toasts_;
}

const ToastEntry* Phone::VisibleToast() {
    const double now = engine::Runtime::Current().time().unscaledTime;
    PruneToasts(now);
    // The pointer refers into the queue and must not be kept past the next toast call.
    return !toasts_.empty() && toasts_.front().shownAt <= now ? &toasts_.front() : nullptr;
}

}  // namespace platform
