/*
 * Installs a logger that turns each message from the monetization layer into one line of text,
 * appended to the caller's vector.
 */
#include "tests/support/layer_log_recorder.h"

#include <memory>

#include "monetization/core/message.h"

namespace shiftrace::testing {

namespace {

using Monetization::Runtime::Logger::Tag;

class LayerLogRecorder final : public Monetization::Runtime::Logger::ILoggerService {
public:
    explicit LayerLogRecorder(std::vector<std::string>& lines) : lines_(lines) {}
    void Log(Tag tag, std::string_view m) override { Add("info", tag, m); }
    void LogWarning(Tag tag, std::string_view m) override { Add("warning", tag, m); }
    void LogError(Tag tag, std::string_view m) override { Add("error", tag, m); }

private:
    // The three overrides differ only in the level word they pass here.
    void Add(std::string_view level, Tag tag, std::string_view m) {
        lines_.push_back(std::string(level) + " [" + Monetization::Runtime::Logger::TagName(tag) + "] " +
                         std::string(m));
    }
    // Held by reference, so the vector must outlive the installed logger, which goes on appending
    // after RecordLayerLog returns.
    std::vector<std::string>& lines_;
};

}  // namespace

void RecordLayerLog(std::vector<std::string>& lines) {
    Monetization::Runtime::Logger::Message::UseLogger(std::make_unique<LayerLogRecorder>(lines));
}

}  // namespace shiftrace::testing
