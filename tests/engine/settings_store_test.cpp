/*
 * Checks a SQLite-backed store of ints, floats and strings through its calls, its log and observer
 * callbacks, and the bytes it leaves on disk. Many tests write through one store, let its scope
 * end and open the same file again, so a value passes only if it reached the disk. Typed, Put and
 * ExpectHolds carry values of the three types through that trip. Later tests prepare a damaged,
 * unwritable or foreign file first and check whether it is moved aside or left in place. The last
 * test kills a writer process and inspects what survived.
 */
#include "engine/settings_store.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sqlite3.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <bit>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/failing_disk.h"

using namespace engine;
namespace fs = std::filesystem;

namespace {

// A file that cannot be opened reads as an empty string, so comparing with non-empty bytes also
// proves that the file exists.
std::string ReadBytes(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The parent directory must exist already. The stream closes on return, so the bytes are in the
// file before a store opens it.
void WriteBytes(const fs::path& p, const std::string& bytes) {
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Runs SQL on the file through a connection of its own, as another process would.
void RawSql(const fs::path& file, const char* sql) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
    char* err = nullptr;
    // SQLite allocates the error text, so it is released with sqlite3_free, which accepts null
    // when there was no error.
    EXPECT_EQ(sqlite3_exec(db, sql, nullptr, nullptr, &err), SQLITE_OK) << (err ? err : "");
    sqlite3_free(err);
    sqlite3_close(db);
}

// A fresh directory per test; the store lives two levels down so opening must create the parents.
class SettingsStoreTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // mkdtemp replaces the X characters in place, so it needs a writable string, and templ
        // holds the real directory name afterwards.
        std::string templ = (fs::path(::testing::TempDir()) / "settings_store_XXXXXX").string();
        ASSERT_NE(::mkdtemp(templ.data()), nullptr) << "mkdtemp: " << errno;
        dir = templ;
        file = dir / "data" / "profile" / "prefs.db";
    }
    void TearDown() override {
        // With an error code, a failed cleanup does not throw out of TearDown.
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
    std::unique_ptr<SettingsStore> Open() {
        // The callback captures the fixture, so the store must not outlive it; the tests hold
        // their stores in locals.
        return std::make_unique<SettingsStore>(file,
                                               [this](std::string_view line) { log.emplace_back(line); });
    }

    fs::path dir;
    fs::path file;
    // Collects lines from every store made by Open, across reopens. Tests that reuse the fixture
    // in a loop clear it, unless they count the lines over rounds.
    std::vector<std::string> log;
};

// A key with a value of one type. Only the field that matches type carries the value; the others
// stay zero or empty, which SeenChange relies on when it compares all of them.
struct Typed {
    std::string key;
    StoreType type = StoreType::Int;
    int i = 0;
    float f = 0;
    std::string s;
};
Typed Int(std::string key, int i) { return {std::move(key), StoreType::Int, i, 0.f, {}}; }
Typed Float(std::string key, float f) { return {std::move(key), StoreType::Float, 0, f, {}}; }
Typed Str(std::string key, std::string s) {
    return {std::move(key), StoreType::String, 0, 0.f, std::move(s)};
}

// Sets the value through the API matching its type.
void Put(SettingsStore& store, const Typed& v) {
    switch (v.type) {
        case StoreType::Int:
            store.SetInt(v.key, v.i);
            break;
        case StoreType::Float:
            store.SetFloat(v.key, v.f);
            break;
        case StoreType::String:
            store.SetString(v.key, v.s);
            break;
    }
}

// Checks the value reads back exactly (floats bit for bit) and that the other getters give their defaults.
void ExpectHolds(const SettingsStore& store, const Typed& v) {
    // The key is added to failure messages, since callers run this over whole lists. The ASSERT
    // below leaves only this helper, not the calling test.
    SCOPED_TRACE("key " + v.key);
    ASSERT_TRUE(store.HasKey(v.key));
    switch (v.type) {
        case StoreType::Int:
            EXPECT_EQ(store.GetInt(v.key, 12345), v.i);
            break;
        case StoreType::Float:
            // Comparing bits is needed because a NaN is not equal to itself, while -0.0 equals 0.0
            // and a lost sign would go unnoticed.
            EXPECT_EQ(std::bit_cast<std::uint32_t>(store.GetFloat(v.key, 1.f)),
                      std::bit_cast<std::uint32_t>(v.f));
            break;
        case StoreType::String:
            EXPECT_EQ(store.GetString(v.key, "default"), v.s);
            break;
    }
    // Getters must not convert between types: the string "42" is not readable as an int, nor the
    // float 3.0 as 3. The defaults used here differ from the stored values, so a converted value
    // would show.
    if (v.type != StoreType::Int) {
        EXPECT_EQ(store.GetInt(v.key, -77), -77);
    }
    if (v.type != StoreType::Float) {
        EXPECT_EQ(store.GetFloat(v.key, -7.5f), -7.5f);
    }
    if (v.type != StoreType::String) {
        EXPECT_EQ(store.GetString(v.key, "dflt"), "dflt");
    }
}

// Values at the edges of each type, and ones that a loosely typed column could change: a whole
// float might come back as an integer, and a string of digits as a number. The long string has
// 200003 characters, and its "end" shows a cut tail.
std::vector<Typed> ValuesOfEveryType() {
    const float nan = std::bit_cast<float>(0x7fc01234u);  // a NaN with a payload
    return {
        Int("int.zero", 0),
        Int("int.negative", -1),
        Int("int.min", INT_MIN),
        Int("int.max", INT_MAX),
        Float("float.tenth", 0.1f),
        Float("float.negzero", -0.0f),
        Float("float.denormal", std::numeric_limits<float>::denorm_min()),
        Float("float.max", std::numeric_limits<float>::max()),
        Float("float.whole", 3.0f),
        Float("float.inf", -std::numeric_limits<float>::infinity()),
        Float("float.nan", nan),
        Str("string.empty", ""),
        Str("string.digits", "42"),
        Str("string.long", std::string(200000, 'x') + "end"),
        Str("string.lines", "line one\nline two\r\n\ttab"),
    };
}

TEST_F(SettingsStoreTest, EveryTypeRoundTripsAcrossReopen) {
    const auto values = ValuesOfEveryType();
    {
        auto store = Open();
        for (const auto& v : values) Put(*store, v);
        // Reads through the store that wrote the values; the loop after the reopen repeats the
        // check from disk.
        for (const auto& v : values) ExpectHolds(*store, v);
    }
    ASSERT_TRUE(fs::exists(file)) << "parent directories are created";
    auto store = Open();
    for (const auto& v : values) ExpectHolds(*store, v);
    // "int" is only the beginning of stored keys such as "int.zero", so a lookup must match the
    // whole key.
    EXPECT_FALSE(store->HasKey("int"));
    EXPECT_EQ(store->GetInt("missing", 9), 9);
    EXPECT_EQ(store->GetString("missing", "d"), "d");
    // gtest evaluates the streamed message only when the check fails, so front() is not called on
    // an empty log.
    EXPECT_TRUE(log.empty()) << log.front();
}

TEST_F(SettingsStoreTest, RewritingAKeyWithAnotherTypeReplacesIt) {
    {
        auto store = Open();
        store->SetInt("k", 5);
        store->SetString("k", "five");
        store->SetFloat("f", 1.5f);
        store->SetInt("f", 2);
        // ExpectHolds also asks for the int and the float under "k", so the earlier 5 must be gone
        // and not merely hidden behind the string.
        ExpectHolds(*store, Str("k", "five"));
        ExpectHolds(*store, Int("f", 2));
    }
    auto store = Open();
    ExpectHolds(*store, Str("k", "five"));
    ExpectHolds(*store, Int("f", 2));
}

TEST_F(SettingsStoreTest, DeletesPersist) {
    {
        auto store = Open();
        store->SetInt("a", 1);
        store->SetFloat("b", 2.f);
        store->SetString("c", "3");
        store->DeleteKey("b");
        // Deleting an absent key does nothing and is not an error; the log is still empty at the
        // end of the test.
        store->DeleteKey("never-set");
        EXPECT_TRUE(store->HasKey("a"));
        EXPECT_FALSE(store->HasKey("b"));
        EXPECT_EQ(store->GetFloat("b", 9.f), 9.f);
    }
    {
        auto store = Open();
        EXPECT_TRUE(store->HasKey("a"));
        EXPECT_FALSE(store->HasKey("b"));
        EXPECT_TRUE(store->HasKey("c"));
        store->DeleteAll();
        EXPECT_FALSE(store->HasKey("a"));
        EXPECT_FALSE(store->HasKey("c"));
        // A write after DeleteAll shows that the store stays usable, and that the later reopen
        // finds this key without the old ones.
        store->SetInt("after", 7);
    }
    auto store = Open();
    EXPECT_FALSE(store->HasKey("a"));
    EXPECT_FALSE(store->HasKey("c"));
    EXPECT_EQ(store->GetInt("after"), 7);
    store->Save();
    EXPECT_TRUE(log.empty());
}

// One observed change, held in strings of its own because it is kept after the callback that
// delivered it has returned.
struct SeenChange {
    Typed value;
    bool deleted = false;
    // Floats are compared by value here, which suffices because the test uses no NaN.
    bool operator==(const SeenChange& o) const {
        return value.key == o.value.key && value.type == o.value.type && value.i == o.value.i &&
               value.f == o.value.f && value.s == o.value.s && deleted == o.deleted;
    }
};

// gtest finds this overload by argument type and uses it to print the elements when the two
// vectors differ.
void PrintTo(const SeenChange& c, std::ostream* os) {
    *os << c.value.key << " type " << static_cast<int>(c.value.type) << " i " << c.value.i << " f "
        << c.value.f << " s '" << c.value.s << "'" << (c.deleted ? " deleted" : "");
}

TEST_F(SettingsStoreTest, ObserverSeesEachCommittedChange) {
    auto store = Open();
    std::vector<SeenChange> seen;
    // The observer opens a second store on the same file from inside the callback. That works only
    // if the write is committed and its lock released before the observer is called.
    store->SetObserver([&](const StoreChange& ch) {
        const Typed value{std::string(ch.key), ch.type, ch.intValue, ch.floatValue,
                          std::string(ch.stringValue)};
        seen.push_back({value, ch.deleted});
        // The change is committed by now: another connection already reads it.
        SettingsStore other(file);
        if (ch.deleted) {
            EXPECT_FALSE(other.HasKey(ch.key)) << ch.key;
        } else {
            ExpectHolds(other, value);
        }
    });
    store->SetInt("lives", 3);
    store->SetInt("lives", 3);  // same value again is still a write
    store->SetFloat("volume", 0.25f);
    store->SetString("name", "Ana");
    store->DeleteKey("lives");
    // Produces no event, so the expected list goes straight from the first deletion to the new
    // string.
    store->DeleteKey("lives");  // nothing left to delete
    store->SetString("lives", "many");
    store->DeleteAll();

    auto set = [](Typed v) { return SeenChange{v, false}; };
    auto deleted = [](Typed v) { return SeenChange{v, true}; };
    // Eight calls give nine events: the second DeleteKey gives none, and DeleteAll gives three.
    // Deletions carry the value that was removed, and those of DeleteAll come in key order: lives,
    // name, volume.
    const std::vector<SeenChange> expected = {
        set(Int("lives", 3)),
        set(Int("lives", 3)),
        set(Float("volume", 0.25f)),
        set(Str("name", "Ana")),
        deleted(Int("lives", 3)),
        set(Str("lives", "many")),
        // DeleteAll reports every key it removed, with the type it had.
        deleted(Str("lives", "many")),
        deleted(Str("name", "Ana")),
        deleted(Float("volume", 0.25f)),
    };
    EXPECT_EQ(seen, expected);
}

// Keys and values must reach SQL as data and not as part of a statement. Some texts name the real
// table, prefs, so a text that ran as SQL would destroy the rows checked below.
TEST_F(SettingsStoreTest, HostileAndNonAsciiTextIsStoredVerbatim) {
    const std::vector<std::string> texts = {
        "it's",
        "\"double\" and 'single'",
        "'; DROP TABLE x; --",
        "'; DROP TABLE prefs; --",
        "x'); DELETE FROM prefs; --",
        "?1 ?2 :name @p $q",
        "back\\slash %s %d {}",
        "emoji 🏎️💨🏁",
        "Ünïcödé — 日本語 — עברית",
        "",
    };
    {
        auto store = Open();
        store->SetInt("sentinel", 1);
        for (std::size_t i = 0; i < texts.size(); ++i) {
            store->SetString(texts[i], texts[i]);
            // Stores the text under a plain key as well, so a failure shows whether the key or the
            // value was mishandled.
            store->SetString("value." + std::to_string(i), texts[i]);
        }
    }
    auto store = Open();
    // The sentinel was written first, so its survival shows that no later text dropped or emptied
    // the table.
    EXPECT_EQ(store->GetInt("sentinel"), 1);
    for (std::size_t i = 0; i < texts.size(); ++i) {
        EXPECT_TRUE(store->HasKey(texts[i])) << texts[i];
        EXPECT_EQ(store->GetString(texts[i], "?"), texts[i]);
        EXPECT_EQ(store->GetString("value." + std::to_string(i), "?"), texts[i]);
    }
    // Deleting one quoted key must remove that key alone, leaving the one that differs only in its
    // table name.
    store->DeleteKey("'; DROP TABLE prefs; --");
    EXPECT_FALSE(store->HasKey("'; DROP TABLE prefs; --"));
    EXPECT_TRUE(store->HasKey("'; DROP TABLE x; --"));
    EXPECT_TRUE(log.empty());
}

TEST_F(SettingsStoreTest, InMemoryStoreTouchesNoFile) {
    const fs::path cwd = fs::current_path();
    // If ":memory:" were taken for a file name, the file would appear in the current directory, so
    // the test moves into an empty one that it can inspect.
    fs::current_path(dir);
    {
        std::vector<std::string> lines;
        SettingsStore store(":memory:", [&](std::string_view l) { lines.emplace_back(l); });
        store.SetInt("a", 1);
        store.SetString("b", "two");
        store.DeleteKey("a");
        EXPECT_FALSE(store.HasKey("a"));
        EXPECT_EQ(store.GetString("b"), "two");
        EXPECT_TRUE(lines.empty());
    }
    // The current directory belongs to the whole process, so it is put back before the check and
    // before TearDown removes dir.
    fs::current_path(cwd);
    EXPECT_TRUE(fs::is_empty(dir));
}

TEST_F(SettingsStoreTest, FailedWriteIsLoggedAndKeptInMemory) {
    {
        auto store = Open();
        store->SetInt("coins", 10);
    }
    auto store = Open();
    int notified = 0;
    store->SetObserver([&](const StoreChange&) { ++notified; });
    // Another process holding the write lock makes the write fail.
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open(file.c_str(), &other), SQLITE_OK);
    // BEGIN IMMEDIATE takes the write lock at once, without changing anything, and keeps it until
    // the ROLLBACK below.
    ASSERT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
    store->SetInt("coins", 20);
    ASSERT_EQ(log.size(), 1u);
    EXPECT_NE(log[0].find("coins"), std::string::npos) << log[0];
    EXPECT_NE(log[0].find(file.string()), std::string::npos) << log[0];
    // The running program sees its new value although the disk refused it, but the observer, which
    // reports committed changes, is not told.
    EXPECT_EQ(store->GetInt("coins"), 20);
    EXPECT_EQ(notified, 0);
    sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(other);

