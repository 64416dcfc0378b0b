#pragma once

#include <cstdint>
#include <exception>
#include <initializer_list>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>

#include "core/date_time.h"
#include "core/decimal.h"

namespace quenvira {

enum class LicenseLogLevel : int {
  Trace = 0,
  Debug = 1,
  Information = 2,
  Warning = 3,
  Error = 4,
  Critical = 5,
};

// Above every level: a threshold that lets nothing through.
inline constexpr LicenseLogLevel kNoLogLevel = static_cast<LicenseLogLevel>(6);

// "Information", ...; a value outside the six as its decimal number.
std::string LevelName(LicenseLogLevel level);
// LevelName upper-cased and padded with spaces on the right to 11 characters.
std::string LevelText(LicenseLogLevel level);

// One argument of a message template. Missing (monostate) renders as empty text.
class LogArg {
 public:
  using Value = std::variant<std::monostate, std::string, std::int64_t, std::uint64_t, double,
                             Decimal, DateTime, bool>;
  LogArg() = default;
  LogArg(std::nullptr_t) {}
  LogArg(const char* text) {
    if (text) value_ = std::string(text);
  }
  LogArg(std::string_view text) : value_(std::string(text)) {}
  LogArg(const std::string& text) : value_(text) {}
  LogArg(const std::optional<std::string>& text) {
    if (text) value_ = *text;
  }
  LogArg(bool value) : value_(value) {}
  LogArg(int value) : value_(static_cast<std::int64_t>(value)) {}
  LogArg(long value) : value_(static_cast<std::int64_t>(value)) {}
  LogArg(long long value) : value_(static_cast<std::int64_t>(value)) {}
  LogArg(unsigned value) : value_(static_cast<std::uint64_t>(value)) {}
  LogArg(unsigned long value) : value_(static_cast<std::uint64_t>(value)) {}
  LogArg(unsigned long long value) : value_(static_cast<std::uint64_t>(value)) {}
  LogArg(double value) : value_(value) {}
  LogArg(const Decimal& value) : value_(value) {}
  LogArg(const DateTime& value) : value_(value) {}

  const Value& Get() const { return value_; }
  // Culture-independent text: integers in digits, decimals with '.', dates MM/dd/yyyy HH:mm:ss,
  // booleans True/False.
  std::string InvariantText() const;

 private:
  Value value_;
};

// The full text description of a failure: its type name, ": " and its message.
std::string DescribeFailure(const std::exception& failure);

// Every component logs through this interface.
class ILicenseLogger {
 public:
  virtual ~ILicenseLogger() = default;
  // One finished message, optionally with the failure that caused it.
  virtual void Log(LicenseLogLevel level, std::optional<std::string_view> message,
                   const std::exception* failure) = 0;
  // A template with arguments; filled only when the logger is going to write it.
  virtual void Log(LicenseLogLevel level, std::optional<std::string_view> messageTemplate,
                   std::span<const LogArg> args) = 0;

  void Log(LicenseLogLevel level, std::optional<std::string_view> messageTemplate,
           std::initializer_list<LogArg> args) {
    Log(level, messageTemplate, std::span<const LogArg>(args.begin(), args.size()));
  }
};

using LoggerPtr = std::shared_ptr<ILicenseLogger>;

// Helpers callable on any logger.
namespace LicenseLoggerExtensions {
void LogWarning(ILicenseLogger& logger, std::string_view messageTemplate,
                std::initializer_list<LogArg> args = {});
void LogError(ILicenseLogger& logger, std::string_view messageTemplate,
              std::initializer_list<LogArg> args = {});
void LogError(ILicenseLogger& logger, const std::exception& failure, std::string_view message);
}  // namespace LicenseLoggerExtensions

}  // namespace quenvira
