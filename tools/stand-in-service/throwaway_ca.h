#pragma once

#include <string>

namespace quenvira::standin::detail {

// A certificate authority made up at start and a server certificate it signs for 127.0.0.1
// and localhost, all as PEM text. Nothing of it outlives the process except files its user writes.
struct ThrowawayCertificates {
  std::string CaCertificatePem;
  std::string ServerCertificatePem;
  std::string ServerKeyPem;
};

// Throws std::runtime_error when OpenSSL fails.
ThrowawayCertificates MakeThrowawayCertificates();

}  // namespace quenvira::standin::detail
