#include "logging/license_logger.h"

#include <charconv>
#include <cmath>
#include <typeinfo>

#include "platform/type_name.h"

namespace quenvira {
namespace {

std::string ReadableTypeName(const std::type_info& type) {
  std::string name = platform::TypeName(type);
  // std::throw_with_nested wraps the thrown type; the wrapper's name says nothing to a reader.
  constexpr std::string_view wrapper = "std::_Nested_exception<";
  if (name.starts_with(wrapper) && name.ends_with('>'))
    name = name.substr(wrapper.size(), name.size() - wrapper.size() - 1);
  return name;
}

std::string DoubleText(double value) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value < 0 ? "-Infinity" : "Infinity";
  char buffer[64];
  auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  return std::string(buffer, result.ptr);
}

}  // namespace

std::string LevelName(LicenseLogLevel level) {
  switch (level) {
    case LicenseLogLevel::Trace:
      return "Trace";
    case LicenseLogLevel::Debug:
      return "Debug";
    case LicenseLogLevel::Information:
      return "Information";
    case LicenseLogLevel::Warning:
      return "Warning";
    case LicenseLogLevel::Error:
      return "Error";
    case LicenseLogLevel::Critical:
      return "Critical";
  }
  return std::to_string(static_cast<int>(level));
}

std::string LevelText(LicenseLogLevel level) {
  std::string text = LevelName(level);
  for (char& c : text)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  if (text.size() < 11) text.append(11 - text.size(), ' ');
  return text;
}

std::string LogArg::InvariantText() const {
  struct Visitor {
    std::string operator()(std::monostate) const { return {}; }
    std::string operator()(const std::string& text) const { return text; }
    std::string operator()(std::int64_t value) const { return std::to_string(value); }
    std::string operator()(std::uint64_t value) const { return std::to_string(value); }
    std::string operator()(double value) const { return DoubleText(value); }
    std::string operator()(const Decimal& value) const { return value.ToString(); }
    std::string operator()(const DateTime& value) const { return FormatInvariant(value); }
    std::string operator()(bool value) const { return value ? "True" : "False"; }
  };
  return std::visit(Visitor{}, value_);
}

std::string DescribeFailure(const std::exception& failure) {
  std::string text = ReadableTypeName(typeid(failure)) + ": " + failure.what();
  if (const auto* nested = dynamic_cast<const std::nested_exception*>(&failure);
      nested && nested->nested_ptr()) {
    try {
      std::rethrow_exception(nested->nested_ptr());
    } catch (const std::exception& inner) {
      text += " ---> " + DescribeFailure(inner);
    } catch (...) {
      text += " ---> unknown failure";
    }
  }
  return text;
}

namespace LicenseLoggerExtensions {

void LogWarning(ILicenseLogger& logger, std::string_view messageTemplate,
                std::initializer_list<LogArg> args) {
  logger.Log(LicenseLogLevel::Warning, messageTemplate, args);
}

void LogError(ILicenseLogger& logger, std::string_view messageTemplate,
              std::initializer_list<LogArg> args) {
  logger.Log(LicenseLogLevel::Error, messageTemplate, args);
}

void LogError(ILicenseLogger& logger, const std::exception& failure, std::string_view message) {
  logger.Log(LicenseLogLevel::Error, std::optional<std::string_view>(message), &failure);
}

}  // namespace LicenseLoggerExtensions

}  // namespace quenvira
