#pragma once

// What the outbox tests read back: the ids a host process saw acknowledged, and the ids the
// stand-in service received.

#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "stand_in_service.h"

namespace quenvira::test {

// The ids of the enqueue calls a host process saw answered "ok":true.
inline std::vector<std::string> AcknowledgedIds(const std::string& output) {
  std::vector<std::string> ids;
  std::istringstream lines(output);
  std::string line;
  while (std::getline(lines, line)) {
    if (lines.eof() && !output.ends_with('\n')) break;  // cut short by the kill
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!line.starts_with("ok ")) continue;
    std::istringstream words(line.substr(3));
    for (std::string id; words >> id;)
      ids.push_back(id);
  }
  return ids;
}

// Every event id in the usage requests the service received (re-sent ones each time).
inline std::vector<std::string> SentEventIds(const standin::StandInService& service) {
  std::vector<std::string> ids;
  static const std::regex id(R"re("eventId":"([^"]*)")re");
  for (const auto& request : service.RequestsTo("/api/usage/v1/app/events"))
    for (std::sregex_iterator it(request.Body.begin(), request.Body.end(), id), end; it != end;
         ++it)
      ids.push_back((*it)[1]);
  return ids;
}

}  // namespace quenvira::test
