#include "native/logging_network_options.h"

#include <array>
#include <fstream>

#include "core/path_text.h"
#include "core/utf8.h"

namespace quenvira::detail {
namespace {

constexpr std::size_t kMaxCaFileBytes = 4 * 1024 * 1024;

bool IsDigits(std::string_view text) {
  if (text.empty()) return false;
  for (const char c : text)
    if (c < '0' || c > '9') return false;
  return true;
}

}  // namespace

std::optional<LicenseLogLevel> ParseLogLevel(std::string_view text) {
  for (int level = 0; level <= static_cast<int>(LicenseLogLevel::Critical); ++level) {
    const auto value = static_cast<LicenseLogLevel>(level);
    if (EqualsIgnoreCase(text, LevelName(value))) return value;
  }
  return std::nullopt;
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

std::optional<std::string> ReadCaFilePem(const std::string& path) {
  if (Trim(path).empty()) return std::nullopt;
  std::ifstream file(PathFromUtf8(path), std::ios::binary);
  if (!file) return std::nullopt;
  std::string text;
  std::array<char, 8192> chunk{};
  while (file.read(chunk.data(), chunk.size()) || file.gcount() > 0) {
    text.append(chunk.data(), static_cast<std::size_t>(file.gcount()));
    if (text.size() > kMaxCaFileBytes) return std::nullopt;
  }
  if (text.find("-----BEGIN CERTIFICATE-----") == std::string::npos) return std::nullopt;
  return text;
}

}  // namespace quenvira::detail
