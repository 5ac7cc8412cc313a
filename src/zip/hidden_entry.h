#pragma once

#include <cstdint>
#include <span>

#include "platform/file_handle.h"
#include "platform/result.h"
#include "zip/local_header.h"
#include "zip/zip_failure.h"

namespace ew::zip {

// Fails where the bytes that no entry takes, before the first, between two or after the last up
// to the directory's start `directory`, hold a local header's signature: a streaming reader would
// list an entry there that the directory does not. `spans` are in data order and do not overlap.
Result<void, ZipFailure> check_gaps(const platform::FileHandle& archive, std::span<const EntrySpan> spans,
                                    std::uint64_t directory);

}  // namespace ew::zip
