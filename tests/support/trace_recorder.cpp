#include "tests/support/trace_recorder.h"

#include <memory>

#include "monetization/core/message.h"

namespace shiftrace::testing {

void TraceRecorder::Attach(engine::Runtime& rt) {
    Clear();
    rt.trace().SetWriter([this, &rt](std::string_view kind, engine::TraceFields&& fields) {
        fields["kind"] = kind;
        records.push_back(std::move(fields));
        times.push_back(rt.time().unscaledTime);
    });
}

void TraceRecorder::Clear() {
    records.clear();
    times.clear();
}

std::vector<TraceRecorder::Record> TraceRecorder::Of(std::string_view kind) const {
    std::vector<Record> out;
    for (const auto& r : records)
        if (r["kind"] == kind) out.push_back(r);
    return out;
}

std::vector<TraceRecorder::Record> TraceRecorder::Named(std::string_view kind, std::string_view name) const {
    std::vector<Record> out;
    for (const auto& r : records)
        if (r["kind"] == kind && r.value("name", "") == name) out.push_back(r);
    return out;
}

std::vector<std::string> TraceRecorder::LogLines(std::string_view sink, bool withLevel) const {
    std::vector<std::string> out;
    for (const auto& r : records) {
        if (r["kind"] != "log" || (!sink.empty() && r.value("sink", "") != sink)) continue;
        const std::string line = r.value("line", "");
        out.push_back(withLevel ? r.value("level", "") + " " + line : line);
    }
    return out;
}

std::vector<double> TraceRecorder::LogTimes(std::string_view text) const {
    std::vector<double> out;
    for (std::size_t i = 0; i < records.size(); ++i)
        if (records[i]["kind"] == "log" && records[i].value("line", "").find(text) != std::string::npos)
            out.push_back(times[i]);
    return out;
}

std::vector<std::string> TraceRecorder::Summaries() const {
    std::vector<std::string> out;
    for (Record r : records) {
        const std::string kind = r["kind"];
        r.erase("kind");
        out.push_back(kind + " " + r.dump());
    }
    return out;
}

namespace {

using Monetization::Runtime::Logger::Tag;

class LayerLogRecorder final : public Monetization::Runtime::Logger::ILoggerService {
public:
    explicit LayerLogRecorder(std::vector<std::string>& lines) : lines_(lines) {}
    void Log(Tag tag, std::string_view m) override { Add("info", tag, m); }
    void LogWarning(Tag tag, std::string_view m) override { Add("warning", tag, m); }
    void LogError(Tag tag, std::string_view m) override { Add("error", tag, m); }

private:
    void Add(std::string_view level, Tag tag, std::string_view m) {
        lines_.push_back(std::string(level) + " [" + Monetization::Runtime::Logger::TagName(tag) + "] " +
                         std::string(m));
    }
    std::vector<std::string>& lines_;
};

}  // namespace

void RecordLayerLog(std::vector<std::string>& lines) {
    Monetization::Runtime::Logger::Message::UseLogger(std::make_unique<LayerLogRecorder>(lines));
}

}  // namespace shiftrace::testing
