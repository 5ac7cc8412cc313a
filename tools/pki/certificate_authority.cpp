/*
 * Creates or loads a certificate authority and issues TLS server certificates with OpenSSL. Every
 * key is EC P-256. new_cert fills in the version, a random serial, the validity window, the public
 * key and the subject CN; add_extension appends X.509v3 extensions, and sign applies SHA-256 with
 * the issuer's key, so signing must come after every extension. The CA's key and certificate sit
 * behind the Keys struct held by unique_ptr, keeping OpenSSL types out of the header. Any refusal
 * caught by check throws std::runtime_error.
 */
#include "pki/certificate_authority.h"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <stdexcept>

namespace ew::pki {
namespace {

// notBefore is 3600 s before issue time and notAfter 86400 s after, so each certificate is valid
// for 25 hours.
constexpr long kValidFromSeconds = -3600;
constexpr long kValidForSeconds = 86400;

// Binds an OpenSSL free function into the deleter type, so each pointer alias needs no stored
// deleter.
template <class T, void (*Free)(T*)>
struct Freer {
  void operator()(T* value) const { Free(value); }
};
using KeyPtr = std::unique_ptr<EVP_PKEY, Freer<EVP_PKEY, EVP_PKEY_free>>;
using CertPtr = std::unique_ptr<X509, Freer<X509, X509_free>>;
using BioPtr = std::unique_ptr<BIO, Freer<BIO, BIO_free_all>>;

void check(bool ok, const char* what) {
  if (!ok) throw std::runtime_error(std::string("certificate: ") + what);
}

KeyPtr new_key() {
  KeyPtr key(EVP_EC_gen("P-256"));
  check(key != nullptr, "key generation");
  return key;
}

std::string key_to_pem(EVP_PKEY* key) {
  BioPtr bio(BIO_new(BIO_s_mem()));
  // Written unencrypted: no cipher and no passphrase.
  check(PEM_write_bio_PrivateKey(bio.get(), key, nullptr, nullptr, 0, nullptr, nullptr) == 1, "key PEM");
  char* data = nullptr;
  // data points into the BIO's own buffer, so it is copied into the string before the BIO is
  // freed.
  const long size = BIO_get_mem_data(bio.get(), &data);
  return {data, static_cast<std::size_t>(size)};
}

std::string cert_to_pem(X509* cert) {
  BioPtr bio(BIO_new(BIO_s_mem()));
  check(PEM_write_bio_X509(bio.get(), cert) == 1, "certificate PEM");
  char* data = nullptr;
  const long size = BIO_get_mem_data(bio.get(), &data);
  return {data, static_cast<std::size_t>(size)};
}

void add_extension(X509* cert, X509* issuer, int nid, const std::string& value) {
  X509V3_CTX context;
  X509V3_set_ctx_nodb(&context);
  // Giving issuer and subject lets "hash" and "keyid:always" read the subject's and the issuer's
  // keys.
  X509V3_set_ctx(&context, issuer, cert, nullptr, nullptr, 0);
  X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value.c_str());
  check(extension != nullptr, "extension");
  // X509_add_ext stores its own copy, so the local extension is freed.
  X509_add_ext(cert, extension, -1);
  X509_EXTENSION_free(extension);
}

// An unsigned certificate for `subject` with `key`, issued by `issuer` (itself when null).
CertPtr new_cert(const std::string& subject, EVP_PKEY* key, X509* issuer) {
  CertPtr cert(X509_new());
  check(cert != nullptr, "allocation");
  // Value 2 means X.509 v3, which extensions need.
  X509_set_version(cert.get(), 2);
  unsigned char serial[16];
  RAND_bytes(serial, sizeof serial);
  // Clearing the top bit keeps the 128-bit serial positive as a DER INTEGER.
  serial[0] &= 0x7f;
  BIGNUM* number = BN_bin2bn(serial, sizeof serial, nullptr);
  BN_to_ASN1_INTEGER(number, X509_get_serialNumber(cert.get()));
  BN_free(number);
  X509_gmtime_adj(X509_getm_notBefore(cert.get()), kValidFromSeconds);
  X509_gmtime_adj(X509_getm_notAfter(cert.get()), kValidForSeconds);
  X509_set_pubkey(cert.get(), key);
  X509_NAME* name = X509_get_subject_name(cert.get());
  // Length -1 means the subject is read up to its NUL.
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_UTF8,
                             reinterpret_cast<const unsigned char*>(subject.c_str()), -1, -1, 0);
  // With no issuer the certificate names itself as issuer, which makes it self-signed once sign
  // runs.
  X509_set_issuer_name(cert.get(), issuer != nullptr ? X509_get_subject_name(issuer) : name);
  return cert;
}