    // The failed 20 is not written later when the lock goes away: the file still says 10 while the
    // open store says 20.
    EXPECT_EQ(SettingsStore(file).GetInt("coins"), 10);
    // One failed write does not switch the store to memory for good. The next one reaches the
    // disk, notifies the observer and adds no log line.
    store->SetInt("coins", 30);
    EXPECT_EQ(notified, 1);
    EXPECT_EQ(SettingsStore(file).GetInt("coins"), 30);
    EXPECT_EQ(log.size(), 1u);
}

// ---- damaged files ----

struct Damage {
    const char* name;
    // Creates the file at the given path; the parent directory must exist already.
    std::function<void(const fs::path& file)> make;
};

// A xorshift generator with a fixed start gives the same bytes on each run, so a failure can be
// repeated. The start must not be zero, because shifts and xors of zero stay zero.
std::string Garbage(std::size_t n) {
    std::string bytes(n, '\0');
    std::uint32_t x = 2463534242u;
    for (auto& b : bytes) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        b = static_cast<char>(x);
    }
    return bytes;
}

// A real store with enough data to span many pages.
void FillStore(const fs::path& file) {
    // 300 values of 300 characters make about 90000 bytes, well over the eight 4096-byte pages
    // that the damage below asks for. The store closes on return, before the file is read.
    SettingsStore store(file);
    for (int i = 0; i < 300; ++i) store.SetString("key" + std::to_string(i), std::string(300, 'a' + i % 26));
}

