#pragma once

// For bulk output (thousands of records in one text): names, numbers and strings go in through a
// raw cursor, each write making sure of its own room with one comparison, instead of
// std::string's work on every append. The bytes are the ones JsonWriter writes.

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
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

// Where a bulk writer's bytes go: each hands out Room for a record and takes its end in Commit.
//
// Into a std::string, which is what a request body is handed on as. C++20 gives no way to write
// into a string's spare capacity, and growing it by resize would fill the new room with zeros
// first; so a record is written into room of the writer's own and appended (capacity reserved up
// front, nothing filled).
class StringBytes {
 public:
  StringBytes() = default;
  explicit StringBytes(std::string&& start) : out_(std::move(start)) {}
  StringBytes(const StringBytes&) = delete;  // Room points into the object itself
  StringBytes& operator=(const StringBytes&) = delete;

  void Reserve(std::size_t bytes) { out_.reserve(out_.size() + bytes); }
  char* Room(std::size_t bytes) {
    if (bytes <= sizeof small_) [[likely]]
      return room_ = small_;
    if (largeSize_ < bytes) {
      large_.reset(new char[bytes]);  // left unfilled
      largeSize_ = bytes;
    }
    return room_ = large_.get();
  }
  void Commit(const char* end) { out_.append(room_, static_cast<std::size_t>(end - room_)); }
  std::string Take() { return std::move(out_); }

 private:
  std::string out_;
  char small_[1024];  // every record of a body or a reply's verdict but very long texts
  std::unique_ptr<char[]> large_;
  std::size_t largeSize_ = 0;
  char* room_ = small_;
};

// Into malloc'd memory grown by realloc, the new room left unwritten: a text handed to a C caller
// as it lies, to be released with free (the library's qv_free).
class MallocBytes {
 public:
  MallocBytes() = default;
  MallocBytes(MallocBytes&& other) noexcept
      : data_(std::exchange(other.data_, nullptr)),
        size_(std::exchange(other.size_, 0)),
        used_(std::exchange(other.used_, 0)) {}
  MallocBytes& operator=(MallocBytes&&) = delete;
  ~MallocBytes() { std::free(data_); }

  // Growth by half again: a text that outgrows its estimate does not reach twice its size.
  void Reserve(std::size_t bytes) {
    if (size_ - used_ < bytes) [[unlikely]]
      GrowTo(std::max(size_ + size_ / 2, used_ + bytes));
  }
  // Exactly `bytes` more when there is less room: for a text sized up front.
  void ReserveExactly(std::size_t bytes) {
    if (size_ - used_ < bytes) GrowTo(used_ + bytes);
  }
  char* Room(std::size_t bytes) {
    Reserve(bytes);
    return data_ + used_;
  }
  void Commit(const char* end) { used_ = static_cast<std::size_t>(end - data_); }

  char* Data() { return data_; }
  std::size_t Used() const { return used_; }
  std::size_t Spare() const { return size_ - used_; }
  // The text with a NUL after it; the caller owns the block from here on.
  char* Release() {
    ReserveExactly(1);
    data_[used_] = '\0';
    size_ = used_ = 0;
    return std::exchange(data_, nullptr);
  }

 private:
  [[gnu::noinline]] void GrowTo(std::size_t bytes) {
    char* const grown = static_cast<char*>(std::realloc(data_, bytes));
    if (!grown) throw std::bad_alloc();
    data_ = grown;
    size_ = bytes;
  }
  char* data_ = nullptr;
  std::size_t size_ = 0;
  std::size_t used_ = 0;
};

// Each write makes sure of its own room; a record written in one go takes Room for all of it, is
// written with the Put functions and WriteJsonString, and ends with Commit.
template <class Bytes>
class BasicJsonBulkWriter {
 public:
  explicit BasicJsonBulkWriter(std::size_t expected = 256) { out_.Reserve(expected); }
  // Goes on after the text already in `start`, in the same buffer.
  BasicJsonBulkWriter(std::string&& start,
                      std::size_t expected) requires std::is_same_v<Bytes, StringBytes>
      : out_(std::move(start)) {
    out_.Reserve(expected);
  }

  // Makes room for at least `bytes` more.
  void Reserve(std::size_t bytes) { out_.Reserve(bytes); }
  char* Room(std::size_t bytes) { return out_.Room(bytes); }
  void Commit(const char* end) { out_.Commit(end); }

  template <std::size_t N>
  void Raw(const char (&text)[N]) {
    Commit(PutRaw(Room(N - 1), text));
  }
  void Raw(std::string_view text) { Commit(PutRaw(Room(text.size()), text)); }
  void Int(std::int64_t value) { Commit(PutInt(Room(kIntRoom), value)); }
  void String(std::string_view utf8) {
    Commit(WriteJsonString(Room(JsonStringRoom(utf8.size())), utf8));
  }
  void Null() { Raw("null"); }

  std::string Take() requires std::is_same_v<Bytes, StringBytes> { return out_.Take(); }
  // The bytes themselves, for a writer that goes back over its text (malloc'd memory only).
  Bytes& Buffer() requires std::is_same_v<Bytes, MallocBytes> { return out_; }

 private:
  Bytes out_;
};

using JsonBulkWriter = BasicJsonBulkWriter<StringBytes>;
// Straight into the memory a C caller gets.
using MallocJsonBulkWriter = BasicJsonBulkWriter<MallocBytes>;

}  // namespace quenvira
