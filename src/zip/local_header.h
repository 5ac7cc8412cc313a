#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "platform/file_handle.h"
#include "platform/result.h"
#include "zip/zip_entry.h"
#include "zip/zip_failure.h"

namespace ew::zip {

// The bytes an entry takes: its local header, name, extra field, data and data descriptor.
struct EntrySpan {
  std::uint64_t start = 0;
  std::uint64_t end = 0;
  std::uint32_t entry = 0;  // its place in the directory
  // Its data descriptor gives other values than the central record; reported once no overlap is.
  bool descriptor_differs = false;
};

// An entry's name as its central record holds it and as it was read.
struct EntryName {
  std::string_view raw;
  std::string_view text;
};

// Reads the local header at `at` of the entry that a central record gives with `name`, and sets
// where its data begins. Its name bytes (and any Unicode path field's reading of them), method and encryption
// must be the record's, and its sizes and CRC-32 too unless a data descriptor follows the data, which must
// then give them (the header may leave them 0); everything up to the descriptor's end must lie before
// `limit`. `buffer` is kept between calls.
Result<EntrySpan, ZipFailure> read_local_header(const platform::FileHandle& archive, std::uint64_t at,
                                                EntryName name, std::uint64_t limit, Entry& entry,
                                                std::vector<char>& buffer);

}  // namespace ew::zip