// The cases run from a file with no SQLite header to a real store with a few bad pages. The header
// text has 15 characters, and the length 16 takes in its terminating zero, which belongs to the
// header.
std::vector<Damage> Damages() {
    return {
        {"garbage bytes", [](const fs::path& f) { WriteBytes(f, Garbage(3000)); }},
        {"short text", [](const fs::path& f) { WriteBytes(f, "not a database\n"); }},
        {"sqlite header then garbage",
         [](const fs::path& f) { WriteBytes(f, std::string("SQLite format 3", 16) + Garbage(4000)); }},
        {"damaged pages",
         [](const fs::path& f) {
             FillStore(f);
             std::string bytes = ReadBytes(f);
             ASSERT_GT(bytes.size(), 8u * 4096);
             // Overwrites bytes 12288 to 20479, the fourth and fifth pages of 4096 bytes. The
             // first page stays intact, so a check of the header alone would not find this damage.
             bytes.replace(3 * 4096, 2 * 4096, Garbage(2 * 4096));
             WriteBytes(f, bytes);
         }},
    };
}

TEST_F(SettingsStoreTest, DamagedFileIsMovedAsideAndAFreshStoreStarts) {
    for (const auto& damage : Damages()) {
        SCOPED_TRACE(damage.name);
        // Each case starts from an empty directory, so the copy it makes is numbered 1.
        fs::remove_all(dir);
        fs::create_directories(file.parent_path());
        damage.make(file);
        const std::string original = ReadBytes(file);
        log.clear();
        {
            auto store = Open();
            // Only the open has happened so far, so the damage must be found there and not at some
            // later read.
            ASSERT_EQ(log.size(), 1u);
            const fs::path aside = file.string() + ".corrupt-1";
            EXPECT_NE(log[0].find(file.string()), std::string::npos) << log[0];
            EXPECT_NE(log[0].find(aside.string()), std::string::npos) << log[0];
            EXPECT_EQ(log[0].find('\n'), std::string::npos);
            // Uses EXPECT_TRUE on the comparison so that a failure does not print thousands of raw
            // bytes.
            EXPECT_TRUE(ReadBytes(aside) == original) << "the damaged file is kept byte for byte";
            // The damaged pages case did hold key1; nothing is carried over from a damaged file,
            // not even rows that might still be readable.
            EXPECT_FALSE(store->HasKey("key1"));
            store->SetInt("fresh", 1);
        }
        auto store = Open();
        EXPECT_EQ(store->GetInt("fresh"), 1);
        // Still the one line from the first open: the replacement is a sound store and is not
        // moved aside in turn.
        EXPECT_EQ(log.size(), 1u);
    }
}

