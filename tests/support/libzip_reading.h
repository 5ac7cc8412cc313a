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

// What read_with_libzip reads.
enum class LibzipReading {
  // Every entry's data, folders' too, under the name bytes the archive holds (cut at a NUL).
  every_entry,
  // The files as the launcher unpacks them: names decoded to UTF-8 (as held where flagged UTF-8, else
  // from Info-ZIP's Unicode path field where its CRC-32 matches, else from code page 437), and
  // folder entries, named with '/' or '\\' at the end, left unread.
  files_as_unpacked,
};

// The archive as libzip reads it: opened read-only and each entry read to its end, so that a CRC-32
// or size mismatch is an error.
ReferenceReading read_with_libzip(const std::filesystem::path& archive,
                                  LibzipReading what = LibzipReading::every_entry);

}  // namespace ew::test
