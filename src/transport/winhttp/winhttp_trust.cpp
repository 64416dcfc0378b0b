#include "transport/winhttp/winhttp_trust.h"

#include <cstring>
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

// The same certificate, byte for byte (names and serial numbers of throwaway CAs can repeat).
bool SameCertificate(PCCERT_CONTEXT a, PCCERT_CONTEXT b) {
  return a->cbCertEncoded == b->cbCertEncoded &&
         std::memcmp(a->pbCertEncoded, b->pbCertEncoded, a->cbCertEncoded) == 0;
}

// Checks the chain as a server's for `serverName`; `checks` may waive an unknown root.
bool PolicyAccepts(PCCERT_CHAIN_CONTEXT chain, const std::wstring& serverName, DWORD checks) {
  SSL_EXTRA_CERT_CHAIN_POLICY_PARA ssl{};
  ssl.cbSize = sizeof ssl;
  ssl.dwAuthType = AUTHTYPE_SERVER;
  ssl.fdwChecks = checks;
  ssl.pwszServerName = const_cast<wchar_t*>(serverName.c_str());
  CERT_CHAIN_POLICY_PARA policyPara{};
  policyPara.cbSize = sizeof policyPara;
  policyPara.pvExtraPolicyPara = &ssl;
  CERT_CHAIN_POLICY_STATUS status{};
  status.cbSize = sizeof status;
  return CertVerifyCertificateChainPolicy(CERT_CHAIN_POLICY_SSL, chain, &policyPara, &status) &&
         status.dwError == 0;
}

}  // namespace

ExtraTrust::ExtraTrust(const std::string& caFile) {
  ca_ = ReadPemCertificate(caFile);
  if (!ca_) throw HttpError("The CA certificate '" + caFile + "' could not be read.");
  store_ = CertOpenStore(CERT_STORE_PROV_MEMORY, 0, 0, 0, nullptr);
  if (!store_ || !CertAddCertificateContextToStore(store_, ca_, CERT_STORE_ADD_ALWAYS, nullptr)) {
    if (store_) CertCloseStore(store_, 0);
    CertFreeCertificateContext(ca_);
    throw HttpError("The CA certificate '" + caFile + "' could not be used.");
  }
}

ExtraTrust::~ExtraTrust() {
  CertCloseStore(store_, 0);
  CertFreeCertificateContext(ca_);
}

// The chain is built by the system's engine with the CA at hand. It passes when the system trusts
// it, or when it ends in exactly this CA and all but the root's trust checks out.
bool ExtraTrust::Accepts(HINTERNET request, const std::wstring& serverName) const {
  PCCERT_CONTEXT certificate = nullptr;
  DWORD size = sizeof certificate;
  if (!WinHttpQueryOption(request, WINHTTP_OPTION_SERVER_CERT_CONTEXT, &certificate, &size) ||
      !certificate)
    return false;
  bool accepted = false;
  HCERTSTORE stores = CertOpenStore(CERT_STORE_PROV_COLLECTION, 0, 0, 0, nullptr);
  if (stores && CertAddStoreToCollection(stores, store_, 0, 0) &&
      (!certificate->hCertStore ||
       CertAddStoreToCollection(stores, certificate->hCertStore, 0, 0))) {
    CERT_CHAIN_PARA chainPara{};
    chainPara.cbSize = sizeof chainPara;
    PCCERT_CHAIN_CONTEXT chain = nullptr;
    if (CertGetCertificateChain(nullptr, certificate, nullptr, stores, &chainPara, 0, nullptr,
                                &chain)) {
      const CERT_SIMPLE_CHAIN* simple = chain->cChain ? chain->rgpChain[0] : nullptr;
      const bool endsInCa =
          simple && simple->cElement > 0 &&
          SameCertificate(simple->rgpElement[simple->cElement - 1]->pCertContext, ca_);
      // The policy is asked about names and dates; the chain's own trust status is read here,
      // as not every policy implementation refuses a chain that leads to no root at all.
      const DWORD errors = chain->TrustStatus.dwErrorStatus;
      accepted = (errors == 0 && PolicyAccepts(chain, serverName, 0)) ||
                 (endsInCa && (errors & ~CERT_TRUST_IS_UNTRUSTED_ROOT) == 0 &&
                  PolicyAccepts(chain, serverName, SECURITY_FLAG_IGNORE_UNKNOWN_CA));
      CertFreeCertificateChain(chain);
    }
  }
  if (stores) CertCloseStore(stores, 0);
  CertFreeCertificateContext(certificate);
  return accepted;
}

}  // namespace quenvira::detail
