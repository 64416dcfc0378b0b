#include "transport/network_detail.h"

#include <exception>
#include <vector>

#include "core/utf8.h"
#include "transport/api_key_holder.h"
#include "transport/http_client.h"
#include "transport/sdk_http_helper.h"

namespace quenvira::detail {
namespace {

void ReplaceAll(std::string& text, std::string_view what, std::string_view with) {
  if (what.empty()) return;
  for (std::size_t at = text.find(what); at != std::string::npos;
       at = text.find(what, at + with.size()))
    text.replace(at, what.size(), with);
}

bool EndsAuthority(char c) {
  return c == '/' || c == '?' || c == '#' || c == ' ' || c == '\t' || c == '"' || c == '\'' ||
         c == '\r' || c == '\n' || c == '>' || c == ')';
}

}  // namespace

std::string MaskUserInfo(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t from = 0;
  for (std::size_t scheme = text.find("://"); scheme != std::string_view::npos;
       scheme = text.find("://", from)) {
    const std::size_t start = scheme + 3;
    std::size_t end = start;
    while (end < text.size() && !EndsAuthority(text[end]))
      ++end;
    // The last '@' of the authority ends the user-info (a password may hold an '@' itself).
    const std::size_t at = text.substr(start, end - start).rfind('@');
    out.append(text.substr(from, start - from));
    if (at != std::string_view::npos) {
      out.append("***");
      out.append(text.substr(start + at, end - start - at));
    } else {
      out.append(text.substr(start, end - start));
    }
    from = end;
  }
  out.append(text.substr(from));
  return out;
}

std::string DetailLine(std::string_view text, std::initializer_list<std::string_view> keys) {
  std::string line = MaskUserInfo(DecodeUtf8Lossy(text));
  // A key of a few characters would mask every such letter of the line instead: those go as
  // they are, like MaskKey's "****" says nothing of them either.
  for (const std::string_view key : keys)
    if (const std::string trimmed = Trim(key); trimmed.size() >= 4)
      ReplaceAll(line, trimmed, SdkHttpHelper::MaskKey(trimmed));
  for (char& c : line)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = ' ';
  if (line.size() > kMaxDetailBytes) {
    std::size_t cut = kMaxDetailBytes;
    while (cut > 0 && (static_cast<unsigned char>(line[cut]) & 0xC0) == 0x80)
      --cut;
    line.resize(cut);
  }
  return line;
}

std::string CurrentFailureDetail(std::initializer_list<std::string_view> keys) {
  std::string text;
  try {
    throw;
  } catch (const HttpError& failure) {
    text = failure.Cause().empty() ? failure.what() : failure.Cause();
  } catch (const std::exception& failure) {
    text = failure.what();
  } catch (...) {
    text = "unknown failure";
  }
  std::string apiKey;
  try {
    apiKey = ApiKeyHolder::Get().value_or("");
  } catch (...) {
  }
  std::vector<std::string_view> all(keys);
  all.push_back(apiKey);
  std::string line = text;
  for (const std::string_view key : all)
    line = DetailLine(line, {key});
  return DetailLine(line);
}

}  // namespace quenvira::detail
