/*
 * Loads a PEM certificate and private key into a TLS server context: each is parsed from a
 * temporary memory BIO, installed, and then the local references are released.
 */
#include "pki/server_certificate.h"

#include <openssl/pem.h>

namespace ew::pki {

bool use_certificate(SSL_CTX& context, const Certificate& certificate) {
  BIO* cert_bio = BIO_new_mem_buf(certificate.cert_pem.data(), static_cast<int>(certificate.cert_pem.size()));
  X509* cert = PEM_read_bio_X509(cert_bio, nullptr, nullptr, nullptr);
  BIO_free(cert_bio);
  BIO* key_bio = BIO_new_mem_buf(certificate.key_pem.data(), static_cast<int>(certificate.key_pem.size()));
  EVP_PKEY* key = PEM_read_bio_PrivateKey(key_bio, nullptr, nullptr, nullptr);
  BIO_free(key_bio);
  // Short-circuiting skips installation when parsing failed. A certificate installed before the
  // key is refused stays in the context.
  const bool ok = cert != nullptr && key != nullptr && SSL_CTX_use_certificate(&context, cert) == 1 &&
                  SSL_CTX_use_PrivateKey(&context, key) == 1;
  // The context holds its own references, so the local ones are freed on success too; freeing null
  // does nothing.
  X509_free(cert);
  EVP_PKEY_free(key);
  return ok;
}

}  // namespace ew::pki
