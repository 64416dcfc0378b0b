#include "native/logging_network_options.h"

#include <array>
#include <fstream>
#include <iterator>

#include "core/path_text.h"
#include "core/utf8.h"
#include "native/arguments.h"

namespace quenvira::detail {
namespace {

constexpr std::size_t kMaxCaFileBytes = 4 * 1024 * 1024;

// A member other than absent or null that is not a string is refused with `fault`.
std::optional<std::string> StrictString(const JsonValue& root, std::string_view name,
                                        const char* fault) {
  const JsonValue* member = root.Find(name);
  if (!member || member->IsNull()) return std::nullopt;
  if (!member->IsString()) throw ArgumentFault(fault);
  return member->Text();
}

bool IsDigits(std::string_view text) {
  if (text.empty()) return false;
  for (const char c : text)
    if (c < '0' || c > '9') return false;
  return true;
}

std::string ReadCaFile(const std::string& path) {
  constexpr char kFault[] =
      "caFile must name a readable PEM file holding at least one certificate.";
  if (Trim(path).empty()) throw ArgumentFault(kFault);
  std::ifstream file(PathFromUtf8(path), std::ios::binary);
  if (!file) throw ArgumentFault(kFault);
  std::string text;
  std::array<char, 8192> chunk{};
  while (file.read(chunk.data(), chunk.size()) || file.gcount() > 0) {
    text.append(chunk.data(), static_cast<std::size_t>(file.gcount()));
    if (text.size() > kMaxCaFileBytes) throw ArgumentFault(kFault);
  }
  if (text.find("-----BEGIN CERTIFICATE-----") == std::string::npos) throw ArgumentFault(kFault);
  return text;
}

}  // namespace

std::optional<LicenseLogLevel> LogLevelOption(const JsonValue& root) {
  constexpr char kFault[] =
      "logLevel must be one of Trace, Debug, Information, Warning, Error, Critical.";
  const auto text = StrictString(root, "logLevel", kFault);
  if (!text) return std::nullopt;
  for (int level = 0; level <= static_cast<int>(LicenseLogLevel::Critical); ++level) {
    const auto value = static_cast<LicenseLogLevel>(level);
    if (EqualsIgnoreCase(*text, LevelName(value))) return value;
  }
  throw ArgumentFault(kFault);
}

std::optional<bool> UploadLogsOption(const JsonValue& root) {
  const JsonValue* member = root.Find("uploadLogs");
  if (!member || member->IsNull()) return std::nullopt;
  if (!member->IsBool()) throw ArgumentFault("uploadLogs must be true or false.");
  return member->AsBool();
}

bool IsProxyUrl(std::string_view text) {
  if (!text.starts_with("http://")) return false;
  text.remove_prefix(7);
  if (text.ends_with('/')) text.remove_suffix(1);
  if (const auto at = text.rfind('@'); at != std::string_view::npos) {
    const std::string_view userInfo = text.substr(0, at);
    if (userInfo.empty() || userInfo.find_first_of("/?# ") != std::string_view::npos) return false;
    text.remove_prefix(at + 1);
  }
  const auto colon = text.rfind(':');
  if (colon == std::string_view::npos || colon == 0) return false;
  const std::string_view host = text.substr(0, colon);
  const std::string_view port = text.substr(colon + 1);
  if (host.find_first_of("/?#@ \t") != std::string_view::npos) return false;
  if (!IsDigits(port) || port.size() > 5) return false;
  const int number = std::stoi(std::string(port));
  return number >= 1 && number <= 65535;
}

RoutePtr RouteOption(const JsonValue& root) {
  // The value is not echoed: it may hold the proxy's password.
  constexpr char kProxyFault[] =
      "proxy must be \"direct\" or an http://[user:password@]host:port URL.";
  const auto proxy = StrictString(root, "proxy", kProxyFault);
  const auto caFile =
      StrictString(root, "caFile", "caFile must be the path of a PEM file, as a string.");
  if (!proxy && !caFile) return nullptr;
  auto route = std::make_shared<RequestRoute>();
  if (proxy) {
    if (*proxy == "direct")
      route->Proxy = std::string();
    else if (IsProxyUrl(*proxy))
      route->Proxy = *proxy;
    else
      throw ArgumentFault(kProxyFault);
  }
  if (caFile) {
#if defined(_WIN32)
    // WinHTTP checks a chain against a CA of ours only after the request has left; the system's
    // store is the only trust that holds the request back. Refused rather than sent first.
    throw ArgumentFault(
        "caFile is not supported on Windows: add the certificate to the Windows certificate "
        "store (Trusted Root Certification Authorities) instead.");
#else
    route->ExtraCaPem = ReadCaFile(*caFile);
#endif
  }
  return route;
}

}  // namespace quenvira::detail
