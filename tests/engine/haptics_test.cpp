/*
 * Checks haptic playback by what each call returns and by the trace records it leaves. The
 * fixture's trace writer stores every record in a vector, and PlayedTypes picks the haptic ones
 * out of it in the order they were written. Whether haptics are active is asked through static
 * calls but belongs to the live Runtime, so a test that replaces the runtime must also install the
 * writer again.
 */
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "engine/haptics.h"
#include "engine/runtime.h"
#include "tests/support/engine_fixture.h"

using namespace engine;
using shiftrace::testing::EngineTest;

namespace {

class HapticsTest : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        Capture();
    }
    // Sets the writer on whichever runtime rt holds now. A new Runtime knows nothing of it, so
    // call this again after replacing rt, or records stays empty.
    void Capture() {
        rt->trace().SetWriter([this](std::string_view kind, TraceFields&& f) {
            records.emplace_back(std::string(kind), std::move(f));
        });
    }
    std::vector<std::string> PlayedTypes() const {
        std::vector<std::string> out;
        for (const auto& [kind, fields] : records)
            if (kind == "haptic") out.push_back(fields.at("type").get<std::string>());
        return out;
    }
    std::vector<std::pair<std::string, TraceFields>> records;
};

TEST_F(HapticsTest, EveryTypeIsReportedByItsNameAndNonePlaysNothing) {
    const std::vector<std::pair<HapticType, std::string>> types{
        {HapticType::Selection, "Selection"},     {HapticType::Success, "Success"},
        {HapticType::Warning, "Warning"},         {HapticType::Failure, "Failure"},
        {HapticType::LightImpact, "LightImpact"}, {HapticType::MediumImpact, "MediumImpact"},
        {HapticType::HeavyImpact, "HeavyImpact"}, {HapticType::RigidImpact, "RigidImpact"},
        {HapticType::SoftImpact, "SoftImpact"},
    };
    std::vector<std::string> expected;
    for (const auto& [type, name] : types) {
        EXPECT_TRUE(Haptics::Play(type)) << name;
        EXPECT_EQ(HapticTypeName(type), name);
        EXPECT_EQ(ParseHapticType(name), type);
        expected.push_back(name);
    }
    EXPECT_FALSE(Haptics::Play(HapticType::None));
    // 42 matches no enumerator. It must be refused like None and leave no record, because the list
    // compared next holds just the nine valid names.
    EXPECT_FALSE(Haptics::Play(static_cast<HapticType>(42)));
    EXPECT_EQ(PlayedTypes(), expected);
    ASSERT_FALSE(records.empty());
    EXPECT_EQ(records.front().second.size(), 1u) << "the record carries the type only";
}

TEST_F(HapticsTest, SwitchedOffOrUnsupportedPlaysSilently) {
    EXPECT_TRUE(Haptics::IsActive());
    Haptics::SetActive(false);
    EXPECT_FALSE(Haptics::IsActive());
    EXPECT_FALSE(Haptics::Play(HapticType::Success));
    EXPECT_FALSE(Haptics::Play(HapticType::HeavyImpact));
    EXPECT_TRUE(PlayedTypes().empty());

    Haptics::SetActive(true);
    EXPECT_TRUE(Haptics::Play(HapticType::Success));
    Haptics::SetSupported(false);
    EXPECT_FALSE(Haptics::Play(HapticType::Failure));
    Haptics::SetSupported(true);
    EXPECT_TRUE(Haptics::Play(HapticType::Failure));
    // Failure was asked for twice but appears once, which shows that the refused call wrote
    // nothing.
    EXPECT_EQ(PlayedTypes(), (std::vector<std::string>{"Success", "Failure"}));
}

TEST_F(HapticsTest, SwitchBelongsToOneProcess) {
    Haptics::SetActive(false);
    rt.reset();
    EXPECT_FALSE(Haptics::Play(HapticType::Success)) << "no process, no haptics, no crash";
    rt = std::make_unique<Runtime>();
    // The fixture owns records, so its contents outlive the runtime that wrote them.
    records.clear();
    Capture();
    EXPECT_TRUE(Haptics::IsActive()) << "a new process starts switched on";
    EXPECT_TRUE(Haptics::Play(HapticType::Selection));
    EXPECT_EQ(PlayedTypes(), (std::vector<std::string>{"Selection"}));
}

}  // namespace
