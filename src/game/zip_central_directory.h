#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/file_handle.h"
#include "platform/result.h"

namespace ew {

// One record of a zip archive's central directory: what the unpack needs besides libzip's view,
// which keeps to itself where each entry's data lies.
struct CentralRecord {
  std::string_view name;  // the raw bytes, valid until the next record is read
  std::uint64_t compressed = 0;
  std::uint64_t size = 0;
  std::uint32_t crc = 0;
  std::uint64_t local_header = 0;  // where the entry's local header begins in the archive
};

// Reads a zip archive's central directory record by record, in directory order, through a buffer
// of its own. Failure texts are libzip's words for the fault.
class CentralDirectory {
 public:
  // Finds the directory from the end records (zip64 included): the first end record in the
  // archive's tail, as libzip searches, whose directory holds `entries` records and lies before it.
  static Result<CentralDirectory, std::string> find(const platform::FileHandle& archive,
                                                    std::uint64_t archive_size, std::uint64_t entries);

  // The next record; failing once the directory holds no further well-formed record.
  Result<CentralRecord, std::string> next();

 private:
  CentralDirectory(const platform::FileHandle& archive, std::uint64_t start, std::uint64_t end);
  // The next `count` bytes of the directory, valid until the next call.
  Result<const char*, std::string> take(std::size_t count);

  const platform::FileHandle* archive_;
  std::uint64_t next_;  // archive position of the buffer's end
  std::uint64_t end_;
  std::vector<char> buffer_;
  std::size_t at_ = 0;
  std::size_t held_ = 0;
};

}  // namespace ew
