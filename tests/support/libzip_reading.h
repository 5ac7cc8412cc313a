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
  // Every entry's data, folders' too, under libzip's own reading of its name: a Unicode path field
  // vouching for the name bytes, else the bytes as they are where flagged UTF-8 or well-formed
  // UTF-8, else code page 437.
  every_entry,
  // The files as the launcher unpacks them: names decoded by the launcher's rule (libzip's own
  // reading, but code page 437 for unflagged names made on DOS, HPFS, NTFS or VFAT), and folder
  // entries, named with '/' or '\\' at the end, left unread.
  files_as_unpacked,
};

// The archive as libzip reads it: opened read-only and each entry read to its end, so that a CRC-32
// or size mismatch is an error.
ReferenceReading read_with_libzip(const std::filesystem::path& archive,
                                  LibzipReading what = LibzipReading::every_entry);

}  // namespace ew::test
