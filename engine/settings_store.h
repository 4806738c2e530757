#pragma once
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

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
class SettingsStore {
public:
    // A file that cannot be opened or is corrupt is renamed aside ("<file>.corrupt-N"), reported through
    // `log` as one line, and a fresh store is started. Without `log`, lines go to stderr.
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

    // A write that fails (disk full, locked file) logs one line; the new value stays in memory for this run.
    void SetInt(std::string_view key, int v);
    void SetFloat(std::string_view key, float v);
    void SetString(std::string_view key, std::string_view v);
    void DeleteKey(std::string_view key);
    void DeleteAll();
    // Writes are already durable; this only folds the write-ahead log into the main file.
    void Save();

    void SetObserver(std::function<void(const StoreChange&)> observer);
    const std::filesystem::path& File() const { return file_; }

private:
    using Value = std::variant<int, float, std::string>;
    enum class OpenResult { Ok, Unusable, Unavailable };

    OpenResult OpenFile(std::string& why);
    bool OpenMemory();
    OpenResult PrepareSchemaAndLoad(std::string& why);
    void CloseDb();
    std::filesystem::path MoveAside(std::string& why) const;
    bool Persist(std::string_view key, const Value* value);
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
};

}  // namespace engine
