#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace ew::zip {

inline constexpr std::uint16_t kStored = 0;
inline constexpr std::uint16_t kDeflated = 8;

// One entry of an archive as its central record gives it, checked against its local header. An
// archive may hold many thousand entries, so its name lives in its directory's one block of names.
struct Entry {
  std::uint64_t data = 0;  // where its compressed data begins in the archive
  std::uint64_t compressed = 0;
  std::uint64_t size = 0;
  std::uint64_t name_at = 0;  // where its UTF-8 name begins in `Directory::names`
  std::uint32_t name_size = 0;
  std::uint32_t crc = 0;
  std::uint16_t unix_mode = 0;  // where the archive was made on Unix
  std::uint16_t method = kStored;
  std::uint16_t flags = 0;
  bool made_on_unix : 1 = false;
  bool folder : 1 = false;          // its name ends in "/" or "\"
  bool sizes_in_zip64 : 1 = false;  // its central record's sizes stand in its zip64 field
};

// An archive's entries in directory order, and their names.
struct Directory {
  std::vector<Entry> entries;
  std::string names;

  std::string_view name(const Entry& entry) const { return {names.data() + entry.name_at, entry.name_size}; }
};

}  // namespace ew::zip
