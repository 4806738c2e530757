#pragma once
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace engine {

enum class StoreType { Int, Float, String };

// Handed to the observer after every committed write or delete. Views are valid during the call only.
struct StoreChange {
    std::string_view key;
    StoreType type = StoreType::Int;  // for deletes: the type the key had
    int intValue = 0;
    float floatValue = 0.f;
    std::string_view stringValue;
    bool deleted = false;
};

// The persistent key-value settings store (one SQLite file). Reads come from an in-memory copy loaded at
// open; every write is committed before it returns. ":memory:" keeps everything in memory. Main thread only.
//
// Committed means in the file's write-ahead log: the write survives the app being killed or crashing at any
// moment after the call returns. The log is flushed to the disk when it is folded into the file (Save(),
// closing, SQLite's automatic checkpoints); a power cut or an operating-system crash before that may lose the
// writes since the last fold. A new file reaches the disk at its first fold too: a power cut before it leaves
// no file, an empty one or, at worst, a damaged one, handled as below.
//
// What it does with a file it cannot use as it is (each case logs why, as one line):
// - SQLite reports the file as not a database, or it fails SQLite's integrity check: the file is renamed
//   aside ("<file>.corrupt-N", never overwriting an earlier one) and a fresh store is started.
// - The file cannot be written (read-only, disk full, I/O errors): every value it holds that can still be
//   read is read, changes are kept in memory for this launch, and the file is left as it is, so a later
//   launch finds the progress again. A write that fails this way later in the run does the same from then on.
// - The file cannot be read, or is another program's database: the store starts empty in memory and the file
//   is left as it is.
// - A row that is not a valid value of its type reads as absent for that key alone; every other key keeps
//   its value. Rewriting the key replaces the row.
class SettingsStore {
public:
    // Lines go to `log`, or to stderr without one.
    explicit SettingsStore(std::filesystem::path file, std::function<void(std::string_view line)> log = {});
    ~SettingsStore();
    SettingsStore(const SettingsStore&) = delete;
    SettingsStore& operator=(const SettingsStore&) = delete;

    // The default also applies when the key holds a value of another type.
    int GetInt(std::string_view key, int def = 0) const;
    float GetFloat(std::string_view key, float def = 0.f) const;
    std::string GetString(std::string_view key, std::string_view def = "") const;
    bool HasKey(std::string_view key) const;
    // The type the key holds, or nullopt when it is absent.
    std::optional<StoreType> TypeOf(std::string_view key) const;

    // A write that fails because another process holds the file logs one line, and the new value stays in
    // memory for this run; the next write tries the file again.
    void SetInt(std::string_view key, int v);
    void SetFloat(std::string_view key, float v);
    void SetString(std::string_view key, std::string_view v);
    void DeleteKey(std::string_view key);
    void DeleteAll();
    // Folds the write-ahead log into the main file, flushing both to the disk.
    void Save();

    void SetObserver(std::function<void(const StoreChange&)> observer);
    const std::filesystem::path& File() const { return file_; }

private:
    using Value = std::variant<int, float, std::string>;
    enum class OpenResult { Ok, Unavailable, Damaged, Unwritable, Unreadable, Foreign };

    OpenResult OpenFile(std::string& why);
    OpenResult Load(sqlite3* db, bool& fresh, std::string& why);
    OpenResult ReadAlone(std::string& why);
    OpenResult MakeWritable(bool fresh, std::string& why);
    void CloseDb();
    std::filesystem::path MoveAside(std::string& why) const;
    bool Persist(std::string_view key, const Value* value);
    void WriteFailed(int rc, std::string_view what);
    void Store(std::string_view key, Value value);
    void Notify(std::string_view key, const Value& value, bool deleted) const;
    void Log(std::string_view line) const;

    std::filesystem::path file_;
    std::function<void(std::string_view)> log_;
    std::function<void(const StoreChange&)> observer_;
    sqlite3* db_ = nullptr;
    sqlite3_stmt* upsert_ = nullptr;
    sqlite3_stmt* delete_ = nullptr;
    sqlite3_stmt* clear_ = nullptr;
    std::map<std::string, Value, std::less<>> values_;
    std::vector<std::string> skippedRows_;  // log lines for rows read as absent, logged once the open settles
    bool memoryOnly_ = false;               // nothing reaches the file any more this run
};

}  // namespace engine
