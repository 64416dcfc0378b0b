#pragma once

#include <optional>
#include <string>

#include "core/date_time.h"
#include "transport/sdk_json.h"

namespace quenvira {

// One uploaded log message; every member is always written, null when it has no value.
struct SdkLogEntry {
  DateTime TimestampUtc;
  std::string Level;
  std::optional<std::string> Message;
  std::optional<std::string> Exception;
  std::optional<std::string> LicenseKeyMasked;
  std::optional<std::string> App;
  std::string Device;
  std::optional<std::string> HardwareIdPrefix;
};

// The same entry without the masked key; known to the catalogue, sent by nothing.
struct HttpSdkLogEntry {
  DateTime TimestampUtc;
  std::string Level;
  std::optional<std::string> Message;
  std::optional<std::string> Exception;
  std::optional<std::string> App;
  std::string Device;
  std::optional<std::string> HardwareIdPrefix;
};

template <>
struct JsonRecord<SdkLogEntry> {
  static constexpr auto Fields = std::make_tuple(
      JsonField{"TimestampUtc", &SdkLogEntry::TimestampUtc},
      JsonField{"Level", &SdkLogEntry::Level}, JsonField{"Message", &SdkLogEntry::Message},
      JsonField{"Exception", &SdkLogEntry::Exception},
      JsonField{"LicenseKeyMasked", &SdkLogEntry::LicenseKeyMasked},
      JsonField{"App", &SdkLogEntry::App}, JsonField{"Device", &SdkLogEntry::Device},
      JsonField{"HardwareIdPrefix", &SdkLogEntry::HardwareIdPrefix});
};

template <>
struct JsonRecord<HttpSdkLogEntry> {
  static constexpr auto Fields = std::make_tuple(
      JsonField{"TimestampUtc", &HttpSdkLogEntry::TimestampUtc},
      JsonField{"Level", &HttpSdkLogEntry::Level}, JsonField{"Message", &HttpSdkLogEntry::Message},
      JsonField{"Exception", &HttpSdkLogEntry::Exception}, JsonField{"App", &HttpSdkLogEntry::App},
      JsonField{"Device", &HttpSdkLogEntry::Device},
      JsonField{"HardwareIdPrefix", &HttpSdkLogEntry::HardwareIdPrefix});
};

}  // namespace quenvira
