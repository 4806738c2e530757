/*
 * Turns the phone's foreground changes into AppState events and hands them to subscribed handlers
 * on an SDK thread. A NotifierState, reached through State(), holds the handler list; its phone
 * listener posts each change to that thread, where Deliver runs. Subscribe, Unsubscribe and
 * SubscriberCount work on the same list under the same mutex. ApplicationPreferences is
 * independent of this and reads straight from the phone's default shared preferences.
 */
#include "platform/admob_app_state.h"

#include <algorithm>

#include "engine/runtime.h"
#include "platform/device.h"
#include "platform/phone.h"

namespace platform::admob {

namespace {

struct NotifierState {
    NotifierState() : phone(Phone::Current()), thread(Device().sdk.CreateThread("AdMob app state")) {
        phoneListener = phone.AddAppStateListener([this](bool foreground) {
            const AppState state = foreground ? AppState::Foreground : AppState::Background;
            thread.Post(0, [this, state] { Deliver(state); });
        });
    }
    // The phone was created first, so it is still there when the process statics go.
    ~NotifierState() { phone.RemoveAppStateListener(phoneListener); }
    NotifierState(const NotifierState&) = delete;
    NotifierState& operator=(const NotifierState&) = delete;

    void Deliver(AppState state) {
        // Handlers run from a copy with the mutex released, because std::mutex is not recursive
        // and a handler that subscribes or unsubscribes would lock it again. A handler added
        // during delivery misses this state.
        std::vector<std::pair<int, AppStateEventNotifier::Handler>> copy;
        {
            std::lock_guard lock(mutex);
            copy = handlers;
        }
        for (auto& [id, fn] : copy) {
            bool live;
            {
                std::lock_guard lock(mutex);
                // A handler removed by an earlier one in the same round is skipped, though the
                // copy still holds it.
                live = std::any_of(handlers.begin(), handlers.end(), [id = id](const auto& h) { return h.first == id; });
            }
            if (live && fn) fn(state);
        }
    }

    Phone& phone;
    SdkThread& thread;
    int phoneListener = 0;
    std::mutex mutex;
    std::vector<std::pair<int, AppStateEventNotifier::Handler>> handlers;
    int nextId = 1;
};

NotifierState& State() { return engine::Runtime::Current().Static<NotifierState>(); }

}  // namespace

std::string_view ToString(AppState state) { return state == AppState::Foreground ? "Foreground" : "Background"; }

int AppStateEventNotifier::Subscribe(Handler handler) {
    NotifierState& s = State();
    std::lock_guard lock(s.mutex);
    // Ids count up from 1 and are not handed out again after Unsubscribe, so an old id matches no
    // newer handler.
    const int id = s.nextId++;
    s.handlers.emplace_back(id, std::move(handler));
    return id;
}

void AppStateEventNotifier::Unsubscribe(int id) {
    NotifierState& s = State();
    std::lock_guard lock(s.mutex);
    std::erase_if(s.handlers, [id](const auto& h) { return h.first == id; });
}

std::size_t AppStateEventNotifier::SubscriberCount() {
    NotifierState& s = State();
    std::lock_guard lock(s.mutex);
    return s.handlers.size();
}

std::optional<std::string> ApplicationPreferences::GetString(std::string_view key) {
    return Phone::Current().defaultSharedPreferences().GetString(key);
}

int ApplicationPreferences::GetInt(std::string_view key) {
    return Phone::Current().defaultSharedPreferences().GetInt(key).value_or(0);
}

}  // namespace platform::admob
