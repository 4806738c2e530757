/*
 * Checks how a runtime's resource loader finds JSON assets by path without extension, fills
 * structs from them and builds objects from templates. SetUp writes a small content tree and
 * points the loader at it, and a console sink copies lines into errors, so a test can tell a quiet
 * failure from a reported one.
 */
#include <gtest/gtest.h>

#include "engine/resources.h"
#include "engine/runtime.h"
#include "tests/support/engine_fixture.h"
#include "tests/support/run_binary.h"

using namespace engine;
using shiftrace::testing::EngineTest;
using shiftrace::testing::TempDir;

namespace {

// Fields passes the members and their JSON names to a visitor. The fixture file holds only
// Interstitial, so after loading that must be "unit-7" while Retries keeps its 3.
struct AdUnits {
    std::string Interstitial = "default-i";
    int Retries = 3;
    template <class V>
    void Fields(V& v) {
        v("Interstitial", Interstitial);
        v("Retries", Retries);
    }
};

class ResourcesTest : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        std::filesystem::create_directories(content.path() / "Configurations");
        std::filesystem::create_directories(content.path() / "Levels");
        content.Write("Configurations/AdUnitsSettings.json", R"({"Interstitial": "unit-7"})");
        content.Write("Configurations/Broken.json", "{not json");
        content.Write("Levels/Level07.json", R"({"segments": [1, 2, 3]})");
        content.Write("secret.json", R"({"k": 1})");
        // The root is spelled with a ".." on purpose: it still names the content directory, so
        // "Levels/Level07" must resolve and not be taken for an escape.
        rt->resources().SetContentRoot(content.path() / "Levels" / "..");
        // The level is ignored, so a line of any severity counts.
        rt->console().AddSink([this](LogLevel, std::string_view line) { errors.emplace_back(line); });
    }
    TempDir content;
    std::vector<std::string> errors;
};

TEST_F(ResourcesTest, LoadsByPathAndKeepsMissingFieldsOfAConfiguration) {
    const nlohmann::json* level = rt->resources().Load("Levels/Level07");
    ASSERT_NE(level, nullptr);
    EXPECT_EQ((*level)["segments"].size(), 3u);
    EXPECT_EQ(rt->resources().Load("Levels/Level07"), level) << "cached";
    AdUnits units;
    ASSERT_TRUE(rt->resources().LoadInto("Configurations/AdUnitsSettings", units));
    EXPECT_EQ(units.Interstitial, "unit-7");
    EXPECT_EQ(units.Retries, 3);
    EXPECT_TRUE(errors.empty());
}

TEST_F(ResourcesTest, MissingBrokenAndEscapingPathsAreErrorsTheCallerSees) {
    EXPECT_EQ(rt->resources().Load("Levels/Level99"), nullptr);
    EXPECT_TRUE(errors.empty()) << "a missing asset is the caller's to report";
    EXPECT_EQ(rt->resources().Load("Configurations/Broken"), nullptr);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_NE(errors[0].find("Broken.json"), std::string::npos) << errors[0];
    AdUnits units;
    // A failed load must leave the struct's defaults alone.
    EXPECT_FALSE(rt->resources().LoadInto("Configurations/Broken", units));
    EXPECT_EQ(units.Interstitial, "default-i");
    for (const char* bad : {"../secret", "Levels/../../etc/passwd", "/etc/passwd"}) {
        EXPECT_EQ(rt->resources().Load(bad), nullptr) << bad;
        EXPECT_FALSE(rt->resources().Exists(bad)) << bad;
    }
}

TEST_F(ResourcesTest, TemplatesInstantiateByPathWithTheirAssetAndWakeAfterBuilding) {
    struct Probe : Component {
        // -1 means Awake never ran, 0 that it ran before the template set segments, and 3 that it
        // ran after building.
        int segmentsAtAwake = -1;
        int segments = 0;
        void Awake() override { segmentsAtAwake = segments; }
    };
    rt->resources().RegisterTemplate("Levels/Level07", [](Runtime& r, Transform* parent, const nlohmann::json* asset) {
        GameObject* go = r.CreateObject("Level07", parent);
        auto* p = go->AddComponent<Probe>();
        p->segments = asset ? static_cast<int>((*asset)["segments"].size()) : 0;
        return go;
    });
    GameObject* holder = rt->CreateObject("Holder");
    GameObject* level = rt->resources().Instantiate("Levels/Level07", &holder->transform());
    ASSERT_NE(level, nullptr);
    EXPECT_EQ(level->transform().parent(), &holder->transform());
    EXPECT_EQ(level->GetComponent<Probe>()->segmentsAtAwake, 3);
    // No template or asset has this path. Unlike a plain Load of a missing asset, this is
    // reported.
    EXPECT_EQ(rt->resources().Instantiate("Levels/Level08"), nullptr);
    EXPECT_FALSE(errors.empty());
}

}  // namespace
