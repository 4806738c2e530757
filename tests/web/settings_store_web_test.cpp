// The browser backend of the settings store, under node with local_storage_node.js standing in for the
// page's localStorage.
#include <emscripten.h>
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "engine/settings_store.h"

using namespace engine;

EM_JS(void, SetRawItem, (const char* key, const char* value),
      { localStorage.setItem(UTF8ToString(key), UTF8ToString(value)); });

namespace {

class WebStoreTest : public ::testing::Test {
  protected:
    void SetUp() override {
        EM_ASM({
            localStorage.clear();
            delete globalThis.shiftraceStorageQuota;
            globalThis.shiftraceStorageDisabled = false;
        });
    }
    void TearDown() override { SetUp(); }
    std::unique_ptr<SettingsStore> Open(const char* file = "/data/settings.sqlite") {
        return std::make_unique<SettingsStore>(file,
                                               [this](std::string_view line) { log.emplace_back(line); });
    }
    static void RawItem(const std::string& key, const std::string& value) {
        SetRawItem(key.c_str(), value.c_str());
    }
    static int Items() {
        return EM_ASM_INT({ return localStorage.length; });
    }
    std::vector<std::string> log;
};

// What one launch wrote, the next launch (a reload: a new store on the same storage) reads back exactly,
// including the values a lossy encoding would bend.
TEST_F(WebStoreTest, EveryValueSurvivesAReopenExactly) {
    const std::string bytes("a\0b\xff\n\x01 \xc3\xa9", 9);
    const std::string oddKey("k\0\xfe:", 4);
    {
        auto s = Open();
        s->SetInt("_Level", 7);
        s->SetInt("min", std::numeric_limits<int>::min());
        s->SetFloat("neg0", -0.f);
        s->SetFloat("nan", std::bit_cast<float>(0x7fc00123u));
        s->SetFloat("third", 1.f / 3.f);
        s->SetString("bytes", bytes);
        s->SetString("empty", "");
        s->SetString(oddKey, "odd");
        s->SetInt("gone", 1);
        s->DeleteKey("gone");
        s->SetInt("_Level", 8);  // overwrites
    }
    auto s = Open();
    EXPECT_EQ(s->GetInt("_Level"), 8);
    EXPECT_EQ(s->GetInt("min"), std::numeric_limits<int>::min());
    EXPECT_EQ(std::bit_cast<std::uint32_t>(s->GetFloat("neg0", 1.f)), std::bit_cast<std::uint32_t>(-0.f));
    EXPECT_EQ(std::bit_cast<std::uint32_t>(s->GetFloat("nan")), 0x7fc00123u);
    EXPECT_EQ(s->GetFloat("third"), 1.f / 3.f);
    EXPECT_EQ(s->GetString("bytes"), bytes);
    ASSERT_EQ(s->TypeOf("empty"), StoreType::String);
    EXPECT_EQ(s->GetString(oddKey), "odd");
    EXPECT_FALSE(s->HasKey("gone"));
    EXPECT_EQ(s->TypeOf("_Level"), StoreType::Int);
    EXPECT_EQ(s->GetString("_Level", "def"), "def");  // another type reads as the default
    EXPECT_TRUE(log.empty()) << log.front();
}

// Two stores in one origin (the game's and the phone's preferences) never see or clear each other's keys,
// even when one path begins with the other.
TEST_F(WebStoreTest, StoresOfDifferentFilesStayApart) {
    {
        auto a = Open("/data/prefs");
        auto b = Open("/data/prefs2");
        a->SetInt("x", 1);
        b->SetInt("x", 2);
        b->SetInt("y", 3);
        a->DeleteAll();
    }
    EXPECT_FALSE(Open("/data/prefs")->HasKey("x"));
    auto b = Open("/data/prefs2");
    EXPECT_EQ(b->GetInt("x"), 2);
    EXPECT_EQ(b->GetInt("y"), 3);
}

// An item that is no value of ours (edited by hand, or by another version) reads as absent for that key
// alone, with a line saying so; rewriting the key replaces it.
TEST_F(WebStoreTest, UnreadableItemReadsAsAbsentForItsKeyAlone) {
    {
        auto s = Open();
        s->SetInt("good", 5);
    }
    const std::string prefix = "shiftrace:21:/data/settings.sqlite:";
    struct Case {
        const char* key;
        const char* value;
    };
    const Case cases[] = {{"int-text", "i12x"}, {"int-big", "i99999999999"}, {"float-neg", "f-1"},
                          {"no-type", ""},      {"unknown", "q1"},           {"wide", "s\xe2\x82\xac"}};
    for (const Case& c : cases) RawItem(prefix + c.key, c.value);
    auto s = Open();
    EXPECT_EQ(s->GetInt("good"), 5);
    for (const Case& c : cases) EXPECT_FALSE(s->HasKey(c.key)) << c.key;
    EXPECT_EQ(log.size(), std::size(cases));
    s->SetInt("int-text", 3);
    EXPECT_EQ(Open()->GetInt("int-text"), 3);
}

// A full quota stops writing for the rest of the run with one line; the storage keeps what it held, so
// the next launch finds the progress saved before, and this launch still sees its own changes.
TEST_F(WebStoreTest, FullStorageKeepsChangesInMemoryAndTheStoredProgress) {
    {
        auto s = Open();
        s->SetInt("_Level", 4);
    }
    EM_ASM({ globalThis.shiftraceStorageQuota = 60; });
    std::vector<std::string> changes;
    {
        auto s = Open();
        s->SetObserver([&](const StoreChange& c) { changes.emplace_back(c.key); });
        s->SetString("big", std::string(200, 'x'));
        s->SetInt("_Level", 5);
        EXPECT_EQ(s->GetString("big"), std::string(200, 'x'));
        EXPECT_EQ(s->GetInt("_Level"), 5);
        ASSERT_EQ(log.size(), 1u);
        EXPECT_NE(log[0].find("could not save 'big'"), std::string::npos) << log[0];
        EXPECT_NE(log[0].find("QuotaExceededError"), std::string::npos) << log[0];
    }
    EXPECT_EQ(changes, std::vector<std::string>{"_Level"});  // the refused write is not reported as made
    EM_ASM({ delete globalThis.shiftraceStorageQuota; });
    auto s = Open();
    EXPECT_EQ(s->GetInt("_Level"), 4);
    EXPECT_FALSE(s->HasKey("big"));
}

// Storage the browser refuses outright (disabled, sandboxed frame) leaves a store in memory for the run.
TEST_F(WebStoreTest, DisabledStorageRunsInMemory) {
    EM_ASM({ globalThis.shiftraceStorageDisabled = true; });
    auto s = Open();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_NE(log[0].find("cannot open '/data/settings.sqlite' (The operation is insecure.)"),
              std::string::npos)
        << log[0];
    s->SetInt("a", 1);
    EXPECT_EQ(s->GetInt("a"), 1);
    EXPECT_EQ(log.size(), 1u);
    EM_ASM({ globalThis.shiftraceStorageDisabled = false; });
    EXPECT_EQ(Items(), 0);
}

// ":memory:" never touches the browser's storage.
TEST_F(WebStoreTest, MemoryStoreWritesNothing) {
    auto s = Open(":memory:");
    s->SetInt("a", 1);
    s->DeleteAll();
    s->SetString("b", "x");
    EXPECT_EQ(Items(), 0);
    EXPECT_EQ(s->GetString("b"), "x");
}

}  // namespace
