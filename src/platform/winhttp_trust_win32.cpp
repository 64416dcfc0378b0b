#include "platform/winhttp_trust_win32.h"

#include <fstream>
#include <iterator>

#include "transport/http_client.h"

namespace quenvira::detail {
namespace {

PCCERT_CONTEXT ReadPemCertificate(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  const std::string pem((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  DWORD size = 0;
  if (pem.empty() ||
      !CryptStringToBinaryA(pem.data(), static_cast<DWORD>(pem.size()), CRYPT_STRING_BASE64HEADER,
                            nullptr, &size, nullptr, nullptr))
    return nullptr;
  std::string der(size, '\0');
  if (!CryptStringToBinaryA(pem.data(), static_cast<DWORD>(pem.size()), CRYPT_STRING_BASE64HEADER,
                            reinterpret_cast<BYTE*>(der.data()), &size, nullptr, nullptr))
    return nullptr;
  return CertCreateCertificateContext(X509_ASN_ENCODING, reinterpret_cast<const BYTE*>(der.data()),
                                      size);
}

// The chain of `certificate` built by `engine`, checked as a server's for `serverName`.
bool ChainIsValid(HCERTCHAINENGINE engine, PCCERT_CONTEXT certificate,
                  const std::wstring& serverName) {
  CERT_CHAIN_PARA chainPara{};
  chainPara.cbSize = sizeof chainPara;
  PCCERT_CHAIN_CONTEXT chain = nullptr;
  if (!CertGetCertificateChain(engine, certificate, nullptr, certificate->hCertStore, &chainPara, 0,
                               nullptr, &chain))
    return false;
  SSL_EXTRA_CERT_CHAIN_POLICY_PARA ssl{};
  ssl.cbSize = sizeof ssl;
  ssl.dwAuthType = AUTHTYPE_SERVER;
  ssl.pwszServerName = const_cast<wchar_t*>(serverName.c_str());
  CERT_CHAIN_POLICY_PARA policyPara{};
  policyPara.cbSize = sizeof policyPara;
  policyPara.pvExtraPolicyPara = &ssl;
  CERT_CHAIN_POLICY_STATUS status{};
  status.cbSize = sizeof status;
  const bool valid =
      CertVerifyCertificateChainPolicy(CERT_CHAIN_POLICY_SSL, chain, &policyPara, &status) &&
      status.dwError == 0;
  CertFreeCertificateChain(chain);
  return valid;
}

}  // namespace

ExtraTrust::ExtraTrust(const std::string& caFile) {
  PCCERT_CONTEXT ca = ReadPemCertificate(caFile);
  if (!ca) throw HttpError("The CA certificate '" + caFile + "' could not be read.");
  store_ = CertOpenStore(CERT_STORE_PROV_MEMORY, 0, 0, 0, nullptr);
  const bool added =
      store_ && CertAddCertificateContextToStore(store_, ca, CERT_STORE_ADD_ALWAYS, nullptr);
  CertFreeCertificateContext(ca);
  CERT_CHAIN_ENGINE_CONFIG config{};
  config.cbSize = sizeof config;
  config.hExclusiveRoot = store_;
  if (!added || !CertCreateCertificateChainEngine(&config, &engine_)) {
    if (store_) CertCloseStore(store_, 0);
    throw HttpError("The CA certificate '" + caFile + "' could not be used.");
  }
}

ExtraTrust::~ExtraTrust() {
  CertFreeCertificateChainEngine(engine_);
  CertCloseStore(store_, 0);
}

bool ExtraTrust::Accepts(HINTERNET request, const std::wstring& serverName) const {
  PCCERT_CONTEXT certificate = nullptr;
  DWORD size = sizeof certificate;
  if (!WinHttpQueryOption(request, WINHTTP_OPTION_SERVER_CERT_CONTEXT, &certificate, &size) ||
      !certificate)
    return false;
  const bool accepted = ChainIsValid(engine_, certificate, serverName) ||
                        ChainIsValid(HCCE_CURRENT_USER, certificate, serverName);
  CertFreeCertificateContext(certificate);
  return accepted;
}

}  // namespace quenvira::detail
