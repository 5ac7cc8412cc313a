#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <system_error>

#include "platform/result.h"

using EVP_MD_CTX = struct evp_md_ctx_st;

namespace ew {

using Digest = std::array<std::uint8_t, 32>;

// A running SHA-256.
class Sha256 {
 public:
  Sha256();
  ~Sha256();
  Sha256(const Sha256&) = delete;
  Sha256& operator=(const Sha256&) = delete;

  void update(std::string_view bytes) noexcept;
  Digest finish();

 private:
  EVP_MD_CTX* context_;
  bool failed_ = false;
};

// The digest as 64 lower-case hex characters, high four bits first.
std::string hex_lower(std::span<const std::uint8_t, 32> digest);

// The file's SHA-256, or why it could not be opened or read. Only regular files are read, so a
// pipe or device under the name cannot stall the caller.
Result<Digest, std::error_code> sha256_file_digest(const std::filesystem::path& path);

// The same as lower-case hex.
std::optional<std::string> sha256_file(const std::filesystem::path& path);

}  // namespace ew
