#pragma once
#include <string>
#include <string_view>

#include "engine/resources.h"
#include "engine/runtime.h"
#include "monetization/core/message.h"

namespace Monetization::Runtime::Configurations {

// Reads the configuration asset at `path` into `settings` (fields the asset lacks keep their defaults). A
// missing or unreadable asset is logged under `tag` as "<what> settings not loaded: <reason>", and the
// caller goes on with the defaults. Returns whether the asset was read.
template <class T>
bool LoadConfiguration(std::string_view path, T& settings, Logger::Tag tag, std::string_view what) {
    const engine::JsonResult loaded = engine::Runtime::Current().resources().LoadInto(path, settings);
    if (!loaded) Logger::Message::LogError(tag, std::string(what) + " settings not loaded: " + loaded.error);
    return static_cast<bool>(loaded);
}

}  // namespace Monetization::Runtime::Configurations
