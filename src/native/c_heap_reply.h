#pragma once

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <new>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>

namespace quenvira::detail {

// A reply already in the memory the C caller gets: malloc'd, NUL-terminated, released by the
// export that returns it and freed by the caller with qv_free. An operation that writes its reply
// straight here (MallocJsonBulkWriter, then Adopt) spares the export the copy a std::string reply
// costs; any other text is copied in once.
class CHeapReply {
 public:
  CHeapReply() = default;
  // A copy of `text` (the usual reply, and every error reply).
  CHeapReply(std::string_view text)  // NOLINT: every reply text converts
      : data_(static_cast<char*>(std::malloc(text.size() + 1))), size_(text.size()) {
    if (!data_) throw std::bad_alloc();
    std::memcpy(data_, text.data(), text.size());
    data_[size_] = '\0';
  }
  CHeapReply(const std::string& text) : CHeapReply(std::string_view(text)) {}  // NOLINT
  // Takes over `data`, malloc'd and NUL-terminated after its `size` bytes.
  static CHeapReply Adopt(char* data, std::size_t size) {
    CHeapReply reply;
    reply.data_ = data;
    reply.size_ = size;
    return reply;
  }
  CHeapReply(CHeapReply&& other) noexcept
      : data_(std::exchange(other.data_, nullptr)), size_(std::exchange(other.size_, 0)) {}
  CHeapReply& operator=(CHeapReply&& other) noexcept {
    if (this != &other) {
      std::free(data_);
      data_ = std::exchange(other.data_, nullptr);
      size_ = std::exchange(other.size_, 0);
    }
    return *this;
  }
  ~CHeapReply() { std::free(data_); }

  bool Empty() const { return !data_; }
  std::string_view View() const { return data_ ? std::string_view(data_, size_) : ""; }
  // The memory for the caller, who frees it from here on.
  char* Release() {
    size_ = 0;
    return std::exchange(data_, nullptr);
  }

  friend bool operator==(const CHeapReply& reply, std::string_view text) {
    return reply.View() == text;
  }
  friend std::ostream& operator<<(std::ostream& out, const CHeapReply& reply) {
    return out << reply.View();
  }

 private:
  char* data_ = nullptr;
  std::size_t size_ = 0;
};

}  // namespace quenvira::detail
