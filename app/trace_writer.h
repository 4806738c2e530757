#pragma once
#include <cstdint>
#include <cstdio>
#include <deque>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include "engine/runtime.h"

namespace shiftrace::app {

// Writes trace records as JSON Lines, each stamped with unscaled time (three decimals) and frame number,
// and keeps the log lines and analytics event names for the script's wait-for conditions. Records may come
// from any thread; one from an SDK thread carries the stamp of the main thread's frame under way.
class TraceWriter {
public:
    // `path` "-" is standard output; empty writes nowhere but still feeds the conditions.
    bool Open(const std::string& path, std::string* error);
    ~TraceWriter();
    // On the main thread, before the first frame.
    void Install(engine::Runtime& rt);
    void Write(std::string_view kind, engine::TraceFields&& fields);
    // Hands what is written so far to the file, so a killed process leaves every finished frame behind.
    void Flush();
    // A write or flush failed (full disk, closed output): nothing more is written, and the run must end.
    bool Failed() const {
        std::lock_guard lock(mutex_);
        return !error_.empty();
    }
    // "<file>: cannot write the trace file: <why>"; set once, so safe to read after Failed() said true.
    const std::string& Error() const { return error_; }

    // Condition history: records seen so far, numbered from 0. Whether one of `kind` ("log" or "analytics")
    // numbered `from` or later has a text (the log line or the event name) that `match` takes.
    template <class Match>
    bool SeenSince(std::size_t from, std::string_view kind, Match&& match) const {
        std::lock_guard lock(mutex_);
        for (auto it = seen_.rbegin(); it != seen_.rend() && it->serial >= from; ++it)
            if (it->kind == kind && match(std::string_view(it->text))) return true;
        return false;
    }
    std::size_t Serial() const {
        std::lock_guard lock(mutex_);
        return serial_;
    }

private:
    struct Seen {
        std::size_t serial;
        std::string kind;
        std::string text;
    };
    void Fail();

    // Guards the file, the history and the frame stamp (Install sets the thread and runtime before any use).
    mutable std::mutex mutex_;
    std::thread::id mainThread_;
    double frameTime_ = 0;  // the main thread's frame under way, for records from other threads
    std::uint64_t frame_ = 0;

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
