#pragma once
#include <cstdio>
#include <deque>
#include <string>
#include <string_view>

#include "engine/runtime.h"

namespace shiftrace::app {

// Writes trace records as JSON Lines, each stamped with unscaled time (three decimals) and frame number,
// and keeps the log lines and analytics event names for the script's wait-for conditions.
class TraceWriter {
public:
    // `path` "-" is standard output; empty writes nowhere but still feeds the conditions.
    bool Open(const std::string& path, std::string* error);
    ~TraceWriter();
    void Install(engine::Runtime& rt);
    void Write(std::string_view kind, engine::TraceFields&& fields);
    // Hands what is written so far to the file, so a killed process leaves every finished frame behind.
    void Flush();
    // A write or flush failed (full disk, closed output): nothing more is written, and the run must end.
    bool Failed() const { return !error_.empty(); }
    // "<file>: cannot write the trace file: <why>"
    const std::string& Error() const { return error_; }

    // Condition history: records seen so far, numbered from 0.
    struct Seen {
        std::size_t serial;
        std::string kind;  // "log" or "analytics"
        std::string text;  // the log line or the event name
    };
    const std::deque<Seen>& History() const { return seen_; }
    std::size_t Serial() const { return serial_; }

private:
    void Fail();

    engine::Runtime* rt_ = nullptr;
    std::FILE* out_ = nullptr;
    bool ownsFile_ = false;
    std::string path_;
    std::string error_;
    std::string line_;
    std::deque<Seen> seen_;
    std::size_t serial_ = 0;
};

}  // namespace shiftrace::app
