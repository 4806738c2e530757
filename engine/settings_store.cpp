#include "engine/settings_store.h"

#include <fmt/format.h>
#include <sqlite3.h>

#include <bit>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <system_error>

namespace engine {

namespace {

namespace fs = std::filesystem;

// Marks our files, so another program's SQLite database is not taken for a settings store.
constexpr int kApplicationId = 0x53525354;
constexpr int kSchemaVersion = 1;
// Only another process on the same data directory holds the lock; don't stall the frame for long.
constexpr int kBusyTimeoutMs = 100;

// Stored type codes follow the order of StoreType (and of the value variant).
constexpr int kTypeInt = 0;
constexpr int kTypeFloat = 1;
constexpr int kTypeString = 2;

// Floats are stored as their bit pattern: a REAL column would lose -0 and NaN.
constexpr const char* kSchema =
    "CREATE TABLE IF NOT EXISTS prefs(key TEXT PRIMARY KEY NOT NULL, type INTEGER NOT NULL, value NOT NULL)"
    " WITHOUT ROWID";

bool IsMemoryPath(const fs::path& p) { return p.empty() || p == ":memory:"; }

bool Exists(const fs::path& p) {
    std::error_code ec;
    return fs::symlink_status(p, ec).type() != fs::file_type::not_found && !ec;
}

bool IsEmptyFile(const fs::path& p) {
    std::error_code ec;
    const auto size = fs::file_size(p, ec);
    return !ec && size == 0;
}

fs::path WithSuffix(fs::path p, std::string_view suffix) {
    p += std::string(suffix);
    return p;
}

// Log lines stay one line whatever the key or path holds.
std::string Printable(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (unsigned char c : text) {
        if (c < 0x20 || c == 0x7f)
            out += fmt::format("\\x{:02x}", c);
        else
            out += static_cast<char>(c);
    }
    return out;
}

std::string PrintablePath(const fs::path& p) { return Printable(std::string_view(p.native())); }

int BindText(sqlite3_stmt* s, int index, std::string_view text) {
    // A null pointer would bind SQL NULL, not an empty string.
    static const char kEmpty[] = "";
    return sqlite3_bind_text64(s, index, text.data() ? text.data() : kEmpty, text.size(), SQLITE_STATIC,
                               SQLITE_UTF8);
}

// Locks held by another process and memory exhaustion are not the file's fault.
bool IsTransient(int rc) {
    const int primary = rc & 0xff;
    return primary == SQLITE_BUSY || primary == SQLITE_LOCKED || primary == SQLITE_NOMEM;
}

// Only SQLite's own verdict that the bytes are not (or no longer) a database lets a file be set aside; a full
// disk or a read-only file says nothing about what the file holds.
bool IsDamage(int rc) {
    const int primary = rc & 0xff;
    return primary == SQLITE_NOTADB || primary == SQLITE_CORRUPT;
}

struct Statement {
    sqlite3_stmt* s = nullptr;
    Statement() = default;
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;
    ~Statement() { sqlite3_finalize(s); }
};

// First column of the single row a pragma or query returns.
int QueryInt(sqlite3* db, const char* sql, int& rc) {
    Statement st;
    rc = sqlite3_prepare_v2(db, sql, -1, &st.s, nullptr);
    if (rc != SQLITE_OK) return 0;
    rc = sqlite3_step(st.s);
    if (rc != SQLITE_ROW) return 0;
    rc = SQLITE_OK;
    return sqlite3_column_int(st.s, 0);
}

// First column of the single row a pragma returns, as text.
int QueryText(sqlite3* db, const char* sql, std::string& out) {
    Statement st;
    int rc = sqlite3_prepare_v2(db, sql, -1, &st.s, nullptr);
    if (rc != SQLITE_OK) return rc;
    rc = sqlite3_step(st.s);
    if (rc != SQLITE_ROW) return rc == SQLITE_DONE ? SQLITE_OK : rc;
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(st.s, 0));
    out = text ? text : "";
    return SQLITE_OK;
}

const char* StorageName(int storage) {
    switch (storage) {
        case SQLITE_INTEGER:
            return "an integer";
        case SQLITE_FLOAT:
            return "a real";
        case SQLITE_TEXT:
            return "text";
        case SQLITE_BLOB:
            return "a blob";
        default:
            return "null";
    }
}

}  // namespace

