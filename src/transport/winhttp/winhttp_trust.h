#pragma once

#include <windows.h>
// After windows.h, which they need.
#include <wincrypt.h>
#include <winhttp.h>

#include <string>

namespace quenvira::detail {

// One CA that a test-built client trusts besides the system's store. WinHTTP is told to let an
// unknown root pass, and the server's chain is checked here instead, in the SENDING_REQUEST
// callback: it must lead to this CA or to a root of the system's store, for the server's name.
// For tests only, and nothing outside the tests can set it: closing the request in that callback
// does not stop every WinHTTP (Wine's sends the whole request first), so a refused chain may still
// have seen the request. The clients' "caFile" option therefore never comes here; it is refused on
// Windows.
class ExtraTrust {
 public:
  explicit ExtraTrust(const std::string& caFile);  // PEM; throws HttpError
  ~ExtraTrust();
  ExtraTrust(const ExtraTrust&) = delete;
  ExtraTrust& operator=(const ExtraTrust&) = delete;

  bool Accepts(HINTERNET request, const std::wstring& serverName) const;

 private:
  PCCERT_CONTEXT ca_ = nullptr;
  HCERTSTORE store_ = nullptr;  // holds the CA
};

}  // namespace quenvira::detail
