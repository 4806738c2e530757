/*
 * Routes tagged log lines to one replaceable logger kept with the engine runtime. Message's static
 * functions fetch that logger, creating the Android one on first use, and do nothing when no
 * runtime exists. The Android logger forwards each line to a Java class and falls back to the
 * engine console when that fails; the other two write to the console directly. Exceptions are
 * flattened into a single line that carries message and type.
 */
#include "monetization/core/message.h"

#include <cxxabi.h>
#include <fmt/format.h>

#include <cstdlib>
#include <typeinfo>

#include "engine/runtime.h"
#include "platform/android.h"

namespace Monetization::Runtime::Logger {

namespace {

void Console(engine::LogLevel level, std::string_view line) {
    // Without a current runtime there is no console to write to, so the line is dropped.
    if (engine::Runtime::HasCurrent()) engine::Runtime::Current().console().Write(level, line);
}

std::string Line(Tag tag, std::string_view message) { return fmt::format("[{}] {}", TagName(tag), message); }

std::string TypeName(const std::type_info& type) {
    int status = 0;
    // The demangler allocates its result with malloc, hence the free below, which accepts null. If
    // demangling fails, the raw type name is used.
    char* demangled = abi::__cxa_demangle(type.name(), nullptr, nullptr, &status);
    std::string name = status == 0 && demangled ? demangled : type.name();
    std::free(demangled);
    return name;
}

struct MessageState {
    std::unique_ptr<ILoggerService> logger;
};

}  // namespace

std::string TagName(Tag tag) {
    switch (tag) {
        case Tag::SDK: return "SDK";
        case Tag::Admob: return "Admob";
        case Tag::Applovin: return "Applovin";
        case Tag::UMP: return "UMP";
        case Tag::Firebase: return "Firebase";
        case Tag::Adjust: return "Adjust";
        case Tag::Appmetrica: return "Appmetrica";
        case Tag::GameAnalytics: return "GameAnalytics";
        case Tag::CustomEvent: return "CustomEvent";
        case Tag::InAppPurchasing: return "InAppPurchasing";
        case Tag::InAppReview: return "InAppReview";
        case Tag::Dispatcher: return "Dispatcher";
        case Tag::AppCycle: return "AppCycle";
        case Tag::ATT: return "ATT";
    }
    // Covers a number cast to Tag that has no name: 99 becomes "Tag(99)".
    return fmt::format("Tag({})", static_cast<int>(tag));
}

std::string ExceptionLine(std::string_view message, std::string_view stackTrace) {
    return fmt::format("Exception > Message : {}, StackTrace : {}", message, stackTrace);
}

// A standard exception carries no stack trace, so its dynamic type name fills that place: a
// std::runtime_error with the text "no Logger class" ends in "StackTrace : std::runtime_error".
std::string ExceptionStackTrace(const std::exception& e) { return TypeName(typeid(e)); }
std::string ExceptionLine(const std::exception& e) { return ExceptionLine(e.what(), ExceptionStackTrace(e)); }

// ---- Android ----

struct MonetizationLoggerAndroid::Handle {
    platform::android::JavaClass cls{platform::android::kLoggerClass};
};

// A failed class lookup leaves m_logger null instead of throwing, so the object still works and
// Send takes its console path.
MonetizationLoggerAndroid::MonetizationLoggerAndroid() {
    try {
        m_logger = std::make_unique<Handle>();
    } catch (const std::exception& e) {
        // Must go to the console, not through Message: Message::Logger() may be constructing this
        // object and has not stored it yet, so logging there would construct another.
        Console(engine::LogLevel::Error, fmt::format("Monetization logger unavailable: {}", e.what()));
    }
}

// Defined here because the unique_ptr needs the complete Handle type to delete it.
MonetizationLoggerAndroid::~MonetizationLoggerAndroid() = default;

void MonetizationLoggerAndroid::Send(const char* method, Tag tag, std::string_view message) {
    // Built outside the try so that the catch block can still print it.
    std::string line = Line(tag, message);
    try {
        // Thrown to share the catch below, so a missing class and a failed Java call end in the
        // same console line.
        if (!m_logger) throw std::runtime_error("no Logger class");
        m_logger->cls.CallStatic(method, line);
    } catch (const std::exception& e) {
        // The line must not be lost with the bridge.
        Console(engine::LogLevel::Error, fmt::format("Logger.{} failed ({}): {}", method, e.what(), line));
    }
}

void MonetizationLoggerAndroid::Log(Tag tag, std::string_view message) { Send("logMessage", tag, message); }
void MonetizationLoggerAndroid::LogWarning(Tag tag, std::string_view message) { Send("logWarning", tag, message); }
void MonetizationLoggerAndroid::LogError(Tag tag, std::string_view message) { Send("logError", tag, message); }

// ---- console hosts ----

void MonetizationLoggerIOS::Log(Tag tag, std::string_view message) {
    Console(engine::LogLevel::Info, "[Monetization] " + Line(tag, message));
}
void MonetizationLoggerIOS::LogWarning(Tag tag, std::string_view message) {
    Console(engine::LogLevel::Warning, "[Monetization] " + Line(tag, message));
}
void MonetizationLoggerIOS::LogError(Tag tag, std::string_view message) {
    Console(engine::LogLevel::Error, "[Monetization] " + Line(tag, message));
}

void MonetizationLoggerEditor::Log(Tag tag, std::string_view message) {
    Console(engine::LogLevel::Info, Line(tag, message));
}
void MonetizationLoggerEditor::LogWarning(Tag tag, std::string_view message) {
    Console(engine::LogLevel::Warning, Line(tag, message));
}
void MonetizationLoggerEditor::LogError(Tag tag, std::string_view message) {
    Console(engine::LogLevel::Error, Line(tag, message));
}

// ---- Message ----

ILoggerService& Message::Logger() {
    auto& state = engine::Runtime::Current().Static<MessageState>();
    // Also runs after UseLogger was given null, which brings the Android logger back on the next
    // use.
    if (!state.logger) state.logger = std::make_unique<MonetizationLoggerAndroid>();
    return *state.logger;
}

void Message::UseLogger(std::unique_ptr<ILoggerService> logger) {
    // The previous logger is destroyed here, so a reference obtained earlier from Logger() must
    // not be kept across this call.
    engine::Runtime::Current().Static<MessageState>().logger = std::move(logger);
}

void Message::Log(Tag tag, std::string_view message) {
    // Checked before Logger(), which needs the current runtime to find its state.
    if (engine::Runtime::HasCurrent()) Logger().Log(tag, message);
}
void Message::LogWarning(Tag tag, std::string_view message) {
    if (engine::Runtime::HasCurrent()) Logger().LogWarning(tag, message);
}
void Message::LogError(Tag tag, std::string_view message) {
    if (engine::Runtime::HasCurrent()) Logger().LogError(tag, message);
}
void Message::LogException(Tag tag, const std::exception& e) {
    if (engine::Runtime::HasCurrent()) Logger().LogException(tag, e);
}
void Message::LogUnknownException(Tag tag) {
    // A thrown value that is not a std::exception offers neither text nor type here, so fixed
    // texts fill both places.
    if (engine::Runtime::HasCurrent()) Logger().LogError(tag, ExceptionLine(kUnknownExceptionMessage, kNoStackTrace));
}

}  // namespace Monetization::Runtime::Logger