TEST_F(SettingsStoreTest, LaterDamageNeverOverwritesEarlierCopies) {
    fs::create_directories(file.parent_path());
    for (int round = 1; round <= 3; ++round) {
        const std::string bytes = "garbage round " + std::to_string(round);
        WriteBytes(file, bytes);
        // The store closes at the end of the round, so the next round overwrites a file that
        // nothing holds open.
        auto store = Open();
        store->SetInt("round", round);
        // The log is not cleared between rounds, so its size equals the round number.
        ASSERT_EQ(log.size(), static_cast<std::size_t>(round));
        EXPECT_NE(log.back().find(".corrupt-" + std::to_string(round)), std::string::npos) << log.back();
    }
    // Checked only after the last round, when a later copy has had its chance to replace an
    // earlier one.
    for (int round = 1; round <= 3; ++round)
        EXPECT_EQ(ReadBytes(file.string() + ".corrupt-" + std::to_string(round)),
                  "garbage round " + std::to_string(round));
    EXPECT_EQ(Open()->GetInt("round"), 3);
}

TEST_F(SettingsStoreTest, EmptyFileIsAFreshStore) {
    fs::create_directories(file.parent_path());
    // SQLite treats a file of zero length as a new database, so this must count neither as damage
    // nor as a reason for a log line.
    WriteBytes(file, "");
    {
        auto store = Open();
        store->SetInt("a", 1);
    }
    EXPECT_EQ(Open()->GetInt("a"), 1);
    EXPECT_TRUE(log.empty());
    EXPECT_FALSE(fs::exists(file.string() + ".corrupt-1"));
}

