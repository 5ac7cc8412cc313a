#pragma once

#include <memory>
#include <string>
#include <vector>

namespace ew::test {

// A certificate and its private key, both PEM.
struct TestCertificate {
  std::string cert_pem;
  std::string key_pem;
};

// A certificate authority made in memory at test time (EC P-256, valid from an hour ago for a day),
// or loaded from PEM (the development CA in tests/fixtures).
class TestCa {
 public:
  explicit TestCa(const std::string& common_name = "Emberwake Test CA");
  static TestCa from_pem(const std::string& cert_pem, const std::string& key_pem);
  ~TestCa();
  TestCa(TestCa&&) noexcept;
  TestCa& operator=(TestCa&&) noexcept;

  // The CA certificate: what a ServiceConfig's roots_pem trusts.
  const std::string& cert_pem() const { return cert_pem_; }

  // A server certificate for these DNS names (and the address 127.0.0.1), signed by this CA.
  TestCertificate issue(const std::vector<std::string>& hosts) const;

 private:
  struct Keys;
  struct Loaded {};
  explicit TestCa(Loaded);
  std::unique_ptr<Keys> keys_;
  std::string cert_pem_;
};

// The process-wide test CA that HttpsServer's default certificate comes from.
const TestCa& test_ca();

}  // namespace ew::test
