#pragma once

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace ew::test {

// What one zip reader made of an archive.
struct ReferenceReading {
  // Whether the reader opened the archive.
  bool opened = false;
  // Entry name bytes and contents, in directory order; folder entries (names ending in '/') are
  // left out.
  std::vector<std::pair<std::string, std::string>> files;
  // Why the reader refused the archive or an entry; empty when it read every entry.
  std::string error;
};

// The archive as libzip reads it: opened read-only and every entry read to its end, so that a
// CRC-32 or size mismatch is an error. Names are libzip's raw bytes (cut at a NUL).
ReferenceReading read_with_libzip(const std::filesystem::path& archive);

}  // namespace ew::test
