// The remote "AdsSettings" value as the server sends it, applied by the handler that runs on every completed
// fetch.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "engine/runtime.h"
#include "monetization/core/message.h"
#include "monetization/services/remote_config_manager.h"

namespace {

using namespace Monetization::Runtime;

class SilentLogger final : public Logger::ILoggerService {
  public:
    void Log(Logger::Tag, std::string_view) override {}
    void LogWarning(Logger::Tag, std::string_view) override {}
    void LogError(Logger::Tag, std::string_view) override {}
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static engine::Runtime* rt = [] {
        auto* r = new engine::Runtime();
        Logger::Message::UseLogger(std::make_unique<SilentLogger>());
        return r;
    }();
    (void)rt;
    using RemoteConfig::RemoteConfigManager;
    RemoteConfigManager::Dispose();
    RemoteConfigManager::AddOrUpdateValue(RemoteConfigManager::REMOTE_KEY,
                                          std::string(reinterpret_cast<const char*>(data), size));
    RemoteConfigManager::CreateAndUpdateConfig();
    // A second fetch applies the same text over the settings it already made.
    RemoteConfigManager::CreateAndUpdateConfig();
    const RemoteConfig::RemoteConfiguration copy = RemoteConfigManager::Configuration();
    (void)copy;
    return 0;
}
