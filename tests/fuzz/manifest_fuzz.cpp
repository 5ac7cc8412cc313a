// Signs each input as a manifest body with the development key, so the fuzzer reaches every field
// check; an accepted manifest must hold only values within their documented ranges.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

#include "core/base64.h"
#include "core/utf8.h"
#include "game/manifest.h"
#include "manifest-sign/manifest_signer.h"

namespace {

std::string read_text(const char* path) {
  std::ifstream file(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

bool is_lower_hex_digest(const std::string& text) {
  return text.size() == 64 && text.find_first_not_of("0123456789abcdef") == std::string::npos;
}

// Loaded once: reading a PEM key costs more than the signing and the checks together.
EVP_PKEY* signing_key() {
  static EVP_PKEY* const key = [] {
    const std::string pem = read_text(EW_DEV_MANIFEST_KEY);
    BIO* bio = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
    EVP_PKEY* loaded = PEM_read_bio_PrivateKey(bio, nullptr, nullptr, nullptr);
    BIO_free(bio);
    if (loaded == nullptr) std::abort();
    return loaded;
  }();
  return key;
}

std::string sign(std::string_view domain, std::string_view body) {
  std::string message(domain);
  message.append(body);
  unsigned char signature[64];
  std::size_t length = sizeof signature;
  EVP_MD_CTX* context = EVP_MD_CTX_new();
  if (context == nullptr || EVP_DigestSignInit(context, nullptr, nullptr, nullptr, signing_key()) != 1 ||
      EVP_DigestSign(context, signature, &length, reinterpret_cast<const unsigned char*>(message.data()),
                     message.size()) != 1) {
    std::abort();
  }
  EVP_MD_CTX_free(context);
  return ew::base64_encode(std::string_view(reinterpret_cast<const char*>(signature), length));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const ew::ServiceConfig service{
      .download_host = "dl.emberwake.test",
      .manifest_key_pem = read_text(EW_DEV_MANIFEST_PUB),
      .signing_domain = "emberwake-manifest\n",
  };
  const std::string body(reinterpret_cast<const char*>(data), size);
  if (!ew::is_valid_utf8(body)) return 0;  // a body travels as a JSON string
  const auto manifest = ew::check_manifest(service, "playtest",
                                           ew::manifest_document(sign(service.signing_domain, body), body));
  if (!manifest) return 0;
  if (manifest->channel != "playtest" || manifest->build < 1 || manifest->build > 2147483647 ||
      manifest->min_online < 0 || manifest->min_online > manifest->build) {
    std::abort();
  }
  for (const auto& [name, entry] : manifest->platforms) {
    if (entry.size == 0 || !is_lower_hex_digest(entry.sha256)) std::abort();
  }
  return 0;
}
