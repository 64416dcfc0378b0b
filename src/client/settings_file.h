#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "client/sdk_settings.h"

namespace quenvira::detail {

// Reads a settings file strictly: the "Quenvira" section when present, else the root. Throws on
// an unreadable file, malformed JSON, a root that is no object or a member of the wrong type.
std::shared_ptr<SdkSettings> ReadSettingsFile(const std::filesystem::path& path);
// File text as UTF-8: a UTF-8 byte-order mark is dropped, UTF-16 and UTF-32 marks are honoured.
std::string ReadTextFile(const std::filesystem::path& path);

}  // namespace quenvira::detail
