/*
 * Checks a batch's JSON body against the byte and event counts its name gives. The size is
 * compared first, so a body of the wrong length is never scanned. CountBodyEvents then walks the
 * bytes once, following only strings and nesting depth and building no values, so it does not
 * validate the JSON.
 */
#include "outbox/batch_content.h"

namespace quenvira::detail {
namespace {

bool IsSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

}  // namespace

std::optional<std::int64_t> CountBodyEvents(std::string_view body) {
  int depth = 0;
  bool inString = false, escaped = false;
  std::size_t stringStart = 0;
  std::string_view lastString;  // the latest string that ended at depth 1: a key, when ':' follows
  std::string_view key;         // the key whose value comes next at depth 1
  bool inEvents = false, inItem = false;
  std::int64_t items = 0;
  std::optional<std::int64_t> found;
  for (std::size_t i = 0; i < body.size(); ++i) {
    const char c = body[i];
    if (inString) {
      if (escaped) {
        escaped = false;
      } else if (c == '\\') {
        escaped = true;
      } else if (c == '"') {
        inString = false;
        if (depth == 1) lastString = body.substr(stringStart, i - stringStart);
      }
      continue;
    }
    if (IsSpace(c)) continue;
    // An element counts at its first byte, before the switch lets an opening brace raise the
    // depth; inItem then holds until the next comma at depth 2. So [{"a":1},7] gives 2 and []
    // gives 0.
    if (inEvents && depth == 2 && c != ',' && c != ']' && !inItem) {
      inItem = true;
      ++items;
    }
    switch (c) {
      case '"':
        inString = true;
        stringStart = i + 1;
        break;
      case ':':
        if (depth == 1) key = lastString;
        break;
      case ',':
        if (depth == 1) key = {};
        if (inEvents && depth == 2) inItem = false;
        break;
      case '{':
      case '[':
        // A later "events" array starts again from zero, and its count replaces the earlier one.
        if (depth == 1 && c == '[' && key == "events") {
          inEvents = true;
          inItem = false;
          items = 0;
        }
        if (++depth > 64) return std::nullopt;
        break;
      case '}':
      case ']':
        if (--depth < 0) return std::nullopt;
        if (inEvents && depth == 1) {
          inEvents = false;
          found = items;
        }
        break;
      default:
        break;
    }
  }
  // A body cut off inside a string or container gives no count, even when its events array had
  // closed.
  if (depth != 0 || inString) return std::nullopt;
  return found;
}

std::string CheckBatchContent(std::string_view body, std::int64_t events, std::int64_t bytes) {
  if (static_cast<std::int64_t>(body.size()) != bytes)
    return "it holds " + std::to_string(body.size()) + " bytes where its name says " +
           std::to_string(bytes);
  const auto counted = CountBodyEvents(body);
  if (!counted) return "it holds no list of events";
  if (*counted != events)
    return "it holds " + std::to_string(*counted) + " events where its name says " +
           std::to_string(events);
  // Empty means both counts match.
  return {};
}

}  // namespace quenvira::detail