SettingsStore::SettingsStore(fs::path file, std::function<void(std::string_view line)> log)
    : file_(std::move(file)), log_(std::move(log)) {
    if (IsMemoryPath(file_)) {
        memoryOnly_ = true;
        return;
    }
    std::string why;
    const OpenResult first = OpenFile(why);
    switch (first) {
        case OpenResult::Ok:
            for (const auto& line : skippedRows_) Log(line);
            return;
        case OpenResult::Unwritable:
            Log(fmt::format(
                "settings store: cannot write '{}' ({}); its settings are read and changes are kept "
                "for this run only",
                PrintablePath(file_), Printable(why)));
            for (const auto& line : skippedRows_) Log(line);
            break;
        case OpenResult::Unreadable:
            Log(fmt::format(
                "settings store: cannot read '{}' ({}); it is left as it is and settings are kept in "
                "memory for this run only",
                PrintablePath(file_), Printable(why)));
            break;
        case OpenResult::Foreign:
            Log(fmt::format(
                "settings store: '{}' is not a settings store ({}); it is left as it is and settings "
                "are kept in memory for this run only",
                PrintablePath(file_), Printable(why)));
            break;
        case OpenResult::Unavailable:
            Log(fmt::format("settings store: cannot open '{}' ({}); settings are kept in memory only",
                            PrintablePath(file_), Printable(why)));
            break;
        case OpenResult::Damaged: {
            CloseDb();
            std::string moveError;
            const fs::path aside = MoveAside(moveError);
            if (aside.empty()) {
                Log(fmt::format(
                    "settings store: '{}' is unusable ({}) and could not be moved aside ({}); settings are "
                    "kept in memory only",
                    PrintablePath(file_), Printable(why), Printable(moveError)));
                break;
            }
            std::string freshError;
            if (OpenFile(freshError) == OpenResult::Ok) {
                Log(fmt::format(
                    "settings store: '{}' is unusable ({}); moved it to '{}' and started a fresh store",
                    PrintablePath(file_), Printable(why), PrintablePath(aside)));
                return;
            }
            Log(fmt::format(
                "settings store: '{}' is unusable ({}); moved it to '{}' but could not start a fresh "
                "store ({}); settings are kept in memory only",
                PrintablePath(file_), Printable(why), PrintablePath(aside), Printable(freshError)));
            break;
        }
    }
    CloseDb();
    if (first != OpenResult::Unwritable) values_.clear();
    memoryOnly_ = true;
}

SettingsStore::~SettingsStore() { CloseDb(); }

