/*
 * Fans analytics events and ad revenue out to the Firebase, Adjust, AppMetrica and Taichi objects.
 * Create builds them once and sorts them into lists by the interface they serve, Initialize starts
 * those on the start list, and the send and report calls walk the matching list in order. Before
 * Create, or after Dispose, the lists are empty and those walks do nothing. Revenue subscribers
 * are kept apart from the networks, in an immutable list that is replaced as a whole on each
 * change.
 */
#include "monetization/services/analytics_manager.h"

#include <atomic>
#include <memory>
#include <utility>

#include "engine/runtime.h"
#include "monetization/core/message.h"
#include "monetization/services/adjust_analytics_service.h"
#include "monetization/services/appmetrica_analytics_service.h"
#include "monetization/services/firebase_analytics_service.h"
#include "monetization/services/firebase_taichi_campaign.h"

namespace Monetization::Runtime::Analytics {
namespace {

using Logger::Message;
using Logger::Tag;

// One published version of the subscriber list. It is not changed once it is stored in
// onAdRevenuePaid; adding or removing publishes an altered copy.
struct Handlers {
    std::vector<std::pair<AnalyticsManager::SubscriptionId, AnalyticsManager::AdRevenueHandler>> list;
};

struct AnalyticsState {
    AnalyticsState() {
        initializable.reserve(4);
        events.reserve(4);
        revenue.reserve(4);
        marketing.reserve(4);
    }

    // Stays true after Dispose, so a later Create does not fill the lists again.
    bool created = false;
    std::unique_ptr<FirebaseAnalyticsNetwork> firebase;
    std::unique_ptr<AdjustAnalyticsNetwork> adjust;
    std::unique_ptr<AppMetricaAnalyticsNetwork> appMetrica;
    std::unique_ptr<FirebaseTaichiCampaign> taichi;

    // The four lists borrow their pointers from the unique_ptr members above, and one object can
    // be in several of them.
    std::vector<IAnalyticsInitialization*> initializable;
    std::vector<IAnalyticsEventsService*> events;
    std::vector<IAnalyticsAdRevenueService*> revenue;
    std::vector<IMarketingServices*> marketing;

