// Reading the "Quenvira" section of a settings file.
#include "client/settings_file.h"

#include <fstream>
#include <sstream>
#include <stdexcept>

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
    return Utf32ToUtf8(view.substr(4), false);
  if (view.starts_with(std::string_view("\0\0\xFE\xFF", 4)))
    return Utf32ToUtf8(view.substr(4), true);
  if (view.starts_with("\xFF\xFE")) return Utf16ToUtf8(view.substr(2), false);
  if (view.starts_with("\xFE\xFF")) return Utf16ToUtf8(view.substr(2), true);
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
