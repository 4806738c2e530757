#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "monetization/services/ad_revenue_info.h"

namespace Monetization::Runtime::Analytics {

// Event parameters: a JSON object whose keys keep their insertion order. Values are strings, numbers,
// booleans or nested objects; null stands for "no parameters". Game actions are the same type:
//     AnalyticsManager::SendActions({{"Shop", "BtnClose"}});
//     AnalyticsManager::SendActions({{"MainMenu", {{"OnBtnUpgrade_Cash", "Flash"}}}});
using EventParameters = nlohmann::ordered_json;
using Actions = EventParameters;

using Ads::AdRevenueInfo;

class IAnalyticsInitialization {
public:
    virtual ~IAnalyticsInitialization() = default;
    virtual void Initialize() = 0;
    virtual bool IsInitialized() const = 0;
};

class IAnalyticsEventsService {
public:
    virtual ~IAnalyticsEventsService() = default;
    virtual void SendEvent(std::string_view name) = 0;
    // `parameters` is an object; a service may reject anything else.
    virtual void SendEvent(std::string_view name, const EventParameters& parameters) = 0;
};

class IAnalyticsAdRevenueService {
public:
    virtual ~IAnalyticsAdRevenueService() = default;
    virtual void ReportAdRevenue(const AdRevenueInfo& adRevenueInfo) = 0;
};

// Marks the services that carry marketing data; no operations.
class IMarketingServices {
public:
    virtual ~IMarketingServices() = default;
};

// Fans game events and paid impressions out to the analytics services (Firebase, AppMetrica, Adjust and the
// revenue threshold campaign). Process-lifetime state; everything but the revenue subscription belongs to the
// main thread.
class AnalyticsManager {
public:
    AnalyticsManager() = delete;

    using AdRevenueHandler = std::function<void(const AdRevenueInfo&)>;
    using SubscriptionId = std::uint64_t;

    // Builds the four services and fills the lists; activates AppMetrica at once. Once per process, before
    // anything is sent (a second call does nothing).
    static void Create();
    // Starts Firebase (if its dependencies are available) and Adjust. Once, when consent has reported.
    static void Initialize();

    static void SendEvent(std::string_view eventName);
    // Null parameters: as SendEvent(eventName).
    static void SendEvent(std::string_view eventName, const EventParameters& parameters);
    // "GameData" with the actions as they are.
    static void SendActions(const Actions& actions);
    // "GameData" with {modeType: {"<levelNumber>": actions}}.
    static void SendLevelActions(std::string_view modeType, int levelNumber, const Actions& actions);

    // Every revenue service in order, then the subscribers.
    static void ReportAdRevenue(const AdRevenueInfo& info);
    // Any thread; lock-free. The id removes the handler again.
    static SubscriptionId AddOnAdRevenuePaidEvent(AdRevenueHandler handler);
    static void RemoveOnAdRevenuePaidEvent(SubscriptionId id);

    // The IsInitialized of the first initializable service that is a T; false when there is none.
    template <class T>
    static bool IsNetworkInitialized() {
        for (IAnalyticsInitialization* n : InitializableNetworks()) {
            if (dynamic_cast<T*>(n) != nullptr) return n->IsInitialized();
        }
        return false;
    }
    // The first initializable service that is a T.
    template <class T>
    static bool GetAnalyticsService(T*& out) {
        for (IAnalyticsInitialization* n : InitializableNetworks()) {
            if (auto* t = dynamic_cast<T*>(n)) {
                out = t;
                return true;
            }
        }
        out = nullptr;
        return false;
    }

    // Straight to AppMetrica: the nested-object text of the elements (at least one), or the JSON as given.
    static void SendAppMetricaEvent(std::string_view eventName, std::span<const std::string> parameters);
    static void SendAppMetricaEvent(std::string_view eventName, std::string_view json);

    // Empties the lists (the SDK host is going away).
    static void Dispose();

    static const std::vector<IAnalyticsInitialization*>& InitializableNetworks();
    static const std::vector<IAnalyticsEventsService*>& EventsNetworks();
    static const std::vector<IAnalyticsAdRevenueService*>& RevenueNetworks();
    static const std::vector<IMarketingServices*>& MarketingNetworks();
};

}  // namespace Monetization::Runtime::Analytics
