/*
 * SHA-256 over OpenSSL's EVP digest interface. A Sha256 is set up in its constructor, fed by
 * update and read by finish, and any OpenSSL failure surfaces as std::bad_alloc.
 * sha256_file_digest streams an opened file through it in reads of 64 KiB.
 */
#include "core/sha256.h"

#include <new>
#include <vector>

#include <openssl/evp.h>

#include "platform/file_read.h"

namespace ew {
namespace {

constexpr std::size_t kReadBuffer = 65536;

}  // namespace

Sha256::Sha256() : context_(EVP_MD_CTX_new()) {
  if (context_ == nullptr || EVP_DigestInit_ex(context_, EVP_sha256(), nullptr) != 1) throw std::bad_alloc();
}

Sha256::~Sha256() { EVP_MD_CTX_free(context_); }

void Sha256::update(std::string_view bytes) noexcept {
  // A failure stays recorded and is thrown only by finish, so update can stay noexcept.
  failed_ = failed_ || EVP_DigestUpdate(context_, bytes.data(), bytes.size()) != 1;
}

Digest Sha256::finish() {
  Digest digest{};
  unsigned int length = 0;
  if (failed_ || EVP_DigestFinal_ex(context_, digest.data(), &length) != 1 || length != digest.size()) {
    throw std::bad_alloc();
  }
  return digest;
}

std::string hex_lower(std::span<const std::uint8_t, 32> digest) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string text;
  text.reserve(64);
  for (const std::uint8_t byte : digest) {
    // Example: the byte 0xA7 gives "a7".
    text += kHex[byte >> 4];
    text += kHex[byte & 0x0F];
  }
  return text;
}

Result<Digest, std::error_code> sha256_file_digest(const std::filesystem::path& path) {
  const auto file = platform::open_for_reading(path);
  if (!file) return fail(file.error());
  Sha256 hash;
  std::vector<char> buffer(kReadBuffer);
  for (;;) {
    const auto got = platform::read_some(*file, buffer);
    if (!got) return fail(got.error());
    // A read of zero bytes marks the end of the file.
    if (*got == 0) break;
    hash.update(std::string_view(buffer.data(), *got));
  }
  return hash.finish();
}

std::optional<std::string> sha256_file(const std::filesystem::path& path) {
  const auto digest = sha256_file_digest(path);
  if (!digest) return std::nullopt;
  return hex_lower(*digest);
}

}  // namespace ew
