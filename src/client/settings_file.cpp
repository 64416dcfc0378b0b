// Reading the "Quenvira" section of a settings file.
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "client/sdk_configuration.h"
#include "core/utf8.h"
#include "json/json_parser.h"
#include "transport/sdk_json.h"

namespace quenvira {
namespace {

// The file's view of the settings record; a missing endpoint keeps the default address.
struct SdkSettingsFile {
  std::optional<std::string> ServerBaseEndpoint = detail::DefaultServiceAddress();
  bool EnableUsageTracking = false;
  std::int32_t UsageSyncIntervalMinutes = 30;
};

void AppendUtf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

std::string FromUtf16(std::string_view bytes, bool bigEndian) {
  std::string out;
  for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
    auto unit = [&](std::size_t at) {
      auto a = static_cast<unsigned char>(bytes[at]), b = static_cast<unsigned char>(bytes[at + 1]);
      return static_cast<char32_t>(bigEndian ? (a << 8) | b : (b << 8) | a);
    };
    char32_t cp = unit(i);
    if (cp >= 0xD800 && cp < 0xDC00 && i + 3 < bytes.size()) {
      char32_t low = unit(i + 2);
      if (low >= 0xDC00 && low < 0xE000) {
        cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
        i += 2;
      } else {
        cp = 0xFFFD;
      }
    } else if (cp >= 0xD800 && cp < 0xE000) {
      cp = 0xFFFD;
    }
    AppendUtf8(out, cp);
  }
  return out;
}

std::string FromUtf32(std::string_view bytes, bool bigEndian) {
  std::string out;
  for (std::size_t i = 0; i + 3 < bytes.size(); i += 4) {
    char32_t cp = 0;
    for (int k = 0; k < 4; ++k) {
      auto byte = static_cast<unsigned char>(bytes[i + (bigEndian ? k : 3 - k)]);
      cp = (cp << 8) | byte;
    }
    AppendUtf8(out, cp > 0x10FFFF || (cp >= 0xD800 && cp < 0xE000) ? 0xFFFD : cp);
  }
  return out;
}

}  // namespace

template <>
struct JsonRecord<SdkSettingsFile> {
  static constexpr auto Fields = std::make_tuple(
      JsonField{"ServerBaseEndpoint", &SdkSettingsFile::ServerBaseEndpoint},
      JsonField{"EnableUsageTracking", &SdkSettingsFile::EnableUsageTracking},
      JsonField{"UsageSyncIntervalMinutes", &SdkSettingsFile::UsageSyncIntervalMinutes});
};

namespace detail {

std::string ReadTextFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("Could not open file '" + path.string() + "'.");
  std::ostringstream buffer;
  buffer << in.rdbuf();
  if (in.bad()) throw std::runtime_error("Could not read file '" + path.string() + "'.");
  std::string bytes = buffer.str();
  std::string_view view = bytes;
  if (view.starts_with("\xEF\xBB\xBF")) return DecodeUtf8Lossy(view.substr(3));
  if (view.starts_with(std::string_view("\xFF\xFE\0\0", 4)))
    return FromUtf32(view.substr(4), false);
  if (view.starts_with(std::string_view("\0\0\xFE\xFF", 4))) return FromUtf32(view.substr(4), true);
  if (view.starts_with("\xFF\xFE")) return FromUtf16(view.substr(2), false);
  if (view.starts_with("\xFE\xFF")) return FromUtf16(view.substr(2), true);
  return DecodeUtf8Lossy(view);
}

std::shared_ptr<SdkSettings> ReadSettingsFile(const std::filesystem::path& path) {
  const std::string text = ReadTextFile(path);
  const JsonValue root = ParseJson(text);
  if (!root.IsObject()) throw JsonError("The settings file's root must be a JSON object.");
  const JsonValue* section = root.Find("Quenvira");
  const JsonValue& settingsValue = section ? *section : root;
  auto settings = std::make_shared<SdkSettings>();
  if (settingsValue.IsNull()) return settings;
  auto file = SdkJson::ReadValue<SdkSettingsFile>(settingsValue, SdkJson::CaseInsensitive());
  if (file.ServerBaseEndpoint)
    settings->SetServerBaseEndpoint(*file.ServerBaseEndpoint);
  else
    settings->SetServerBaseEndpoint(std::nullopt);
  settings->SetEnableUsageTracking(file.EnableUsageTracking);
  settings->SetUsageSyncIntervalMinutes(file.UsageSyncIntervalMinutes);
  return settings;
}

}  // namespace detail
}  // namespace quenvira
