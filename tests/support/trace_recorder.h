#pragma once
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/runtime.h"
#include "tests/support/engine_fixture.h"

namespace shiftrace::testing {

// What a process reports through its trace, in order: every record with its kind added as "kind" (console
// lines arrive as "log" records of sink "console", native logger lines as sink "native"), and the unscaled
// time each came at. Attach it to every fresh Runtime; it must outlive the frames it records.
class TraceRecorder {
public:
    using Record = engine::TraceFields;

    // Records `rt` from now on, starting empty.
    void Attach(engine::Runtime& rt);
    void Clear();

    // The records of one kind.
    std::vector<Record> Of(std::string_view kind) const;
    // The records of one kind whose "name" is `name` (analytics events, mostly).
    std::vector<Record> Named(std::string_view kind, std::string_view name) const;
    // The lines of the log records of one sink ("native", "console"; empty for both), each led by its level
    // ("error <line>") when asked.
    std::vector<std::string> LogLines(std::string_view sink = {}, bool withLevel = false) const;
    std::vector<std::string> ConsoleLines(bool withLevel = false) const {
        return LogLines("console", withLevel);
    }
    std::vector<std::string> NativeLines(bool withLevel = false) const {
        return LogLines("native", withLevel);
    }
    // The `json` payloads of the AppMetrica events named `name`, in order.
    std::vector<std::string> AppMetricaJson(std::string_view name) const;
    // Times of the log lines (either sink) that contain `text`.
    std::vector<double> LogTimes(std::string_view text) const;
    std::size_t CountLogs(std::string_view text) const { return LogTimes(text).size(); }
    // Each record as "<kind> <fields as JSON>" (fields without the kind), to compare a whole sequence.
    std::vector<std::string> Summaries() const;

    std::vector<Record> records;
    std::vector<double> times;  // unscaled time of each record
};

// An EngineTest whose process is recorded from its first frame.
class TracedEngineTest : public EngineTest {
protected:
    // The runtime goes first: its shutdown still writes to the recorder.
    ~TracedEngineTest() override { rt.reset(); }
    void SetUp() override {
        EngineTest::SetUp();
        trace.Attach(*rt);
    }
    // A fresh process, as the next launch of the app; its recording starts empty.
    void Relaunch() {
        rt.reset();
        rt = std::make_unique<engine::Runtime>();
        trace.Attach(*rt);
    }
    TraceRecorder trace;
};

}  // namespace shiftrace::testing
