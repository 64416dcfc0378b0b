// The options of qv_client_create: one table row per option, its reading and its refusal.
#include "native/client_options.h"

#include <chrono>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <type_traits>

#include "native/arguments.h"

namespace quenvira::detail {
namespace {

struct Option;
// Reads the option's member (none when it is absent) into `into`, or throws ArgumentFault.
using ReadOption = void (*)(const JsonValue* member, const Option& option, ClientCreation& into);

struct Option {
  std::string_view Name;
  ReadOption Read;
  // The fault's description when the value is refused (the reply puts "Invalid client options: "
  // before it).
  std::string_view Refusal = {};
  // The bounds of a whole number.
  std::int64_t Least = 0;
  std::int64_t Most = 0;
};

[[noreturn]] void Refuse(const Option& option) {
  throw ArgumentFault(std::string(option.Refusal));
}

// A string, taken as given; another JSON type counts as missing.
template <auto Field>
void Text(const JsonValue* member, const Option&, ClientCreation& into) {
  if (member && member->IsString()) into.Client.*Field = member->Text();
}

// Only the literal true turns it on.
void LiteralTrue(const JsonValue* member, const Option&, ClientCreation& into) {
  into.EnableLogging = member && member->IsBool() && member->AsBool();
}

// A whole number from Least to Most; absent or null keeps the default. `Strict`: a value of any
// other JSON type is refused too, since a caller who sets it relies on the bound; otherwise such
// a value keeps the default.
template <auto Field, bool Strict>
void WholeNumber(const JsonValue* member, const Option& option, ClientCreation& into) {
  if (!member || member->IsNull() || (!Strict && !member->IsNumber())) return;
  const std::optional<std::int64_t> number =
      member->IsNumber() ? ParseInt64(member->Text()) : std::nullopt;
  if (!number || *number < option.Least || *number > option.Most) Refuse(option);
  using Value = typename std::remove_reference_t<decltype(into.Client.*Field)>::value_type;
  into.Client.*Field = Value(*number);
}

constexpr std::int64_t kNoBound = std::numeric_limits<std::int64_t>::max();

// Read in this order: the first refused value is the one the reply names.
constexpr Option kOptions[] = {
    {"licenseKey", Text<&LicenseClientOptions::LicenseKey>},
    {"serverEndpoint", Text<&LicenseClientOptions::ServerEndpoint>},
    {"apiKey", Text<&LicenseClientOptions::ApiKey>},
    {"enableLogging", LiteralTrue},
    {"timeoutSeconds", WholeNumber<&LicenseClientOptions::Timeout, true>,
     "timeoutSeconds must be a whole number from 1 to 300.", 1, 300},
    {"outboxMaxBytes", WholeNumber<&LicenseClientOptions::OutboxMaxBytes, false>,
     "outboxMaxBytes must be a whole number of bytes above 0.", 1, kNoBound},
};

}  // namespace

ClientCreation ReadClientOptions(const JsonValue& root) {
  ClientCreation creation;
  for (const Option& option : kOptions)
    option.Read(root.Find(option.Name), option, creation);
  return creation;
}

}  // namespace quenvira::detail
