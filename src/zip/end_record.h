#pragma once

#include <cstdint>

#include "platform/file_handle.h"
#include "platform/result.h"
#include "zip/zip_failure.h"

namespace ew::zip {

// Where an archive's central directory lies, as its end records say.
struct DirectoryPlace {
  std::uint64_t start = 0;
  std::uint64_t size = 0;
  std::uint64_t entries = 0;
  // Without zip64 records the count is the number of entries modulo 65,536, as writers of more
  // entries than 16 bits hold leave it.
  bool count_wraps = false;
};

// Finds the one end record in the archive's last 64 KiB and the directory it names, which must
// end where the end records begin. Fails when no end record, or more than one, could be taken,
// and where anything but a stream writer's padding follows the end record's comment: zeros, fewer
// than 10,240.
Result<DirectoryPlace, ZipFailure> find_directory(const platform::FileHandle& archive,
                                                  std::uint64_t archive_size);

}  // namespace ew::zip
