#pragma once

// For bulk output (thousands of records in one text): names, numbers and strings go in through a
// raw cursor, each write making sure of its own room with one comparison, instead of
// std::string's work on every append. The bytes are the ones JsonWriter writes.

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace quenvira {

// Writes `utf8` as AppendJsonString does, at `out`, which has room for JsonStringRoom(utf8.size())
// bytes; returns the end.
char* WriteJsonString(char* out, std::string_view utf8);
// The most bytes WriteJsonString writes for `bytes` bytes of text: an escape is at most six bytes
// for each byte it stands for, plus the quotes.
constexpr std::size_t JsonStringRoom(std::size_t bytes) {
  return 6 * bytes + 2;
}

// Unchecked writes at a raw position inside room made sure of beforehand (JsonBulkWriter::Room);
// each returns the end of what it wrote.
template <std::size_t N>
char* PutRaw(char* at, const char (&text)[N]) {
  std::memcpy(at, text, N - 1);
  return at + N - 1;
}
inline char* PutRaw(char* at, std::string_view text) {
  std::memcpy(at, text.data(), text.size());
  return at + text.size();
}
constexpr std::size_t kIntRoom = 20;  // "-9223372036854775808"
inline char* PutInt(char* at, std::int64_t value) {
  return std::to_chars(at, at + kIntRoom, value).ptr;
}

class JsonBulkWriter {
 public:
  explicit JsonBulkWriter(std::size_t expected = 256) { out_.resize(expected); }
  // Goes on after the text already in `start`, in the same buffer.
  JsonBulkWriter(std::string&& start, std::size_t expected)
      : out_(std::move(start)), used_(out_.size()) {
    out_.resize(used_ + expected);
  }

  // Makes room for at least `bytes` more (each write also does, for itself).
  void Reserve(std::size_t bytes) {
    if (out_.size() - used_ < bytes) [[unlikely]]
      Grow(bytes);
  }
  // For a record written in one go: room for `bytes` more, handed out as the place to write them
  // with the Put functions and WriteJsonString; Commit takes the end written.
  char* Room(std::size_t bytes) {
    Reserve(bytes);
    return out_.data() + used_;
  }
  void Commit(const char* end) { used_ = static_cast<std::size_t>(end - out_.data()); }

  template <std::size_t N>
  void Raw(const char (&text)[N]) {
    Reserve(N - 1);
    std::memcpy(out_.data() + used_, text, N - 1);
    used_ += N - 1;
  }
  void Raw(std::string_view text) {
    Reserve(text.size());
    std::memcpy(out_.data() + used_, text.data(), text.size());
    used_ += text.size();
  }
  void Int(std::int64_t value) {
    Reserve(kIntRoom);
    char* at = out_.data() + used_;
    used_ = static_cast<std::size_t>(PutInt(at, value) - out_.data());
  }
  void String(std::string_view utf8) {
    Reserve(JsonStringRoom(utf8.size()));
    used_ = static_cast<std::size_t>(WriteJsonString(out_.data() + used_, utf8) - out_.data());
  }
  void Null() { Raw("null"); }

  std::string Take() {
    out_.resize(used_);
    return std::move(out_);
  }

 private:
  void Grow(std::size_t bytes);  // out of line: the common write is one comparison and a copy
  std::string out_;
  std::size_t used_ = 0;
};

}  // namespace quenvira
