/*
 * Tests the simulated Firebase services, whose answers are set by the device profile: the
 * dependency check, analytics events, consent and Remote Config. A typical test writes to the
 * profile, starts an asynchronous call, moves time forward by frames, and then looks at the task,
 * the static state of the services or the recorded trace. Logging and Remote Config work only
 * after a dependency check has answered Available, which is why many tests begin with
 * MakeAvailable(). The static state outlives a single call, so tests that loop over cases start
 * each pass with Relaunch().
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "platform/device.h"
#include "platform/firebase.h"
#include "platform/phone.h"
#include "tests/support/engine_fixture.h"
#include "tests/support/trace_recorder.h"

namespace {

namespace fb = platform::firebase;
using nlohmann::json;

// A fresh process with the trace recorded.
class FirebaseSdkTest : public shiftrace::testing::TracedEngineTest {
protected:
    // Returns a reference into the device's own profile, so assigning through it changes what the
    // services answer later in the test.
    platform::FirebaseProfile& Profile() { return platform::Device().profile.firebase; }
    // Runs the dependency check through the frame loop and waits for its answer.
    void MakeAvailable() {
        // The callback writes to this local, so it has to run before the function returns. An
        // ASSERT that fails here leaves only this helper; the calling test carries on.
        bool answered = false;
        fb::FirebaseApp::CheckAndFixDependenciesAsync().ContinueWithOnMainThread(
            [&](const auto&) { answered = true; });
        // The extra 0.05 s is three frames at 60 per second, enough to get past the frame on which
        // the answer is due. It follows the profile, so a test may change the latency first.
        RunFor(Profile().latency + 0.05);
        ASSERT_TRUE(answered);
        ASSERT_EQ(fb::FirebaseApp::LastDependencyStatus(), fb::DependencyStatus::Available);
    }
};

// Pins the answer to one exact frame: 0.3 s at 60 frames per second is frame 18, and 0.5 s is
// frame 30.
TEST_F(FirebaseSdkTest, DependencyCheckAnswersTheProfileStatusOnTheMainThreadWhenItsLatencyEnds) {
    struct Case {
        platform::FirebaseDependencies status;
        double latency;
        std::uint64_t frame;  // 1/60 s frames
    };
    for (const Case c : {Case{platform::FirebaseDependencies::Available, 0.3, 18},
                         Case{platform::FirebaseDependencies::UnavailableMissing, 0.5, 30}}) {
        SCOPED_TRACE(std::string(platform::ToString(c.status)));
        // Needed for the second pass: the frame count must start from zero again and the last
        // status must be back at its value from before any check.
        Relaunch();
        Profile().dependencies = c.status;
        Profile().latency = c.latency;
        const auto mainId = std::this_thread::get_id();
        bool sdkThread = false;
        std::vector<std::pair<fb::DependencyStatus, std::uint64_t>> seen;
        auto task = fb::FirebaseApp::CheckAndFixDependenciesAsync();
        // The two kinds of continuation sit on the same task to show the difference: this one runs
        // on another thread, the next one inside the frame loop on the main thread.
        task.ContinueWith([&](const auto&) { sdkThread = std::this_thread::get_id() != mainId; });
        task.ContinueWithOnMainThread([&](const fb::Task<fb::DependencyStatus>& t) {
            EXPECT_EQ(std::this_thread::get_id(), mainId);
            seen.emplace_back(t.Result(), rt->time().frameCount);
        });
        // Stops one frame early, at 17 or 29. Nothing may have arrived yet, and the status still
        // reads UnavailableOther, its value before the first answer.
        Frames(static_cast<int>(c.frame) - 1);
        EXPECT_TRUE(seen.empty());
        EXPECT_EQ(fb::FirebaseApp::LastDependencyStatus(), fb::DependencyStatus::UnavailableOther);
        // Runs a few frames past the due one. The frame stored in seen still has to be exactly 18
        // or 30, and a second delivery would show in its size.
        Frames(5);
        EXPECT_TRUE(sdkThread);
        ASSERT_EQ(seen.size(), 1u);
        EXPECT_EQ(seen[0], std::make_pair(c.status, c.frame));
        EXPECT_EQ(fb::FirebaseApp::LastDependencyStatus(), c.status);
    }
}

TEST_F(FirebaseSdkTest, LoggedEventsAndConsentAreTracedAsLogged) {
    fb::FirebaseAnalytics::LogEvent("before_check");  // no services yet: nothing goes out
    MakeAvailable();
    // Covers the kinds of value a parameter takes. The third is 2 to the power of 40,
    // 1099511627776, which would be damaged if it passed through 32 bits.
    const std::vector<fb::Parameter> params = {
        {"level", 7}, {"value", 0.25}, {"big", std::int64_t{1} << 40}, {"mode", "Level"}};
    fb::FirebaseAnalytics::LogEvent("GameData", params);
    fb::FirebaseAnalytics::LogEvent("GameStart");
    fb::FirebaseAnalytics::SetAnalyticsCollectionEnabled(false);
    fb::FirebaseAnalytics::LogEvent("while_off");
    fb::FirebaseAnalytics::SetAnalyticsCollectionEnabled(true);
    const std::pair<fb::ConsentType, fb::ConsentStatus> consent[] = {
        {fb::ConsentType::AnalyticsStorage, fb::ConsentStatus::Granted},
        {fb::ConsentType::AdStorage, fb::ConsentStatus::Granted},
        {fb::ConsentType::AdUserData, fb::ConsentStatus::Denied},
        {fb::ConsentType::AdPersonalization, fb::ConsentStatus::Denied}};
    fb::FirebaseAnalytics::SetConsent(consent);

    const auto events = trace.Of("analytics");
    // Four events were logged, but the one before the check and the one sent while collection was
    // off must leave no record, and neither may turn up later.
    ASSERT_EQ(events.size(), 2u);
    // Comparing the dumped text fixes the order of the fields as well as their values. Parameters
    // are written as an array of pairs, so they stay in the order they were passed.
    EXPECT_EQ(events[0].dump(),
              R"({"service":"Firebase","name":"GameData",)"
              R"("params":[["level",7],["value",0.25],["big",1099511627776],["mode","Level"]],"kind":"analytics"})");
    EXPECT_EQ(events[1].dump(), R"({"service":"Firebase","name":"GameStart","params":[],"kind":"analytics"})");
    const auto consentRecords = trace.Of("consent");
    // Four consent types set in one call make one record, not four.
    ASSERT_EQ(consentRecords.size(), 1u);
    EXPECT_EQ(
        consentRecords[0].dump(),
        R"({"service":"Firebase","AnalyticsStorage":"Granted","AdStorage":"Granted","AdUserData":"Denied",)"
        R"("AdPersonalization":"Denied","kind":"consent"})");
    EXPECT_EQ(fb::FirebaseAnalytics::Consent(fb::ConsentType::AdUserData), fb::ConsentStatus::Denied);
    EXPECT_EQ(fb::FirebaseAnalytics::Consent(fb::ConsentType::AnalyticsStorage), fb::ConsentStatus::Granted);
}

TEST_F(FirebaseSdkTest, ValueReadingsFollowTheTextAndRejectWhatDoesNotFit) {
    struct Case {
        const char* text;
        std::optional<bool> b;  // nullopt: the reading throws
        std::optional<std::int64_t> l;
        std::optional<double> d;
    };
    // The rows sit on the limits of each type. 3000000000 is too large for 32 bits but reads as a
    // 64-bit integer. 99999999999999999999 is above the 64-bit limit of about 9.22e18, so only the
    // double reading works, as 1e20. 1e400 is beyond the largest double, about 1.8e308, so all
    // three readings throw. Only 0 and 1 count as both number and boolean.
    const Case cases[] = {
        {"true", true, std::nullopt, std::nullopt},
        {"ON", true, std::nullopt, std::nullopt},
        {"0", false, 0, 0.0},
        {"1", true, 1, 1.0},
        {"3000000000", std::nullopt, 3000000000LL, 3e9},
        {"0.15", std::nullopt, std::nullopt, 0.15},
        {"-12", std::nullopt, -12, -12.0},
        {"", false, std::nullopt, std::nullopt},
        {"maybe", std::nullopt, std::nullopt, std::nullopt},
        {"1e400", std::nullopt, std::nullopt, std::nullopt},
        {"99999999999999999999", std::nullopt, std::nullopt, 1e20},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const fb::ConfigValue v(c.text, fb::ValueSource::RemoteValue);
        EXPECT_EQ(v.StringValue(), c.text);
        // Asks whether the row expects a reading at all, not whether that reading is true: the row
        // for 0 expects false and still takes this branch.
        if (c.b) {
            EXPECT_EQ(v.BooleanValue(), *c.b);
        } else {
            EXPECT_THROW(v.BooleanValue(), fb::FirebaseException);
        }
        if (c.l) {
            EXPECT_EQ(v.LongValue(), *c.l);
        } else {
            EXPECT_THROW(v.LongValue(), fb::FirebaseException);
        }
        if (c.d) {
            EXPECT_DOUBLE_EQ(v.DoubleValue(), *c.d);
        } else {
            EXPECT_THROW(v.DoubleValue(), fb::FirebaseException);
        }
    }
    // A value built without text or source reads as false or zero and does not throw. StaticValue
    // is also the source that GetValue reports for a key found neither in the defaults nor among
    // the activated values.
    const fb::ConfigValue none;
    EXPECT_EQ(none.Source(), fb::ValueSource::StaticValue);
    EXPECT_FALSE(none.BooleanValue());
    EXPECT_EQ(none.LongValue(), 0);
    EXPECT_EQ(none.DoubleValue(), 0.0);
    EXPECT_EQ(none.StringValue(), "");
}

TEST_F(FirebaseSdkTest, RemoteConfigWithoutAvailableServicesFaultsAndThrows) {
    // MakeAvailable() cannot be used here, since it asserts that the answer is Available.
    Profile().dependencies = platform::FirebaseDependencies::UnavailableDisabled;
    bool checked = false;
    fb::FirebaseApp::CheckAndFixDependenciesAsync().ContinueWithOnMainThread(
        [&](const auto&) { checked = true; });
    RunFor(0.4);
    ASSERT_TRUE(checked);
    std::vector<std::string> errors;
    // The two calls report the same trouble differently: the fetch returns a task that faults,
    // while GetValue throws at once. One frame is enough for the fault, because no server is asked
    // and no latency applies.
    fb::FirebaseRemoteConfig::FetchAsync(0).ContinueWithOnMainThread([&](const fb::Task<void>& t) {
        EXPECT_TRUE(t.IsFaulted());
        errors.push_back(t.Error());
    });
    Frames(1);
    EXPECT_EQ(errors.size(), 1u);
    EXPECT_THROW(fb::FirebaseRemoteConfig::GetValue("k"), fb::FirebaseException);
    EXPECT_TRUE(trace.Of("analytics").empty());
}

// Defaults, fetch, activation and values over the frame loop.
TEST_F(FirebaseSdkTest, FetchedValuesBecomeCurrentOnlyWhenActivated) {
    MakeAvailable();
    Profile().remote = json{{"AdsSettings", {{"RateUsLevel", 8}}}, {"Taichi_Enabled", true}, {"Name", "b"}};
    // Set after the dependency check, so that it lengthens only the fetch below.
    Profile().latency = 0.5;

    auto defaults =
        fb::FirebaseRemoteConfig::SetDefaultsAsync({{"Taichi_MaxValue", 0.15}, {"Name", std::string("a")}});
    EXPECT_EQ(fb::FirebaseRemoteConfig::GetValue("Name").Source(),
              fb::ValueSource::StaticValue);  // not yet applied
    Frames(1);
    EXPECT_TRUE(defaults.IsCompletedSuccessfully());
    EXPECT_EQ(fb::FirebaseRemoteConfig::GetValue("Name").StringValue(), "a");
    EXPECT_EQ(fb::FirebaseRemoteConfig::GetValue("Name").Source(), fb::ValueSource::DefaultValue);

    const double askedAt = rt->time().unscaledTime;
    auto fetch = fb::FirebaseRemoteConfig::FetchAsync(0);
    // Checks both sides of the 0.5 s latency: at 0.45 s the fetch is still open, and at 0.55 s it
    // has finished.
    RunFor(0.45);
    EXPECT_FALSE(fetch.IsCompleted());
    RunFor(0.1);
    ASSERT_TRUE(fetch.IsCompletedSuccessfully());
    const fb::ConfigInfo info = fb::FirebaseRemoteConfig::Info();
    EXPECT_EQ(info.lastFetchStatus, fb::LastFetchStatus::Success);
    // The recorded time is when the answer came, not when it was asked for. It may be off by one
    // frame, since time moves in steps of 1/60 s.
    EXPECT_NEAR(info.fetchTime, askedAt + 0.5, 1.0 / 60);
    EXPECT_EQ(fb::FirebaseRemoteConfig::GetValue("Name").StringValue(), "a");  // fetched, not active

    auto first = fb::FirebaseRemoteConfig::ActivateAsync();
    Frames(1);
    ASSERT_TRUE(first.IsCompletedSuccessfully());
    EXPECT_TRUE(first.Result());
    // Activating again with no fetch in between succeeds but returns false, because there is
    // nothing new to put in place.
    auto again = fb::FirebaseRemoteConfig::ActivateAsync();
    Frames(1);
    EXPECT_FALSE(again.Result());

    struct Expect {
        const char* key;
        const char* text;
        fb::ValueSource source;
    };
    // Name shows an activated value winning over the default a, and Taichi_MaxValue shows a
    // default surviving when the server does not send that key. The nested object comes back as
    // compact JSON text.
    for (const Expect& e : {Expect{"Name", "b", fb::ValueSource::RemoteValue},
                            Expect{"AdsSettings", R"({"RateUsLevel":8})", fb::ValueSource::RemoteValue},
                            Expect{"Taichi_Enabled", "true", fb::ValueSource::RemoteValue},
                            Expect{"Taichi_MaxValue", "0.15", fb::ValueSource::DefaultValue},
                            Expect{"Unknown", "", fb::ValueSource::StaticValue}}) {
        SCOPED_TRACE(e.key);
        const fb::ConfigValue v = fb::FirebaseRemoteConfig::GetValue(e.key);
        EXPECT_EQ(v.StringValue(), e.text);
        EXPECT_EQ(v.Source(), e.source);
    }
}

TEST_F(FirebaseSdkTest, FetchOutcomeComesFromTheProfileAndOnlySuccessChangesWhatIsFetched) {
    struct Case {
        platform::FetchStatus outcome;
        bool faulted;
    };
    for (const Case c :
         {Case{platform::FetchStatus::Failure, true}, Case{platform::FetchStatus::Pending, false}}) {
        SCOPED_TRACE(std::string(platform::ToString(c.outcome)));
        // The second pass depends on this: the first one left the fetch outcome at Failure, and
        // the opening fetch below needs the default Success again.
        Relaunch();
        MakeAvailable();
        Profile().remote = json{{"k", "old"}};
        auto ok = fb::FirebaseRemoteConfig::FetchAsync(0);
        RunFor(0.35);
        ASSERT_TRUE(ok.IsCompletedSuccessfully());
        const double firstFetch = fb::FirebaseRemoteConfig::Info().fetchTime;

        // The server now holds a different value, so a fetch that stored it in spite of its
        // outcome would show up as new at the end.
        Profile().remote = json{{"k", "new"}};
        Profile().fetch = c.outcome;
        auto next = fb::FirebaseRemoteConfig::FetchAsync(0);
        RunFor(0.35);
        // Both outcomes finish the task; only Failure faults it. Pending ends without an error, so
        // a caller has to read lastFetchStatus to learn that nothing was fetched.
        ASSERT_TRUE(next.IsCompleted());
        EXPECT_EQ(next.IsFaulted(), c.faulted);
        EXPECT_EQ(fb::FirebaseRemoteConfig::Info().lastFetchStatus, c.outcome);
        EXPECT_EQ(fb::FirebaseRemoteConfig::Info().fetchTime, firstFetch);
        auto activated = fb::FirebaseRemoteConfig::ActivateAsync();
        Frames(1);
        EXPECT_TRUE(activated.Result());  // the first, successful fetch
        EXPECT_EQ(fb::FirebaseRemoteConfig::GetValue("k").StringValue(), "old");
    }
}

TEST_F(FirebaseSdkTest, OfflineAFetchFailsOrWaitsForTheNetworkAsTheProfileSays) {
    for (const auto mode : {platform::OfflineFetch::Failure, platform::OfflineFetch::Pending}) {
        SCOPED_TRACE(std::string(platform::ToString(mode)));
        Relaunch();
        MakeAvailable();
        Profile().remote = json{{"k", "served"}};
        Profile().offlineFetch = mode;
        platform::Phone::Current().SetNetworkReachable(false);
        auto fetch = fb::FirebaseRemoteConfig::FetchAsync(0);
        RunFor(3);
        // Three seconds offline must leave a single record, even in the mode that keeps waiting
        // and checking for the network.
        ASSERT_EQ(trace.Of("fault").size(), 1u);
        EXPECT_EQ(trace.Of("fault")[0]["fault"], "offline");
        if (mode == platform::OfflineFetch::Failure) {
            ASSERT_TRUE(fetch.IsFaulted());
            EXPECT_EQ(fb::FirebaseRemoteConfig::Info().lastFetchStatus, platform::FetchStatus::Failure);
            continue;
        }
        EXPECT_FALSE(fetch.IsCompleted());
        EXPECT_EQ(fb::FirebaseRemoteConfig::Info().lastFetchStatus, platform::FetchStatus::Pending);
        platform::Phone::Current().SetNetworkReachable(true);
        // With the default latency this is 1.0 + 0.3 + 0.05 = 1.35 s.
        RunFor(1.0 + Profile().latency + 0.05);  // the next check finds the network, then the server answers
        ASSERT_TRUE(fetch.IsCompletedSuccessfully());
        fb::FirebaseRemoteConfig::ActivateAsync();
        Frames(1);
        EXPECT_EQ(fb::FirebaseRemoteConfig::GetValue("k").StringValue(), "served");
    }
}

TEST_F(FirebaseSdkTest, CacheExpirationDecidesWhetherTheServerIsAsked) {
    MakeAvailable();
    Profile().remote = json{{"k", 1}};
    fb::FirebaseRemoteConfig::FetchAsync(0);
    RunFor(0.35);
    // Changed between the fetches so that the number read at the end tells who answered: 1 is the
    // cached copy, 2 is the server.
    Profile().remote = json{{"k", 2}};

    // The last fetch is well under 3600 s old, so the cache is still good. The fetches with 0
    // accept no age at all and go to the server each time.
    auto cached = fb::FirebaseRemoteConfig::FetchAsync(3600);
    Frames(1);  // answered from the cache, without the server's latency
    ASSERT_TRUE(cached.IsCompletedSuccessfully());
    fb::FirebaseRemoteConfig::ActivateAsync();
    Frames(1);
    EXPECT_EQ(fb::FirebaseRemoteConfig::GetValue("k").LongValue(), 1);

    fb::FirebaseRemoteConfig::FetchAsync(0);
    RunFor(0.35);
    fb::FirebaseRemoteConfig::ActivateAsync();
    Frames(1);
    EXPECT_EQ(fb::FirebaseRemoteConfig::GetValue("k").LongValue(), 2);
}

// ServerText is a plain function of its argument, so this needs neither the fixture nor a running
// frame loop.
TEST(FirebaseServerText, ProfileValuesBecomeTheTextRemoteConfigKeeps) {
    // A string is kept without the quotes that a JSON dump would add; the other types look as they
    // do in JSON.
    EXPECT_EQ(fb::ServerText(json("plain")), "plain");
    EXPECT_EQ(fb::ServerText(json(true)), "true");
    EXPECT_EQ(fb::ServerText(json(3000000000LL)), "3000000000");
    EXPECT_EQ(fb::ServerText(json(0.2)), "0.2");
    EXPECT_EQ(fb::ServerText(json::parse(R"({"RateUsLevel":8,"ShowMetaLevel":false})")),
              R"({"RateUsLevel":8,"ShowMetaLevel":false})");
}

}  // namespace
