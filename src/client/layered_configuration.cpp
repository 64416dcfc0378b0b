/*
 * Turns JSON files into one flat map of text values. A file is parsed, flattened into a map of its
 * own and only then copied over the values already held, so a file that throws leaves them
 * unchanged. Lookups and the duplicate check share one ordering.
 */
#include "client/layered_configuration.h"

#include <algorithm>
#include <cctype>
#include <stdexcept>
#include <system_error>

#include "client/settings_file.h"
#include "json/json_parser.h"

namespace quenvira::detail {
namespace {

using Values = std::map<std::string, std::string, CaseInsensitiveLess>;

// For example {"a":{"b":[true,null]}} gives "a:b:0" = "True" and "a:b:1" = "".
void Flatten(const JsonValue& value, const std::string& prefix, Values& out) {
  auto add = [&](std::string text) {
    // The map's ordering decides what a duplicate is, so "Key" beside "key" throws, and so does
    // "a:b" beside a nested a with member b.
    if (!out.emplace(prefix, std::move(text)).second)
      throw std::runtime_error("A duplicate key '" + prefix + "' was found.");
  };
  auto join = [&](const std::string& name) { return prefix.empty() ? name : prefix + ":" + name; };
  switch (value.Kind()) {
    case JsonKind::Object:
      // An empty object keeps its key with an empty text; an empty root has no key and adds
      // nothing.
      if (value.Members().empty() && !prefix.empty()) add("");
      for (const auto& [name, member] : value.Members())
        Flatten(member, join(name), out);
      break;
    case JsonKind::Array:
      if (value.Items().empty() && !prefix.empty()) add("");
      for (std::size_t i = 0; i < value.Items().size(); ++i)
        Flatten(value.Items()[i], join(std::to_string(i)), out);
      break;
    case JsonKind::Bool:
      add(value.AsBool() ? "True" : "False");
      break;
    case JsonKind::Null:
      add("");
      break;
    default:
      add(value.Text());
  }
}

}  // namespace

bool CaseInsensitiveLess::operator()(const std::string& a, const std::string& b) const {
  return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    // toupper is undefined for negative values, which a plain char may hold for non-ASCII bytes.
    return std::toupper(static_cast<unsigned char>(x)) <
           std::toupper(static_cast<unsigned char>(y));
  });
}

void LayeredConfiguration::AddJsonFile(const std::filesystem::path& path) {
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec)) return;
  JsonParseOptions options;
  options.AllowComments = true;
  options.AllowTrailingCommas = true;
  const JsonValue root = ParseJson(ReadTextFile(path), options);
  if (!root.IsObject())
    throw std::runtime_error("The configuration file's root must be an object.");
  Values fileValues;
  Flatten(root, "", fileValues);
  for (auto& [key, value] : fileValues)
    values_[key] = std::move(value);
}

std::optional<std::string> LayeredConfiguration::Get(const std::string& key) const {
  auto it = values_.find(key);
  if (it == values_.end()) return std::nullopt;
  return it->second;
}

}  // namespace quenvira::detail
