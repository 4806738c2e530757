/*
 * Gives scripts free functions for reading and writing settings, each forwarding to the store of
 * the runtime that is current at the time of the call. No state is kept here, so a change of
 * current runtime redirects later calls. The getters hand their default on to the store.
 */
#pragma once
#include <string>
#include <string_view>

#include "engine/runtime.h"
#include "engine/settings_store.h"

namespace engine {

// Scripts' view of the current process's settings store.
namespace PlayerPrefs {
inline SettingsStore& Store() { return Runtime::Current().store(); }
inline int GetInt(std::string_view key, int def = 0) { return Store().GetInt(key, def); }
inline float GetFloat(std::string_view key, float def = 0.f) { return Store().GetFloat(key, def); }
inline std::string GetString(std::string_view key, std::string_view def = "") { return Store().GetString(key, def); }
inline void SetInt(std::string_view key, int v) { Store().SetInt(key, v); }
inline void SetFloat(std::string_view key, float v) { Store().SetFloat(key, v); }
inline void SetString(std::string_view key, std::string_view v) { Store().SetString(key, v); }
inline bool HasKey(std::string_view key) { return Store().HasKey(key); }
inline void DeleteKey(std::string_view key) { Store().DeleteKey(key); }
inline void DeleteAll() { Store().DeleteAll(); }
inline void Save() { Store().Save(); }
}  // namespace PlayerPrefs

}  // namespace engine
