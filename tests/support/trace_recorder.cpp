/*
 * Collects the trace records of a runtime in memory and filters them for tests. The writer
 * installed on attaching appends to two parallel lists, records and times, where the same index
 * means the same event. The queries walk the lists from the start, so results keep the order of
 * arrival, and they return copies that later recording doesn't change.
 */
#include "tests/support/trace_recorder.h"

#include <memory>

namespace shiftrace::testing {

void TraceRecorder::Attach(engine::Runtime& rt) {
    Clear();
    // The writer holds the address of this recorder, so the recorder must stay in place while
    // attached.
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
    // A record without a name counts as having an empty one, so asking for "" finds those too.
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
    // Walks by index because the time sits in the other list. An empty text matches every log
    // record.
    for (std::size_t i = 0; i < records.size(); ++i)
        if (records[i]["kind"] == "log" && records[i].value("line", "").find(text) != std::string::npos)
            out.push_back(times[i]);
    return out;
}

std::vector<std::string> TraceRecorder::Summaries() const {
    std::vector<std::string> out;
    // Taken by value, since the kind is erased from it before the dump.
    for (Record r : records) {
        const std::string kind = r["kind"];
        r.erase("kind");
        out.push_back(kind + " " + r.dump());
    }
    return out;
}

std::vector<std::string> TraceRecorder::AppMetricaJson(std::string_view name) const {
    std::vector<std::string> out;
    for (const Record& r : Named("analytics", name))
        if (r.value("service", "") == "AppMetrica" && r.contains("json")) out.push_back(r["json"].get<std::string>());
    return out;
}

}  // namespace shiftrace::testing
