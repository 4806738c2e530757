#pragma once
#include <functional>
#include <string_view>
#include <vector>

namespace engine {

enum class LogLevel { Info, Warning, Error };
std::string_view LogLevelName(LogLevel level);

// The engine's log console. Sinks (trace, terminal, window overlay) subscribe; the console keeps no history.
class LogConsole {
public:
    using Sink = std::function<void(LogLevel, std::string_view line)>;
    void AddSink(Sink sink) { sinks_.push_back(std::move(sink)); }
    void Write(LogLevel level, std::string_view line) const {
        for (auto& s : sinks_) s(level, line);
    }

private:
    std::vector<Sink> sinks_;
};

// Game-side shorthands for the current runtime's console.
namespace Debug {
void Log(std::string_view line);
void LogWarning(std::string_view line);
void LogError(std::string_view line);
}  // namespace Debug

}  // namespace engine