SettingsStore::OpenResult SettingsStore::OpenFile(std::string& why) {
    std::error_code ec;
    if (file_.has_parent_path()) {
        fs::create_directories(file_.parent_path(), ec);
        if (ec) {
            why = fmt::format("cannot create directory '{}': {}", PrintablePath(file_.parent_path()),
                              ec.message());
            return OpenResult::Unavailable;
        }
    }
    const bool existed = Exists(file_);
    int rc = sqlite3_open_v2(file_.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    if (rc != SQLITE_OK) {
        why = db_ ? sqlite3_errmsg(db_) : sqlite3_errstr(rc);
        if (!existed) return OpenResult::Unavailable;
        return IsDamage(rc) ? OpenResult::Damaged : OpenResult::Unreadable;
    }
    sqlite3_extended_result_codes(db_, 1);
    sqlite3_busy_timeout(db_, kBusyTimeoutMs);
    const bool readOnly = sqlite3_db_readonly(db_, "main") == 1;
    bool fresh = false;
    OpenResult loaded = OpenResult::Ok;
    if (!existed && IsEmptyFile(file_)) {
        // Created by this open: nothing in it to check or read.
        values_.clear();
        skippedRows_.clear();
        fresh = true;
    } else {
        loaded = Load(db_, fresh, why);
    }
    if (loaded == OpenResult::Unreadable && existed) {
        // A full disk cannot hold the shared-memory index a reader normally needs; a connection that has the
        // file to itself keeps that index in memory and may still read every value.
        CloseDb();
        std::string aloneWhy;
        loaded = ReadAlone(aloneWhy);
        if (loaded == OpenResult::Ok) return OpenResult::Unwritable;
        if (loaded == OpenResult::Unreadable) return OpenResult::Unreadable;
        why = aloneWhy;
    }
    if (!existed && loaded != OpenResult::Ok) return OpenResult::Unavailable;
    if (loaded != OpenResult::Ok) return loaded;
    if (readOnly) {
        why = "the file is read-only";
        return existed ? OpenResult::Unwritable : OpenResult::Unavailable;
    }
    const OpenResult writable = MakeWritable(fresh, why);
    if (!existed && writable != OpenResult::Ok) return OpenResult::Unavailable;
    return writable;
}

SettingsStore::OpenResult SettingsStore::ReadAlone(std::string& why) {
    sqlite3* db = nullptr;
    int rc = sqlite3_open_v2(file_.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr);
    OpenResult result = OpenResult::Unreadable;
    if (rc == SQLITE_OK) {
        sqlite3_extended_result_codes(db, 1);
        sqlite3_busy_timeout(db, kBusyTimeoutMs);
        rc = sqlite3_exec(db, "PRAGMA locking_mode=EXCLUSIVE", nullptr, nullptr, nullptr);
    }
    if (rc == SQLITE_OK) {
        bool fresh = false;
        result = Load(db, fresh, why);
    } else {
        why = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
        result = IsDamage(rc) ? OpenResult::Damaged : OpenResult::Unreadable;
    }
    sqlite3_close_v2(db);
    return result;
}

// Reads the values of an open connection into values_. Rows that are no value of their type are left out and
// noted in skippedRows_.
SettingsStore::OpenResult SettingsStore::Load(sqlite3* db, bool& fresh, std::string& why) {
    values_.clear();
    skippedRows_.clear();
    auto fail = [&](int rc) {
        why = sqlite3_errmsg(db);
        return IsDamage(rc) ? OpenResult::Damaged : OpenResult::Unreadable;
    };
    int rc = SQLITE_OK;
    {
        Statement check;
        rc = sqlite3_prepare_v2(db, "PRAGMA integrity_check(1)", -1, &check.s, nullptr);
        if (rc != SQLITE_OK) return fail(rc);
        rc = sqlite3_step(check.s);
        if (rc != SQLITE_ROW) return fail(rc);
        const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(check.s, 0));
        std::string result = text ? text : "";
        for (char& c : result)
            if (c == '\n') c = ' ';
        if (result != "ok") {
            why = "integrity check failed: " + result;
            return OpenResult::Damaged;
        }
    }
    const int appId = QueryInt(db, "PRAGMA application_id", rc);
    if (rc != SQLITE_OK) return fail(rc);
    const int version = QueryInt(db, "PRAGMA user_version", rc);
    if (rc != SQLITE_OK) return fail(rc);
    const int objects = QueryInt(db, "SELECT count(*) FROM sqlite_master", rc);
    if (rc != SQLITE_OK) return fail(rc);

    fresh = objects == 0 && appId == 0 && version == 0;
    if (fresh) return OpenResult::Ok;
    if (appId != kApplicationId || version != kSchemaVersion) {
        why = fmt::format("application id {:#x}, schema version {}", static_cast<unsigned>(appId), version);
        return OpenResult::Foreign;
    }

    Statement rows;
    if ((rc = sqlite3_prepare_v2(db, "SELECT key, type, value FROM prefs", -1, &rows.s, nullptr)) !=
        SQLITE_OK) {
        if ((rc & 0xff) != SQLITE_ERROR) return fail(rc);
        why = sqlite3_errmsg(db);  // our marks, but not our table
        return OpenResult::Foreign;
    }
    while ((rc = sqlite3_step(rows.s)) == SQLITE_ROW) {
        // Storage classes first: reading a column as text or number converts it.
        const int keyStorage = sqlite3_column_type(rows.s, 0);
        const int storage = sqlite3_column_type(rows.s, 2);
        const auto* keyText = reinterpret_cast<const char*>(sqlite3_column_text(rows.s, 0));
        std::string key(keyText ? keyText : "", static_cast<std::size_t>(sqlite3_column_bytes(rows.s, 0)));
        const int type = sqlite3_column_int(rows.s, 1);
        const sqlite3_int64 number = storage == SQLITE_INTEGER ? sqlite3_column_int64(rows.s, 2) : 0;
        Value value;
        std::string problem;
        if (keyStorage != SQLITE_TEXT) {
            problem =
                fmt::format("a row whose key '{}' is {}, not text", Printable(key), StorageName(keyStorage));
        } else if (type == kTypeInt && storage == SQLITE_INTEGER &&
                   number >= std::numeric_limits<int>::min() && number <= std::numeric_limits<int>::max()) {
            value = static_cast<int>(number);
        } else if (type == kTypeFloat && storage == SQLITE_INTEGER && number >= 0 &&
                   number <= std::numeric_limits<std::uint32_t>::max()) {
            value = std::bit_cast<float>(static_cast<std::uint32_t>(number));
        } else if (type == kTypeString && storage == SQLITE_TEXT) {
            const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(rows.s, 2));
            value = std::string(text ? text : "", static_cast<std::size_t>(sqlite3_column_bytes(rows.s, 2)));
        } else if (type != kTypeInt && type != kTypeFloat && type != kTypeString) {
            problem = fmt::format("key '{}' has the unknown type code {}", Printable(key), type);
        } else if (storage == SQLITE_INTEGER && type != kTypeString) {
            problem = fmt::format("key '{}' holds {} out of range: {}", Printable(key),
                                  type == kTypeInt ? "an int" : "a float bit pattern", number);
        } else {
            static constexpr const char* kTypeNames[] = {"an int", "a float", "a string"};
            problem = fmt::format("key '{}' holds {} stored as {}", Printable(key), kTypeNames[type],
                                  StorageName(storage));
        }
        if (!problem.empty()) {
            skippedRows_.push_back(
                fmt::format("settings store: '{}': {}; it reads as absent", PrintablePath(file_), problem));
            continue;
        }
        values_.insert_or_assign(std::move(key), std::move(value));
    }
    if (rc != SQLITE_DONE) return fail(rc);
    return OpenResult::Ok;
}

