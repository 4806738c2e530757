#include "app/trace_writer.h"

#include <fmt/format.h>

#include <cerrno>
#include <cstring>

namespace shiftrace::app {

bool TraceWriter::Open(const std::string& path, std::string* error) {
    if (path.empty()) return true;
    if (path == "-") {
        out_ = stdout;
        path_ = "standard output";
        return true;
    }
    out_ = std::fopen(path.c_str(), "wb");
    if (!out_) {
        if (error) *error = fmt::format("{}: cannot write the trace file: {}", path, std::strerror(errno));
        return false;
    }
    ownsFile_ = true;
    path_ = path;
    return true;
}

void TraceWriter::Fail() {
    if (Failed()) return;
    const int err = errno;
    error_ =
        fmt::format("{}: cannot write the trace file: {}", path_, err ? std::strerror(err) : "write failed");
}

TraceWriter::~TraceWriter() {
    if (out_) std::fflush(out_);
    if (ownsFile_ && out_) std::fclose(out_);
}

void TraceWriter::Flush() {
    if (!out_ || Failed()) return;
    errno = 0;
    if (std::fflush(out_) != 0) Fail();
}

void TraceWriter::Install(engine::Runtime& rt) {
    rt_ = &rt;
    rt.trace().SetWriter([this](std::string_view kind, engine::TraceFields&& f) { Write(kind, std::move(f)); });
}

void TraceWriter::Write(std::string_view kind, engine::TraceFields&& fields) {
    const auto& time = rt_->time();
    if (kind == "log" || kind == "analytics") {
        const char* key = kind == "log" ? "line" : "name";
        if (auto it = fields.find(key); it != fields.end() && it->is_string())
            seen_.push_back({serial_, std::string(kind), it->get<std::string>()});
        // Old entries are only needed while a wait-for may still look at them.
        if (seen_.size() > 100000) seen_.pop_front();
    }
    ++serial_;
    if (!out_ || Failed()) return;
    line_.clear();
    fmt::format_to(std::back_inserter(line_), "{{\"t\":{:.3f},\"frame\":{},\"kind\":{}", time.unscaledTime,
                   time.frameCount, engine::TraceFields(kind).dump());
    if (fields.is_object() && !fields.empty()) {
        std::string body = fields.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
        line_ += ',';
        line_.append(body, 1, std::string::npos);  // drop the opening brace, keep the closing one
    } else {
        line_ += '}';
    }
    line_ += '\n';
    errno = 0;
    if (std::fwrite(line_.data(), 1, line_.size(), out_) != line_.size()) Fail();
}

}  // namespace shiftrace::app
