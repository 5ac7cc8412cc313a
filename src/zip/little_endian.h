#pragma once

#include <cstdint>

namespace ew::zip {

// Fixed-width numbers as zip archives store them, least significant byte first.
inline std::uint16_t little_endian_16(const char* at) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(at);
  return static_cast<std::uint16_t>(bytes[0] | bytes[1] << 8);
}

inline std::uint32_t little_endian_32(const char* at) {
  return little_endian_16(at) | static_cast<std::uint32_t>(little_endian_16(at + 2)) << 16;
}

inline std::uint64_t little_endian_64(const char* at) {
  return little_endian_32(at) | static_cast<std::uint64_t>(little_endian_32(at + 4)) << 32;
}

}  // namespace ew::zip