// Only now that the file is known to be ours may it change (a file moved aside keeps its bytes). A failure
// leaves the values read so far readable.
SettingsStore::OpenResult SettingsStore::MakeWritable(bool fresh, std::string& why) {
    auto fail = [&] {
        why = sqlite3_errmsg(db_);
        return OpenResult::Unwritable;
    };
    // A commit is in the write-ahead log when the write returns, which the app dying at any moment cannot
    // undo; the log reaches the disk at checkpoints. A sync per commit would only add power-cut durability,
    // at the price of a disk flush on every write. A fresh file holds nothing a power cut could take, so it
    // is even set up without waiting for the disk: the first fold flushes it with what was written since.
    const char* sync = fresh ? "PRAGMA synchronous=OFF" : "PRAGMA synchronous=NORMAL";
    if (sqlite3_exec(db_, sync, nullptr, nullptr, nullptr) != SQLITE_OK) return fail();
    // A fresh file turns to WAL before it gets its schema, which then is one commit to the log. Turning
    // writes only the file's header; there is nothing older to roll back to, so that write needs no journal
    // file.
    if (fresh && sqlite3_exec(db_, "PRAGMA journal_mode=MEMORY", nullptr, nullptr, nullptr) != SQLITE_OK)
        return fail();
    std::string mode;
    if (QueryText(db_, "PRAGMA journal_mode=WAL", mode) != SQLITE_OK) return fail();
    // A file SQLite cannot run with a log keeps its mode; a fresh one goes back to a journal on disk, which
    // keeps its commits whole when the app dies.
    if (fresh && mode != "wal" &&
        sqlite3_exec(db_, "PRAGMA journal_mode=DELETE", nullptr, nullptr, nullptr) != SQLITE_OK)
        return fail();
    // Closing folds the log into the file and empties it, but keeps the log and its index for the next
    // launch: deleting both and creating them again costs more than the fold itself. An empty log holds
    // nothing the file does not, so what the file holds stays all there is.
    int persist = 1;
    sqlite3_file_control(db_, "main", SQLITE_FCNTL_PERSIST_WAL, &persist);
    if (sqlite3_exec(db_, "PRAGMA journal_size_limit=0", nullptr, nullptr, nullptr) != SQLITE_OK)
        return fail();
    if (fresh) {
        const std::string create =
            fmt::format("BEGIN IMMEDIATE; {}; PRAGMA application_id={}; PRAGMA user_version={}; COMMIT",
                        kSchema, kApplicationId, kSchemaVersion);
        if (sqlite3_exec(db_, create.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK) {
            const OpenResult r = fail();
            sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
            return r;
        }
        if (sqlite3_exec(db_, "PRAGMA synchronous=NORMAL", nullptr, nullptr, nullptr) != SQLITE_OK)
            return fail();
    }

    const char* upsert =
        "INSERT INTO prefs(key, type, value) VALUES(?1, ?2, ?3)"
        " ON CONFLICT(key) DO UPDATE SET type = excluded.type, value = excluded.value";
    if (sqlite3_prepare_v3(db_, upsert, -1, SQLITE_PREPARE_PERSISTENT, &upsert_, nullptr) != SQLITE_OK ||
        sqlite3_prepare_v3(db_, "DELETE FROM prefs WHERE key = ?1", -1, SQLITE_PREPARE_PERSISTENT, &delete_,
                           nullptr) != SQLITE_OK ||
        sqlite3_prepare_v3(db_, "DELETE FROM prefs", -1, SQLITE_PREPARE_PERSISTENT, &clear_, nullptr) !=
            SQLITE_OK)
        return fail();
    return OpenResult::Ok;
}

void SettingsStore::CloseDb() {
    sqlite3_finalize(upsert_);
    sqlite3_finalize(delete_);
    sqlite3_finalize(clear_);
    upsert_ = delete_ = clear_ = nullptr;
    if (db_) sqlite3_close_v2(db_);
    db_ = nullptr;
}

fs::path SettingsStore::MoveAside(std::string& why) const {
    static constexpr std::string_view kSideFiles[] = {"-wal", "-journal"};
    for (int n = 1; n < 100000; ++n) {
        const fs::path aside = WithSuffix(file_, ".corrupt-" + std::to_string(n));
        bool taken = Exists(aside);
        for (auto side : kSideFiles) taken = taken || Exists(WithSuffix(aside, side));
        if (taken) continue;
        std::error_code ec;
        fs::rename(file_, aside, ec);
        if (ec) {
            why = ec.message();
            return {};
        }
        // The journal belongs to the file it was written for; the shared-memory index is rebuilt on open.
        for (auto side : kSideFiles) {
            const fs::path from = WithSuffix(file_, side);
            if (!Exists(from)) continue;
            fs::rename(from, WithSuffix(aside, side), ec);
            if (ec) fs::remove(from, ec);
        }
        fs::remove(WithSuffix(file_, "-shm"), ec);
        return aside;
    }
    why = "no free name to move it to";
    return {};
}

bool SettingsStore::Persist(std::string_view key, const Value* value) {
    if (memoryOnly_) return true;
    sqlite3_stmt* s = value ? upsert_ : delete_;
    BindText(s, 1, key);
    if (value) {
        sqlite3_bind_int(s, 2, static_cast<int>(value->index()));
        if (const int* i = std::get_if<int>(value)) {
            sqlite3_bind_int64(s, 3, *i);
        } else if (const float* f = std::get_if<float>(value)) {
            sqlite3_bind_int64(s, 3, std::bit_cast<std::uint32_t>(*f));
        } else {
            BindText(s, 3, std::get<std::string>(*value));
        }
    }
    const int rc = sqlite3_step(s);
    sqlite3_reset(s);
    sqlite3_clear_bindings(s);
    if (rc == SQLITE_DONE) return true;
    WriteFailed(rc, fmt::format("{} '{}'", value ? "save" : "delete", Printable(key)));
    return false;
}

// A lock held elsewhere passes; anything else (full disk, read-only or failing file) will not, so the rest of
// the run stays in memory, with one line saying so, and the file keeps what it held.
void SettingsStore::WriteFailed(int rc, std::string_view what) {
    if (IsTransient(rc)) {
        Log(fmt::format("settings store: could not {} in '{}' ({}); the change is kept for this run only",
                        what, PrintablePath(file_), sqlite3_errmsg(db_)));
        return;
    }
    Log(fmt::format(
        "settings store: could not {} in '{}' ({}); this and every later change are kept for this "
        "run only",
        what, PrintablePath(file_), sqlite3_errmsg(db_)));
    CloseDb();
    memoryOnly_ = true;
}

void SettingsStore::DeleteAll() {
    const auto old = std::move(values_);
    values_.clear();
    if (!memoryOnly_) {
        const int rc = sqlite3_step(clear_);
        sqlite3_reset(clear_);
        if (rc != SQLITE_DONE) {
            WriteFailed(rc, "delete all keys");
            return;
        }
    }
    for (const auto& [key, value] : old) Notify(key, value, true);
}

void SettingsStore::Save() {
    if (!memoryOnly_) sqlite3_wal_checkpoint_v2(db_, nullptr, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
}

}  // namespace engine
