#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace ew::zip {

inline constexpr std::uint16_t kStored = 0;
inline constexpr std::uint16_t kDeflated = 8;

// One entry of an archive as its central record gives it, checked against its local header.
struct Entry {
  std::string name;        // UTF-8
  std::uint64_t data = 0;  // where its compressed data begins in the archive
  std::uint64_t compressed = 0;
  std::uint64_t size = 0;
  std::uint32_t crc = 0;
  std::optional<std::uint32_t> unix_mode;  // where the archive was made on Unix
  std::uint16_t method = kStored;
  std::uint16_t flags = 0;
  bool folder = false;  // its name ends in "/" or "\"
};

}  // namespace ew::zip
