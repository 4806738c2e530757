#pragma once
#include <exception>
#include <memory>
#include <string>
#include <string_view>

namespace Monetization::Runtime::Logger {

// The area a log line comes from; its enumerator name is written into every line.
enum class Tag : int {
    SDK = 0,
    Admob = 1,
    Applovin = 2,
    UMP = 3,
    Firebase = 4,
    Adjust = 5,
    Appmetrica = 6,
    GameAnalytics = 7,
    CustomEvent = 8,
    InAppPurchasing = 9,
    InAppReview = 10,
    Dispatcher = 11,
    AppCycle = 12,
    ATT = 13,
};

// "SDK", "UMP", ...; "Tag(<n>)" for a value outside the enumeration.
std::string TagName(Tag tag);

// "Exception > Message : <message>, StackTrace : <stack trace>", the text every logger writes for an exception.
std::string ExceptionLine(std::string_view message, std::string_view stackTrace);
// C++ exceptions carry no stack trace; the exception's dynamic type ("std::runtime_error") stands in for it.
std::string ExceptionStackTrace(const std::exception& e);
// ExceptionLine(e.what(), ExceptionStackTrace(e)).
std::string ExceptionLine(const std::exception& e);
// What stands in for the message and stack trace of something thrown that is not a std::exception.
inline constexpr std::string_view kUnknownExceptionMessage = "unknown exception";
inline constexpr std::string_view kNoStackTrace = "(none)";

class ILoggerService {
public:
    virtual ~ILoggerService() = default;
    virtual void Log(Tag tag, std::string_view message) = 0;
    virtual void LogWarning(Tag tag, std::string_view message) = 0;
    virtual void LogError(Tag tag, std::string_view message) = 0;
    // Writes ExceptionLine(e) through LogError with the same tag.
    virtual void LogException(Tag tag, const std::exception& e) { LogError(tag, ExceptionLine(e)); }
};

// The maker's native Java Logger class (utils.Logger): "[{0}] {1}" to its static logMessage, logWarning and
// logError. A bridge failure never reaches the caller; it is written to the engine console instead.
class MonetizationLoggerAndroid final : public ILoggerService {
public:
    MonetizationLoggerAndroid();
    ~MonetizationLoggerAndroid() override;
    void Log(Tag tag, std::string_view message) override;
    void LogWarning(Tag tag, std::string_view message) override;
    void LogError(Tag tag, std::string_view message) override;

private:
    void Send(const char* method, Tag tag, std::string_view message);
    struct Handle;
    std::unique_ptr<Handle> m_logger;
};

// The engine console, "[Monetization] [{0}] {1}" (an iOS host).
class MonetizationLoggerIOS final : public ILoggerService {
public:
    void Log(Tag tag, std::string_view message) override;
    void LogWarning(Tag tag, std::string_view message) override;
    void LogError(Tag tag, std::string_view message) override;
};

// The engine console, "[{0}] {1}" (editor / desktop host).
class MonetizationLoggerEditor final : public ILoggerService {
public:
    void Log(Tag tag, std::string_view message) override;
    void LogWarning(Tag tag, std::string_view message) override;
    void LogError(Tag tag, std::string_view message) override;
};

// The layer's one logging entry point. Nothing is filtered: every call reaches the process's logger, an
// Android logger created on first use. Main thread (or an SDK thread while the main thread waits on it).
class Message {
public:
    Message() = delete;
    static void Log(Tag tag, std::string_view message);
    static void LogWarning(Tag tag, std::string_view message);
    static void LogError(Tag tag, std::string_view message);
    static void LogException(Tag tag, const std::exception& e);
    // Anything thrown that is not a std::exception.
    static void LogUnknownException(Tag tag);

    // The process's logger (m_logger).
    static ILoggerService& Logger();
    // Replaces the process's logger (another host kind, tests); null puts the Android logger back.
    static void UseLogger(std::unique_ptr<ILoggerService> logger);
};

}  // namespace Monetization::Runtime::Logger

// The verbose-logging switch (MonetizationConstants::UseLogs / EnableLogs) lives with the layer's constants.
#include "monetization/core/monetization_constants.h"
