// What the store does the same whichever backend keeps its file: the values in memory, their reads and
// writes, and the change notices. The backend (SQLite natively, the browser's storage in the web build)
// supplies Persist, DeleteAll and Save.
#include <cstdio>
#include <string>
#include <variant>

#include "engine/settings_store.h"

namespace engine {

// The map's transparent comparator lets find take the string_view directly, so a std::string is
// built only for a new key. Memory is updated before Persist is called, so a refused write still
// leaves the new value readable for this run.
void SettingsStore::Store(std::string_view key, Value value) {
    auto it = values_.find(key);
    if (it == values_.end())
        it = values_.emplace(std::string(key), std::move(value)).first;
    else
        it->second = std::move(value);
    // Observers hear of a change only when Persist returns true; a refused write changes memory
    // without a notice.
    if (Persist(key, &it->second)) Notify(key, it->second, false);
}

// Fills just the value field that matches the type; the other two keep their defaults. A string is
// passed as a view into `value`, which must therefore outlive the observer call.
void SettingsStore::Notify(std::string_view key, const Value& value, bool deleted) const {
    if (!observer_) return;
    StoreChange change;
    change.key = key;
    change.type = static_cast<StoreType>(value.index());
    change.deleted = deleted;
    if (const int* i = std::get_if<int>(&value))
        change.intValue = *i;
    else if (const float* f = std::get_if<float>(&value))
        change.floatValue = *f;
    else
        change.stringValue = std::get<std::string>(value);
    // A copy, so an observer may replace itself.
    auto observer = observer_;
    observer(change);
}

void SettingsStore::Log(std::string_view line) const {
    if (log_)
        log_(line);
    else
        std::fprintf(stderr, "%.*s\n", static_cast<int>(line.size()), line.data());
}

int SettingsStore::GetInt(std::string_view key, int def) const {
    auto it = values_.find(key);
    if (it == values_.end()) return def;
    // There is no conversion between types: after SetFloat("volume", 1.f), GetInt("volume", 7)
    // returns 7.
    const int* v = std::get_if<int>(&it->second);
    return v ? *v : def;
}

float SettingsStore::GetFloat(std::string_view key, float def) const {
    auto it = values_.find(key);
    if (it == values_.end()) return def;
    const float* v = std::get_if<float>(&it->second);
    return v ? *v : def;
}

std::string SettingsStore::GetString(std::string_view key, std::string_view def) const {
    auto it = values_.find(key);
    if (it == values_.end()) return std::string(def);
    const std::string* v = std::get_if<std::string>(&it->second);
    return v ? *v : std::string(def);
}

bool SettingsStore::HasKey(std::string_view key) const { return values_.find(key) != values_.end(); }

std::optional<StoreType> SettingsStore::TypeOf(std::string_view key) const {
    auto it = values_.find(key);
    if (it == values_.end()) return std::nullopt;
    return static_cast<StoreType>(it->second.index());  // variant order matches StoreType
}

void SettingsStore::SetInt(std::string_view key, int v) { Store(key, v); }
void SettingsStore::SetFloat(std::string_view key, float v) { Store(key, v); }
void SettingsStore::SetString(std::string_view key, std::string_view v) { Store(key, std::string(v)); }

void SettingsStore::DeleteKey(std::string_view key) {
    auto it = values_.find(key);
    // Deleting an absent key neither reaches the backend nor produces a notice.
    if (it == values_.end()) return;
    // The value is moved out before the erase because the notice still needs its type and
    // contents. A refused delete leaves the key absent in memory and sends no notice.
    const Value old = std::move(it->second);
    values_.erase(it);
    if (Persist(key, nullptr)) Notify(key, old, true);
}

void SettingsStore::SetObserver(std::function<void(const StoreChange&)> observer) {
    observer_ = std::move(observer);
}

}  // namespace engine
