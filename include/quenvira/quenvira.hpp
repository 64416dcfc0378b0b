/* clang-format off: the example below keeps its own lines. */
/*
 * quenvira.hpp - a C++ face of the Quenvira C interface, header-only (C++17 or later).
 *
 * quenvira::Client owns one client handle and disposes of it in its destructor; it can be moved,
 * not copied. Each member function makes one call of the C interface and returns its reply as a
 * quenvira::Reply: whether it succeeded, the error code and message of a failure, and the reply's
 * whole JSON text; for a debit and a balance, Reply::success (and `if (reply)`) also needs the
 * result's own "success". Every reply of the C interface is copied and freed with qv_free at
 * once, exactly once. A reply the library could not even build (out of memory) becomes
 * std::bad_alloc.
 *
 *   quenvira::Reply created;
 *   quenvira::Client client =
 *       quenvira::Client::Create(R"({"licenseKey":"CUST-1234-5678"})", &created);
 *   if (!client) {
 *     std::cerr << created.code << ": " << created.message << "\n";
 *     return 1;
 *   }
 *   quenvira::Reply debit = client.MeterConsume(R"({"feature":"export","operationId":"op-1"})");
 *   std::cout << debit.text << "\n";  // {"ok":true,"result":{"success":true,...}}
 *
 * Threads, blocking and the life-cycle rules are those of quenvira.h: one Client may be used from
 * several threads at once, but it must not be moved, assigned or destroyed while a call on it runs.
 */
/* clang-format on */
#ifndef QUENVIRA_QUENVIRA_HPP
#define QUENVIRA_QUENVIRA_HPP

#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <string>
#include <utility>

#include "quenvira.h"

namespace quenvira {

// One reply of the C interface.
struct Reply {
  bool ok = false;  // the reply's "ok": the call ran (a debit that was refused is still ok)
  // ok, and for MeterConsume and MeterBalance the result's own "success" as well: whether the
  // debit was applied, whether the balance could be read. For every other call equal to ok.
  bool success = false;
  // The error code of a failure ("InvalidHandle", ...), or for a debit or balance whose own
  // success is false its "errorCode" ("InsufficientBalance", ...); empty on success.
  std::string code;
  std::string message;  // the message that goes with code, UTF-8; empty on success
  std::string detail;   // with code "NetworkError": the cause the transport saw; else empty
  std::string text;     // the whole reply, compact ASCII JSON

