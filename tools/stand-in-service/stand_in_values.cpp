// The value types of stand_in_service.h, apart from the service, so that a client of a stand-in
// running in another process (tests under Wine) shares them.

#include <algorithm>
#include <cctype>

#include "stand_in_service.h"

namespace quenvira::standin {
namespace {

bool EqualsIgnoreCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}

}  // namespace

ScriptedAnswer ScriptedAnswer::Reply(int status, std::string body) {
  ScriptedAnswer answer;
  answer.Status = status;
  answer.Body = std::move(body);
  return answer;
}

ScriptedAnswer ScriptedAnswer::Redirect(int status, std::string location) {
  ScriptedAnswer answer = Reply(status);
  answer.Headers.emplace_back("Location", std::move(location));
  return answer;
}

ScriptedAnswer ScriptedAnswer::Large(std::uint64_t bytes) {
  ScriptedAnswer answer = Reply(200);
  answer.BodyBytes = bytes;
  return answer;
}

ScriptedAnswer ScriptedAnswer::Endless(std::chrono::milliseconds pause) {
  ScriptedAnswer answer = Reply(200);
  answer.EndlessBody = true;
  answer.ChunkPause = pause;
  return answer;
}

ScriptedAnswer ScriptedAnswer::Delayed(std::chrono::milliseconds delay) {
  ScriptedAnswer answer;
  answer.Delay = delay;
  return answer;
}

ScriptedAnswer ScriptedAnswer::DropAfterCommit() {
  ScriptedAnswer answer;
  answer.DropConnection = true;
  return answer;
}

ScriptedAnswer ScriptedAnswer::CutAfterCommit() {
  ScriptedAnswer answer;
  answer.CutMidBody = true;
  return answer;
}

std::optional<std::string> ReceivedRequest::Header(std::string_view name) const {
  for (const auto& [key, value] : Headers)
    if (EqualsIgnoreCase(key, name)) return value;
  return std::nullopt;
}

}  // namespace quenvira::standin
