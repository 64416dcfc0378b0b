#pragma once

#include <windows.h>
// After windows.h, which they need.
#include <wincrypt.h>
#include <winhttp.h>

#include <string>

namespace quenvira::detail {

// One CA that a test-built client trusts besides the system's store. WinHTTP is told to let an
// unknown root pass, and the server's chain is checked here instead, before the request is sent:
// it must lead to this CA or to a root of the system's store, for the server's name.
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
