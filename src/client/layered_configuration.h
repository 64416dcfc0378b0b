#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/utf8.h"

namespace quenvira::detail {

struct CaseInsensitiveLess {
  bool operator()(const std::string& a, const std::string& b) const;
};

// Hierarchical configuration read from JSON files: nested objects give keys "section:member",
// array items "section:0"; keys compare without regard to letter case; comments and trailing
// commas are allowed; a later file overrides an earlier one key by key.
class LayeredConfiguration {
 public:
  // Adds one optional file: a missing file adds nothing. Throws when the file is unreadable, is no
  // JSON object, or repeats a key (in any letter case).
  void AddJsonFile(const std::filesystem::path& path);
  std::optional<std::string> Get(const std::string& key) const;

 private:
  std::map<std::string, std::string, CaseInsensitiveLess> values_;
};

}  // namespace quenvira::detail