// ---- files that are not damaged ----

// The progress an earlier launch left, which no fault below may cost the player.
std::vector<Typed> Progress() {
    return {Int("IniSystemsValues", 1),    Int("_Level", 12),     Int("Cash_", 450),
            Int("DisplayLevelNumber", 15), Float("volume", 0.5f), Str("name", "Ana")};
}

void StoreProgress(const fs::path& file) {
    // The store closes on return, so callers can read the file's bytes or change it through
    // another connection.
    SettingsStore store(file);
    for (const auto& v : Progress()) Put(store, v);
}

// What a launch does on the store: a win moves the level and the coins on, and a name is cleared.
void PlayALaunch(SettingsStore& store) {
    store.SetInt("_Level", 13);
    store.SetInt("Cash_", 950);
    store.DeleteKey("name");
    // These reads must hold whether or not the writes reach the disk, which lets the tests use
    // this function on faulty stores too.
    ExpectHolds(store, Int("_Level", 13));
    ExpectHolds(store, Int("Cash_", 950));
    EXPECT_FALSE(store.HasKey("name"));
}

// Matches a copy of any number by its name. The parent directory must exist, or the iterator
// throws.
bool AnyCopyAside(const fs::path& file) {
    for (const auto& entry : fs::directory_iterator(file.parent_path()))
        if (entry.path().filename().string().find(".corrupt") != std::string::npos) return true;
    return false;
}

