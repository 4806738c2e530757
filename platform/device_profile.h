#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/random.h"
#include "engine/trace.h"

namespace platform {

enum class AdFormat : std::uint8_t { Interstitial, Rewarded, AppOpen, Banner, MRec };
inline constexpr std::size_t kAdFormatCount = 5;
std::string_view ToString(AdFormat format);
std::optional<AdFormat> ParseAdFormat(std::string_view name);

// The status the Firebase dependency check reports.
enum class FirebaseDependencies : std::uint8_t {
    Available,
    UnavailableDisabled,
    UnavailableInvalid,
    UnavailableMissing,
    UnavailablePermission,
    UnavailableUpdaterequired,
    UnavailableUpdating,
    UnavailableOther,
};
std::string_view ToString(FirebaseDependencies value);

// The last fetch status a remote-config fetch ends with.
enum class FetchStatus : std::uint8_t { Success, Failure, Pending };
std::string_view ToString(FetchStatus value);

// Outcome of an in-app review step; Ok is written "ok" in profiles.
enum class ReviewResult : std::uint8_t { Ok, ErrorRequestingFlow, ErrorLaunchingFlow, PlayStoreNotFound };
std::string_view ToString(ReviewResult value);

// Whether loads of one ad format fill.
struct FillRule {
    enum class Kind : std::uint8_t { Always, Probability, Sequence };
    Kind kind = Kind::Always;
    double probability = 1.0;    // Probability: chance of each load filling, 0..1
    std::vector<bool> sequence;  // Sequence: one entry per load, the last repeating; never empty
    std::size_t next = 0;        // Sequence: index of the entry the next load takes

    static FillRule Always() { return {}; }
    static FillRule WithProbability(double p);
    static FillRule Sequence(std::vector<bool> loads);
    bool operator==(const FillRule&) const = default;
};
using FillTable = std::array<FillRule, kAdFormatCount>;

// What a remote-config fetch made while the phone is offline does.
enum class OfflineFetch : std::uint8_t { Failure, Pending };
std::string_view ToString(OfflineFetch value);

// How the remote-config server spoils the values of a fetch that succeeds.
enum class RemoteCorruption : std::uint8_t { None, WrongTypes, MalformedJson };
std::string_view ToString(RemoteCorruption value);

struct FirebaseProfile {
    FirebaseDependencies dependencies = FirebaseDependencies::Available;
    FetchStatus fetch = FetchStatus::Success;
    double latency = 0.3;
    nlohmann::json remote = nlohmann::json::object();  // values the remote-config server returns, by key
    OfflineFetch offlineFetch = OfflineFetch::Failure;
    double throttledFor = 0;  // seconds after launch during which the server refuses fetches as throttled
    RemoteCorruption corrupt = RemoteCorruption::None;

    bool operator==(const FirebaseProfile&) const = default;
};

struct UmpProfile {
    double latency = 0.3;
    std::optional<std::string> updateError;  // nullopt: no error
    bool canRequestAds = true;
    std::optional<std::string> formLoadError;
    std::optional<std::string> formShowError;
    double answerAfter = 2.0;  // seconds the consent form stays up
    bool privacyOptionsRequired = false;
    std::string purposeConsents = "1111111111";
    int gdprApplies = 0;  // 0 or 1
    double updateHang = 0;           // seconds a consent update takes on top of `latency`
    std::int64_t policyVersion = 4;  // the TCF policy version the consent SDK asks for (4: TCF v2.2)

    bool operator==(const UmpProfile&) const = default;
};

// Misbehaviour of an ad SDK, the same for both networks; all off by default.
struct AdFaults {
    bool rewardAfterClose = false;       // a rewarded ad's reward comes after its close event
    bool rewardTwice = false;            // ... and comes twice
    bool displayFails = false;           // every show of a ready ad fails to display
    bool closeLostInBackground = false;  // a full-screen ad left by going to the background never closes
    bool overlappingLoads = false;       // a load in flight does not stop another; the later answers first
    double eventDelay = 0;               // seconds every full-screen ad event comes late

    bool operator==(const AdFaults&) const = default;
};

struct AppLovinProfile {
    bool initialize = true;
    bool successful = true;
    double latency = 0.5;
    std::string country = "US";
    double loadLatency = 0.5;
    FillTable fill;
    double adSeconds = 5.0;
    bool rewardEarned = true;
    double revenue = 0.01;
    AdFaults faults;
    bool refreshAfterStop = false;  // banners and medium rectangles keep refreshing after auto-refresh stops

    FillRule& Fill(AdFormat f) { return fill[static_cast<std::size_t>(f)]; }
    const FillRule& Fill(AdFormat f) const { return fill[static_cast<std::size_t>(f)]; }

    bool operator==(const AppLovinProfile&) const = default;
};

struct AdMobProfile {
    double latency = 0.5;
    double loadLatency = 0.5;
    FillTable fill;
    double adSeconds = 5.0;
    bool rewardEarned = true;
    std::int64_t revenueMicros = 10000;
    AdFaults faults;

    FillRule& Fill(AdFormat f) { return fill[static_cast<std::size_t>(f)]; }
    const FillRule& Fill(AdFormat f) const { return fill[static_cast<std::size_t>(f)]; }

    bool operator==(const AdMobProfile&) const = default;
};

struct ReviewProfile {
    ReviewResult request = ReviewResult::Ok;
    ReviewResult launch = ReviewResult::Ok;

    bool operator==(const ReviewProfile&) const = default;
};

// The simulated phone and the behaviour of every simulated SDK (`--device FILE`).
struct DeviceProfile {
    bool network = true;
    std::int64_t memoryMB = 4096;
    std::string language = "English";
    FirebaseProfile firebase;
    UmpProfile ump;
    AppLovinProfile applovin;
    AdMobProfile admob;
    ReviewProfile review;

    // Parses a profile; every field optional, unknown keys rejected. On error returns nullopt and sets *error
    // (if given) to one line naming the field path and what is wrong.
    static std::optional<DeviceProfile> Parse(std::string_view jsonText, std::string* error);
    // The script command `device PATH VALUE`. VALUE is JSON; a bare word that is not JSON is taken as a
    // string. A section path takes an object of some of its fields; `applovin.fill` / `firebase.remote`
    // replace the whole table, `applovin.fill.Banner` / `firebase.remote.KEY` one entry (null removes it). On
    // error returns false, sets *error (if given) naming the path and changes nothing.
    bool Set(std::string_view path, std::string_view valueText, std::string* error);

    bool operator==(const DeviceProfile&) const = default;
};

// One `fault` trace record {service, fault, ...fields}: a misbehaviour the profile asked for has happened.
// Any thread.
void TraceFault(std::string_view service, std::string_view fault,
                engine::TraceFields fields = engine::TraceFields::object());

// Decides the loads of one simulated ad network, deterministically for a seed.
class FillDecider {
public:
    explicit FillDecider(std::uint64_t seed) : rng_(seed) {}
    // One load under `rule`: a sequence rule hands out its next entry (the last one repeats), a probability
    // rule draws once, an Always rule fills without drawing.
    bool Decide(FillRule& rule);

private:
    engine::Random rng_;  // mt19937_64 with its own uniform draw, the same on every standard library
};

}  // namespace platform
