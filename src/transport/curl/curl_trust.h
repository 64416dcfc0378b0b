#pragma once

#include <memory>
#include <mutex>
#include <string>

namespace quenvira::detail {

// The PEM bundle a transfer trusts when its client names a CA file: curl's own bundle (the
// system's store) followed by the client's certificates, so they are trusted besides the
// system's rather than instead of it. The last bundle is kept: a process names one CA file or few.
class CurlTrust {
 public:
  std::shared_ptr<const std::string> BundleWith(const std::string& extraPem);

 private:
  std::mutex lock_;
  std::string systemPem_;
  bool systemRead_ = false;
  std::string lastExtra_;
  std::shared_ptr<const std::string> lastBundle_;
};

}  // namespace quenvira::detail
