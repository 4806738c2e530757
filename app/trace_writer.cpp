#include "app/trace_writer.h"

#include <fmt/format.h>

#include <cerrno>
#include <cstring>

#include "platform/device.h"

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
    if (!error_.empty()) return;
    const int err = errno;
    error_ =
        fmt::format("{}: cannot write the trace file: {}", path_, err ? std::strerror(err) : "write failed");
}

TraceWriter::~TraceWriter() {
    if (out_) std::fflush(out_);
    if (ownsFile_ && out_) std::fclose(out_);
}

void TraceWriter::Flush() {
    std::lock_guard lock(mutex_);
    if (!out_ || !error_.empty()) return;
    errno = 0;
    if (std::fflush(out_) != 0) Fail();
}

void TraceWriter::Install(engine::Runtime& rt) {
    auto writer = [this](std::string_view kind, engine::TraceFields&& f) { Write(kind, std::move(f)); };
    if (rt_ == &rt) {
        // Installed again (a front end handing the plain writer back): the one hook stays, and the writer is
        // swapped while no SDK task can be tracing.
        platform::SdkHub::Pause pause(platform::Device().sdk);
        rt.trace().SetWriter(writer);
        return;
    }
    rt_ = &rt;
    mainThread_ = std::this_thread::get_id();
    // The first frame-start hook: the stamp moves on before anything of the frame can be traced.
    rt.AddFrameStartHook([this] {
        std::lock_guard lock(mutex_);
        frameTime_ = rt_->time().unscaledTime;
        frame_ = rt_->time().frameCount;
    });
    rt.trace().SetWriter(writer);
}

void TraceWriter::Write(std::string_view kind, engine::TraceFields&& fields) {
    std::lock_guard lock(mutex_);
    double t = frameTime_;
    std::uint64_t frame = frame_;
    if (std::this_thread::get_id() == mainThread_) {
        // Between frames too (script steps), exactly as the runtime's clock reads.
        t = rt_->time().unscaledTime;
        frame = rt_->time().frameCount;
    }
    if (kind == "log" || kind == "analytics") {
        const char* key = kind == "log" ? "line" : "name";
        if (auto it = fields.find(key); it != fields.end() && it->is_string())
            seen_.push_back({serial_, std::string(kind), it->get<std::string>()});
        // Old entries are only needed while a wait-for may still look at them.
        if (seen_.size() > 100000) seen_.pop_front();
    }
    ++serial_;
    if (!out_ || !error_.empty()) return;
    line_.clear();
    fmt::format_to(std::back_inserter(line_), "{{\"t\":{:.3f},\"frame\":{},\"kind\":{}", t, frame,
                   engine::TraceFields(kind).dump());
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
