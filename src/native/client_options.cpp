// The options of qv_client_create: one table row per option, its reading and its refusal.
#include "native/client_options.h"

#include <chrono>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <type_traits>

#include "core/utf8.h"
#include "native/arguments.h"
#include "native/logging_network_options.h"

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

template <class>
struct MemberOf;
template <class Record, class Value>
struct MemberOf<Value Record::*> {
  using Type = Record;
};

// The field a row fills: one of the client's options, or one of the creation's own.
template <auto Field>
auto& FieldOf(ClientCreation& into) {
  if constexpr (std::is_same_v<typename MemberOf<decltype(Field)>::Type, ClientCreation>)
    return into.*Field;
  else
    return into.Client.*Field;
}

// A string, taken as given; another JSON type counts as missing.
template <auto Field>
void Text(const JsonValue* member, const Option&, ClientCreation& into) {
  if (member && member->IsString()) FieldOf<Field>(into) = member->Text();
}

bool HasControlCharacter(std::string_view text) {
  for (const char c : text)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return true;
  return false;
}

// A key that goes into a header of every request. What is sent of it is the trimmed text; with a
// control character there no request could be sent (and queued events would never leave), so it
// is refused now.
template <auto Field>
void Key(const JsonValue* member, const Option& option, ClientCreation& into) {
  if (!member || !member->IsString()) return;
  if (HasControlCharacter(TrimView(member->Text()))) Refuse(option);
  FieldOf<Field>(into) = member->Text();
}

// Only the literal true turns it on.
template <auto Field>
void LiteralTrue(const JsonValue* member, const Option&, ClientCreation& into) {
  FieldOf<Field>(into) = member && member->IsBool() && member->AsBool();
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
  auto& field = FieldOf<Field>(into);
  field = typename std::remove_reference_t<decltype(field)>::value_type(*number);
}

// A level name; absent or null keeps the default.
template <auto Field>
void LevelName(const JsonValue* member, const Option& option, ClientCreation& into) {
  if (!member || member->IsNull()) return;
  const auto level = member->IsString() ? ParseLogLevel(member->Text()) : std::nullopt;
  if (!level) Refuse(option);
  FieldOf<Field>(into) = *level;
}

// true or false; absent or null keeps the default, any other value is refused.
template <auto Field>
void Boolean(const JsonValue* member, const Option& option, ClientCreation& into) {
  if (!member || member->IsNull()) return;
  if (!member->IsBool()) Refuse(option);
  FieldOf<Field>(into) = member->AsBool();
}

RequestRoute& RouteOf(ClientCreation& into) {
  if (!into.Route) into.Route = std::make_shared<RequestRoute>();
  return *into.Route;
}

// "direct" or an http:// proxy URL. The refusal never repeats the value: it may hold a password.
void Proxy(const JsonValue* member, const Option& option, ClientCreation& into) {
  if (!member || member->IsNull()) return;
  if (!member->IsString()) Refuse(option);
  const std::string& text = member->Text();
  if (text == "direct")
    RouteOf(into).Proxy = std::string();
  else if (IsProxyUrl(text))
    RouteOf(into).Proxy = text;
  else
    Refuse(option);
}

// A PEM file, read now so that a wrong path is refused at creation.
void CaFile(const JsonValue* member, const Option& option, ClientCreation& into) {
  if (!member || member->IsNull()) return;
#if defined(_WIN32)
  // WinHTTP checks a chain against a CA of ours only once the request is leaving (Wine's sends it
  // whole first); only the system's store holds a request back. Refused rather than sent first.
  static_cast<void>(option);
  static_cast<void>(into);
  throw ArgumentFault(
      "caFile is not supported on Windows: add the certificate to the Windows certificate "
      "store (Trusted Root Certification Authorities) instead.");
#else
  auto pem = member->IsString() ? ReadCaFilePem(member->Text()) : std::nullopt;
  if (!pem) Refuse(option);
  RouteOf(into).ExtraCaPem = std::move(*pem);
#endif
}

constexpr std::int64_t kNoBound = std::numeric_limits<std::int64_t>::max();

// Read in this order: the first refused value is the one the reply names. A new option is a row
// here and its field in LicenseClientOptions (or ClientCreation).
constexpr Option kOptions[] = {
    {"licenseKey", Key<&LicenseClientOptions::LicenseKey>,
     "licenseKey must not contain control characters."},
    {"serverEndpoint", Text<&LicenseClientOptions::ServerEndpoint>},
    {"apiKey", Key<&LicenseClientOptions::ApiKey>, "apiKey must not contain control characters."},
    {"enableLogging", LiteralTrue<&ClientCreation::EnableLogging>},
    {"timeoutSeconds", WholeNumber<&LicenseClientOptions::Timeout, true>,
     "timeoutSeconds must be a whole number from 1 to 300.", 1, 300},
    {"outboxMaxBytes", WholeNumber<&LicenseClientOptions::OutboxMaxBytes, false>,
     "outboxMaxBytes must be a whole number of bytes above 0.", 1, kNoBound},
    {"logLevel", LevelName<&LicenseClientOptions::LogLevel>,
     "logLevel must be one of Trace, Debug, Information, Warning, Error, Critical."},
    {"uploadLogs", Boolean<&LicenseClientOptions::UploadLogs>, "uploadLogs must be true or false."},
    {"proxy", Proxy, "proxy must be \"direct\" or an http://[user:password@]host:port URL."},
    {"caFile", CaFile, "caFile must name a readable PEM file holding at least one certificate."},
};

}  // namespace

ClientCreation ReadClientOptions(const JsonValue& root) {
  ClientCreation creation;
  for (const Option& option : kOptions)
    option.Read(root.Find(option.Name), option, creation);
  creation.Client.Route = std::move(creation.Route);
  return creation;
}

}  // namespace quenvira::detail
