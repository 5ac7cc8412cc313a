#pragma once

#include <openssl/evp.h>

#include <string>
#include <string_view>

namespace ew::test {

// The policy's hash source for a script, worked out independently of the packer.
inline std::string hash_source(std::string_view bytes) {
  unsigned char digest[32];
  unsigned int length = 0;
  EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr);
  unsigned char encoded[64] = {};
  EVP_EncodeBlock(encoded, digest, 32);
  return "'sha256-" + std::string(reinterpret_cast<char*>(encoded)) + "'";
}

}  // namespace ew::test
