#pragma once

// For bulk output (thousands of records in one text): names, numbers and strings go in through a
// raw cursor, each write making sure of its own room with one comparison, instead of
// std::string's work on every append. The bytes are the ones JsonWriter writes.

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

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

// Where a bulk writer's bytes live. Each gives Data(), Size() and Grow(n) (at least n bytes, the
// first `used` kept).
//
// A std::string, which is what a request body is handed on as. C++20 gives no way to grow one
// without writing the new room, so its growth fills it with zeros: it is sized once for the usual
// text and rarely grows.
class StringBytes {
 public:
  char* Data() { return out_.data(); }
  std::size_t Size() const { return out_.size(); }
  void Grow(std::size_t bytes, std::size_t) { out_.resize(bytes); }
  std::string Take(std::size_t used) {
    out_.resize(used);
    return std::move(out_);
  }
  std::string out_;
};

// malloc'd memory grown by realloc, the new room left unwritten: a text handed to a C caller as it
// lies, to be released with free (the library's qv_free).
class MallocBytes {
 public:
  MallocBytes() = default;
  MallocBytes(MallocBytes&& other) noexcept
      : data_(std::exchange(other.data_, nullptr)), size_(std::exchange(other.size_, 0)) {}
  MallocBytes& operator=(MallocBytes&&) = delete;
  ~MallocBytes() { std::free(data_); }

  char* Data() { return data_; }
  std::size_t Size() const { return size_; }
  void Grow(std::size_t bytes, std::size_t) {
    char* const grown = static_cast<char*>(std::realloc(data_, bytes));
    if (!grown) throw std::bad_alloc();
    data_ = grown;
    size_ = bytes;
  }
  // The first `used` bytes with a NUL after them; the caller owns the block from here on.
  char* Release(std::size_t used) {
    if (size_ < used + 1) Grow(used + 1, used);
    data_[used] = '\0';
    size_ = 0;
    return std::exchange(data_, nullptr);
  }

 private:
  char* data_ = nullptr;
  std::size_t size_ = 0;
};

template <class Bytes>
class BasicJsonBulkWriter {
 public:
  explicit BasicJsonBulkWriter(std::size_t expected = 256) { out_.Grow(expected, 0); }
  // Goes on after the text already in `start`, in the same buffer.
  BasicJsonBulkWriter(std::string&& start,
                      std::size_t expected) requires std::is_same_v<Bytes, StringBytes>
      : used_(start.size()) {
    out_.out_ = std::move(start);
    out_.Grow(used_ + expected, used_);
  }

  // Makes room for at least `bytes` more (each write also does, for itself).
  void Reserve(std::size_t bytes) {
    if (out_.Size() - used_ < bytes) [[unlikely]]
      Grow(bytes);
  }
  // Makes room for exactly `bytes` more when there is less: for a text sized up front, where
  // growth by half again would overshoot.
  void ReserveExactly(std::size_t bytes) {
    if (out_.Size() - used_ < bytes) out_.Grow(used_ + bytes, used_);
  }
  // The room left before the next growth.
  std::size_t Spare() const { return out_.Size() - used_; }
  // For a record written in one go: room for `bytes` more, handed out as the place to write them
  // with the Put functions and WriteJsonString; Commit takes the end written.
  char* Room(std::size_t bytes) {
    Reserve(bytes);
    return out_.Data() + used_;
  }
  void Commit(const char* end) { used_ = static_cast<std::size_t>(end - out_.Data()); }
  // The text so far, for a writer that goes back over it.
  char* Data() { return out_.Data(); }
  std::size_t Used() const { return used_; }

  template <std::size_t N>
  void Raw(const char (&text)[N]) {
    Reserve(N - 1);
    std::memcpy(out_.Data() + used_, text, N - 1);
    used_ += N - 1;
  }
  void Raw(std::string_view text) {
    Reserve(text.size());
    std::memcpy(out_.Data() + used_, text.data(), text.size());
    used_ += text.size();
  }
  void Int(std::int64_t value) {
    Reserve(kIntRoom);
    char* at = out_.Data() + used_;
    used_ = static_cast<std::size_t>(PutInt(at, value) - out_.Data());
  }
  void String(std::string_view utf8) {
    Reserve(JsonStringRoom(utf8.size()));
    used_ = static_cast<std::size_t>(WriteJsonString(out_.Data() + used_, utf8) - out_.Data());
  }
  void Null() { Raw("null"); }

  std::string Take() requires std::is_same_v<Bytes, StringBytes> { return out_.Take(used_); }
  // The text NUL-terminated in malloc'd memory, which the caller frees.
  char* Release() requires std::is_same_v<Bytes, MallocBytes> { return out_.Release(used_); }

 private:
  // Out of the common path: the usual write is one comparison and a copy. Growth by half again
  // keeps a text that outgrows its estimate from reaching twice its size.
  [[gnu::noinline]] void Grow(std::size_t bytes) {
    out_.Grow(std::max(out_.Size() + out_.Size() / 2, used_ + bytes), used_);
  }
  Bytes out_;
  std::size_t used_ = 0;
};

using JsonBulkWriter = BasicJsonBulkWriter<StringBytes>;
// Straight into the memory a C caller gets.
using MallocJsonBulkWriter = BasicJsonBulkWriter<MallocBytes>;

}  // namespace quenvira
