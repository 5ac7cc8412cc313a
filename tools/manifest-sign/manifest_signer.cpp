/*
 * Signs a manifest body with Ed25519 through OpenSSL and wraps body and signature in a JSON
 * document. The PEM key is parsed from memory and checked to be Ed25519. One-shot EVP_DigestSign
 * then runs over the domain text followed by the body, and the 64-byte result is Base64-encoded.
 * Free lets each unique_ptr release its OpenSSL object on every return.
 */
#include "manifest-sign/manifest_signer.h"

#include <memory>
#include <vector>

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <nlohmann/json.hpp>

#include "core/base64.h"

namespace ew {
namespace {

// Ed25519 signatures are always 64 bytes.
constexpr std::size_t kSignatureLength = 64;

struct Free {
  void operator()(BIO* bio) const { BIO_free(bio); }
  void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
  void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};

}  // namespace

Result<std::string, std::string> sign_manifest_body(std::string_view key_pem, std::string_view domain,
                                                    std::string_view body) {
  const std::unique_ptr<BIO, Free> bio(BIO_new_mem_buf(key_pem.data(), static_cast<int>(key_pem.size())));
  const std::unique_ptr<EVP_PKEY, Free> key(
      bio ? PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr) : nullptr);
  // A missing or unparsable key and a key of another type give the same error.
  if (!key || EVP_PKEY_get_base_id(key.get()) != EVP_PKEY_ED25519) {
    return fail(std::string("not an Ed25519 private key"));
  }
  // Prefixing the domain makes the signature verify only against the same domain text.
  std::string message(domain);
  message.append(body);
  const std::unique_ptr<EVP_MD_CTX, Free> context(EVP_MD_CTX_new());
  unsigned char signature[kSignatureLength];
  std::size_t length = sizeof signature;
  // Ed25519 takes no separate digest, so the digest argument is null and signing must be one-shot
  // EVP_DigestSign rather than update calls.
  if (!context || EVP_DigestSignInit(context.get(), nullptr, nullptr, nullptr, key.get()) != 1 ||
      EVP_DigestSign(context.get(), signature, &length,
                     reinterpret_cast<const unsigned char*>(message.data()), message.size()) != 1 ||
      length != kSignatureLength) {
    return fail(std::string("signing failed"));
  }
  return base64_encode(std::string_view(reinterpret_cast<const char*>(signature), length));
}

std::string manifest_document(std::string_view sig, std::string_view body) {
  // nlohmann::json sorts object keys, so "body" comes before "sig"; the body is embedded as an
  // escaped JSON string.
  return nlohmann::json{{"sig", sig}, {"body", body}}.dump();
}

}  // namespace ew
