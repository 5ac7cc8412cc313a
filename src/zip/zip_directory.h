#pragma once

#include <cstdint>

#include "platform/file_handle.h"
#include "platform/result.h"
#include "zip/zip_entry.h"
#include "zip/zip_failure.h"

namespace ew::zip {

// Reads an archive's central directory once into one entry each, in directory order, refusing
// what could be read two ways: see Fault. Besides its structure, every entry, a folder too, must
// be stored or deflated, not encrypted, and of a size its data can give: a stored entry's size is
// its compressed size, a deflated one's at most 1,032 times it (deflate's own limit); a folder's
// size and CRC-32 are 0.
// `archive_size` is the file's size as measured; the file must not shrink below it. At most
// 2^32 - 1 entries are read.
Result<Directory, ZipFailure> read_directory(const platform::FileHandle& archive, std::uint64_t archive_size);

}  // namespace ew::zip