// A fault of the disk or of permissions is not damage: the file must not be moved aside or
// altered. The store carries on in memory for this run, and the next launch finds the earlier
// progress.
TEST_F(SettingsStoreTest, AStoreThatCannotBeWrittenIsReadAndLeftForTheNextLaunch) {
    using Fault = shiftrace::testing::FailingDisk::Fault;
    struct Case {
        const char* name;
        Fault disk;
        std::function<void(const fs::path&)> make, heal;  // on the file itself
        bool readable;                                    // the earlier progress is read in the faulty launch
        // A piece of the reason that the single log line must contain.
        const char* why;
    };
    auto none = [](const fs::path&) {};
    const std::vector<Case> cases = {
        {"disk full at launch", Fault::Full, none, none, true, "disk I/O error"},
        {"disk full from the first write", Fault::FullWithIndex, none, none, true,
         "database or disk is full"},
        {"disk failing every read and write", Fault::Broken, none, none, false, "disk I/O error"},
        {"file read-only for the user", Fault::None,
         [](const fs::path& f) { fs::permissions(f, fs::perms::owner_read | fs::perms::group_read); },
         [](const fs::path& f) { fs::permissions(f, fs::perms::owner_read | fs::perms::owner_write); }, true,
         "read-only"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(dir);
        fs::create_directories(file.parent_path());
        StoreProgress(file);
        c.make(file);
        // Taken after make and before the fault starts, so it is the state that the faulty launch
        // must leave behind.
        const std::string before = ReadBytes(file);
        log.clear();
        {
            // Declared before the store and so destroyed after it, which keeps the fault active
            // while the store closes.
            shiftrace::testing::FailingDisk disk(c.disk);
            auto store = Open();
            for (const auto& v : Progress()) {
                if (c.readable)
                    ExpectHolds(*store, v);
                else
                    EXPECT_FALSE(store->HasKey(v.key)) << v.key;
            }
            int notified = 0;
            store->SetObserver([&](const StoreChange&) { ++notified; });
            PlayALaunch(*store);
            store->Save();
            // With the progress read, there are three changes, and the one that meets the failure
            // may go unreported. With nothing read, deleting the absent name reports nothing, and
            // both sets must arrive. Two is the least in either case.
            EXPECT_GE(notified, 2) << "changes after the first failure still reach the observer";
            // One line covers the open, the changes and the Save, however many of them meet the
            // fault.
            ASSERT_EQ(log.size(), 1u) << "why is said once";
            EXPECT_NE(log[0].find(file.string()), std::string::npos) << log[0];
            EXPECT_NE(log[0].find(c.why), std::string::npos) << log[0];
            EXPECT_NE(log[0].find("for this run only"), std::string::npos) << log[0];
            EXPECT_EQ(log[0].find('\n'), std::string::npos);
        }
        EXPECT_TRUE(ReadBytes(file) == before) << "the file is left as it was";
        EXPECT_FALSE(AnyCopyAside(file));

        // The next launch, once the fault is gone, finds the earlier progress and can move it on.
        c.heal(file);
        log.clear();
        {
            auto store = Open();
            // The old values are back: level 12 and not the 13 played in the faulty launch, which
            // lived in memory only.
            for (const auto& v : Progress()) ExpectHolds(*store, v);
            PlayALaunch(*store);
        }
        auto store = Open();
        ExpectHolds(*store, Int("_Level", 13));
        ExpectHolds(*store, Int("DisplayLevelNumber", 15));
        EXPECT_TRUE(log.empty()) << log.front();
    }
}

// A bad row costs its own key and nothing more: the other keys still read, the file is not treated
// as damaged, and one log line names the reason.
TEST_F(SettingsStoreTest, ARowThatIsNoValueOfItsTypeReadsAsAbsentForThatKeyAlone) {
    struct Case {
        const char* sql;
        const char* key;  // the key that reads as absent; empty when none of ours does
        const char* said;
    };
    // The range cases sit near or beyond the limits: -2147483649 is one below the smallest 32-bit
    // int, and 4294967296 is one above the largest 32-bit pattern. A float is kept as its bit
    // pattern in an integer, which is why -1 is refused for volume. Other cases store a value of
    // the wrong SQL type, an unknown type code, or a key that is not text.
    const std::vector<Case> cases = {
        {"UPDATE prefs SET value = 'lots' WHERE key = 'Cash_'", "Cash_", "an int stored as text"},
        {"UPDATE prefs SET value = 9223372036854775807 WHERE key = '_Level'", "_Level",
         "an int out of range: 9223372036854775807"},
        {"UPDATE prefs SET value = -2147483649 WHERE key = '_Level'", "_Level", "out of range"},
        {"UPDATE prefs SET value = 12.0 WHERE key = '_Level'", "_Level", "an int stored as a real"},
        {"UPDATE prefs SET value = x'0c' WHERE key = 'Cash_'", "Cash_", "an int stored as a blob"},
        {"UPDATE prefs SET value = 4294967296 WHERE key = 'volume'", "volume",
         "a float bit pattern out of range"},
        {"UPDATE prefs SET value = -1 WHERE key = 'volume'", "volume", "out of range"},
        {"UPDATE prefs SET value = 7 WHERE key = 'name'", "name", "a string stored as an integer"},
        {"UPDATE prefs SET type = 7 WHERE key = 'DisplayLevelNumber'", "DisplayLevelNumber",
         "unknown type code 7"},
        {"UPDATE prefs SET type = -1 WHERE key = 'Cash_'", "Cash_", "unknown type code -1"},
        {"INSERT INTO prefs VALUES(x'5f4c6576656c', 0, 99)", "", "is a blob, not text"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sql);
        fs::remove_all(dir);
        fs::create_directories(file.parent_path());
        StoreProgress(file);
        RawSql(file, c.sql);
        log.clear();
        {
            auto store = Open();
            for (const auto& v : Progress()) {
                if (v.key == c.key) {
                    EXPECT_FALSE(store->HasKey(v.key));
                    EXPECT_EQ(store->GetInt(v.key, -5), -5);
                    EXPECT_EQ(store->GetString(v.key, "d"), "d");
                } else {
                    ExpectHolds(*store, v);
                }
            }
            ASSERT_EQ(log.size(), 1u);
            EXPECT_NE(log[0].find(c.said), std::string::npos) << log[0];
            EXPECT_NE(log[0].find(file.string()), std::string::npos) << log[0];
            EXPECT_EQ(log[0].find('\n'), std::string::npos);
            EXPECT_FALSE(AnyCopyAside(file));
            // Writes an int whatever the type was before, so volume and name change type here. The
            // case without a key of ours writes nothing.
            if (*c.key) store->SetInt(c.key, 77);
        }
        // Rewriting the key replaced the row; the store is whole again.
        log.clear();
        auto store = Open();
        for (auto v : Progress()) {
            // The progress list still has the old value, so the expected entry is replaced by the
            // 77 written above; the other entries must be unchanged.
            if (v.key == c.key) v = Int(c.key, 77);
            ExpectHolds(*store, v);
        }
        // The extra row has a blob as its key, which a write under a text key does not match, so
        // it remains and is reported at each open.
        EXPECT_EQ(log.size(), *c.key ? 0u : 1u) << "a row no write can replace is noted again";
    }
}

// These files are not corrupt but belong to something else or to another schema. They are neither
// moved aside nor changed, and the store runs in memory.
TEST_F(SettingsStoreTest, AFileThatIsNoSettingsStoreIsLeftInPlace) {
    struct Case {
        const char* name;
        std::function<void(const fs::path& file)> make;
        const char* why;
    };
    const std::vector<Case> cases = {
        {"another program's database",
         [](const fs::path& f) {
             // A valid SQLite file with a foreign table, so opening it succeeds and only a look at
             // what it holds can turn it down.
             RawSql(f, "CREATE TABLE scores(name TEXT, points INTEGER); INSERT INTO scores VALUES('a', 1)");
         },
         "not a settings store"},
        {"a later schema version",
         [](const fs::path& f) {
             // A real store with only its version raised: the data would be readable, yet it must
             // not be used.
             StoreProgress(f);
             RawSql(f, "PRAGMA user_version=2");
         },
         "schema version 2"},
        {"prefs table of another shape",
         [](const fs::path& f) {
             RawSql(f,
                    "CREATE TABLE prefs(k TEXT, v TEXT); PRAGMA application_id=1397904212; PRAGMA "
                    "user_version=1");
         },
         "no such column"},
        {"a directory in its place", [](const fs::path& f) { fs::create_directories(f / "inside"); },
         "unable to open"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(dir);
        fs::create_directories(file.parent_path());
        c.make(file);
        // A directory has no bytes to compare; its check is that the entry inside it still exists.
        const bool isDir = fs::is_directory(file);
        const std::string before = isDir ? "" : ReadBytes(file);
        // The second launch must go exactly like the first, which shows that the first left
        // nothing behind.
        for (int launch = 0; launch < 2; ++launch) {
            log.clear();
            auto store = Open();
            ASSERT_EQ(log.size(), 1u);
            EXPECT_NE(log[0].find(c.why), std::string::npos) << log[0];
            EXPECT_NE(log[0].find(file.string()), std::string::npos) << log[0];
            // Holds for the later schema too, whose file does contain _Level, and in the second
            // launch after PlayALaunch has set it in the first.
            EXPECT_FALSE(store->HasKey("_Level"));
            PlayALaunch(*store);
        }
        if (isDir)
            EXPECT_TRUE(fs::is_directory(file / "inside"));
        else
            EXPECT_TRUE(ReadBytes(file) == before) << "the file is left as it was";
        EXPECT_FALSE(AnyCopyAside(file));
    }
}

// ---- crash safety ----

struct Child {
    // Stays -1 when the pipe or the fork failed; the test checks for this before it uses the
    // child.
    pid_t pid = -1;
    // The read end of the child's standard output, which the caller must close.
    int out = -1;
    // Bytes already read but not yet returned. If one read brings "11\n12\n", ReadLine returns
    // "11" and keeps "12\n" for the next call, which then needs no read.
    std::string buffer;

    // Next line the child printed; empty once it closed its end.
    std::string ReadLine() {
        for (;;) {
            if (auto nl = buffer.find('\n'); nl != std::string::npos) {
                std::string line = buffer.substr(0, nl);
                buffer.erase(0, nl + 1);
                return line;
            }
            char chunk[256];
            const ssize_t n = ::read(out, chunk, sizeof chunk);
            // A signal that interrupts the read does not mean the end of the output, so the read
            // is tried again.
            if (n < 0 && errno == EINTR) continue;
            // End of file and read errors both give an empty string, and a last line without its
            // newline is not returned.
            if (n <= 0) return {};
            buffer.append(chunk, static_cast<std::size_t>(n));
        }
    }
};

// Starts the helper program on the store file with the first counter to write, its standard output
// joined to a pipe.
Child SpawnWriter(const fs::path& file, int first) {
    const std::string helper = SHIFTRACE_TEST_HELPER;
    const std::string path = file.string();
    const std::string counter = std::to_string(first);
    // The array points into the three strings above, so they must live until execv. Building it
    // before the fork leaves the child only system calls to make.
    std::vector<char*> argv = {const_cast<char*>(helper.c_str()), const_cast<char*>(path.c_str()),
                               const_cast<char*>(counter.c_str()), nullptr};
    int fds[2];
    if (::pipe(fds) != 0) return {};
    const pid_t pid = ::fork();
    // The child ends with _exit if execv fails, so it does not run the parent's exit handlers or
    // flush its copied output buffers a second time.
    if (pid == 0) {
        ::dup2(fds[1], STDOUT_FILENO);
        ::close(fds[0]);
        ::close(fds[1]);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    ::close(fds[1]);
    // The parent has closed its copy of the write end by now. Had it kept it, ReadLine would block
    // after the child's death instead of seeing the end of the output.
    if (pid < 0) {
        ::close(fds[0]);
        return {};
    }
    return {pid, fds[0], {}};
}

// Kills a writer at many different moments and checks that what it had acknowledged is on disk.
// The rounds share one file, so each also opens a store that survived earlier kills.
TEST_F(SettingsStoreTest, AcknowledgedWritesSurviveSigkill) {
    int complete = 0;  // every counter key holds at least this
    for (int round = 0; round < 50; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        // Each writer starts right after the last counter that all three keys reached.
        Child child = SpawnWriter(file, complete + 1);
        ASSERT_GT(child.pid, 0);
        ASSERT_EQ(child.ReadLine(), "ready");
        // Kill right after the open, or after a few acknowledged writes; the child keeps writing meanwhile,
        // so the kill lands anywhere in the following writes.
        const int acks = round % 6;
        // With complete at 10 and three acknowledgements, the writer starts at 11, the lines must
        // be 11, 12 and 13, and acknowledged ends at 13.
        int acknowledged = complete;
        for (int k = 0; k < acks; ++k) {
            const std::string line = child.ReadLine();
            ASSERT_FALSE(line.empty()) << "the writer stopped early";
            ASSERT_EQ(line, std::to_string(acknowledged + 1));
            ++acknowledged;
        }
        ::kill(child.pid, SIGKILL);
        ::close(child.out);
        int status = 0;
        // Waits until the process is really gone, so that its file locks are released before the
        // store is opened here.
        ASSERT_EQ(::waitpid(child.pid, &status, 0), child.pid);
        // If the helper had ended by itself, the round would prove nothing about a kill.
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL)
            << "the writer ended on its own, status " << status;

        auto store = Open();
        // A kill in the middle of a write must not look like damage at the next open.
        ASSERT_TRUE(log.empty()) << log.front();
        // The defaults matter when a kill comes before the first write; the string default is "0"
        // because stoi throws on text without digits.
        const int i = store->GetInt("counter", 0);
        // A float holds whole numbers exactly up to 16777216, far above the counters expected
        // here, so the cast loses nothing.
        const int f = static_cast<int>(store->GetFloat("counter_f", 0.f));
        const int s = std::stoi(store->GetString("counter_s", "0"));
        EXPECT_GE(s, acknowledged) << "an acknowledged write was lost";
        // The writes of one counter go int, float, string; a kill between them leaves each at most one ahead.
        EXPECT_LE(s, f);
        EXPECT_LE(f, i);
        // If the kill falls between the float and the string of counter 14, the store holds 14, 14
        // and 13, which satisfies all three checks.
        EXPECT_LE(i, s + 1);
        // The string is written last, so its counter is the one that all three keys have reached.
        // The next writer repeats a half-written counter from its start.
        complete = s;
    }
    // The acknowledgements alone add up to 121: eight cycles of 0 to 5 give 120, and the last two
    // rounds give 0 and 1. A smaller result would mean that the rounds made no real progress.
    EXPECT_GT(complete, 50);
}

}  // namespace