  // success: `if (client.MeterConsume(request))` holds only when the debit was applied.
  explicit operator bool() const noexcept { return success; }
};

namespace detail {

struct ReplyFree {
  void operator()(char* reply) const noexcept { qv_free(reply); }
};

inline void AppendUtf8(std::string& out, std::uint32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// Four hex digits at `at`, or -1.
inline long Hex4(const std::string& text, std::size_t at) {
  if (at + 4 > text.size()) return -1;
  long value = 0;
  for (std::size_t i = at; i < at + 4; ++i) {
    const char c = text[i];
    int digit = c >= '0' && c <= '9'   ? c - '0'
                : c >= 'A' && c <= 'F' ? c - 'A' + 10
                : c >= 'a' && c <= 'f' ? c - 'a' + 10
                                       : -1;
    if (digit < 0) return -1;
    value = value * 16 + digit;
  }
  return value;
}

// Reads the JSON string whose opening quote is at `at`, unescaped to UTF-8 (a lone surrogate
// becomes U+FFFD). Gives false for anything else.
inline bool ReadString(const std::string& text, std::size_t& at, std::string& out) {
  if (at >= text.size() || text[at] != '"') return false;
  for (std::size_t i = at + 1; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '"') {
      at = i + 1;
      return true;
    }
    if (c != '\\') {
      out += c;
      continue;
    }
    if (++i >= text.size()) return false;
    switch (text[i]) {
      case 'n':
        out += '\n';
        break;
      case 'r':
        out += '\r';
        break;
      case 't':
        out += '\t';
        break;
      case 'b':
        out += '\b';
        break;
      case 'f':
        out += '\f';
        break;
      case 'u': {
        long unit = Hex4(text, i + 1);
        if (unit < 0) return false;
        i += 4;
        std::uint32_t cp = static_cast<std::uint32_t>(unit);
        if (cp >= 0xD800 && cp <= 0xDBFF && i + 2 < text.size() && text[i + 1] == '\\' &&
            text[i + 2] == 'u') {
          const long low = Hex4(text, i + 3);
          if (low >= 0xDC00 && low <= 0xDFFF) {
            cp = 0x10000 + ((cp - 0xD800) << 10) + (static_cast<std::uint32_t>(low) - 0xDC00);
            i += 6;
          }
        }
        if (cp >= 0xD800 && cp <= 0xDFFF) cp = 0xFFFD;
        AppendUtf8(out, cp);
        break;
      }
      default:
        out += text[i];  // \" \\ \/
    }
  }
  return false;
}

// Reads the value of `"name":"..."` where `at` points at its opening quote of the name.
inline bool ReadMember(const std::string& text, std::size_t& at, const char* name,
                       std::string& value) {
  const std::string key = std::string("\"") + name + "\":";
  if (at > text.size() || text.compare(at, key.size(), key) != 0) return false;
  at += key.size();
  return ReadString(text, at, value);
}

// Copies the reply, frees it and reads its envelope.
inline Reply Take(char* raw) {
  std::unique_ptr<char, ReplyFree> owned(raw);
  if (!owned) throw std::bad_alloc();
  Reply reply;
  reply.text = owned.get();
  owned.reset();
  const std::string& text = reply.text;
  reply.ok = text.compare(0, 10, "{\"ok\":true") == 0;
  reply.success = reply.ok;
  // A failure is always {"ok":false,"error":{"code":"...","message":"..."}}, a network error
  // with ,"detail":"..." after the message.
  static constexpr char kError[] = "{\"ok\":false,\"error\":{";
  if (!reply.ok && text.compare(0, sizeof kError - 1, kError) == 0) {
    std::size_t at = sizeof kError - 1;
    std::string code, message;
    if (ReadMember(text, at, "code", code) && at < text.size() && text[at++] == ',' &&
        ReadMember(text, at, "message", message)) {
      reply.code = std::move(code);
      reply.message = std::move(message);
      std::string detail;
      if (at < text.size() && text[at] == ',' && ReadMember(text, ++at, "detail", detail))
        reply.detail = std::move(detail);
    }
  }
  return reply;
}

// A string or null at `at`; null leaves `value` empty.
inline bool ReadStringOrNull(const std::string& text, std::size_t& at, std::string& value) {
  if (text.compare(at, 4, "null") == 0) {
    at += 4;
    return true;
  }
  return ReadString(text, at, value);
}

// Take, then the own "success" of the result object `member` of a debit or balance:
// {"ok":true,"<member>":{"success":false,"errorCode":"...","message":"...",...}.
inline Reply TakeResult(char* raw, const char* member) {
  Reply reply = Take(raw);
  if (!reply.ok) return reply;
  const std::string head = std::string("{\"ok\":true,\"") + member + "\":{\"success\":";
  const std::string& text = reply.text;
  if (text.compare(0, head.size(), head) != 0) {
    reply.success = false;
    reply.code = "InvalidResponse";
    reply.message = "The reply has no result.";
    return reply;
  }
  std::size_t at = head.size();
  if (text.compare(at, 4, "true") == 0) return reply;
  reply.success = false;
  at += 5;  // false
  std::string code, message;
  if (at < text.size() && text[at++] == ',' && text.compare(at, 12, "\"errorCode\":") == 0) {
    at += 12;
    if (ReadStringOrNull(text, at, code) && at < text.size() && text[at++] == ',' &&
        text.compare(at, 10, "\"message\":") == 0) {
      at += 10;
      ReadStringOrNull(text, at, message);
    }
  }
  // A network error's detail is the result's last member.
  if (code == "NetworkError") {
    const std::size_t found = text.rfind(",\"detail\":\"");
    std::string detail;
    std::size_t from = found + 10;
    if (found != std::string::npos && ReadString(text, from, detail))
      reply.detail = std::move(detail);
  }
  reply.code = std::move(code);
  reply.message = std::move(message);
  return reply;
}

}  // namespace detail

// qv_version: {"ok":true,"version":"0.1.0"}.
inline Reply Version() {
  return detail::Take(qv_version());
}

class Client {
 public:
  // Holds no client; its calls are answered "InvalidHandle" (handle 0).
  Client() noexcept = default;
  // Takes over a handle from qv_client_create; the Client disposes of it.
  explicit Client(qv_handle handle) noexcept : handle_(handle) {}

