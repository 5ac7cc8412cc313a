#pragma once

#include <memory>
#include <string>
#include <vector>

namespace ew::pki {

// A certificate and its private key, both PEM.
struct Certificate {
  std::string cert_pem;
  std::string key_pem;
};

// A certificate authority made in memory (EC P-256, valid from an hour ago for a day), or loaded
// from PEM (the development CA in tests/fixtures). Throws std::runtime_error when OpenSSL refuses.
class CertificateAuthority {
 public:
  explicit CertificateAuthority(const std::string& common_name = "Emberwake Test CA");
  static CertificateAuthority from_pem(const std::string& cert_pem, const std::string& key_pem);
  ~CertificateAuthority();
  CertificateAuthority(CertificateAuthority&&) noexcept;
  CertificateAuthority& operator=(CertificateAuthority&&) noexcept;

  // The CA certificate: what a ServiceConfig's roots_pem trusts.
  const std::string& cert_pem() const { return cert_pem_; }

  // A server certificate for these DNS names (and the address 127.0.0.1), signed by this CA.
  Certificate issue(const std::vector<std::string>& hosts) const;

 private:
  struct Keys;
  struct Loaded {};
  explicit CertificateAuthority(Loaded);
  std::unique_ptr<Keys> keys_;
  std::string cert_pem_;
};

}  // namespace ew::pki