void sign(X509* cert, EVP_PKEY* key) { check(X509_sign(cert, key, EVP_sha256()) > 0, "signature"); }

}  // namespace

struct CertificateAuthority::Keys {
  KeyPtr key;
  CertPtr cert;
};

// The CA signs its own certificate only after all three extensions are added.
CertificateAuthority::CertificateAuthority(const std::string& common_name) : keys_(std::make_unique<Keys>()) {
  keys_->key = new_key();
  keys_->cert = new_cert(common_name, keys_->key.get(), nullptr);
  X509* cert = keys_->cert.get();
  add_extension(cert, cert, NID_basic_constraints, "critical,CA:TRUE");
  add_extension(cert, cert, NID_key_usage, "critical,keyCertSign,cRLSign");
  // The key identifier is hashed from the CA's public key; issued certificates refer to it through
  // keyid:always.
  add_extension(cert, cert, NID_subject_key_identifier, "hash");
  sign(cert, keys_->key.get());
  cert_pem_ = cert_to_pem(cert);
}

// The tag constructor leaves keys_ empty, so from_pem fills it without generating a key first.
CertificateAuthority::CertificateAuthority(Loaded) {}

CertificateAuthority CertificateAuthority::from_pem(const std::string& cert_pem, const std::string& key_pem) {
  CertificateAuthority ca(Loaded{});
  ca.keys_ = std::make_unique<Keys>();
  BioPtr cert_bio(BIO_new_mem_buf(cert_pem.data(), static_cast<int>(cert_pem.size())));
  ca.keys_->cert.reset(PEM_read_bio_X509(cert_bio.get(), nullptr, nullptr, nullptr));
  BioPtr key_bio(BIO_new_mem_buf(key_pem.data(), static_cast<int>(key_pem.size())));
  ca.keys_->key.reset(PEM_read_bio_PrivateKey(key_bio.get(), nullptr, nullptr, nullptr));
  // Either part failing to parse throws.
  check(ca.keys_->cert && ca.keys_->key, "CA from PEM");
  // Keeps the input text as given rather than re-encoding the parsed certificate.
  ca.cert_pem_ = cert_pem;
  return ca;
}

// Defaulted here, where Keys is a complete type for unique_ptr's deleter.
CertificateAuthority::~CertificateAuthority() = default;
CertificateAuthority::CertificateAuthority(CertificateAuthority&&) noexcept = default;
CertificateAuthority& CertificateAuthority::operator=(CertificateAuthority&&) noexcept = default;

Certificate CertificateAuthority::issue(const std::vector<std::string>& hosts) const {
  check(!hosts.empty(), "no host names");
  auto key = new_key();
  auto cert = new_cert(hosts.front(), key.get(), keys_->cert.get());
  std::string names;
  for (const auto& host : hosts) names += "DNS:" + host + ",";
  names += "IP:127.0.0.1";
  X509* issuer = keys_->cert.get();
  add_extension(cert.get(), issuer, NID_basic_constraints, "critical,CA:FALSE");
  add_extension(cert.get(), issuer, NID_key_usage, "critical,digitalSignature");
  add_extension(cert.get(), issuer, NID_ext_key_usage, "serverAuth");
  add_extension(cert.get(), issuer, NID_subject_alt_name, names);
  // Copies the CA's subject key identifier into the issued certificate.
  add_extension(cert.get(), issuer, NID_authority_key_identifier, "keyid:always");
  sign(cert.get(), keys_->key.get());
  return {cert_to_pem(cert.get()), key_to_pem(key.get())};
}

}  // namespace ew::pki