  // qv_client_create with JSON options (empty: defaults). Holds no client when creation failed;
  // `reply`, when given, receives the reply either way.
  static Client Create(const std::string& options = std::string(), Reply* reply = nullptr) {
    Reply created = detail::Take(qv_client_create(options.c_str()));
    qv_handle handle = 0;
    static constexpr char kHandle[] = "\"handle\":";
    const std::size_t at = created.text.find(kHandle);
    if (created.ok && at != std::string::npos) {
      for (std::size_t i = at + sizeof kHandle - 1;
           i < created.text.size() && created.text[i] >= '0' && created.text[i] <= '9'; ++i)
        handle = handle * 10 + (created.text[i] - '0');
    }
    Client client(handle);
    if (reply) *reply = std::move(created);
    return client;
  }

  ~Client() {
    if (handle_ > 0) qv_free(qv_client_dispose(handle_));
  }

  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;
  Client(Client&& other) noexcept : handle_(std::exchange(other.handle_, 0)) {}
  Client& operator=(Client&& other) noexcept {
    if (this != &other) {
      if (handle_ > 0) qv_free(qv_client_dispose(handle_));
      handle_ = std::exchange(other.handle_, 0);
    }
    return *this;
  }

  qv_handle handle() const noexcept { return handle_; }
  explicit operator bool() const noexcept { return handle_ > 0; }

  // Gives up the handle without disposing of it.
  qv_handle release() noexcept { return std::exchange(handle_, 0); }

  // qv_client_report_usage: an array of events, or {"events":[...]}.
  Reply ReportUsage(const std::string& events) const {
    return detail::Take(qv_client_report_usage(handle_, events.c_str()));
  }
  // qv_client_usage: {"from":"<date>","to":"<date>"}, either optional.
  Reply Usage(const std::string& query = std::string()) const {
    return detail::Take(qv_client_usage(handle_, query.c_str()));
  }
  // qv_client_meter_consume: {"feature":"...","operationId":"...","quantity":1}. success tells
  // whether the debit was applied; when not, code and message are the result's own.
  Reply MeterConsume(const std::string& request) const {
    return detail::TakeResult(qv_client_meter_consume(handle_, request.c_str()), "result");
  }
  // qv_client_meter_balance. success tells whether the balance could be read.
  Reply MeterBalance() const {
    return detail::TakeResult(qv_client_meter_balance(handle_), "balance");
  }
  // qv_client_enqueue_usage: events as for ReportUsage, queued in the durable outbox.
  Reply EnqueueUsage(const std::string& events) const {
    return detail::Take(qv_client_enqueue_usage(handle_, events.c_str()));
  }
  // qv_client_outbox_status.
  Reply OutboxStatus() const { return detail::Take(qv_client_outbox_status(handle_)); }
  // qv_client_flush: {"timeoutSeconds":10}, or empty for the default.
  Reply Flush(const std::string& options = std::string()) const {
    return detail::Take(qv_client_flush(handle_, options.c_str()));
  }
  // qv_client_dispose now, with its reply; afterwards the Client holds no client.
  Reply Dispose() { return detail::Take(qv_client_dispose(std::exchange(handle_, 0))); }

 private:
  qv_handle handle_ = 0;
};

}  // namespace quenvira

#endif /* QUENVIRA_QUENVIRA_HPP */