    // Starts as an empty list rather than null, so readers can dereference what they load without
    // a check.
    std::atomic<std::shared_ptr<const Handlers>> onAdRevenuePaid{std::make_shared<const Handlers>()};
    std::atomic<AnalyticsManager::SubscriptionId> nextSubscription{1};
};

AnalyticsState& State() { return engine::Runtime::Current().Static<AnalyticsState>(); }

// Finds AppMetrica through the events list rather than the owning pointer, so it returns null
// before Create and after Dispose, and its callers then send nothing.
AppMetricaAnalyticsNetwork* FirstAppMetrica() {
    for (IAnalyticsEventsService* s : State().events) {
        if (auto* a = dynamic_cast<AppMetricaAnalyticsNetwork*>(s)) return a;
    }
    return nullptr;
}

}  // namespace

void AnalyticsManager::Create() {
    AnalyticsState& s = State();
    if (s.created) return;
    // Set before the networks are built, so a nested call during their construction returns at
    // once.
    s.created = true;
    s.firebase = std::make_unique<FirebaseAnalyticsNetwork>();
    s.adjust = std::make_unique<AdjustAnalyticsNetwork>();
    s.appMetrica = std::make_unique<AppMetricaAnalyticsNetwork>();
    s.taichi = std::make_unique<FirebaseTaichiCampaign>();

    // List order is call order: Firebase starts before Adjust. AppMetrica and Taichi are not on
    // this list, so Initialize does not start them.
    s.initializable = {s.firebase.get(), s.adjust.get()};
    s.events = {s.appMetrica.get(), s.firebase.get()};
    s.revenue = {s.firebase.get(), s.taichi.get(), s.adjust.get(), s.appMetrica.get()};
    s.marketing = {s.firebase.get(), s.appMetrica.get()};
}

void AnalyticsManager::Initialize() {
    Message::Log(Tag::SDK, "Initializing Analytics Manager...");
    auto& list = State().initializable;
    // By index: a start may reach back into the manager.
    for (std::size_t i = 0; i < list.size(); ++i) list[i]->Initialize();
}

void AnalyticsManager::SendEvent(std::string_view eventName) {
    auto& list = State().events;
    for (std::size_t i = 0; i < list.size(); ++i) list[i]->SendEvent(eventName);
}

void AnalyticsManager::SendEvent(std::string_view eventName, const EventParameters& parameters) {
    // Null parameters take the name-only overload, so networks are handed a parameter value only
    // when it is an object.
    if (parameters.is_null()) {
        SendEvent(eventName);
        return;
    }
    if (!parameters.is_object()) {
        // Only string-keyed maps are parameters; the event still goes out, by name.
        Message::LogWarning(Tag::SDK, "Parameters of event '" + std::string(eventName) +
                                          "' are not a dictionary and are left out");
        SendEvent(eventName);
        return;
    }
    auto& list = State().events;
    for (std::size_t i = 0; i < list.size(); ++i) list[i]->SendEvent(eventName, parameters);
}

void AnalyticsManager::SendActions(const Actions& actions) { SendEvent("GameData", actions); }

// Nests the actions under mode and level: mode "Hard" with level 7 sends GameData with {"Hard":
// {"7": actions}}. The level becomes text because object keys are strings.
void AnalyticsManager::SendLevelActions(std::string_view modeType, int levelNumber, const Actions& actions) {
    EventParameters level = EventParameters::object();
    level[std::to_string(levelNumber)] = actions;
    EventParameters p = EventParameters::object();
    p[std::string(modeType)] = std::move(level);
    SendEvent("GameData", p);
}

// Networks come first, in list order, then the subscribers. Dispose does not remove subscribers,
// so they are still called after it.
void AnalyticsManager::ReportAdRevenue(const AdRevenueInfo& info) {
    auto& list = State().revenue;
    for (std::size_t i = 0; i < list.size(); ++i) list[i]->ReportAdRevenue(info);
    // This snapshot keeps the list alive and unchanged during the loop, so a handler may subscribe
    // or unsubscribe from inside its call. A handler removed meanwhile still runs in this pass,
    // and one added waits for the next report.
    const std::shared_ptr<const Handlers> handlers = State().onAdRevenuePaid.load();
    for (const auto& [id, handler] : handlers->list) {
        if (handler) handler(info);
    }
}

AnalyticsManager::SubscriptionId AnalyticsManager::AddOnAdRevenuePaidEvent(AdRevenueHandler handler) {
    AnalyticsState& s = State();
    // Ids count up from 1 and are not reused after a removal, so an old id cannot remove a later
    // subscriber.
    const SubscriptionId id = s.nextSubscription.fetch_add(1);
    std::shared_ptr<const Handlers> current = s.onAdRevenuePaid.load();
    for (;;) {
        auto next = std::make_shared<Handlers>(*current);
        // Copied, not moved, because a failed exchange goes round again and needs the handler once
        // more.
        next->list.emplace_back(id, handler);
        // Succeeds only if no other thread has published a list since current was loaded. On
        // failure current receives the newer list and the copy is rebuilt from it, so simultaneous
        // changes are not lost. The weak form may also fail without cause, which the loop absorbs.
        if (s.onAdRevenuePaid.compare_exchange_weak(current, std::shared_ptr<const Handlers>(std::move(next))))
            return id;
    }
}

void AnalyticsManager::RemoveOnAdRevenuePaidEvent(SubscriptionId id) {
    AnalyticsState& s = State();
    std::shared_ptr<const Handlers> current = s.onAdRevenuePaid.load();
    for (;;) {
        auto next = std::make_shared<Handlers>(*current);
        std::erase_if(next->list, [id](const auto& e) { return e.first == id; });
        // Equal sizes mean the id was not found, because it is unknown or already removed, so
        // nothing is published.
        if (next->list.size() == current->list.size()) return;
        if (s.onAdRevenuePaid.compare_exchange_weak(current, std::shared_ptr<const Handlers>(std::move(next))))
            return;
    }
}

void AnalyticsManager::SendAppMetricaEvent(std::string_view eventName, std::span<const std::string> parameters) {
    if (auto* a = FirstAppMetrica()) a->SendPathEvent(eventName, parameters);
}

void AnalyticsManager::SendAppMetricaEvent(std::string_view eventName, std::string_view json) {
    if (auto* a = FirstAppMetrica()) a->SendJsonEvent(eventName, json);
}

// Empties only the lists. The network objects live on with the state, so pointers to them obtained
// earlier stay valid.
void AnalyticsManager::Dispose() {
    AnalyticsState& s = State();
    s.initializable.clear();
    s.events.clear();
    s.revenue.clear();
    s.marketing.clear();
}

// These return references to the live lists, not copies, so a caller sees them become empty after
// Dispose and must not hold iterators across Create or Dispose.
const std::vector<IAnalyticsInitialization*>& AnalyticsManager::InitializableNetworks() { return State().initializable; }
const std::vector<IAnalyticsEventsService*>& AnalyticsManager::EventsNetworks() { return State().events; }
const std::vector<IAnalyticsAdRevenueService*>& AnalyticsManager::RevenueNetworks() { return State().revenue; }
const std::vector<IMarketingServices*>& AnalyticsManager::MarketingNetworks() { return State().marketing; }

}  // namespace Monetization::Runtime::Analytics
